// velmar-test-update: the loopback update server as a program, for
// end-to-end runs that start the application with VELMAR_TEST_UPDATE_BASE.
//   velmar-test-update --folder DIR [--pace-ms N]
// Serves DIR/latest.json as /latest.json and every file of DIR/linux as
// /linux/<file name>, the installers in 64 KiB pieces N ms apart. Prints
// "listening {base}" once it accepts requests; "counts" on standard input
// prints "{path} {requests}" per served path and "end"; it serves until
// its standard input closes.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/update_server.hpp"

namespace fs = std::filesystem;

namespace {
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  long pace = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--folder") folder = argv[i + 1];
    else if (a == "--pace-ms") pace = std::stol(argv[i + 1]);
  }
  if (folder.empty()) {
    std::fprintf(stderr, "usage: velmar-test-update --folder DIR [--pace-ms N]\n");
    return 2;
  }
  testsupport::UpdateServer server;
  std::vector<std::string> paths;
  std::error_code ec;
  if (fs::is_regular_file(fs::path(folder) / "latest.json", ec)) {
    server.set("/latest.json", {.body = slurp(fs::path(folder) / "latest.json")});
    paths.push_back("/latest.json");
  }
  for (const auto& e : fs::directory_iterator(fs::path(folder) / "linux", ec)) {
    if (!e.is_regular_file()) continue;
    const std::string path = "/linux/" + e.path().filename().string();
    testsupport::UpdateServer::Answer a;
    a.body = slurp(e.path());
    a.pace = std::chrono::milliseconds(pace);
    server.set(path, a);
    paths.push_back(path);
  }
  std::cout << "listening " << server.base() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line != "counts") continue;
    for (const auto& p : paths) std::cout << p << " " << server.count(p) << "\n";
    std::cout << "end" << std::endl;
  }
  return 0;
}
