#pragma once
// The built web UI, stored in the executable as brotli streams, and the rule
// by which the application scheme answers the main window's requests.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lib {

struct AssetEntry {
  const char* key;              // absolute request path, e.g. "/index.html"
  const unsigned char* data;    // brotli stream
  std::size_t size;             // stored (compressed) length
};

struct AssetSet {
  std::vector<AssetEntry> entries;
  std::vector<std::string> page_hashes;    // content-security hashes of pages (none)
  std::vector<std::string> script_hashes;  // of the shell's injected scripts

  const AssetEntry* find(std::string_view key) const;
  // The decompressed bytes, or nothing when absent or undecodable.
  std::optional<std::vector<unsigned char>> lookup(std::string_view key) const;
};

// The set compiled into this executable, with the hashes of `shell_scripts`.
AssetSet embedded_assets();

// The scripts the shell injects into the page, in injection order.
const std::vector<std::string>& shell_scripts();

// "sha256-" + base64 of the SHA-256 of `text`.
std::string csp_hash(std::string_view text);

struct AssetResponse {
  int status = 200;
  std::string mime;
  std::vector<unsigned char> body;
};

// Serves a request path of the application scheme: exact key, then
// ".html", then "/index.html", then the document itself; 500 when even the
// document is missing.
AssetResponse serve_asset(const AssetSet& set, std::string_view url_path);

// MIME type of a served file: ".svg" by name, PNG and JPEG by content,
// everything else by extension.
std::string asset_mime(std::string_view key, const std::vector<unsigned char>& bytes);

// Brotli helpers (also used to build test sets).
std::vector<unsigned char> brotli_compress(std::string_view data, int quality = 9);
std::optional<std::vector<unsigned char>> brotli_decompress(const unsigned char* data, std::size_t size);

}  // namespace lib

// Provided by the generated asset table.
extern "C" {
extern const lib::AssetEntry velmar_asset_entries[];
extern const std::size_t velmar_asset_count;
}
