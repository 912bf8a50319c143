/*
 * Runs an HTTP or HTTPS server on a loopback port that answers with bodies registered by tests,
 * and builds the bundles, gzip data and catalogs to register. The routes share one handler, which
 * records the request, takes the next scripted fault, applies delays, checks the token, looks up a
 * body and sends it whole, cut or stalled. Setters, counters and worker threads share the maps in
 * Impl under one mutex, so content can change while the server runs. The destructor wakes paused
 * workers, then stops the server and joins its thread.
 */
#include "support/vendor_server.hpp"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "packsync/bundle.hpp"
#include "support/https_server.hpp"

namespace testsupport {

namespace fs = std::filesystem;

// After the four magic bytes, each record is a 4-byte name length, the name, an 8-byte data length
// and the data, with lengths little-endian. One record named "a" holding "hi" gives 4 + 4 + 1 + 8
// + 2 = 19 bytes. No records leaves just the magic.
ByteString bundle_body(const std::vector<std::pair<std::string, ByteString>>& records) {
  ByteString out = "VRB1";
  auto put = [&](std::uint64_t v, int n) {
    // Lowest byte first: put(258, 4) appends 02 01 00 00.
    for (int i = 0; i < n; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
  };
  for (const auto& [name, data] : records) {
    put(name.size(), 4);
    out += name;
    put(data.size(), 8);
    out += data;
  }
  return out;
}

ByteString gzip_bytes(const ByteString& data) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // format.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // Room for the worst case lets a single deflate call with Z_FINISH complete the stream; the
  // unused tail is trimmed below.
  ByteString out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(out.size() - zs.avail_out);
  // Freed before the result is checked, so the throw does not leak the zlib state.
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

std::string sha256_hex(const ByteString& data) { return packsync::sha256_bytes(data); }

nlohmann::ordered_json FixtureItem::record() const {
  // Built once, so that size and sha256 describe the same bytes.
  const ByteString pkg = package();
  nlohmann::ordered_json j;
  j["cat"] = cat;
  j["id"] = id;
  if (name) j["name"] = *name;
  if (added) j["added"] = *added;
  if (featured) j["featured"] = *featured;
  j["obj"] = obj;
  j["ph"] = ph;
  if (with_size) j["size"] = pkg.size();
  j["sha256"] = sha256_hex(pkg);
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  // The local array hides the member of the same name, hence this->. The sizes and hashes here are
  // of the single files, those above of the whole package.
  for (const auto& [path, data] : this->files)
    files.push_back({{"path", path}, {"size", data.size()}, {"sha256", sha256_hex(data)}});
  j["files"] = std::move(files);
  return j;
}

nlohmann::ordered_json catalog_json(const std::string& kind, const std::string& version,
                                    const std::vector<FixtureItem>& items, const nlohmann::ordered_json& extra) {
  nlohmann::ordered_json c;
  c["format"] = 3;
  c["kind"] = kind;
  c["version"] = version;
  c["cats"] = nlohmann::ordered_json::array();
  c["index"] = nullptr;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& it : items) list.push_back(it.record());
  c["items"] = std::move(list);
  // Applied last, so extra can replace any field set above: {"format": 4} overrides the 3, while
  // an unknown key is appended. A null extra adds nothing.
  for (auto it = extra.begin(); it != extra.end(); ++it) c[it.key()] = it.value();
  return c;
}

struct VendorServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  mutable std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;

  std::map<std::string, std::string> catalogs;
  std::map<std::string, ByteString> indexes;
  std::map<std::string, std::pair<ByteString, std::optional<std::string>>> items;
  std::map<std::string, ByteString> previews;
  std::optional<std::string> hub;
  std::map<std::pair<std::string, std::string>, ByteString> answers;
  std::vector<std::tuple<std::string, std::string, ByteString>> rules;  // route, needle, body

  // Faults are queued by route alone, so requests with different keys draw from the same queue.
  std::map<std::string, std::deque<Fault>> scripts;
  std::map<std::string, std::chrono::milliseconds> delays;
  // Keyed by route and key; the empty key holds the total of the route.
  std::map<std::pair<std::string, std::string>, std::size_t> counts;
  std::map<std::pair<std::string, std::string>, std::size_t> in_flight, max_flight;
  std::vector<Served> seen;

  // Sleeps unless the server stops first.
  void pause(std::chrono::milliseconds d) {
    // The wait gives up mu, so other workers can use the maps during a pause.
    std::unique_lock lk(mu);
    cv.wait_for(lk, d, [&] { return stopping; });
  }
};

namespace {

void json_reply(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json");
}

}  // namespace

VendorServer::VendorServer() : impl_(std::make_unique<Impl>()) {
  impl_->server = std::make_unique<httplib::Server>();
  start();
}

VendorServer::VendorServer(TestCa& ca, std::string name) : impl_(std::make_unique<Impl>()), name_(std::move(name)) {
  // Uses name_ because the parameter has been moved from. A non-empty name_ also tells base() and
  // network() that this server speaks TLS.
  auto [cert, key] = ca.issue({name_});
  ca_file_ = ca.ca_file();
  impl_->server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  // A certificate or key that could not be loaded shows up here, before the server is started.
  if (!impl_->server->is_valid()) throw std::runtime_error("vendor server: TLS");
  start();
}

void VendorServer::start() {
  Impl* impl = impl_.get();
  // A paused or stalled request holds its worker thread, so the pool is large enough for others to
  // be served meanwhile.
  impl->server->new_task_queue = [] { return new httplib::ThreadPool(32); };
  auto handle = [this, impl](const std::string& route, const httplib::Request& req, httplib::Response& res) {
    Served s;
    s.route = route;
    // Parsing without exceptions turns malformed JSON into a discarded value, which is not an
    // object: the key stays empty and the request is still recorded.
    s.body = nlohmann::json::parse(req.body, nullptr, false);
    for (const auto& [k, v] : req.headers) s.headers[k] = v;
    // Both share one URL; the "part" member tells them apart. From here on, counts, faults and
    // delays for such a request go under "index".
    if (route == "catalog" && s.body.is_object() && s.body.contains("part")) s.route = "index";
    if (s.body.is_object()) {
      // Which body member identifies the request depends on the route. A missing or non-string
      // member leaves the key empty.
      const char* key = (s.route == "item" || s.route == "preview") ? "obj" : s.route == "pack_bundle" ? "name" : "kind";
      if (auto it = s.body.find(key); it != s.body.end() && it->is_string()) s.key = it->get<std::string>();
    }
    const auto k = std::make_pair(s.route, s.key);
    Fault fault;
    std::chrono::milliseconds delay{0};
    {
      std::lock_guard lk(impl->mu);
      impl->seen.push_back(s);
      ++impl->counts[k];
      // Adds keyed requests to the route's total. A request without a key was already counted
      // there by the line above, so the check prevents counting it twice.
      if (!s.key.empty()) ++impl->counts[{s.route, ""}];
      auto& f = impl->in_flight[k];
      ++f;
      // The peak is updated in the same locked step as the increment, so no overlap between
      // requests is missed.
      impl->max_flight[k] = std::max(impl->max_flight[k], f);
      if (auto it = impl->scripts.find(s.route); it != impl->scripts.end() && !it->second.empty()) {
        // Each request uses up one fault, in order of arrival. With an empty queue the default
        // Fault stays.
        fault = it->second.front();
        it->second.pop_front();
      }
      if (auto it = impl->delays.find(s.route); it != impl->delays.end()) delay = it->second;
    }
    // A destructor does the decrement so that every return below, and an exception too, leaves the
    // count balanced. Bodies sent by a content provider go out after the handler returns and are
    // no longer counted as in flight.
    struct Leave {
      Impl* impl;
      std::pair<std::string, std::string> k;
      ~Leave() {
        std::lock_guard lk(impl->mu);
        --impl->in_flight[k];
      }
    } leave{impl, k};
    if (delay.count() > 0) impl->pause(delay);
    // A slow fault adds its pause to the route's delay and then goes on to the normal answer.
    if (fault.kind == Fault::Kind::Slow) impl->pause(fault.pause);
    if (fault.kind == Fault::Kind::Status) {
      json_reply(res, fault.status, fault.body);
      return;
    }
    if (fault.kind == Fault::Kind::Redirect) {
      res.status = fault.status;
      res.set_header("Location", fault.body);
      return;
    }
    // Checked after the scripted status and redirect, so those reach clients without a valid token
    // too. A rejected request has already been counted and has used up its fault. The hub needs no
    // token.
    if (s.route != "hub" && (!s.body.is_object() || s.body.value("token", "") != token)) {
      json_reply(res, 401, R"({"reason":"KHO_AUTH"})");
      return;
    }
    ByteString body;
    std::string type = "application/octet-stream";
    bool found = false;
    {
      // The body is copied under the lock and sent after it is released. The catalog, index, item
      // and preview routes look only in their own map; other requests try the rules, then an
      // answer for the exact key, then the route's answer with an empty key.
      std::lock_guard lk(impl->mu);
      if (s.route == "catalog") {
        if (auto it = impl->catalogs.find(s.key); it != impl->catalogs.end()) body = it->second, found = true;
        type = "application/json";
      } else if (s.route == "index") {
        if (auto it = impl->indexes.find(s.key); it != impl->indexes.end()) body = it->second, found = true;
      } else if (s.route == "item") {
        if (auto it = impl->items.find(s.key); it != impl->items.end()) {
          body = it->second.first, found = true;
          // The header is left out when the item was registered without a value for it.
          if (it->second.second) res.set_header("x-vr-ph", *it->second.second);
        }
      } else if (s.route == "preview") {
        if (auto it = impl->previews.find(s.key); it != impl->previews.end()) body = it->second, found = true;
      } else if (s.route == "hub" && impl->hub) {
        body = *impl->hub, found = true;
        type = "application/json";
      } else if (auto rule = std::find_if(impl->rules.begin(), impl->rules.end(),
                                          [&](const auto& r) { return std::get<0>(r) == s.route && req.body.find(std::get<1>(r)) != std::string::npos; });
                 rule != impl->rules.end()) {
        // The first rule added wins among those whose text occurs in the raw request body, and it
        // goes before any keyed answer.
        body = std::get<2>(*rule), found = true;
        type = "application/json";
      } else if (auto it = impl->answers.find({s.route, s.key}); it != impl->answers.end()) {
        body = it->second, found = true;
      } else if (auto any = impl->answers.find({s.route, ""}); any != impl->answers.end()) {
        body = any->second, found = true;
      }
    }
    if (!found) {
      json_reply(res, 404, R"({"reason":"NOT_FOUND"})");
      return;
    }
    res.status = 200;
    if (fault.kind == Fault::Kind::Drop) {
      // The length of the whole body is announced, half of it is sent.
      auto data = std::make_shared<ByteString>(std::move(body));
      res.set_content_provider(data->size(), type, [data](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        const std::size_t half = data->size() / 2;
        // For a body of 10, the first call sends 5 bytes and the next, at offset 5, returns false,
        // which closes the connection with 5 bytes still owed.
        if (offset >= half) return false;
        return sink.write(data->data() + offset, half - offset);
      });
      return;
    }
    if (fault.kind == Fault::Kind::Stall) {
      auto data = std::make_shared<ByteString>(std::move(body));
      const auto pause = fault.pause;
      res.set_content_provider(data->size(), type,
                               [data, impl, pause](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 const std::size_t half = data->size() / 2;
                                 // The pause falls between the halves. A body of one byte has half
                                 // = 0, so it pauses before sending anything.
                                 if (offset == half) impl->pause(pause);
                                 const std::size_t end = offset < half ? half : data->size();
                                 return sink.write(data->data() + offset, end - offset);
                               });
      return;
    }
    res.set_content(body, type);
  };
  impl->server->Post("/v3/kho/catalog", [handle](const httplib::Request& q, httplib::Response& r) { handle("catalog", q, r); });
  impl->server->Post("/v3/kho/item", [handle](const httplib::Request& q, httplib::Response& r) { handle("item", q, r); });
  impl->server->Post("/v3/kho/preview", [handle](const httplib::Request& q, httplib::Response& r) { handle("preview", q, r); });
  for (const auto& [path, route] : {std::pair<const char*, const char*>{"/v1/pack/manifest", "pack_manifest"},
                                    {"/v1/pack/bundle", "pack_bundle"},
                                    {"/v1/ai/text", "ai_text"},
                                    {"/v1/ai/image", "ai_image"}}) {
    std::string r = route;
    impl->server->Post(path, [handle, r](const httplib::Request& q, httplib::Response& res) { handle(r, q, res); });
  }
  impl->server->Get("/hub.json", [handle](const httplib::Request& q, httplib::Response& r) { handle("hub", q, r); });
  impl->server->set_keep_alive_max_count(100);
  impl->server->set_tcp_nodelay(true);
  // Port 0 is never passed on: the system picks a free port, and it is known before the thread
  // starts. The loop below holds the constructor back until the server is running.
  port_ = impl->server->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("vendor server: bind");
  impl->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  while (!impl->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

VendorServer::~VendorServer() {
  {
    // Set under the lock so that a worker about to wait cannot miss the notification. Without this
    // step, joining would have to wait for the longest pause to run out. The join must come before
    // Impl is destroyed, because the handlers keep a raw pointer to it.
    std::lock_guard lk(impl_->mu);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string VendorServer::base() const {
  if (name_.empty()) return "http://127.0.0.1:" + std::to_string(port_);
  return "https://" + name_ + ":" + std::to_string(port_);
}

base::http::Network VendorServer::network() const {
  base::http::Network n;
  if (!name_.empty()) {
    // Maps the certificate's name and this port to loopback, so a client can connect by that name
    // without a DNS entry, and ca_file lets it verify the certificate. A plain HTTP server needs
    // neither.
    n.resolve.push_back(name_ + ":" + std::to_string(port_) + ":127.0.0.1");
    n.ca_file = ca_file_;
  }
  return n;
}

void VendorServer::set_catalog(const std::string& kind, const std::string& body) {
  std::lock_guard lk(impl_->mu);
  impl_->catalogs[kind] = body;
}
void VendorServer::set_index(const std::string& kind, const ByteString& part) {
  std::lock_guard lk(impl_->mu);
  impl_->indexes[kind] = part;
}
void VendorServer::set_item(const std::string& obj, const ByteString& package, std::optional<std::string> ph) {
  std::lock_guard lk(impl_->mu);
  impl_->items[obj] = {package, std::move(ph)};
}
void VendorServer::set_preview(const std::string& obj, const ByteString& pack) {
  std::lock_guard lk(impl_->mu);
  impl_->previews[obj] = pack;
}
void VendorServer::set_answer(const std::string& route, const std::string& key, const ByteString& body) {
  std::lock_guard lk(impl_->mu);
  impl_->answers[{route, key}] = body;
}
void VendorServer::set_hub(const std::string& body) {
  std::lock_guard lk(impl_->mu);
  impl_->hub = body;
}

void VendorServer::publish(const std::string& kind, const std::string& version, const std::vector<FixtureItem>& items,
                           const nlohmann::ordered_json& extra) {
  // Packages go in before the catalog that lists them, so a client that sees the new catalog can
  // already fetch its items. The setters lock one by one; mu is not recursive, so it must not be
  // held here.
  for (const auto& it : items) set_item(it.obj, it.package(), it.ph);
  set_catalog(kind, catalog_json(kind, version, items, extra));
}

namespace {
ByteString slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return ByteString(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

void VendorServer::add_rule(const std::string& route, const std::string& needle, const ByteString& body) {
  std::lock_guard lk(impl_->mu);
  // Rules are kept in the order added, which decides between several matches. An empty needle
  // occurs in every body and so matches every request of its route.
  impl_->rules.emplace_back(route, needle, body);
}

// Fills the tables from a folder tree through the ordinary setters. Missing files and folders are
// skipped, so a tree may hold just the parts a test needs. Apart from "packs", each folder
// directly under dir is a kind with its own catalog, index, items and previews.
void VendorServer::load_folder(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_regular_file(dir / "hub.json", ec)) set_hub(slurp(dir / "hub.json"));
  if (fs::is_regular_file(dir / "ai-rules.json", ec)) {
    const auto rules = nlohmann::json::parse(slurp(dir / "ai-rules.json"), nullptr, false);
    // Malformed JSON or a value that is not an array yields no rules. A missing "match" becomes an
    // empty needle.
    for (const auto& r : rules.is_array() ? rules : nlohmann::json::array())
      if (r.is_object() && r.contains("reply"))
        add_rule(r.value("route", ""), r.value("match", ""), r["reply"].dump());
  }
  // The pack server: packs/{kind}/manifest.json and packs/bundles/{name}.
  std::error_code pe;
  // With an error code, a missing folder gives an empty range instead of an exception.
  for (const auto& e : fs::directory_iterator(dir / "packs", pe)) {
    if (!e.is_directory()) continue;
    const std::string name = e.path().filename().string();
    std::error_code be;
    if (name == "bundles") {
      for (const auto& f : fs::directory_iterator(e.path(), be))
        if (f.is_regular_file()) set_answer("pack_bundle", f.path().filename().string(), slurp(f.path()));
    } else if (fs::is_regular_file(e.path() / "manifest.json", be)) {
      set_answer("pack_manifest", name, slurp(e.path() / "manifest.json"));
    }
  }
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (!e.is_directory() || e.path().filename() == "packs") continue;
    const std::string kind = e.path().filename().string();
    if (fs::is_regular_file(e.path() / "catalog.json")) set_catalog(kind, slurp(e.path() / "catalog.json"));
    if (fs::is_regular_file(e.path() / "index.vrb")) set_index(kind, slurp(e.path() / "index.vrb"));
    for (const char* sub : {"items", "previews"}) {
      std::error_code e2;
      for (const auto& f : fs::directory_iterator(e.path() / sub, e2)) {
        // The object name is the file name without its last extension: "a.b.bin" becomes "a.b".
        const std::string obj = f.path().stem().string();
        if (std::string(sub) == "items") set_item(obj, slurp(f.path()));
        else set_preview(obj, slurp(f.path()));
      }
    }
  }
}

void VendorServer::script(const std::string& route, std::vector<Fault> faults) {
  std::lock_guard lk(impl_->mu);
  auto& q = impl_->scripts[route];
  // Replaces faults left over from an earlier script; an empty list cancels them.
  q.assign(faults.begin(), faults.end());
}

void VendorServer::delay(const std::string& route, std::chrono::milliseconds pause) {
  std::lock_guard lk(impl_->mu);
  // Unlike a scripted fault, this stays in force for every request of the route until it is set
  // again.
  impl_->delays[route] = pause;
}

std::size_t VendorServer::count(const std::string& route, const std::string& key) const {
  std::lock_guard lk(impl_->mu);
  // An empty key gives the total for the route; find() avoids adding entries for pairs never
  // requested.
  auto it = impl_->counts.find({route, key});
  return it == impl_->counts.end() ? 0 : it->second;
}

std::size_t VendorServer::max_in_flight(const std::string& route, const std::string& key) const {
  // Peaks are kept per exact pair, so an empty key covers just the requests that had no key.
  std::lock_guard lk(impl_->mu);
  auto it = impl_->max_flight.find({route, key});
  return it == impl_->max_flight.end() ? 0 : it->second;
}

std::vector<Served> VendorServer::requests() const {
  std::lock_guard lk(impl_->mu);
  return impl_->seen;
}

void VendorServer::clear_counts() {
  std::lock_guard lk(impl_->mu);
  // in_flight is left alone: requests still running will decrement it, and a cleared entry would
  // wrap below zero.
  impl_->counts.clear();
  impl_->max_flight.clear();
  impl_->seen.clear();
}

}  // namespace testsupport
