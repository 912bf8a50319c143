#pragma once
// The application manifest: the fixed configuration the shell is built
// with. It is a compiled-in record; nothing reads a configuration file.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/assets.hpp"

namespace lib {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string text() const;
};

// Parses "MAJOR.MINOR.PATCH" (no leading zeros, optional pre-release and
// build parts are refused as this product never uses them).
std::expected<SemVer, std::string> parse_semver(std::string_view s);

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::string title = "Velmar Design Album";
  double width = 1280, height = 820;
  double min_width = 1024, min_height = 680;
  std::optional<double> max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool decorations = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  std::string theme = "dark";
  bool drag_drop_enabled = false;
  bool visible = true, focus = true, focusable = true;
  bool fullscreen = false, maximized = false;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool skip_taskbar = false, content_protected = false;
  bool hidden_title = false, accept_first_mouse = false;
  bool zoom_hotkeys_enabled = false;
  bool allow_link_preview = true;
  bool javascript_enabled = true;
  bool incognito = false;
  bool general_autofill_enabled = true;
};

// One permission grant: which windows (glob patterns over labels) may use
// which permission identifiers, for local content only.
struct Grant {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;
  bool local_only = true;
  std::vector<std::string> permissions;
};

struct PackageInfo {
  std::string name = "Velmar Design Album";
  std::string version = "0.169.56";
  std::vector<std::string> authors = {"Velmar"};
  std::string description = "Velmar Design Album";
  std::string package_name = "app";
};

struct Manifest {
  std::string product_name;
  std::string version;
  SemVer semver;
  std::string identifier;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  std::optional<std::string> csp;                   // none
  std::vector<std::string> asset_protocol_scope;    // local-file URLs
  std::vector<std::string> opener_scope;            // URL patterns the opener accepts
  std::vector<Grant> grants;
  std::vector<std::string> icons;
  const unsigned char* window_icon_rgba = nullptr;  // 32 x 32 x 4 bytes
  std::size_t window_icon_size = 0;
  std::string dev_url;
  std::string frontend_dist;
  AssetSet assets;
};

inline constexpr const char* kProductName = "Velmar Design Album";
inline constexpr const char* kVersion = "0.169.56";
inline constexpr const char* kIdentifier = "com.dovra.pagemora2";

// The user agent of every HTTP request of the core: the product name run
// together, a slash and the version ("VelmarDesignAlbum/0.169.56").
std::string user_agent();

// Assembles the manifest (parses the development address, the version and
// the grants' window patterns).
std::expected<Manifest, std::string> build_manifest(AssetSet assets);

// Runs build_manifest on a thread of its own with an 8 MiB stack and waits
// for it. Throws std::runtime_error("unable to create thread with 8MiB
// stack") when the thread cannot be made.
std::expected<Manifest, std::string> build_manifest_on_thread(AssetSet assets);

// VELMAR_TEST_OFFSCREEN == "1": every window at (-3200, 0), unfocused, off
// the task bar.
void apply_offscreen(Manifest& m);

// The shell-command identifiers a permission identifier allows, e.g.
// "core:window:allow-minimize" -> {"plugin:window|minimize"}.
std::vector<std::string> permission_commands(std::string_view permission);

// Whether the shell may run `command` ("plugin:<component>|<cmd>") for the
// window `label`, called from local content or not.
bool shell_command_allowed(const Manifest& m, std::string_view label, bool local_content, std::string_view command);

// Whether the opener accepts `url` (mailto, tel, http, https only; a
// mailto address only with the fields that make a message: to, cc, bcc,
// subject, body, in-reply-to, so that no link names a file to attach).
bool opener_url_allowed(const Manifest& m, std::string_view url);

// Simple glob: "*" any run within a segment, "**" anything, "?" one char.
bool glob_match(std::string_view pattern, std::string_view text);

// The compiled-in 32 x 32 RGBA window icon.
const unsigned char* window_icon_rgba(std::size_t* size);

}  // namespace lib
