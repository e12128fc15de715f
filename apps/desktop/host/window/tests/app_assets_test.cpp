/*
 * Tests the embedded-asset lookup, the page's content security policy text and the map from
 * extension to media type. Each table entry is made by Brotli-compressing a plain string, so
 * lookup_asset must decompress it and return the original bytes. The parameterised cases walk the
 * path fallbacks, and the other tests cover a policy attached only to HTML, refusal when the
 * document is missing or data is corrupt, the exact policy string, and extensions in any case.
 */
#include "lumivane/desktop/app_assets.h"

#include <array>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace lumivane::desktop {
namespace {

std::string compress(const std::string& plain) {
  // Brotli's worst-case size plus some slack; the encoder writes the real length back into size,
  // and the string is cut to it.
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A small page: the document, a script with its source map, a nested document and a second page.
class AssetTable {
 public:
  void add(std::string key, std::string plain) {
    keys_.push_back(std::move(key));
    plains_.push_back(plain);
    // The plain text is kept only so its length can be recorded as the entry's plain size next to
    // the compressed bytes.
    packed_.push_back(compress(plain));
  }
  std::vector<AssetEntry> entries() const {
    std::vector<AssetEntry> table;
    for (std::size_t i = 0; i < keys_.size(); ++i) table.push_back({keys_[i], packed_[i], plains_[i].size()});
    return table;
  }

 private:
  std::vector<std::string> keys_, plains_, packed_;
};

AssetTable page() {
  AssetTable table;
  table.add("/index.html", "<!doctype html><title>Lumivane</title>");
  table.add("/assets/index-Ab12Cd34.js", "console.log('page');\n//# sourceMappingURL=index-Ab12Cd34.js.map");
  table.add("/assets/index-Ab12Cd34.js.map", R"({"version":3})");
  table.add("/assets/inter-latin-400-normal-Ff00Ee11.woff2", std::string("wOF2\0\1\2", 7));
  table.add("/about.html", "<p>about</p>");
  table.add("/docs/index.html", "<p>docs</p>");
  return table;
}

constexpr std::string_view kPolicy = "test-policy";

struct LookupCase {
  std::string request;
  std::string key;
};

class AssetLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(AssetLookup, FindsTheFileThroughTheFallbacks) {
  auto table = page();
  auto entries = table.entries();
  auto served = lookup_asset(entries, GetParam().request, kPolicy);
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->key, GetParam().key);
  auto entry =
      std::find_if(entries.begin(), entries.end(), [&](const AssetEntry& e) { return e.key == served->key; });
  // Besides the key, the returned bytes must have the length recorded for that entry, which shows
  // they were decompressed.
  EXPECT_EQ(served->bytes.size(), entry->plain_size);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, AssetLookup,
    ::testing::Values(LookupCase{"/", "/index.html"}, LookupCase{"", "/index.html"},
                      LookupCase{"/index.html", "/index.html"}, LookupCase{"/about", "/about.html"},
                      LookupCase{"/docs", "/docs/index.html"}, LookupCase{"/docs/", "/docs/index.html"},
                      LookupCase{"/assets/index-Ab12Cd34.js.map", "/assets/index-Ab12Cd34.js.map"},
                      LookupCase{"/assets/index-Zz99Yy88.js", "/index.html"},  // misspelt asset
                      LookupCase{"/library/session/42", "/index.html"}));

TEST(AssetLookupTest, OnlyHtmlCarriesThePolicyAndTypesFollowTheExtension) {
  auto table = page();
  auto entries = table.entries();
  auto document = lookup_asset(entries, "/", kPolicy);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->bytes, "<!doctype html><title>Lumivane</title>");
  EXPECT_EQ(document->media_type, "text/html; charset=utf-8");
  // The policy passed in is attached only to the HTML document; the script and font answers carry
  // none.
  EXPECT_EQ(document->csp, std::optional<std::string>(std::string(kPolicy)));

  auto script = lookup_asset(entries, "/assets/index-Ab12Cd34.js", kPolicy);
  ASSERT_TRUE(script);
  EXPECT_EQ(script->media_type, "text/javascript; charset=utf-8");
  EXPECT_FALSE(script->csp.has_value());

  auto font = lookup_asset(entries, "/assets/inter-latin-400-normal-Ff00Ee11.woff2", kPolicy);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->media_type, "font/woff2");
  EXPECT_EQ(font->bytes, std::string("wOF2\0\1\2", 7));
  EXPECT_FALSE(font->csp.has_value());
}

TEST(AssetLookupTest, NothingWithoutTheDocumentOrWithCorruptData) {
  AssetTable no_document;
  no_document.add("/assets/app.js", "x");
  // Without /index.html there is no fallback target, so an unknown path yields nothing.
  EXPECT_FALSE(lookup_asset(no_document.entries(), "/missing", kPolicy).has_value());

  // Bytes that are not Brotli, with a claimed plain size of 40, make the lookup fail instead of
  // returning partial data.
  std::array<AssetEntry, 1> corrupt{{{"/index.html", "not brotli at all", 40}}};
  EXPECT_FALSE(lookup_asset(corrupt, "/", kPolicy).has_value());
}

TEST(ContentSecurityPolicyTest, ExactDirectivesWithMediaOriginAndScriptHash) {
  std::array<std::string_view, 1> hashes{"'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"};
  // The media origin appears in img-src and media-src only, and each script hash is appended to
  // script-src after 'self'.
  EXPECT_EQ(content_security_policy("http://127.0.0.1:41234", hashes),
            "default-src 'self'; "
            "img-src 'self' asset: http://127.0.0.1:41234 data:; "
            "media-src 'self' asset: http://127.0.0.1:41234; "
            "style-src 'self' 'unsafe-inline'; "
            "script-src 'self' 'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='; "
            "connect-src 'self' ipc:; "
            "object-src 'none'; base-uri 'none'; frame-ancestors 'none'");
  EXPECT_EQ(
      content_security_policy("http://127.0.0.1:1", {}),
      "default-src 'self'; img-src 'self' asset: http://127.0.0.1:1 data:; "
      "media-src 'self' asset: http://127.0.0.1:1; style-src 'self' 'unsafe-inline'; script-src 'self'; "
      "connect-src 'self' ipc:; object-src 'none'; base-uri 'none'; frame-ancestors 'none'");
}

TEST(MediaTypeTest, ByExtensionIgnoringCase) {
  // Upper-case extensions still match, ".js.map" is typed by its last extension, and a dot in a
  // folder name does not count as the file's extension.
  EXPECT_EQ(media_type_for_name("/assets/boda-Ab12Cd34.JPG"), "image/jpeg");
  EXPECT_EQ(media_type_for_name("/home/u/clip.MP4"), "video/mp4");
  EXPECT_EQ(media_type_for_name("/assets/index-H.js.map"), "application/json");
  EXPECT_EQ(media_type_for_name("/home/u.dir/noextension"), "application/octet-stream");
}

}  // namespace
}  // namespace lumivane::desktop
