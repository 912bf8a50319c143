/*
 * Judges from the text of a path alone whether the host it names counts as local, and whether its
 * extension is one of the listed image types. allowed() takes the host out of a UNC path or a
 * Linux network mount and leaves the verdict to host_allowed(); a path in which neither form is
 * found passes. Nothing here opens a file, resolves a name or keeps state. The views handed back
 * point into the caller's text, which has to outlive them.
 */
#include "netpath/netpath.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/utf8.hpp"

namespace netpath {

namespace {

bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = lower(c);
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Four decimal numbers 0..255 without leading zeros, nothing else.
bool strict_ipv4(std::string_view s, std::array<unsigned, 4>& out) {
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
    std::size_t start = i;
    unsigned v = 0;
    // Reading stops after four digits: enough to see that a number is too long, while v stays at
    // most 9999 and cannot overflow.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 4) {
      v = v * 10 + static_cast<unsigned>(s[i] - '0');
      ++i;
    }
    std::size_t len = i - start;
    if (len == 0 || len > 3 || v > 255) return false;
    // "0" passes but "010" does not, as some address readers take it as octal 8.
    if (len > 1 && s[start] == '0') return false;
    out[part] = v;
  }
  return i == s.size();
}

bool private_ipv4(const std::array<unsigned, 4>& a) {
  if (a[0] == 10 || a[0] == 127) return true;
  if (a[0] == 169 && a[1] == 254) return true;
  if (a[0] == 172 && a[1] >= 16 && a[1] <= 31) return true;
  if (a[0] == 192 && a[1] == 168) return true;
  return false;
}

// Host of a gvfs mount name such as "smb-share:server=nas,share=photos" or
// "sftp:host=files.example.com,user=ana"; nothing when the name is not one.
bool gvfs_host(std::string_view name, std::string_view& host) {
  auto colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view rest = name.substr(colon + 1);
  bool any_pair = false;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view pair = rest.substr(0, comma);
    auto eq = pair.find('=');
    if (eq == std::string_view::npos) return false;
    any_pair = true;
    std::string_view key = pair.substr(0, eq);
    // The first of these keys wins. An empty value still counts as found, and host_allowed then
    // refuses the blank host.
    if (key == "server" || key == "host") {
      host = pair.substr(eq + 1);
      return true;
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  // A mount spec without a host key (for example an MTP device) names no
  // network machine.
  (void)any_pair;
  return false;
}

// Host carried by a Linux network-mount path, if any.
bool linux_mount_host(std::string_view path, std::string_view& host) {
  if (path.empty() || path[0] != '/') return false;
  // Automounted hosts: /net/HOST/...
  if (path.starts_with("/net/")) {
    std::string_view rest = path.substr(5);
    auto slash = rest.find('/');
    host = rest.substr(0, slash);
    return !host.empty();
  }
  // gvfs: a component "gvfs" (or ".gvfs") followed by a mount spec.
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view comp = path.substr(i, j - i);
    if (comp == "gvfs" || comp == ".gvfs") {
      // In "/run/user/1000/gvfs/sftp:host=nas,user=ana/a.jpg" k and e bound the mount name and
      // host becomes "nas". Without a host there, the walk goes on.
      std::size_t k = j;
      while (k < path.size() && path[k] == '/') ++k;
      std::size_t e = path.find('/', k);
      if (e == std::string_view::npos) e = path.size();
      if (k < e && gvfs_host(path.substr(k, e - k), host)) return true;
    }
    i = j;
  }
  return false;
}

}  // namespace

std::string refusal(std::string_view path) { return std::string(kRefusalPrefix) + std::string(path); }

bool host_allowed(std::string_view raw) {
  std::size_t a = 0, b = raw.size();
  while (a < b && is_ws(static_cast<unsigned char>(raw[a]))) ++a;
  while (b > a && is_ws(static_cast<unsigned char>(raw[b - 1]))) --b;
  if (a == b) return false;
  std::string host = lower_ascii(raw.substr(a, b - a));
  // These must go before the test for a dot: "fe80::1" or "nas@8080" has none and would pass there
  // as a plain machine name.
  if (host.find_first_of("@%:") != std::string::npos) return false;
  std::array<unsigned, 4> ip{};
  if (strict_ipv4(host, ip)) return private_ipv4(ip);
  if (host == "localhost") return true;
  if (host.find('.') == std::string::npos) return true;
  static constexpr std::string_view kLocal[] = {".local",    ".lan",       ".home",      ".internal",
                                                ".intranet", ".corp",      ".home.arpa", ".localdomain"};
  return std::any_of(std::begin(kLocal), std::end(kLocal), [&](std::string_view s) { return ends_with(host, s); });
}

bool allowed(std::string_view path) {
  if (path.empty()) return true;
  std::string p(path);
  // Both slash styles then take one route, //nas/p like \\nas\p. One byte replaces one byte, so
  // offsets and n still fit p.
  std::replace(p.begin(), p.end(), '/', '\\');
  std::string l = lower_ascii(p);
  const std::size_t n = path.size();
  std::string_view host;
  std::string_view pv(p);
  auto up_to_sep = [&](std::size_t from) {
    std::size_t e = pv.find('\\', from);
    return pv.substr(from, e == std::string_view::npos ? std::string_view::npos : e - from);
  };
  // The UNC prefixes come first, since the two device branches below would match them too and find
  // no host. \\?\UNC\nas\p has its host, nas, at offset 8.
  if (n >= 8 && (l.starts_with("\\\\?\\unc\\") || l.starts_with("\\\\.\\unc\\"))) {
    host = up_to_sep(8);
  } else if (n >= 4 && p.starts_with("\\\\?\\")) {
    // \\?\C:\a is taken as a local disk; other forms under this prefix leave the host empty, which
    // host_allowed refuses.
    if (n >= 6 && ((p[4] >= 'a' && p[4] <= 'z') || (p[4] >= 'A' && p[4] <= 'Z')) && p[5] == ':') return true;
    host = {};
  } else if (n >= 4 && p.starts_with("\\\\.\\")) {
    host = {};
  } else if (n >= 2 && p.starts_with("\\\\")) {
    host = up_to_sep(2);
  } else {
    std::string_view mount;
    // The original path goes in, because the mount search splits at '/' and p no longer has one.
    if (linux_mount_host(path, mount)) return host_allowed(mount);
    return true;
  }
  return host_allowed(host);
}

std::string_view file_name(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  // A trailing "." component names the folder itself.
  while (end >= 2 && path[end - 1] == '.' && path[end - 2] == '/') {
    // Each round drops one "/." and the slashes before it, so "/a/b/././" ends as "/a/b".
    end -= 2;
    while (end > 0 && path[end - 1] == '/') --end;
  }
  std::string_view trimmed = path.substr(0, end);
  auto slash = trimmed.rfind('/');
  std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  if (name == ".." || (name == "." && slash == std::string_view::npos)) return {};
  return name;
}

bool file_extension(std::string_view path, std::string_view& ext) {
  std::string_view name = file_name(path);
  if (name.empty() || name == "..") return false;
  auto dot = name.rfind('.');
  // A leading dot marks a hidden file, so ".jpg" has no extension; "a." has an empty one and still
  // returns true.
  if (dot == std::string_view::npos || dot == 0) return false;
  ext = name.substr(dot + 1);
  return true;
}

bool editor_ext_ok(std::string_view path) {
  std::string_view ext;
  if (!file_extension(path, ext)) return false;
  if (!base::valid_utf8(ext) || ext.size() > 15) return false;
  std::string e = lower_ascii(ext);
  static constexpr std::string_view kExts[] = {"bmp", "jpg",  "jpeg", "png",  "psd", "psb",
                                               "tif", "tiff", "heic", "heif", "webp"};
  // "A.JPG" matches through its lowered copy; an empty extension matches no entry.
  return std::find(std::begin(kExts), std::end(kExts), e) != std::end(kExts);
}

}  // namespace netpath
