// UTS 46 through ICU, linked directly (Linux).
#include <unicode/uidna.h>

#include <memory>

#include "url/idna.hpp"
#include "url/uts46_overlay.hpp"

namespace url::detail {
namespace {

// Deleter that lets std::unique_ptr release an ICU UIDNA instance through uidna_close.
struct IdnaCloser {
  void operator()(UIDNA* p) const { uidna_close(p); }
};

// Each of the two UTS46 instances is opened once, on the first call, through thread-safe static
// initialization, and the one for the requested option set is returned. The strict one differs
// only by UIDNA_USE_STD3_RULES. `status` is changed only when the chosen instance failed to open.
const UIDNA* idna_for(bool be_strict, UErrorCode& status) {
  // One immutable instance per option set; ICU documents UIDNA as safe to
  // share between threads once opened.
  static const std::unique_ptr<UIDNA, IdnaCloser> lenient = [] {
    UErrorCode s = U_ZERO_ERROR;
    return std::unique_ptr<UIDNA, IdnaCloser>(
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &s));
  }();
  static const std::unique_ptr<UIDNA, IdnaCloser> strict = [] {
    UErrorCode s = U_ZERO_ERROR;
    return std::unique_ptr<UIDNA, IdnaCloser>(
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_USE_STD3_RULES,
                        &s));
  }();
  const UIDNA* p = be_strict ? strict.get() : lenient.get();
  if (p == nullptr) status = U_MISSING_RESOURCE_ERROR;
  return p;
}

}  // namespace

base::Expected<std::string, ParseError> uts46_to_ascii(std::string_view raw_domain, bool be_strict) {
  // The overlay's output, not the raw input, is what ICU converts; `domain` views `mapped`, which
  // lives until the function returns.
  const std::string mapped = apply_newer_uts46_mappings(raw_domain);
  const std::string_view domain = mapped;
  UErrorCode status = U_ZERO_ERROR;
  const UIDNA* idna = idna_for(be_strict, status);
  if (idna == nullptr) return base::Unexpected(ParseError{"IDNA is unavailable"});
  if (domain.size() > 0x7FFFFFFF / 4) return base::Unexpected(ParseError{"domain too long"});

  // The first attempt uses four output bytes per input byte plus 16. When that is too small, ICU
  // reports the needed length in len, and the second call below gets a buffer of exactly that
  // size.
  std::string out(domain.size() * 4 + 16, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                       out.data(), static_cast<int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    out.assign(static_cast<std::size_t>(len), '\0');
    len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                 out.data(), static_cast<int32_t>(out.size()), &info, &status);
  }
  if (U_FAILURE(status)) return base::Unexpected(ParseError{"IDNA conversion failed"});

  // ICU always reports hyphen placement and DNS length problems; the URL
  // Standard turns those checks off unless strict, so they are not errors.
  uint32_t errors = info.errors;
  // Example: in lenient mode, a label that starts with a hyphen sets only
  // UIDNA_ERROR_LEADING_HYPHEN, which this mask clears, so the conversion succeeds. Strict mode
  // keeps that bit and fails.
  if (!be_strict) {
    errors &= ~static_cast<uint32_t>(UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                     UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                     UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG);
  }
  if (errors != 0) return base::Unexpected(ParseError{"invalid international domain name"});
  // The buffer was sized larger than needed; this trims it to the length ICU wrote.
  out.resize(static_cast<std::size_t>(len));
  return out;
}

}  // namespace url::detail
