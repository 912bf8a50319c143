// Peak memory (RSS) of what a hostile vendor server can send, each case in
// a fresh child process of its own against the loopback vendor server:
//
//   bomb      an item package of well under 1 MB that inflates to 600 MiB
//             behind a catalogue entry that lists one 2-byte file
//   manifest  a pack manifest of 300 MiB (valid JSON, padded)
//   catalog   a catalogue of 100 MiB (300,000 items): the sync, what stays
//             after it, and the first read of catalog.json by kho_local
//   preview   preview packs of a layout catalogue: group "a" of 64 listed
//             files of 4 MiB (256 MiB) in a pack of a few MiB, group "b" a
//             pack of well under 1 MB that inflates to 600 MiB behind an
//             index that lists one 2-byte file for it: the sync, what stays
//             after it, and a new start loading every group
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
#include "kho/pv.hpp"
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

// One record of a streamed bundle: `chunk` written `repeat` times.
struct StreamRecord {
  std::string name;
  std::string chunk;
  std::uint64_t repeat = 1;
};

// gzip of a bundle made as a stream, so that the inflated body never
// stands in memory here.
std::string gzip_bundle(const std::vector<StreamRecord>& records) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  std::vector<unsigned char> buf(1 << 16);
  auto feed = [&](const void* p, std::size_t n, int flush) {
    zs.next_in = static_cast<unsigned char*>(const_cast<void*>(p));
    zs.avail_in = static_cast<uInt>(n);
    do {
      zs.next_out = buf.data();
      zs.avail_out = static_cast<uInt>(buf.size());
      deflate(&zs, flush);
      out.append(reinterpret_cast<char*>(buf.data()), buf.size() - zs.avail_out);
    } while (zs.avail_out == 0);
  };
  feed("VRB1", 4, Z_NO_FLUSH);
  for (const auto& r : records) {
    std::string head;
    le(head, r.name.size(), 4);
    head += r.name;
    le(head, r.chunk.size() * r.repeat, 8);
    feed(head.data(), head.size(), Z_NO_FLUSH);
    for (std::uint64_t i = 0; i < r.repeat; ++i) feed(r.chunk.data(), r.chunk.size(), Z_NO_FLUSH);
  }
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&zs);
  return out;
}

// gzip of the bundle {c/1.json: "{}", c/pad.bin: `zeros` zero bytes}.
std::string bomb_package(std::uint64_t zeros) {
  return gzip_bundle({{"c/1.json", "{}", 1}, {"c/pad.bin", std::string(1 << 20, '\0'), zeros >> 20}});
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
  } else if (which == "preview") {
    use_store(dir, base, token);
    auto s = kho::kho_sync("layout");
    std::printf("preview sync: %s; peak %s, after %s\n", s ? "ok" : s.error().c_str(), mib(status_field("VmHWM:")).c_str(),
                mib(status_field("VmRSS:")).c_str());
    use_store(dir, base, token);  // a new start: the packs are read from disk
    reset_peak();
    auto groups = kho::pv::groups("layout");
    std::uint64_t bytes = 0;
    for (const auto& [_, files] : groups)
      for (const auto& [__, b] : *files) bytes += b->size();
    std::printf("preview load: %zu groups, %.0f MiB of files; peak %s, after %s\n", groups.size(), bytes / 1048576.0,
                mib(status_field("VmHWM:")).c_str(), mib(status_field("VmRSS:")).c_str());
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
  if (cases.empty()) cases = {"bomb", "manifest", "catalog", "preview"};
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
    } else if (which == "preview") {
      std::vector<StreamRecord> files;
      nlohmann::ordered_json listed = nlohmann::ordered_json::array();
      for (int i = 0; i < 64; ++i) {
        std::string chunk(4096, '\0');
        for (std::size_t j = 0; j < chunk.size(); ++j) chunk[j] = char((j * 131 + i * 7) ^ (j >> 5));
        StreamRecord r{"a/" + std::to_string(i) + ".thumb.jpg", chunk, 1024};
        std::string whole;
        whole.reserve(chunk.size() * r.repeat);
        for (std::uint64_t k = 0; k < r.repeat; ++k) whole += chunk;
        listed.push_back({{"path", r.name}, {"size", whole.size()}, {"sha256", testsupport::sha256_hex(whole)}});
        files.push_back(std::move(r));
      }
      listed.push_back({{"path", "b/1.json"}, {"size", 2}, {"sha256", testsupport::sha256_hex("{}")}});
      const std::string packs[] = {gzip_bundle(files),
                                   gzip_bundle({{"b/1.json", "{}", 1}, {"b/pad.bin", std::string(1 << 20, '\0'), 600}})};
      nlohmann::ordered_json previews = nlohmann::ordered_json::object();
      const char* objs[] = {"aaaaaaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbbbbbb"};
      for (int g = 0; g < 2; ++g) {
        server.set_preview(objs[g], packs[g]);
        previews[g ? "b" : "a"] = {{"obj", objs[g]}, {"size", packs[g].size()}, {"sha256", testsupport::sha256_hex(packs[g])}};
      }
      nlohmann::ordered_json cat = nlohmann::ordered_json::object();
      cat["kind"] = "layout";
      cat["version"] = "v1";
      cat["index"] = {{"size", 1}, {"sha256", std::string(64, 'a')}, {"files", listed}};
      cat["items"] = nlohmann::ordered_json::array();
      cat["previews2"] = previews;
      server.set_catalog("layout", cat);
      std::printf("preview: pack a %zu bytes (256 MiB of files), pack b %zu bytes (600 MiB inflated)\n", packs[0].size(),
                  packs[1].size());
    } else {
      std::printf("unknown case %s\n", which.c_str());
      continue;
    }
    run_child(which, server, dir.path());
  }
  return 0;
}
