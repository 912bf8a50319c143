/*
 * Assembles the application's fixed record and answers access questions from it.
 * build_manifest_on_thread runs build_manifest on a second thread and hands back either the
 * finished Manifest or an error text, after which apply_offscreen may alter its windows.
 * shell_command_allowed and opener_url_allowed read the grants and opener patterns of the Manifest
 * they are given and change nothing. Both rest on glob_match, and the first expands permission
 * identifiers through permission_commands. The permission tables and the icon pixels are
 * function-local statics, built on first use and shared by later calls.
 */
#include "lib/manifest.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace lib {

std::string SemVer::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// Walks the text once with i and fills the three numbers through the pointer array; the first
// broken rule ends the parse with an error that quotes the input. "1.2.3" gives 1, 2 and 3, while
// "1.2", "01.2.3" and "1.2.3-beta" are refused.
std::expected<SemVer, std::string> parse_semver(std::string_view s) {
  SemVer v;
  std::uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
  std::size_t i = 0;
  for (int p = 0; p < 3; ++p) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::unexpected("unexpected character in version: " + std::string(s));
    // A lone zero is fine, as in "0.169.56"; it is refused only when another digit follows it.
    if (s[i] == '0' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9')
      return std::unexpected("invalid leading zero in version: " + std::string(s));
    std::uint64_t n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Tested before the multiplication, because unsigned overflow would wrap silently. With n at
      // or below this bound, n * 10 + 9 still fits in 64 bits.
      if (n > (UINT64_MAX - 9) / 10) return std::unexpected("version number too large: " + std::string(s));
      n = n * 10 + static_cast<std::uint64_t>(s[i] - '0');
      ++i;
    }
    *parts[p] = n;
    if (p < 2) {
      if (i >= s.size() || s[i] != '.') return std::unexpected("unexpected end of version: " + std::string(s));
      ++i;
    }
  }
  if (i != s.size()) return std::unexpected("unexpected trailing characters in version: " + std::string(s));
  return v;
}

// The whole text must match, not just a part of it. "*" rejects "a/b" because a single star cannot
// take the slash, while "**" accepts it; "?" takes any one character, a slash included.
bool glob_match(std::string_view p, std::string_view t) {
  // Iterative matcher with one back-tracking point per star.
  std::size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
  bool star_crosses = false;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == '*') {
      // Whether the star may swallow '/' is remembered with its position, since the decision is
      // needed later, when the matcher comes back to it.
      star_crosses = pi + 1 < p.size() && p[pi + 1] == '*';
      pi += star_crosses ? 2 : 1;
      star = pi;
      mark = ti;
    } else if (pi < p.size() && (p[pi] == '?' || p[pi] == t[ti])) {
      ++pi;
      ++ti;
    } else if (star != std::string_view::npos && (star_crosses || t[mark] != '/')) {
      // On a mismatch the latest star takes one more character and matching restarts just after
      // it. For "m*n" against "main" the star takes "a", then "i", and then "n" matches. Only
      // t[mark] needs the slash test, because the characters before it were tested when they were
      // taken.
      pi = star;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Trailing stars may stand for nothing, so "main*" accepts "main"; any other pattern text left
  // over means no match.
  return pi == p.size();
}

namespace {

// The shell commands behind each permission set. Window commands that change
// the window are each behind their own allow-permission; the default sets
// only read state.
struct PermissionSet {
  const char* id;
  std::vector<const char*> commands;
};

const std::vector<PermissionSet>& permission_sets() {
  static const std::vector<PermissionSet> sets = {
      {"core:app:default", {"plugin:app|version", "plugin:app|name", "plugin:app|identifier"}},
      {"core:event:default", {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to"}},
      {"core:image:default", {"plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|rgba", "plugin:image|size"}},
      {"core:menu:default", {"plugin:menu|items", "plugin:menu|get", "plugin:menu|is_enabled", "plugin:menu|is_checked"}},
      {"core:path:default", {"plugin:path|resolve_directory", "plugin:path|resolve", "plugin:path|normalize", "plugin:path|join",
                             "plugin:path|dirname", "plugin:path|extname", "plugin:path|basename", "plugin:path|is_absolute"}},
      {"core:resources:default", {"plugin:resources|close"}},
      {"core:tray:default", {}},
      {"core:webview:default", {"plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools"}},
      {"core:window:default",
       {"plugin:window|get_all_windows", "plugin:window|scale_factor", "plugin:window|inner_position",
        "plugin:window|outer_position", "plugin:window|inner_size", "plugin:window|outer_size",
        "plugin:window|is_fullscreen", "plugin:window|is_minimized", "plugin:window|is_maximized",
        "plugin:window|is_focused", "plugin:window|is_decorated", "plugin:window|is_resizable",
        "plugin:window|is_maximizable", "plugin:window|is_minimizable", "plugin:window|is_closable",
        "plugin:window|is_visible", "plugin:window|title", "plugin:window|theme"}},
      {"dialog:default", {"plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message", "plugin:dialog|ask",
                          "plugin:dialog|confirm"}},
      {"opener:default", {"plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"}},
  };
  return sets;
}

// The sets that "core:default" stands for. Each name has to equal an id in permission_sets(),
// since a misspelt one would add no commands and raise no error.
const std::vector<std::string>& core_default_sets() {
  static const std::vector<std::string> v = {"core:app:default",       "core:event:default",  "core:image:default",
                                             "core:menu:default",      "core:path:default",   "core:resources:default",
                                             "core:tray:default",      "core:webview:default", "core:window:default"};
  return v;
}

}  // namespace

// Resolves an identifier in three stages: the "core:default" bundle, then a named set, then a
// single ":allow-" command. An unknown identifier gives an empty list rather than an error, so it
// grants nothing.
std::vector<std::string> permission_commands(std::string_view permission) {
  std::vector<std::string> out;
  if (permission == "core:default") {
    for (const auto& s : core_default_sets()) {
      // The recursion is one level deep, because "core:default" is not itself among the core sets.
      auto more = permission_commands(s);
      out.insert(out.end(), more.begin(), more.end());
    }
    return out;
  }
  for (const auto& set : permission_sets())
    if (permission == set.id)
      for (const char* c : set.commands) out.emplace_back(c);
  // A set with no commands, such as "core:tray:default", falls through here and still ends up
  // empty, as its name holds no ":allow-".
  if (!out.empty()) return out;
  // "<plugin or core:component>:allow-<kebab-command>" names one command.
  auto allow = permission.find(":allow-");
  // "core:window:allow-start-dragging" splits into "core:window" and "start-dragging", then
  // becomes "plugin:window|start_dragging". The name is built from the text alone and is not
  // checked against the table above.
  if (allow != std::string_view::npos) {
    std::string_view comp = permission.substr(0, allow);
    if (comp.starts_with("core:")) comp.remove_prefix(5);
    std::string cmd(permission.substr(allow + 7));
    std::replace(cmd.begin(), cmd.end(), '-', '_');
    out.push_back("plugin:" + std::string(comp) + "|" + cmd);
  }
  return out;
}

std::string user_agent() {
  std::string name;
  // Spaces are dropped because a space separates product tokens in a User-Agent header.
  for (const char* c = kProductName; *c; ++c)
    if (*c != ' ') name.push_back(*c);
  return name + "/" + kVersion;
}

std::expected<Manifest, std::string> build_manifest(AssetSet assets) {
  Manifest m;
  m.product_name = kProductName;
  m.version = kVersion;
  auto sv = parse_semver(m.version);
  if (!sv) return std::unexpected(sv.error());
  m.semver = *sv;
  m.identifier = kIdentifier;
  // The defaults of WindowConfig describe the one window, including its label "main".
  m.windows.push_back(WindowConfig{});
  m.asset_protocol_scope = {"**"};
  m.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};

  m.dev_url = "http://localhost:1430/";
  if (!m.dev_url.starts_with("http://") && !m.dev_url.starts_with("https://"))
    return std::unexpected("invalid development URL: " + m.dev_url);

  Grant g;
  g.identifier = "default";
  g.description = "Capabilities of the main window";
  // Has to match the window's label; otherwise shell_command_allowed would refuse that window
  // every command.
  g.windows = {"main"};
  g.local_only = true;
  g.permissions = {"core:default",
                   "dialog:default",
                   "opener:default",
                   "core:window:allow-start-dragging",
                   "core:window:allow-start-resize-dragging",
                   "core:window:allow-minimize",
                   "core:window:allow-maximize",
                   "core:window:allow-unmaximize",
                   "core:window:allow-toggle-maximize",
                   "core:window:allow-close",
                   "core:window:allow-destroy"};
  // Stops the build on a malformed pattern, which would otherwise just fail to match later on.
  // "main" passes, while an empty pattern or one with a space is refused.
  for (const auto& w : g.windows) {
    // A pattern must be a non-empty run of label characters and wildcards.
    if (w.empty() || w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_/:*?") !=
                         std::string::npos)
      return std::unexpected("invalid window pattern in grant: " + w);
  }
  m.grants.push_back(g);

  m.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  // The pointer leads to static storage, so copies of the manifest may share it and none of them
  // must free it.
  m.window_icon_rgba = window_icon_rgba(&m.window_icon_size);
  m.frontend_dist = "../dist";
  m.assets = std::move(assets);
  return m;
}

namespace {
struct ThreadJob {
  AssetSet assets;
  // Starts as an error because a default-constructed expected would hold an empty Manifest and
  // look like success.
  std::expected<Manifest, std::string> result = std::unexpected(std::string("manifest not built"));
};

void* manifest_thread(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  // An exception that leaves a thread's start routine ends the process, so its message is carried
  // back as the error text instead.
  try {
    job->result = build_manifest(std::move(job->assets));
  } catch (const std::exception& e) {
    job->result = std::unexpected(std::string(e.what()));
  }
  return nullptr;
}
}  // namespace

std::expected<Manifest, std::string> build_manifest_on_thread(AssetSet assets) {
  ThreadJob job{std::move(assets)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t t;
  // The new thread works directly on job, which lives on this stack frame. The join below must
  // therefore come before the return: it keeps job alive and makes the result visible to this
  // thread.
  int rc = pthread_create(&t, &attr, manifest_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("unable to create thread with 8MiB stack");
  pthread_join(t, nullptr);
  return std::move(job.result);
}

void apply_offscreen(Manifest& m) {
  const char* v = std::getenv("VELMAR_TEST_OFFSCREEN");
  // Only the exact value "1" counts; unset or "true" leaves the manifest as it was.
  if (!v || std::strcmp(v, "1") != 0) return;
  for (auto& w : m.windows) {
    w.x = -3200;
    w.y = 0;
    w.focus = false;
    w.skip_taskbar = true;
  }
}

// Grants add up: one grant that fits the content, the window and the command is enough, and
// without one the answer is no. Labels go through glob_match, but the command must be equal,
// character for character.
bool shell_command_allowed(const Manifest& m, std::string_view label, bool local_content, std::string_view command) {
  for (const auto& g : m.grants) {
    // The grant made by build_manifest is local-only, so under that manifest content from
    // elsewhere gets no command at all.
    if (g.local_only && !local_content) continue;
    bool window_ok = std::any_of(g.windows.begin(), g.windows.end(),
                                 [&](const std::string& p) { return glob_match(p, label); });
    if (!window_ok) continue;
    for (const auto& p : g.permissions)
      for (const auto& c : permission_commands(p))
        if (c == command) return true;
  }
  return false;
}

namespace {

// Mail programs take header fields from a mailto: address, and several
// take a file to attach from one of them ("attach", "attachment", ...):
// a link could make the studio send a file of theirs without seeing it.
// Only the fields that make a message are passed on; a link with any
// other field is refused. Names are compared as the mail program reads
// them: percent-decoded, case-insensitive, split at "&" (and at ";",
// which some programs also take).
bool mailto_fields_allowed(std::string_view rest) {
  std::string decoded;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    // "%41" becomes 4 * 16 + 1 = 65, the letter A. A broken or cut-off escape such as "%4" stays
    // as written.
    if (rest[i] == '%' && i + 2 < rest.size() && hex(rest[i + 1]) >= 0 && hex(rest[i + 2]) >= 0) {
      decoded += static_cast<char>(hex(rest[i + 1]) * 16 + hex(rest[i + 2]));
      i += 2;
    } else {
      decoded += rest[i];
    }
  }
  // The search runs on the decoded text, so "%3F" opens the field list just as "?" does. Likewise
  // "?subject=x%26attach=f" splits into subject and attach, and is refused for the second.
  auto q = decoded.find('?');
  if (q == std::string::npos) return true;
  static constexpr std::string_view kFields[] = {"to", "cc", "bcc", "subject", "body", "in-reply-to"};
  std::string_view fields = std::string_view(decoded).substr(q + 1);
  while (!fields.empty()) {
    auto end = fields.find_first_of("&;");
    std::string_view field = fields.substr(0, end);
    // Moves past this field before it is judged, so that the continue below cannot loop forever.
    fields = end == std::string_view::npos ? std::string_view() : fields.substr(end + 1);
    std::string name(field.substr(0, field.find('=')));
    auto first = name.find_first_not_of(" \t\r\n");
    auto last = name.find_last_not_of(" \t\r\n");
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    // Only a part with neither name nor "=" is skipped; "=x" has an empty name, which is not in
    // the list, and is refused.
    if (name.empty() && field.find('=') == std::string_view::npos) continue;  // "a?&subject=x"
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(std::begin(kFields), std::end(kFields), name) == std::end(kFields)) return false;
  }
  return true;
}

}  // namespace

bool opener_url_allowed(const Manifest& m, std::string_view url) {
  // Match the scope's patterns against the URL with its scheme lower-cased
  // (schemes are case-insensitive); web addresses need a host.
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string u(url);
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(u[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    u[i] = static_cast<char>(std::tolower(c));
  }
  if (u.size() == colon + 1) return false;
  std::string scheme = u.substr(0, colon);
  if ((scheme == "http" || scheme == "https") && (u.size() <= colon + 3 || u.compare(colon, 3, "://") != 0))
    return false;
  if (scheme == "mailto" && !mailto_fields_allowed(std::string_view(u).substr(colon + 1))) return false;
  return std::any_of(m.opener_scope.begin(), m.opener_scope.end(), [&](const std::string& p) {
    std::string pat = p;
    if (pat.ends_with("*")) pat += "*";  // the scope's trailing star spans the whole rest
    return glob_match(pat, u);
  });
}

const unsigned char* window_icon_rgba(std::size_t* size) {
  // The product mark drawn procedurally: a dark rounded tile with an amber
  // "V". scripts/make-icons.mjs draws the same mark for the icon files.
  static const std::array<unsigned char, 32 * 32 * 4> pixels = [] {
    std::array<unsigned char, 32 * 32 * 4> px{};
    // Distance from a point to a line segment: t is the place of the nearest point along it,
    // clamped to 0..1 so that beyond an end the end itself counts. The two ends must differ, or
    // the division would be 0 by 0.
    auto seg = [](double x, double y, double ax, double ay, double bx, double by) {
      double dx = bx - ax, dy = by - ay;
      double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
      double ex = ax + t * dx - x, ey = ay + t * dy - y;
      return std::sqrt(ex * ex + ey * ey);
    };
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        // Distances are measured from the pixel's centre, hence the half.
        double cx = x + 0.5, cy = y + 0.5;
        // The tile is a square reaching 10 from the centre, widened by a radius of 6, which fills
        // the 32-pixel width. The pixel at (0, 0) has qx = qy = 5.5 and corner of about 7.8, so it
        // lies outside, while (0, 16) has 5.5 and lies inside.
        double qx = std::max(std::abs(cx - 16.0) - 10.0, 0.0), qy = std::max(std::abs(cy - 16.0) - 10.0, 0.0);
        double corner = std::sqrt(qx * qx + qy * qy);
        unsigned char* p = &px[(y * 32 + x) * 4];
        // Skipped pixels keep the zeros of the array's initialisation and so are fully
        // transparent.
        if (corner > 6.0) continue;
        double d = std::min(seg(cx, cy, 9, 9, 16, 24), seg(cx, cy, 16, 24, 23, 9));
        bool mark = d < 2.2;
        p[0] = mark ? 0xf2 : 0x1e;
        p[1] = mark ? 0xa9 : 0x24;
        p[2] = mark ? 0x3b : 0x30;
        p[3] = 0xff;
      }
    }
    return px;
  }();
  // The size is optional, and the returned pixels belong to the static array, so the caller must
  // not free them.
  if (size) *size = pixels.size();
  return pixels.data();
}

}  // namespace lib
