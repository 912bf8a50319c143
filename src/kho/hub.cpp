// The hub links document `hub.json` at the root of the vendor's server.
#include "kho/kho.hpp"

#include "base/http.hpp"

namespace kho {

nlohmann::ordered_json hub_links() {
  auto k = state();
  auto acc = k ? k->access() : account::access();
  if (!acc) return nullptr;
  auto client = base::http::Client::make(account::vendor_options(std::chrono::seconds(3)));
  if (!client) return nullptr;
  // A GET of a public document: the token stays at home.
  auto r = client->fetch(base::http::get(account::origin_of(acc->base) + "/hub.json"), 65536);
  if (!r || r->head.status < 200 || r->head.status > 299) return nullptr;
  auto j = nlohmann::ordered_json::parse(r->body.begin(), r->body.end(), nullptr, false);
  if (j.is_discarded()) return nullptr;
  return j;
}

}  // namespace kho
