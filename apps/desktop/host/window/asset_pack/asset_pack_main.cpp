// Build step: packs the page's build output into a C++ source holding the brotli-compressed asset table.
//
//   lumivane_asset_pack <page dist folder> <fallback folder> <output .cpp>
//
// The dist folder is used when it holds an index.html, else the fallback (a minimal document, so the program
// always builds). The output starts with a fingerprint of the input files; when the fingerprint is unchanged
// the output is left untouched, so an unchanged page costs no recompilation.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kFormatVersion = "asset-table-1";

struct InputFile {
  std::string key;  // "/index.html", "/assets/..."
  std::string bytes;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool hidden(const fs::path& relative) {
  for (const auto& part : relative) {
    if (part.string().starts_with('.')) return true;
  }
  return false;
}

std::vector<InputFile> collect(const fs::path& root) {
  std::vector<InputFile> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    auto relative = fs::relative(it->path(), root);
    if (hidden(relative)) continue;
    files.push_back({"/" + relative.generic_string(), read_file(it->path())});
  }
  std::sort(files.begin(), files.end(), [](const InputFile& a, const InputFile& b) { return a.key < b.key; });
  return files;
}

std::string hex(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0xF];
  }
  return out;
}

std::string fingerprint(const std::vector<InputFile>& files) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, kFormatVersion, std::char_traits<char>::length(kFormatVersion));
  for (const auto& file : files) {
    std::string header = file.key + '\0' + std::to_string(file.bytes.size()) + '\0';
    EVP_DigestUpdate(ctx, header.data(), header.size());
    EVP_DigestUpdate(ctx, file.bytes.data(), file.bytes.size());
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);
  return hex(digest, length);
}

std::string sha256_base64(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char encoded[64] = {};
  EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  return reinterpret_cast<const char*>(encoded);
}

std::string compress(const std::string& plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  if (size == 0) size = plain.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// A C++ string literal, split over lines. Octal escapes always take three digits so a following digit can
// never be read into them.
void write_literal(std::ostream& out, const std::string& bytes) {
  constexpr std::size_t kPerLine = 96;
  std::string line;
  auto flush = [&] {
    out << "    \"" << line << "\"\n";
    line.clear();
  };
  if (bytes.empty()) {
    out << "    \"\"\n";
    return;
  }
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      line += static_cast<char>(c);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      line += escape;
    }
    if (line.size() >= kPerLine) flush();
  }
  if (!line.empty()) flush();
}

std::string escape_key(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Scripts the document loads from the table: <script ... src="/...">.
std::vector<std::string> script_keys(const std::vector<InputFile>& files) {
  std::vector<std::string> keys;
  auto index =
      std::find_if(files.begin(), files.end(), [](const InputFile& f) { return f.key == "/index.html"; });
  if (index == files.end()) return keys;
  static const std::regex kScript(R"(<script\b[^>]*\bsrc\s*=\s*["']([^"']+)["'])", std::regex::icase);
  for (auto it = std::sregex_iterator(index->bytes.begin(), index->bytes.end(), kScript);
       it != std::sregex_iterator(); ++it) {
    std::string src = (*it)[1].str();
    if (!src.starts_with('/')) src = "/" + src;
    keys.push_back(src);
  }
  return keys;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: lumivane_asset_pack <dist folder> <fallback folder> <output.cpp>\n";
    return 2;
  }
  fs::path dist = argv[1];
  fs::path fallback = argv[2];
  fs::path output = argv[3];
  std::error_code ec;
  fs::path root = fs::is_regular_file(dist / "index.html", ec) ? dist : fallback;

  try {
    auto files = collect(root);
    std::string print = fingerprint(files);
    std::string first_line = "// fingerprint: " + print;
    {
      std::ifstream existing(output);
      std::string line;
      if (existing && std::getline(existing, line) && line == first_line) return 0;
    }

    std::vector<std::string> hashes;
    for (const auto& key : script_keys(files)) {
      auto it = std::find_if(files.begin(), files.end(), [&](const InputFile& f) { return f.key == key; });
      if (it != files.end()) hashes.push_back("'sha256-" + sha256_base64(it->bytes) + "'");
    }

    std::ostringstream out;
    out << first_line << "\n";
    out << "// Generated from " << root.generic_string() << " by lumivane_asset_pack. Do not edit.\n";
    out << "#include <array>\n#include \"lumivane/desktop/app_assets.h\"\n\n";
    out << "namespace lumivane::desktop {\nnamespace {\n\n";
    std::size_t total_plain = 0, total_compressed = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::string packed = compress(files[i].bytes);
      total_plain += files[i].bytes.size();
      total_compressed += packed.size();
      out << "// " << escape_key(files[i].key) << "\n";
      out << "constexpr char kData" << i << "[] =\n";
      write_literal(out, packed);
      out << "    ;\n";
      out << "constexpr std::size_t kSize" << i << " = " << packed.size() << ";\n\n";
    }
    out << "constexpr std::array<AssetEntry, " << files.size() << "> kTable{{\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      out << "    {\"" << escape_key(files[i].key) << "\", std::string_view(kData" << i << ", kSize" << i
          << "), " << files[i].bytes.size() << "},\n";
    }
    out << "}};\n\n";
    out << "constexpr std::array<std::string_view, " << hashes.size() << "> kScriptHashes{{\n";
    for (const auto& hash : hashes) out << "    \"" << hash << "\",\n";
    out << "}};\n\n";
    out << "}  // namespace\n\n";
    out << "std::span<const AssetEntry> embedded_asset_table() { return kTable; }\n";
    out << "std::span<const std::string_view> embedded_script_hashes() { return kScriptHashes; }\n\n";
    out << "}  // namespace lumivane::desktop\n";

    fs::create_directories(output.parent_path());
    fs::path temporary = output;
    temporary += ".tmp";
    {
      std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
      file << out.str();
      if (!file) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, output);
    std::cout << "asset table: " << files.size() << " files, " << total_plain << " bytes plain, "
              << total_compressed << " bytes compressed (" << root.generic_string() << ")\n";
  } catch (const std::exception& error) {
    std::cerr << "lumivane_asset_pack: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
