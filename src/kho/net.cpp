// Requests to the vendor's content server and the store's file writes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "base/file.hpp"
#include "base/utf8.hpp"
#include "kho/kho.hpp"

#include "base/http.hpp"

namespace kho {

namespace {

// Error replies are short JSON texts; a longer body is not read further.
constexpr std::uint64_t kMaxErrorBody = 64 * 1024;

bool visible_header_value(std::string_view v) {
  for (unsigned char c : v)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return false;
  return true;
}

// The error a non-2xx reply reports: its "reason", else its "error", when
// that is a text.
std::string reason_of(const Bytes& body) {
  auto j = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (!j.is_object()) return "SERVER_ERROR";
  for (const char* key : {"reason", "error"}) {
    auto it = j.find(key);
    if (it != j.end()) return it->is_string() ? it->get<std::string>() : "SERVER_ERROR";
  }
  return "SERVER_ERROR";
}

}  // namespace

std::expected<void, std::string> make_store_dirs(const fs::path& dir) {
  auto k = state();
  fs::path start;
  fs::path rest;
  if (k) {
    auto rel = dir.lexically_relative(k->root);
    if (!rel.empty() && *rel.begin() != "..") {
      start = k->root;
      rest = rel;
    }
  }
  std::error_code ec;
  if (start.empty()) {
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected("KHO_DISK: " + ec.message());
    return {};
  }
  fs::create_directories(start, ec);
  if (ec) return std::unexpected("KHO_DISK: " + ec.message());
  fs::path p = start;
  for (const auto& part : rest) {
    if (part == ".") continue;
    p /= part;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
      if (errno != ENOENT) return std::unexpected("KHO_DISK: " + base::errno_text(errno));
      if (::mkdir(p.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected("KHO_DISK: " + base::errno_text(errno));
      if (::lstat(p.c_str(), &st) != 0) return std::unexpected("KHO_DISK: " + base::errno_text(errno));
    }
    if (S_ISLNK(st.st_mode)) return std::unexpected("KHO_DISK: " + base::errno_text(ELOOP));
    if (!S_ISDIR(st.st_mode)) return std::unexpected("KHO_DISK: " + base::errno_text(ENOTDIR));
  }
  return {};
}

Cap cap_for(std::uint64_t announced) {
  if (announced == 0) return Cap{kMaxReplyBytes, "KHO_BAD"};
  // A body longer than the catalogue announces is not the one it lists.
  return Cap{announced, "KHO_STALE"};
}

std::string log_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto step = base::utf8_next(text, i);
    const char32_t c = step.cp;
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029) out += ' ';
    else out.append(text.substr(i, step.len));
    i += step.len;
  }
  return out;
}

std::expected<void, std::string> write_atomic(const fs::path& target, std::span<const std::uint8_t> bytes,
                                              bool durable) {
  if (target.has_parent_path())
    if (auto d = make_store_dirs(target.parent_path()); !d) return d;
  base::WriteOptions o;
  o.sync = durable;
  auto w = base::write_file(target, base::Bytes(bytes), o);
  if (!w) return std::unexpected("KHO_DISK: " + w.error());
  return {};
}

std::expected<Reply, std::string> post_kho(const std::string& base, const std::string& path,
                                           const nlohmann::json& body, std::chrono::seconds total_timeout,
                                           Cap cap) {
  // One deadline for the request, retries included: a server that drips
  // its answer holds the caller no longer than the time-out it was given.
  const auto first = base::http::Client::make(account::vendor_options(total_timeout));
  if (!first) return std::unexpected(std::string("OFFLINE"));
  base::http::Tries tries(first->options().total_timeout, 3);
  const auto req = base::http::post_json(base + path, body.dump());
  // "OFFLINE" only while no server answered; a reply that was cut short or
  // ran out of time says so.
  std::string error = "OFFLINE";
  while (const auto left = tries.next()) {
    auto options = first->options();
    options.total_timeout = *left;
    auto client = base::http::Client::make(std::move(options));
    if (!client) break;
    Reply reply;
    long status = 0;
    bool over = false;
    std::uint64_t limit = 0;
    base::http::Sink sink;
    sink.head = [&](const base::http::Head& h) {
      status = h.status;
      limit = status >= 200 && status <= 299 ? cap.bytes : kMaxErrorBody;
      if (h.content_length && *h.content_length > limit) {
        over = true;
        return false;
      }
      for (const auto& x : h.headers) {
        std::string name = base::ascii_lower(x.name);
        if (name.starts_with("x-vr-") && visible_header_value(x.value)) reply.headers[name] = x.value;
      }
      if (h.content_length) reply.body.reserve(static_cast<std::size_t>(*h.content_length));
      return true;
    };
    sink.data = [&](std::span<const std::uint8_t> piece) {
      if (piece.size() > limit - reply.body.size()) {
        over = true;
        return false;
      }
      reply.body.insert(reply.body.end(), piece.begin(), piece.end());
      return true;
    };
    auto r = client->send(req, sink);
    const bool ok_status = status >= 200 && status <= 299;
    if (!r && !over) {
      // No answer, or a body cut short: tried again while time is left.
      if (r.error().timed_out) {
        if (error == "OFFLINE" || error == "SERVER_ERROR") error = "TIMEOUT";
      } else if (status != 0 && error == "OFFLINE") {
        error = "SERVER_ERROR";
      }
      continue;
    }
    if (ok_status) {
      if (over) return std::unexpected(std::string(cap.error));
      return reply;
    }
    error = over ? std::string("SERVER_ERROR") : reason_of(reply.body);
    if (status >= 400 && status <= 499) return std::unexpected(error);
  }
  return std::unexpected(error);
}

}  // namespace kho
