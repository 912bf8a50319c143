/*
 * Decides which addresses may be asked for fonts, and builds the client and the download addresses
 * that keep to them. The client's redirect hook consults allowed_host, and read_capped consults it
 * again for the address that answered, before a body is accepted. The site settings are shared by
 * the process under a mutex and handed out as copies, so a caller works with one consistent set
 * while set_sites runs.
 */
#include <cstdlib>
#include <mutex>

#include "account/account.hpp"
#include "base/utf8.hpp"
#include "datadir/datadir.hpp"
#include "lib/manifest.hpp"
#include "sharefonts/sharefonts.hpp"

namespace sharefonts {

namespace {

std::mutex SITES_MU;
Sites SHAREFONT_SITES;

constexpr int kMaxRedirects = 4;

bool under_domain(const std::string& host, const std::string& domain) {
  if (domain.empty()) return false;
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

}  // namespace

Sites sites() {
  std::lock_guard lk(SITES_MU);
  return SHAREFONT_SITES;
}

void set_sites(Sites s) {
  std::lock_guard lk(SITES_MU);
  SHAREFONT_SITES = std::move(s);
}

std::optional<std::string> test_base() { return account::test_loopback_base("VELMAR_TEST_SHAREFONT_BASE"); }

std::string site_origin(std::string_view host) {
  if (auto b = test_base()) return *b;
  return "https://" + std::string(host);
}

bool allowed_host(std::string_view url) {
  // The added "/" closes the port number; without it a base ending in ":80" would also admit
  // ":8080".
  if (auto b = test_base(); b && url.starts_with(*b + "/")) return true;
  auto u = base::http::parse_url(url);
  if (!u || u->scheme != "https" || u->host.empty()) return false;
  const std::string host = base::ascii_lower(u->host);
  const Sites s = sites();
  return under_domain(host, base::ascii_lower(s.dafont_domain)) || under_domain(host, base::ascii_lower(s.f1001_domain));
}

std::expected<base::http::Client, std::string> client(int total_seconds) {
  base::http::Options o;
  o.user_agent = lib::user_agent();
  o.connect_timeout = std::chrono::seconds(10);
  o.total_timeout = std::chrono::seconds(total_seconds);
  o.redirects.max = kMaxRedirects;
  o.redirects.allow = [](std::string_view url) { return allowed_host(url); };
  o.network = sites().network;
  return base::http::Client::make(std::move(o));
}

CappedRead read_capped(const base::http::Client& c, const std::string& url, std::size_t cap) {
  auto accept = [](const base::http::Head& h) { return h.status >= 200 && h.status <= 299 && allowed_host(h.url); };
  auto r = c.fetch(base::http::get(url), cap, accept);
  // Only a failure in the Send stage means that no response arrived.
  if (!r) return CappedRead{r.error().stage != base::http::Stage::Send, std::nullopt};
  return CappedRead{true, std::move(r->body)};
}

bool valid_slug(std::string_view slug) {
  if (slug.empty() || slug.size() > 80) return false;
  for (char c : slug)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  return true;
}

std::optional<std::string> download_url(std::string_view source, std::string_view slug) {
  if (!valid_slug(slug)) return std::nullopt;
  const Sites s = sites();
  if (source == "dafont") return site_origin(s.dafont_download) + "/dl/?f=" + std::string(slug);
  if (source == "1001fonts") return site_origin(s.f1001_web) + "/download/" + std::string(slug) + ".zip";
  return std::nullopt;
}

}  // namespace sharefonts
