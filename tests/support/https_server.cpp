/*
 * Runs an HTTPS server on loopback with a certificate from a throwaway authority, so client code
 * can be tested with certificate checks on. TestCa creates a self-signed root in a temporary
 * folder and issues server certificates as PEM files there. LoopbackHttps loads one, listens on a
 * free port in its own thread, records each GET or POST and answers it from a table of routes.
 * network() gives a client the name mapping and the root file, so the TestCa must outlive its use.
 */
#include "support/https_server.hpp"

#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

EVP_PKEY* new_key() {
  EVP_PKEY* k = EVP_EC_gen("P-256");
  check(k != nullptr, "key");
  return k;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Gives the extension code both certificates: "hash" reads the subject's public key and "keyid"
  // the issuer's key identifier. The key must therefore be set first, and the root needs its
  // identifier before it issues anything.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  // X509_add_ext stores a copy, so the extension made here is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* new_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  X509* c = X509_new();
  // The field counts from zero, so 2 means version 3, which extensions require.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  // Valid from an hour ago until a day from now, which leaves room for small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 86400);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  // Without an issuer the certificate names itself, so the subject has to be filled in before
  // this.
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
  (void)issuer_key;
  return c;
}

void write_pem(const fs::path& p, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(p.c_str(), "wb");
  check(f != nullptr, "file");
  // Writes the certificate if one is given, otherwise the key. The result is checked only after
  // the file is closed, so a failure does not leak it.
  bool ok = cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  check(ok, "pem");
}

}  // namespace

struct TestCa::Impl {
  fs::path dir;
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  // The root takes serial 1. Later serials also number the file names, so issued pairs do not
  // overwrite each other.
  long serial = 2;
  // Also runs when the TestCa constructor throws, since impl_ is complete by then. Removing the
  // folder takes every issued file with it.
  ~Impl() {
    X509_free(cert);
    EVP_PKEY_free(key);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

TestCa::TestCa() : impl_(std::make_unique<Impl>()) {
  std::string tmpl = (fs::temp_directory_path() / "velmar-ca-XXXXXX").string();
  check(::mkdtemp(tmpl.data()) != nullptr, "folder");
  // mkdtemp writes the real name into `tmpl`, so it is copied only after the call.
  impl_->dir = tmpl;
  impl_->key = new_key();
  impl_->cert = new_cert(impl_->key, "Velmar Test CA", nullptr, impl_->key, 1);
  add_ext(impl_->cert, impl_->cert, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(impl_->cert, impl_->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_ext(impl_->cert, impl_->cert, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers the extensions; one added afterwards would
  // make it invalid.
  check(X509_sign(impl_->cert, impl_->key, EVP_sha256()) > 0, "sign");
  ca_file_ = (impl_->dir / "ca.pem").string();
  write_pem(ca_file_, impl_->cert, nullptr);
}

TestCa::~TestCa() = default;

std::pair<std::string, std::string> TestCa::issue(const std::vector<std::string>& names) {
  EVP_PKEY* key = new_key();
  long serial = impl_->serial++;
  X509* c = new_cert(key, names.empty() ? "localhost" : names[0].c_str(), impl_->cert, impl_->key, serial);
  std::string san = "IP:127.0.0.1";
  for (const auto& n : names) san += ",DNS:" + n;
  add_ext(c, impl_->cert, NID_subject_alt_name, san.c_str());
  add_ext(c, impl_->cert, NID_basic_constraints, "critical,CA:FALSE");
  add_ext(c, impl_->cert, NID_ext_key_usage, "serverAuth");
  add_ext(c, impl_->cert, NID_authority_key_identifier, "keyid");
  check(X509_sign(c, impl_->key, EVP_sha256()) > 0, "sign");
  std::string cert_file = (impl_->dir / ("server" + std::to_string(serial) + ".pem")).string();
  std::string key_file = (impl_->dir / ("server" + std::to_string(serial) + ".key")).string();
  write_pem(cert_file, c, nullptr);
  write_pem(key_file, nullptr, key);
  X509_free(c);
  EVP_PKEY_free(key);
  return {cert_file, key_file};
}

Reply Reply::redirect(std::string location, int status) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  r.body = "moved";
  return r;
}

struct LoopbackHttps::Impl {
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  // Guards `routes` and `seen`, which the test's thread and the server's threads share.
  mutable std::mutex mu;
  std::map<std::string, Route> routes;
  std::vector<ServedRequest> seen;
  std::atomic<bool> stopping{false};
};

LoopbackHttps::LoopbackHttps(TestCa& ca, std::vector<std::string> names)
    : impl_(std::make_unique<Impl>()), names_(std::move(names)), ca_file_(ca.ca_file()) {
  auto [cert, key] = ca.issue(names_);
  impl_->server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  check(impl_->server->is_valid(), "server");
  // The handlers keep this plain pointer; the destructor joins the server thread before Impl is
  // freed.
  Impl* impl = impl_.get();
  auto handle = [impl](const httplib::Request& req, httplib::Response& res) {
    ServedRequest s;
    s.method = req.method;
    s.path = req.path;
    s.target = req.target;
    // For "/a?x=1" the query is "x=1". Routes are looked up by path alone, so the query does not
    // affect the match.
    auto q = req.target.find('?');
    if (q != std::string::npos) s.query = req.target.substr(q + 1);
    s.host = req.get_header_value("Host");
    for (const auto& [k, v] : req.headers) s.headers[k] = v;
    s.body = req.body;
    Route route;
    {
      // The request is recorded even if no route matches. The route is copied out and called after
      // the lock is released, so it may call requests() or route() without deadlock and a slow one
      // does not hold up others.
      std::lock_guard lk(impl->mu);
      impl->seen.push_back(s);
      auto it = impl->routes.find(req.path);
      if (it != impl->routes.end()) route = it->second;
    }
    if (!route) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    Reply r = route(s);
    res.status = r.status;
    for (const auto& [k, v] : r.headers) res.set_header(k, v);
    if (r.chunked) {
      // The provider runs after this handler has returned, so it shares ownership of the body.
      auto body = std::make_shared<std::string>(std::move(r.body));
      // At least one byte per chunk, or the offset would never advance. Ten bytes in chunks of 4
      // go out as 4, 4, 2.
      auto chunk = std::max<std::size_t>(1, r.chunk);
      auto pause = r.pause;
      res.set_chunked_content_provider(r.content_type, [impl, body, chunk, pause](std::size_t offset,
                                                                                 httplib::DataSink& sink) {
        // Lets a slow body end at its next chunk when the server shuts down.
        if (impl->stopping) return false;
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        std::size_t n = std::min(chunk, body->size() - offset);
        return sink.write(body->data() + offset, n);
      });
    } else if (r.declared_length) {
      auto body = std::make_shared<std::string>(std::move(r.body));
      // The declared length may exceed the body: with 100 declared and 40 present, the client gets
      // 40 bytes and then a closed connection.
      res.set_content_provider(*r.declared_length, r.content_type,
                               [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 if (offset >= body->size()) return false;  // close early
                                 return sink.write(body->data() + offset, std::min(length, body->size() - offset));
                               });
    } else {
      res.set_content(r.body, r.content_type);
    }
  };
  // One pattern catches every path and the handler does the lookup, so routes can be added while
  // the server runs.
  impl_->server->Get(".*", handle);
  impl_->server->Post(".*", handle);
  impl_->server->set_keep_alive_max_count(100);
  impl_->server->set_tcp_nodelay(true);
  // Binding before the thread starts makes the port known to the test at once.
  port_ = impl_->server->bind_to_any_port("127.0.0.1");
  check(port_ > 0, "bind");
  impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  // stop() only reaches a server that is already running.
  while (!impl_->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackHttps::~LoopbackHttps() {
  // Set before stop(), so that chunked answers in progress give up and the join does not wait for
  // their whole body.
  impl_->stopping = true;
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void LoopbackHttps::route(const std::string& path, Route r) {
  std::lock_guard lk(impl_->mu);
  // A second route for the same path replaces the first.
  impl_->routes[path] = std::move(r);
}

std::string LoopbackHttps::host(const std::string& name) const { return name + ":" + std::to_string(port_); }

std::string LoopbackHttps::url(const std::string& name, const std::string& path) const {
  return "https://" + host(name) + path;
}

base::http::Network LoopbackHttps::network() const {
  base::http::Network n;
  for (const auto& name : names_) n.resolve.push_back(name + ":" + std::to_string(port_) + ":127.0.0.1");
  n.ca_file = ca_file_;
  return n;
}

std::vector<ServedRequest> LoopbackHttps::requests() const {
  std::lock_guard lk(impl_->mu);
  // Returns a copy made under the lock, so the caller can read it while requests keep arriving.
  return impl_->seen;
}

std::size_t LoopbackHttps::request_count() const {
  std::lock_guard lk(impl_->mu);
  return impl_->seen.size();
}

}  // namespace testsupport
