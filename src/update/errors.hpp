// What can go wrong on the way from a fetched manifest to an offered update.
#pragma once

#include <string>

#include "base/expected.hpp"

namespace update {

enum class ErrorKind {
  too_large,      ///< more bytes than the format or the manifest allows
  malformed,      ///< not the manifest format: JSON, members, types, hex
  bad_key,        ///< the built-in public key is not an Ed25519 key
  bad_signature,  ///< the signature does not match the manifest's bytes under the key
  wrong_origin,   ///< the installer is not on the service's own origin
  not_newer,      ///< a lower or the same version as the one running
  unreadable,     ///< the downloaded installer could not be read
  wrong_size,     ///< the download's length differs from the manifest's
  wrong_digest,   ///< the download's SHA-256 differs from the manifest's
  out_of_turn,    ///< a result the updater was not waiting for
  no_crypto,      ///< the cryptography library failed to start
};

struct Error {
  ErrorKind kind;
  std::string message;
};

template <class T>
using Result = base::Expected<T, Error>;

inline base::Unexpected<Error> fail(ErrorKind kind, std::string message) {
  return base::Unexpected(Error{kind, std::move(message)});
}

}  // namespace update
