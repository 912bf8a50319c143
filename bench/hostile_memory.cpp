// Peak memory (RSS) of what a hostile vendor server can send, each case in
// a fresh child process of its own against the loopback vendor server:
//
//   bomb      an item package of well under 1 MB that inflates to 600 MiB
//             behind a catalogue entry that lists one 2-byte file
//   manifest  a pack manifest of 300 MiB (valid JSON, padded)
//   catalog   a catalogue of 100 MiB (300,000 items): the sync, what stays
//             after it, and the first read of catalog.json by kho_local
//
//   build/bench_hostile_memory [case...]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "account/account.hpp"
#include "kho/kho.hpp"
#include "packsync/packsync.hpp"
#include "support/temp_dir.hpp"
#include "support/vendor_server.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string status_field(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return line.substr(std::strlen(key));
  return "?";
}

std::string mib(const std::string& kb_field) {
  long kb = std::atol(kb_field.c_str());
  char out[32];
  std::snprintf(out, sizeof out, "%.0f MiB", kb / 1024.0);
  return out;
}

void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}

// gzip of the bundle {c/1.json: "{}", c/pad.bin: `zeros` zero bytes},
// made as a stream so the inflated body never stands in memory here.
std::string bomb_package(std::uint64_t zeros) {
  std::string head = "VRB1";
  for (auto [name, size] : {std::pair<std::string, std::uint64_t>{"c/1.json", 2}, {"c/pad.bin", zeros}}) {
    le(head, name.size(), 4);
    head += name;
    le(head, size, 8);
    if (size == 2) head += "{}";
  }
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  std::vector<unsigned char> buf(1 << 16);
  auto feed = [&](const unsigned char* p, std::size_t n, int flush) {
    zs.next_in = const_cast<unsigned char*>(p);
    zs.avail_in = static_cast<uInt>(n);
    do {
      zs.next_out = buf.data();
      zs.avail_out = static_cast<uInt>(buf.size());
      deflate(&zs, flush);
      out.append(reinterpret_cast<char*>(buf.data()), buf.size() - zs.avail_out);
    } while (zs.avail_out == 0);
  };
  feed(reinterpret_cast<const unsigned char*>(head.data()), head.size(), Z_NO_FLUSH);
  std::vector<unsigned char> zero(1 << 20, 0);
  for (std::uint64_t left = zeros; left > 0;) {
    const std::size_t n = std::min<std::uint64_t>(left, zero.size());
    feed(zero.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&zs);
  return out;
}

std::string big_catalog(std::size_t items) {
  std::string out = R"({"format":1,"kind":"typo","version":"v1","cats":["c"],"index":null,"items":[)";
  const std::string sha(64, 'a');
  for (std::size_t i = 0; i < items; ++i) {
    if (i) out += ',';
    const std::string id = std::to_string(i);
    out += R"({"cat":"c","id":")" + id + R"(","name":"Item number )" + id + R"(","added":"2024-05-01","obj":"o)" + id +
           R"(","thumb":"c/)" + id + R"(.thumb.jpg","ph":"ph-1","size":1234,"sha256":")" + sha +
           R"(","files":[{"path":"c/)" + id + R"(.typo.json","size":321,"sha256":")" + sha + R"("}]})";
  }
  out += "]}";
  return out;
}

// ---------------------------------------------------------------- child side

void use_store(const fs::path& dir, const std::string& base, const std::string& token) {
  kho::reset_for_tests(dir / "kho3", [base, token]() -> std::expected<account::Access, std::string> {
    return account::Access{base, token};
  });
}

int child(const std::string& which, const std::string& base, const std::string& token, const fs::path& dir) {
  ::setenv("VELMAR_TEST_TITLE", "[bench]", 1);
  ::setenv("VELMAR_TEST_DATA_DIR", dir.c_str(), 1);
  reset_peak();
  if (which == "bomb") {
    use_store(dir, base, token);
    auto s = kho::kho_sync("layout");
    auto r = kho::read_rel("layout", "c/1.json");
    std::printf("bomb: sync %s, read %s; peak %s\n", s ? "ok" : s.error().c_str(), r ? "ok" : r.error().c_str(),
                mib(status_field("VmHWM:")).c_str());
  } else if (which == "manifest") {
    (void)account::account_set(base, token);
    auto r = packsync::sync_pack_vendor("layout", (dir / "packs" / "layout").string(), runtime::Channel(1));
    std::printf("manifest: %s; peak %s\n", r ? "ok" : r.error().c_str(), mib(status_field("VmHWM:")).c_str());
  } else if (which == "catalog") {
    use_store(dir, base, token);
    auto s = kho::kho_sync("typo");
    std::printf("catalog sync: %s; peak %s, after %s\n", s ? "ok" : s.error().c_str(),
                mib(status_field("VmHWM:")).c_str(), mib(status_field("VmRSS:")).c_str());
    use_store(dir, base, token);  // a fresh start: the catalogue is read from disk
    reset_peak();
    const auto t0 = Clock::now();
    auto l = kho::kho_local("typo");
    const double s_local = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("catalog kho_local (first read): %.2f s, %llu items; peak %s\n", s_local,
                l ? (unsigned long long)l->count : 0ull, mib(status_field("VmHWM:")).c_str());
  }
  return 0;
}

// ---------------------------------------------------------------- parent side

void run_child(const std::string& which, testsupport::VendorServer& server, const fs::path& dir) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string mode = "--child", base = server.base(), token = server.token, d = dir.string();
  std::string w = which;
  std::vector<char*> argv{self.data(), mode.data(), w.data(), base.data(), token.data(), d.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    std::printf("%s: could not start\n", which.c_str());
    return;
  }
  // The child reports its own peaks (VmHWM after each phase's reset): its
  // rusage would also count the parent's pages it shared until exec.
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--child") return child(argv[2], argv[3], argv[4], argv[5]);
  std::vector<std::string> cases;
  for (int i = 1; i < argc; ++i) cases.push_back(argv[i]);
  if (cases.empty()) cases = {"bomb", "manifest", "catalog"};
  for (const auto& which : cases) {
    testsupport::TempDir dir;
    testsupport::VendorServer server;
    if (which == "bomb") {
      const std::string pkg = bomb_package(600ull << 20);
      nlohmann::ordered_json file = nlohmann::ordered_json::object();
      file["path"] = "c/1.json";
      file["size"] = 2;
      file["sha256"] = testsupport::sha256_hex("{}");
      nlohmann::ordered_json item = nlohmann::ordered_json::object();
      item["cat"] = "c";
      item["id"] = "1";
      item["obj"] = "o1";
      item["ph"] = "ph-1";
      item["size"] = pkg.size();
      item["sha256"] = testsupport::sha256_hex(pkg);
      item["files"] = nlohmann::ordered_json::array({file});
      nlohmann::ordered_json cat = nlohmann::ordered_json::object();
      cat["kind"] = "layout";
      cat["version"] = "v1";
      cat["items"] = nlohmann::ordered_json::array({item});
      server.set_catalog("layout", cat);
      server.set_item("o1", pkg, "ph-1");
      std::printf("bomb: package %zu bytes\n", pkg.size());
    } else if (which == "manifest") {
      std::string m = R"({"kind":"layout","version":"1","files":[])";
      m.append(300u << 20, ' ');
      m += "}";
      server.set_answer("pack_manifest", "layout", m);
    } else if (which == "catalog") {
      const std::string c = big_catalog(300000);
      std::printf("catalog: %.1f MiB\n", c.size() / 1048576.0);
      server.set_catalog("typo", c);
      // Served with its length announced and as it is: the loopback server
      // would otherwise spend minutes compressing 100 MiB for the client.
      server.script("catalog", {testsupport::Fault::stall(std::chrono::milliseconds(0))});
    } else {
      std::printf("unknown case %s\n", which.c_str());
      continue;
    }
    run_child(which, server, dir.path());
  }
  return 0;
}
