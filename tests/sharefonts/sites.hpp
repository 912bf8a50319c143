#pragma once
// The two font-sharing sites on one loopback server, with the client
// settings pointing at it, and a fresh data folder for the pack folders.
#include <memory>

#include "sharefonts/sharefonts.hpp"
#include "support/env.hpp"
#include "support/https_server.hpp"

namespace sharetest {

inline constexpr const char* kWeb = "www.dafont.test";
inline constexpr const char* kDownload = "dl.dafont.test";
inline constexpr const char* k1001 = "www.1001fonts.test";
// A host whose name ends with a site domain's letters without being in it.
inline constexpr const char* kLookalike = "notdafont.test";

class Sites {
 public:
  Sites() : server(ca, {kWeb, kDownload, k1001, kLookalike}) {
    sharefonts::Sites s;
    s.dafont_domain = "dafont.test";
    s.dafont_web = server.host(kWeb);
    s.dafont_download = server.host(kDownload);
    s.f1001_domain = "1001fonts.test";
    s.f1001_web = server.host(k1001);
    s.network = server.network();
    sharefonts::set_sites(s);
  }
  ~Sites() { sharefonts::set_sites({}); }

  testsupport::TestDataDir data;
  testsupport::TestCa ca;
  testsupport::LoopbackHttps server;
};

}  // namespace sharetest
