// velmar-test-vendor: the loopback vendor server as a program, for
// end-to-end runs that start the application against it.
//   velmar-test-vendor --folder DIR [--port N] [--token T]
// DIR holds {kind}/catalog.json, {kind}/index.vrb, {kind}/items/{obj}.vri,
// {kind}/previews/{obj}.vrp and hub.json. Prints "listening {base}" once
// it accepts requests and serves until its standard input closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "support/vendor_server.hpp"

int main(int argc, char** argv) {
  std::string folder, token;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--folder") folder = argv[i + 1];
    else if (a == "--token") token = argv[i + 1];
  }
  if (folder.empty()) {
    std::fprintf(stderr, "usage: velmar-test-vendor --folder DIR [--token T]\n");
    return 2;
  }
  testsupport::VendorServer server;
  if (!token.empty()) server.token = token;
  server.load_folder(folder);
  std::cout << "listening " << server.base() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "counts") {
      for (const char* route : {"catalog", "index", "item", "preview", "hub"})
        std::cout << route << " " << server.count(route) << "\n";
      std::cout << std::flush;
    }
  }
  return 0;
}
