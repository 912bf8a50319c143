#pragma once
// The public web-font services: a family looked up in the font-metadata
// service, one style of it downloaded as TrueType from the CSS service for
// previewing, and a previewed style installed into the program's own font
// folder, which the web UI adds to its font folders.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/http.hpp"

namespace webfonts {

// Host names of the three services (a host may carry ":port").
struct Hosts {
  std::string metadata = "api.fontsource.org";
  std::string css = "fonts.googleapis.com";
  std::string files = "fonts.gstatic.com";
};

struct Settings {
  Hosts hosts;
  base::http::Network network;
};

// The process-wide settings (WEBFONT_SETTINGS); tests point them at
// loopback servers.
Settings settings();
void set_settings(Settings s);

// In test mode, VELMAR_TEST_WEBFONT_BASE when it is plain http to
// 127.0.0.1 or localhost with a port (trimmed, trailing "/" removed): one
// loopback server that stands for all three services. Read anew each time;
// nothing outside test mode.
std::optional<std::string> test_base();

struct WebFont {
  std::string family;
  std::string category;
  bool viet = false;
  std::vector<std::uint32_t> weights;
  bool italic = false;
  std::string license;
};
void to_json(nlohmann::ordered_json& j, const WebFont& f);

struct FetchedFont {
  std::string file;
  std::string data_uri;
};
void to_json(nlohmann::ordered_json& j, const FetchedFont& f);

struct Dirs {
  std::filesystem::path preview;  // "web-fonts-preview"
  std::filesystem::path install;  // "web-fonts"
};
// Computes the two folders under the data folder; creates nothing.
std::expected<Dirs, std::string> dirs();

// "{family without spaces}-{weight}{i}.ttf".
std::string file_name(std::string_view family, std::uint32_t weight, bool italic);

// The trimmed family when it is 1 to 64 bytes of spaces, ASCII letters and
// ASCII digits.
std::optional<std::string> valid_family(std::string_view family);

// The row of the metadata service's answer for `requested` (trimmed), or
// nothing.
std::optional<WebFont> parse_lookup(std::string_view body, std::string_view requested);

// The TrueType address of the first url(...) of a style sheet, when it is
// on `file_host` over https.
std::optional<std::string> ttf_url(std::string_view css, std::string_view file_host);

std::expected<base::http::Client, std::string> client();

// Command bodies.
std::expected<std::vector<WebFont>, std::string> webfont_lookup(const std::vector<std::string>& families);
std::expected<FetchedFont, std::string> webfont_fetch(const std::string& family, std::uint32_t weight, bool italic);
std::expected<std::string, std::string> webfont_install(const std::string& family, std::uint32_t weight, bool italic);

}  // namespace webfonts
