// The AI service client: one POST per call, no retry, the account's client
// settings (no redirect, since the body carries the token).
#include <algorithm>
#include <cstdlib>

#include "account/account.hpp"
#include "ai/ai.hpp"
#include "base/http.hpp"
#include "base/utf8.hpp"
#include "datadir/datadir.hpp"

namespace ai {

namespace {
// Image answers carry a picture as base64: generous, but bounded.
constexpr std::size_t kMaxReply = 64u << 20;
}  // namespace

std::expected<json, std::string> post(const std::string& base, const std::string& path, const json& body,
                                      std::chrono::milliseconds timeout) {
  auto client = base::http::Client::make(account::vendor_options(timeout));
  if (!client) return std::unexpected(std::string(account::kOffline));
  const auto req = base::http::post_json(base + path, body.dump());
  long answered = 0;
  auto r = client->fetch(req, kMaxReply, [&](const base::http::Head& h) {
    answered = h.status;
    return true;
  });
  if (!r) {
    const auto& e = r.error();
    if (e.timed_out) return std::unexpected(std::string("TIMEOUT"));
    // The service answered, but with a reply past the cap or cut short:
    // its fault, not the network's.
    if (answered != 0) return std::unexpected(json{{"error", "SERVER_ERROR"}, {"status", answered}}.dump());
    return std::unexpected(std::string(account::kOffline));
  }
  json reply = json::parse(r->body.begin(), r->body.end(), nullptr, false);
  if (reply.is_discarded()) reply = nullptr;
  const long status = r->head.status;
  if (status >= 200 && status <= 299) return reply;
  if (reply.is_object() && reply.contains("error")) return std::unexpected(reply.dump());
  return std::unexpected(json{{"error", "SERVER_ERROR"}, {"status", status}}.dump());
}

std::optional<std::string> test_fail() {
  if (!datadir::test_mode()) return std::nullopt;
  const char* v = std::getenv("VELMAR_TEST_AI_FAIL");
  if (!v || !base::valid_utf8(v)) return std::nullopt;
  std::string stage = base::ascii_lower(base::trim_space(v));
  if (stage == "app" || stage == "before" || stage == "server") return stage;
  return std::nullopt;
}

std::chrono::milliseconds request_timeout(std::chrono::milliseconds normal) {
  if (!datadir::test_mode()) return normal;
  const char* v = std::getenv("VELMAR_TEST_AI_TIMEOUT_MS");
  if (!v || !base::valid_utf8(v)) return normal;
  const std::string text(base::trim_space(v));
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return normal;
  const std::chrono::milliseconds cap(std::stol(text));
  return cap.count() > 0 ? std::min(normal, cap) : normal;
}

}  // namespace ai
