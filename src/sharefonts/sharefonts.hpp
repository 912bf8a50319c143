#pragma once
// The two public font-sharing sites, DaFont ("dafont") and 1001 Fonts
// ("1001fonts"): one HTTP policy that never leaves them (allowed hosts,
// redirects, capped reads, download addresses), the search of their result
// pages, and font packs fetched into a preview folder and installed into
// the program's font folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/http.hpp"
#include "sharefonts/zip.hpp"

namespace sharefonts {

// ---------------------------------------------------------------- policy

// Site domains and host names (a host may carry ":port").
struct Sites {
  std::string dafont_domain = "dafont.com";
  std::string dafont_web = "www.dafont.com";
  std::string dafont_download = "dl.dafont.com";
  std::string f1001_domain = "1001fonts.com";
  std::string f1001_web = "www.1001fonts.com";
  base::http::Network network;
};

// The process-wide settings (SHAREFONT_SITES); tests point them at
// loopback servers.
Sites sites();
void set_sites(Sites s);

inline constexpr std::size_t kPageCap = 4194304;   // 4 MiB
inline constexpr std::size_t kPackCap = 41943040;  // 40 MiB

// The client of both sites: the application's user agent, 10 s to
// connect, `total_seconds` per request, at most 4 redirects and only to
// https addresses of the two sites.
std::expected<base::http::Client, std::string> client(int total_seconds);

// In test mode, VELMAR_TEST_SHAREFONT_BASE when it is plain http to
// 127.0.0.1 or localhost with a port (trimmed, trailing "/" removed): one
// loopback server that stands for every host of both sites. Read anew each
// time; nothing outside test mode.
std::optional<std::string> test_base();

// "https://" + host, or the test base when there is one.
std::string site_origin(std::string_view host);

// https, and the host (ASCII case ignored) is a site domain or below one;
// in test mode also any address below the test base.
bool allowed_host(std::string_view url);

// The body of a 2xx answer from an allowed host, at most `cap` bytes;
// otherwise nothing (`sent` tells whether a response arrived at all).
struct CappedRead {
  bool sent = false;
  std::optional<std::vector<std::uint8_t>> body;
};
CappedRead read_capped(const base::http::Client& c, const std::string& url, std::size_t cap);

// 1 to 80 bytes of a-z, 0-9, "_" and "-".
bool valid_slug(std::string_view slug);

// The pack's download address, or nothing for an unknown source or a bad
// slug.
std::optional<std::string> download_url(std::string_view source, std::string_view slug);

// ---------------------------------------------------------------- search

struct ShareFont {
  std::string source;
  std::string slug;
  std::string name;
  std::string license;
  bool commercial = false;
};
void to_json(nlohmann::ordered_json& j, const ShareFont& f);

std::string norm(std::string_view s);
bool name_matches(std::string_view a, std::string_view b);
std::optional<std::string> between(std::string_view text, std::string_view start, std::string_view end);
std::string strip_tags(std::string_view text);
std::string decode_entities(std::string_view text);
std::vector<ShareFont> parse_dafont(std::string_view page);
std::vector<ShareFont> parse_1001(std::string_view page);
std::vector<ShareFont> search_page(const base::http::Client& c, const std::string& url, std::string_view source);

std::expected<std::vector<ShareFont>, std::string> sharefont_search(const std::vector<std::string>& names);

// ---------------------------------------------------------------- packs

struct ShareFace {
  std::string file;
  std::string family;
  std::string style;
  bool viet = false;
};
void to_json(nlohmann::ordered_json& j, const ShareFace& f);

struct SharePack {
  std::vector<ShareFace> faces;
  std::uint32_t preview = 0;
  std::string data_uri;
};
void to_json(nlohmann::ordered_json& j, const SharePack& p);

struct Dirs {
  std::filesystem::path pack;          // web-fonts-preview/share/{source}-{slug}
  std::filesystem::path install_root;  // web-fonts
  std::filesystem::path install;       // web-fonts/share/{source}-{slug}
};
std::expected<Dirs, std::string> dirs(std::string_view source, std::string_view slug);

std::string safe_file(std::string_view name);
std::optional<ShareFace> face_meta(const std::string& file, std::span<const std::uint8_t> bytes);
std::vector<ShareFace> faces_of(const std::filesystem::path& folder);
std::size_t pick_preview(const std::vector<ShareFace>& faces);

std::expected<SharePack, std::string> sharefont_fetch(const std::string& source, const std::string& slug);
std::expected<std::string, std::string> sharefont_install(const std::string& source, const std::string& slug);

}  // namespace sharefonts
