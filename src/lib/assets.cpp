/*
 * Answers request paths with UI files kept as brotli streams, decoding them anew for each request.
 * serve_asset turns a path into candidate keys, finds an entry with AssetSet::find, unpacks it and
 * has asset_mime label the result from both key and bytes. embedded_assets builds the set from the
 * linked table and hashes the shell scripts, so hashes and scripts come from one list.
 */
#include "lib/assets.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace lib {

// Keys match exactly, case and leading slash included, and the first of two equal keys wins. The
// pointer refers into `entries`, so it is valid only while that vector stays unchanged.
const AssetEntry* AssetSet::find(std::string_view key) const {
  for (const auto& e : entries)
    if (key == e.key) return &e;
  return nullptr;
}

std::optional<std::vector<unsigned char>> AssetSet::lookup(std::string_view key) const {
  const AssetEntry* e = find(key);
  if (!e) return std::nullopt;
  return brotli_decompress(e->data, e->size);
}

// csp_hash covers the exact bytes of each string, so even an added space changes its hash. The
// `||` forms keep a map the page already has.
const std::vector<std::string>& shell_scripts() {
  // Kept tiny on purpose: the page's own main script carries the bridge
  // library; these only mark the page as running inside the shell.
  static const std::vector<std::string> scripts = {
      "window.__VELMAR_SHELL__=true;",
      "window.__VELMAR_PLATFORM__='linux';",
      "window.__VELMAR_CHANNELS__=window.__VELMAR_CHANNELS__||new Map();",
      "window.__VELMAR_LISTENERS__=window.__VELMAR_LISTENERS__||new Map();",
      "window.__VELMAR_PENDING__=window.__VELMAR_PENDING__||new Map();",
  };
  return scripts;
}

std::string csp_hash(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // The 32 digest bytes become 44 base64 characters plus a closing NUL, which fits; `n` leaves the
  // NUL out.
  unsigned char b64[64] = {0};
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
}

AssetSet embedded_assets() {
  AssetSet set;
  set.entries.assign(velmar_asset_entries, velmar_asset_entries + velmar_asset_count);
  for (const auto& s : shell_scripts()) set.script_hashes.push_back(csp_hash(s));
  return set;
}

// Content outranks the extension: JPEG bytes under "/a.png" give image/jpeg. The suffix test
// lowers only the key's letters, so suffixes must be written in lower case.
std::string asset_mime(std::string_view key, const std::vector<unsigned char>& b) {
  auto ends = [&](std::string_view suf) {
    if (key.size() < suf.size()) return false;
    for (std::size_t i = 0; i < suf.size(); ++i) {
      char c = key[key.size() - suf.size() + i];
      if (std::tolower(static_cast<unsigned char>(c)) != suf[i]) return false;
    }
    return true;
  };
  if (ends(".svg")) return "image/svg+xml";
  static const unsigned char png_sig[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (b.size() >= 8 && std::memcmp(b.data(), png_sig, 8) == 0) return "image/png";
  if (b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) return "image/jpeg";
  struct Ext {
    const char* ext;
    const char* mime;
  };
  static const Ext table[] = {
      {".html", "text/html"},       {".htm", "text/html"},        {".js", "text/javascript"},
      {".mjs", "text/javascript"},  {".css", "text/css"},         {".json", "application/json"},
      {".png", "image/png"},        {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},      {".gif", "image/gif"},        {".ico", "image/vnd.microsoft.icon"},
      {".woff2", "font/woff2"},     {".woff", "font/woff"},       {".ttf", "font/ttf"},
      {".otf", "font/otf"},         {".txt", "text/plain"},       {".wasm", "application/wasm"},
  };
  for (const auto& e : table)
    if (ends(e.ext)) return e.mime;
  return "application/octet-stream";
}

AssetResponse serve_asset(const AssetSet& set, std::string_view url_path) {
  std::string path(url_path);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";
  // "/about" tries "/about", "/about.html", "/about/index.html", then "/index.html", so an unknown
  // path gets the document with status 200.
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  for (const auto& key : candidates) {
    const AssetEntry* e = set.find(key);
    if (!e) continue;
    auto bytes = brotli_decompress(e->data, e->size);
    // An entry that fails to decode counts as absent, and the next candidate is tried.
    if (!bytes) continue;
    AssetResponse r;
    // The matched key decides the type, not the request: "/about" found as "/about.html" is
    // text/html. This must read the bytes before they are moved out.
    r.mime = asset_mime(key, *bytes);
    r.body = std::move(*bytes);
    return r;
  }
  AssetResponse r;
  r.status = 500;
  r.mime = "text/plain";
  const std::string msg = "asset not found: " + path;
  r.body.assign(msg.begin(), msg.end());
  return r;
}

// An empty result means failure, since even empty input compresses to at least one byte.
std::vector<unsigned char> brotli_compress(std::string_view data, int quality) {
  std::size_t cap = BrotliEncoderMaxCompressedSize(data.size());
  if (cap == 0) cap = data.size() + 1024;
  std::vector<unsigned char> out(cap);
  // Goes in as the buffer's capacity and comes back as the length written.
  std::size_t n = cap;
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &n, out.data()))
    return {};
  out.resize(n);
  return out;
}

std::optional<std::vector<unsigned char>> brotli_decompress(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::vector<unsigned char> out;
  std::size_t avail_in = size;
  const uint8_t* next_in = data;
  unsigned char buf[1 << 16];
  BrotliDecoderResult res;
  // The unpacked size isn't stored, so output is collected in 64 KiB pieces. All input is supplied
  // at once, so a request for more means a truncated stream and ends as nullopt.
  do {
    std::size_t avail_out = sizeof buf;
    uint8_t* next_out = buf;
    res = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), buf, buf + (sizeof buf - avail_out));
  } while (res == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  if (res != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace lib
