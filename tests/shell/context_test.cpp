// Assembling the application context and its two conversions.
#include <gtest/gtest.h>

#include "shell/context.hpp"
#include "test_app.hpp"

namespace shell {
namespace {

// The context is an expected-style result, so ASSERT_TRUE stops before any field is read from a
// failed assembly and prints the conversion's message instead.
TEST(Context, AssembledFromTheCompiledConfiguration) {
  auto ctx = assemble_context(testing::test_sources());
  ASSERT_TRUE(ctx) << ctx.error().message;
  EXPECT_EQ(ctx->product_name, "ハルモナAIエージェント");
  // The version text is parsed into a five-part SemVer, 0.1.0 with both trailing string parts
  // empty, while the package keeps the same version as plain text.
  EXPECT_EQ(ctx->version, (SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(ctx->package.version, "0.1.0");
  // The package name is not set on its own: it must equal the product name.
  EXPECT_EQ(ctx->package.name, ctx->product_name);
  EXPECT_EQ(ctx->package.authors, "Corvexa");
  EXPECT_EQ(ctx->package.description, "Corvexa Desktop PoC");
  EXPECT_EQ(ctx->package.package_name, "corvexa-desktop");
  EXPECT_EQ(ctx->identifier, "jp.corvexa.desktop");
  EXPECT_EQ(ctx->remote_origin, config::kRemoteOrigin);
  ASSERT_EQ(ctx->windows.size(), 1u);
  EXPECT_EQ(ctx->windows[0].label, "main");
  // The count is tied to the compiled grants, so adding or removing any grant changes this number.
  EXPECT_EQ(ctx->access.entries().size(), 91u);
  EXPECT_EQ(ctx->deep_link_schemes, std::vector<std::string>{"harumona"});
  EXPECT_EQ(ctx->opener_allowed_urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

// Each case spoils one input of otherwise good sources, and the whole assembly must fail with that
// conversion's error kind rather than yield a partial context.
TEST(Context, EachFailedConversionFailsTheAssembly) {
  // The window pattern opens a bracket and never closes it, which the access-table conversion has
  // to reject.
  const config::AccessGrant broken_grant[] = {{"plugin:app|version", config::OriginClass::kLocal, "[main"}};
  struct Case {
    const char* what;
    std::function<void(ContextSources&)> spoil;
    ContextError::Kind kind;
    const char* error_part;
  };
  using Kind = ContextError::Kind;
  const Case cases[] = {
      {"version", [](ContextSources& s) { s.version_text = "0.1"; }, Kind::kVersion, "package version"},
      {"window pattern", [&](ContextSources& s) { s.grants = broken_grant; }, Kind::kAccessTable, "access table"},
  };
  // Sources are rebuilt for every case, so a field spoiled by one case never carries into the
  // next.
  for (const auto& c : cases) {
    auto sources = testing::test_sources();
    c.spoil(sources);
    auto ctx = assemble_context(sources);
    ASSERT_FALSE(ctx) << c.what;
    EXPECT_EQ(ctx.error().kind, c.kind) << c.what;
    // The message is what the fatal line shows: it names the conversion.
    EXPECT_NE(ctx.error().message.find(c.error_part), std::string::npos) << ctx.error().message;
  }
}

}  // namespace
}  // namespace shell
