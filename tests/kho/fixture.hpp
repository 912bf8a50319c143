#pragma once
// A store of one test: test mode with a fresh data folder, the store state
// at {data}/kho3, and the account pointing at a loopback vendor server
// (or at nothing, for the offline cases).
#include <utime.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kho/kho.hpp"
#include "kho/pv.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/vendor_server.hpp"

namespace khotest {

namespace fs = std::filesystem;
using testsupport::ByteString;
using testsupport::FixtureItem;

inline std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline std::string text_of(const kho::Bytes& b) { return std::string(b.begin(), b.end()); }

struct Store {
  testsupport::TestDataDir data;
  fs::path root;
  std::unique_ptr<testsupport::VendorServer> server;

  explicit Store(bool online = true) : root(data.path() / "kho3") {
    if (online) server = std::make_unique<testsupport::VendorServer>();
    testsupport::VendorServer* s = server.get();
    kho::reset_for_tests(root, [s]() -> std::expected<account::Access, std::string> {
      if (!s) return std::unexpected(std::string("OFFLINE"));
      return account::Access{s->base(), s->token};
    });
  }

  fs::path idx(const std::string& kind) const { return kho::idx_dir(root, kind); }
  std::string idx_text(const std::string& kind, const std::string& rel) const { return (idx(kind) / rel).string(); }

  // catalog.json written as the sync would, then loaded.
  void local_catalog(const std::string& kind, const nlohmann::ordered_json& c) const {
    fs::create_directories(root / kind);
    testsupport::write_text(root / kind / "catalog.json", c.dump());
  }
  void local_catalog(const std::string& kind, const std::vector<FixtureItem>& items,
                     const nlohmann::ordered_json& extra = nlohmann::ordered_json::object()) const {
    local_catalog(kind, testsupport::catalog_json(kind, "v1", items, extra));
  }
  // A pack file in {kind}/p and its catalogue entry.
  nlohmann::ordered_json pack(const std::string& kind, const std::string& obj,
                              const std::vector<std::pair<std::string, ByteString>>& records, bool gz = true) const {
    ByteString bytes = gz ? testsupport::bundle(records) : testsupport::bundle_body(records);
    fs::create_directories(root / kind / "p");
    testsupport::write_text(kho::pv::pack_path(root, kind, obj), bytes);
    return {{"obj", obj}, {"size", bytes.size()}, {"sha256", testsupport::sha256_hex(bytes)}};
  }
  void file(const fs::path& p, const std::string& text) const {
    fs::create_directories(p.parent_path());
    testsupport::write_text(p, text);
  }
};

// Makes a file look as if an ended process left it.
inline void age(const fs::path& p) {
  struct utimbuf t {
    1000000000, 1000000000
  };
  ::utime(p.c_str(), &t);
}

// Client settings for one test, restored afterwards.
struct Overrides {
  explicit Overrides(account::ClientOverrides o) { account::set_client_overrides(std::move(o)); }
  ~Overrides() { account::set_client_overrides({}); }
};

// The log's text so far.
inline std::string log_text(const Store& s) { return testsupport::read_text(s.data.path() / "logs" / "app.log"); }

inline FixtureItem item(std::string cat, std::string id, std::string obj,
                        std::vector<std::pair<std::string, ByteString>> files) {
  FixtureItem it;
  it.cat = std::move(cat);
  it.id = std::move(id);
  it.obj = std::move(obj);
  it.files = std::move(files);
  return it;
}

}  // namespace khotest
