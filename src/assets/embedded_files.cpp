#include "assets/embedded_files.hpp"

#include <algorithm>

#if HARUMONA_HAVE_BROTLI
#include <brotli/decode.h>
#endif

namespace assets {

const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> table, std::string_view key) {
  for (const EmbeddedFile& f : table) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

const EmbeddedFile* lookup_local_path(std::span<const EmbeddedFile> table, std::string_view path) {
  std::string p(path);
  if (!p.empty() && p.back() == '/') p.pop_back();
  if (p.empty()) p = "index.html";
  if (p.front() != '/') p.insert(p.begin(), '/');
  for (const std::string& key : {p, p + ".html", p + "/index.html", std::string("/index.html")}) {
    if (const EmbeddedFile* f = find_embedded(table, key)) return f;
  }
  return nullptr;
}

base::Expected<std::string, std::string> content_of(const EmbeddedFile& file) {
  if (file.form == StoredForm::kPlain) {
    if (file.stored.size() != file.size) return base::Unexpected(std::string("size mismatch"));
    return std::string(reinterpret_cast<const char*>(file.stored.data()), file.stored.size());
  }
#if HARUMONA_HAVE_BROTLI
  std::string out(file.size, '\0');
  std::size_t decoded = out.size();
  const BrotliDecoderResult r = BrotliDecoderDecompress(
      file.stored.size(), file.stored.data(), &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) {
    return base::Unexpected("corrupt Brotli stream for " + std::string(file.key));
  }
  return out;
#else
  return base::Unexpected("built without a Brotli decoder: " + std::string(file.key));
#endif
}

std::string_view mime_type_for(std::string_view key) {
  struct Type {
    std::string_view extension, mime;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},       {".htm", "text/html"},        {".js", "text/javascript"},
      {".mjs", "text/javascript"},  {".css", "text/css"},         {".json", "application/json"},
      {".svg", "image/svg+xml"},    {".png", "image/png"},        {".ico", "image/x-icon"},
      {".txt", "text/plain"},       {".wasm", "application/wasm"},
  };
  const std::size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  for (const Type& t : kTypes) {
    if (name.size() > t.extension.size() && name.ends_with(t.extension)) return t.mime;
  }
  return "application/octet-stream";
}

std::optional<LocalFile> serve_local_path(std::span<const EmbeddedFile> table, std::string_view path) {
  const EmbeddedFile* f = lookup_local_path(table, path);
  if (f == nullptr) return std::nullopt;
  auto content = content_of(*f);
  if (!content) return std::nullopt;
  return LocalFile{std::move(*content), mime_type_for(f->key)};
}

}  // namespace assets
