#pragma once
// A loopback stand-in for the vendor's content server, for the store's
// tests, the pack-sync and AI tests, benchmarks and end-to-end runs: the
// catalogue, index-part, item, preview and hub routes of the store, with
// scripted answers (statuses, slow answers, connections dropped half way),
// request counts, and the bundle and gzip writers the fixtures need.
//
// Plain HTTP on 127.0.0.1 (the application accepts that for a loopback
// base address in test mode only), or HTTPS with a certificate from a test
// CA for the names it stands in for (the path every real request takes).
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/http.hpp"

namespace testsupport {

using ByteString = std::string;

// ---------------------------------------------------------------- fixtures

// A bundle body ("VRB1" and the records) and its gzip form.
ByteString bundle_body(const std::vector<std::pair<std::string, ByteString>>& records);
ByteString gzip_bytes(const ByteString& data);
inline ByteString bundle(const std::vector<std::pair<std::string, ByteString>>& records) {
  return gzip_bytes(bundle_body(records));
}
std::string sha256_hex(const ByteString& data);

// One store item as the catalogue lists it, with its package.
struct FixtureItem {
  std::string cat;
  std::string id;
  std::string obj;
  std::vector<std::pair<std::string, ByteString>> files;  // path inside the package, bytes
  std::optional<std::string> added;
  std::optional<std::uint32_t> featured;
  std::optional<std::string> name;
  std::string ph = "ph-1";
  bool with_size = true;

  ByteString package() const { return bundle(files); }
  // The catalogue record (its digests and size from the package).
  nlohmann::ordered_json record() const;
};

// A catalogue of `kind` holding `items` (and `extra` top-level keys).
nlohmann::ordered_json catalog_json(const std::string& kind, const std::string& version,
                                    const std::vector<FixtureItem>& items,
                                    const nlohmann::ordered_json& extra = nlohmann::ordered_json::object());

// ---------------------------------------------------------------- server

// One scripted answer, taken in order by the requests of a route; when
// the script runs out the route answers normally.
struct Fault {
  enum class Kind { Normal, Status, Drop, Slow, Stall, Redirect };
  Kind kind = Kind::Normal;
  int status = 200;
  std::string body;                         // for Status: the reply body; for Redirect: the target
  std::chrono::milliseconds pause{0};       // for Slow: the wait before answering; for Stall: mid-body
  static Fault normal() { return {}; }
  static Fault answer(int status, std::string body) { return {Kind::Status, status, std::move(body), {}}; }
  static Fault reason(int status, const std::string& reason) {
    return answer(status, nlohmann::json{{"reason", reason}}.dump());
  }
  // Headers and half the body, then the connection closes.
  static Fault drop() { return {Kind::Drop, 200, {}, {}}; }
  static Fault slow(std::chrono::milliseconds pause) { return {Kind::Slow, 200, {}, pause}; }
  // Headers and half the body, a pause, then the rest.
  static Fault stall(std::chrono::milliseconds pause) { return {Kind::Stall, 200, {}, pause}; }
  // 302 to `location` (another host, say).
  static Fault redirect(std::string location) { return {Kind::Redirect, 302, std::move(location), {}}; }
};

// Routes: "catalog", "index", "item", "preview", "hub"; the pack server's
// "pack_manifest" (keyed by kind) and "pack_bundle" (keyed by name); the AI
// service's "ai_text" and "ai_image".
struct Served {
  std::string route;
  std::string key;  // the kind (catalogue, index part) or the obj (item, preview)
  nlohmann::json body;
  std::map<std::string, std::string> headers;
};

class TestCa;

class VendorServer {
 public:
  VendorServer();
  // HTTPS for `name` ("vendor.test"): base() is "https://{name}:{port}" and
  // network() the resolve and CA settings that reach it.
  VendorServer(TestCa& ca, std::string name);
  ~VendorServer();
  VendorServer(const VendorServer&) = delete;
  VendorServer& operator=(const VendorServer&) = delete;

  // "http://127.0.0.1:{port}"
  std::string base() const;
  base::http::Network network() const;
  int port() const { return port_; }
  // Requests must carry this token (else 401 with reason "KHO_AUTH").
  std::string token = "tok-123";

  // Content. Item and preview answers are keyed by obj.
  void set_catalog(const std::string& kind, const std::string& body);
  void set_catalog(const std::string& kind, const nlohmann::ordered_json& c) { set_catalog(kind, c.dump()); }
  void set_index(const std::string& kind, const ByteString& part);
  void set_item(const std::string& obj, const ByteString& package, std::optional<std::string> ph = std::nullopt);
  void set_preview(const std::string& obj, const ByteString& pack);
  void set_hub(const std::string& body);
  // The answer of a pack or AI route for a key ("" answers every key).
  void set_answer(const std::string& route, const std::string& key, const ByteString& body);
  // The answer of an AI route for a request whose body holds `needle`;
  // rules are tried in the order added, before the route's own answers.
  void add_rule(const std::string& route, const std::string& needle, const ByteString& body);
  // Items and the catalogue listing them.
  void publish(const std::string& kind, const std::string& version, const std::vector<FixtureItem>& items,
               const nlohmann::ordered_json& extra = nlohmann::ordered_json::object());

  // Loads a folder laid out as {kind}/catalog.json, {kind}/index.vrb,
  // {kind}/items/{obj}.vri, {kind}/previews/{obj}.vrp, hub.json, the pack
  // server's packs/{kind}/manifest.json and packs/bundles/{name}, and the AI
  // answers of ai-rules.json: [{route, match, reply}] (reply: a JSON value).
  void load_folder(const std::filesystem::path& dir);

  void script(const std::string& route, std::vector<Fault> faults);
  // Every answer of the route waits this long first (concurrency tests).
  void delay(const std::string& route, std::chrono::milliseconds pause);

  std::size_t count(const std::string& route, const std::string& key = "") const;
  // The most requests of one route and key that were in progress at once.
  std::size_t max_in_flight(const std::string& route, const std::string& key) const;
  std::vector<Served> requests() const;
  void clear_counts();

 private:
  struct Impl;
  void start();
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  std::string name_;
  std::string ca_file_;
};

}  // namespace testsupport
