// velmar-test-vendor: the loopback vendor server as a program, for
// end-to-end runs that start the application against it.
//   velmar-test-vendor --folder DIR [--token T] [--delay ROUTE=MS]...
// DIR holds {kind}/catalog.json, {kind}/index.vrb, {kind}/items/{obj}.vri,
// {kind}/previews/{obj}.vrp, hub.json, packs/{kind}/manifest.json and
// packs/bundles/{name}. Prints "listening {base}" once it accepts requests;
// "counts" on standard input prints "{route} {requests}" per route and
// "end"; it serves until its standard input closes. Further lines script
// the AI routes (ai_text, ai_image), each answered "ok":
//   answer ROUTE FILE          every request of the route answers FILE's bytes
//   fault ROUTE STATUS FILE    the next request answers STATUS with FILE's bytes
//   slow ROUTE MS              the next request waits MS before answering
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "support/vendor_server.hpp"

int main(int argc, char** argv) {
  std::string folder, token;
  std::vector<std::pair<std::string, long>> delays;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--folder") folder = v;
    else if (a == "--token") token = v;
    else if (a == "--delay" && v.find('=') != std::string::npos)
      delays.emplace_back(v.substr(0, v.find('=')), std::stol(v.substr(v.find('=') + 1)));
  }
  if (folder.empty()) {
    std::fprintf(stderr, "usage: velmar-test-vendor --folder DIR [--token T] [--delay ROUTE=MS]...\n");
    return 2;
  }
  testsupport::VendorServer server;
  if (!token.empty()) server.token = token;
  server.load_folder(folder);
  // Every answer of the route waits first: progress slow enough to watch.
  for (const auto& [route, ms] : delays) server.delay(route, std::chrono::milliseconds(ms));
  std::cout << "listening " << server.base() << std::endl;
  auto file_text = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  };
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string cmd, route;
    words >> cmd >> route;
    if (cmd == "counts") {
      for (const char* r : {"catalog", "index", "item", "preview", "pack_manifest", "pack_bundle", "hub", "ai_text", "ai_image"})
        std::cout << r << " " << server.count(r) << "\n";
      std::cout << "end" << std::endl;
    } else if (cmd == "answer") {
      std::string path;
      words >> path;
      server.set_answer(route, "", file_text(path));
      std::cout << "ok" << std::endl;
    } else if (cmd == "fault") {
      int status = 0;
      std::string path;
      words >> status >> path;
      server.script(route, {testsupport::Fault::answer(status, file_text(path))});
      std::cout << "ok" << std::endl;
    } else if (cmd == "slow") {
      long ms = 0;
      words >> ms;
      server.script(route, {testsupport::Fault::slow(std::chrono::milliseconds(ms))});
      std::cout << "ok" << std::endl;
    }
  }
  return 0;
}
