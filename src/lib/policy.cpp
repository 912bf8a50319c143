#include "lib/policy.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

#include "base/file.hpp"
#include "datadir/datadir.hpp"

namespace lib {

namespace {

constexpr std::size_t kMaxAccountBytes = 64 * 1024;

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool loopback(std::string_view host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

}  // namespace

std::string page_policy(const std::optional<std::string>& image_origin) {
  const std::string own = "'self' asset: vrkho: data: blob:";
  std::string images = own;
  if (image_origin) images += " " + *image_origin;
  // Styles may be inline (the UI's libraries insert style elements); no
  // script may be, nor be evaluated from text.
  return "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src " + images +
         "; font-src " + own + "; media-src " + own + "; connect-src " + own +
         "; worker-src 'self'; frame-src 'self'; child-src 'self'; form-action 'self'; base-uri 'self'; "
         "object-src 'none'; manifest-src 'self'";
}

std::optional<std::string> image_origin_of(const std::string& account_text, bool test_mode) {
  auto j = nlohmann::json::parse(account_text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(kAccountBaseKey);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  std::string_view url = it->get_ref<const std::string&>();
  std::string_view scheme;
  if (url.starts_with("https://")) scheme = "https://";
  else if (test_mode && url.starts_with("http://")) scheme = "http://";
  else return std::nullopt;
  std::string_view rest = url.substr(scheme.size());
  std::string_view authority = rest.substr(0, rest.find('/'));
  std::string_view host = authority, port;
  if (auto colon = authority.rfind(':'); colon != std::string_view::npos && !authority.ends_with(']')) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoi(std::string(port)) > 65535)
      return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  if (scheme == "http://" && !loopback(host)) return std::nullopt;
  if (host != "[::1]")
    for (char c : host)
      if (!host_char(c)) return std::nullopt;
  return std::string(scheme) + std::string(authority);
}

std::string current_page_policy() {
  std::optional<std::string> origin;
  if (auto data = datadir::data_dir())
    if (auto text = base::read_file(*data / kAccountFile, kMaxAccountBytes))
      origin = image_origin_of(*text, datadir::test_mode());
  return page_policy(origin);
}

}  // namespace lib
