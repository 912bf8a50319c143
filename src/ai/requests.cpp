// The AI commands: the text and image requests, photo data URIs and the
// font catalogue. Photos are prepared before anything else, then the
// operation id, the account and the test stage are checked, then one POST.
#include <cfloat>
#include <cmath>

#include "account/account.hpp"
#include "ai/ai.hpp"
#include "base/fields.hpp"
#include "preview/preview.hpp"

namespace ai {

namespace {

using ojson = nlohmann::ordered_json;

constexpr std::chrono::milliseconds kTimeout = std::chrono::seconds(240);

// A count of the reply: a non-negative integer written as one, else 0.
std::uint64_t count_of(const json& reply, const char* key) {
  if (!reply.is_object()) return 0;
  auto it = reply.find(key);
  if (it == reply.end() || !it->is_number_integer()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  auto v = it->get<std::int64_t>();
  return v < 0 ? 0 : std::uint64_t(v);
}

std::string string_or(const json& reply, const char* key, const char* fallback) {
  if (reply.is_object())
    if (auto it = reply.find(key); it != reply.end() && it->is_string()) return it->get<std::string>();
  return fallback;
}

// The temperature as the single-precision number the service is given,
// written back as a double; null beyond the single-precision range.
json temperature_json(std::optional<double> t) {
  const double v = t.value_or(0.4);
  // Values past the largest float by half a unit in the last place or more
  // round to infinity.
  constexpr double kRoundsToInf = 3.4028235677973366e38;
  if (!std::isfinite(v) || std::fabs(v) >= kRoundsToInf) return nullptr;
  return double(static_cast<float>(v));
}

// The checks every request passes after its parts are ready: the operation
// id, the account, the "before" test stage.
struct Ready {
  account::Access access;
  std::optional<std::string> stage;
};
std::expected<Ready, std::string> ready(const std::optional<std::string>& op_id) {
  if (!op_id || op_id->empty()) return std::unexpected(std::string(kNoOp));
  auto access = account::access();
  if (!access) return std::unexpected(access.error());
  auto stage = test_fail();
  if (stage == "before") return std::unexpected(std::string(kSimulated));
  return Ready{std::move(*access), std::move(stage)};
}

std::expected<json, std::string> send(const Ready& r, const char* path, json body) {
  if (r.stage == "server") body["test_fail"] = true;
  body["token"] = r.access.token;
  auto reply = post(r.access.base, path, body, request_timeout(kTimeout));
  if (!reply) return reply;
  if (r.stage == "app") return std::unexpected(std::string(kSimulated));
  return reply;
}

}  // namespace

void from_json(const json& j, Cheap& c) {
  if (!j.is_object()) throw base::FieldError("invalid type: " + base::describe(j) + ", expected struct Cheap");
  c.media = base::read_field<std::optional<std::string>>(j, "media");
  c.thinking = base::read_field<std::optional<std::string>>(j, "thinking");
}

std::expected<ojson, std::string> ai_gemini(const std::vector<Part>& parts, const json& schema,
                                            const std::optional<double>& temperature, const std::optional<Cheap>& cheap,
                                            const std::optional<std::string>& op_id) {
  auto prepared = parts_json(parts);
  if (!prepared) return std::unexpected(prepared.error());
  json cheap_json = nullptr;
  if (cheap) {
    cheap_json = json::object();
    cheap_json["media"] = cheap->media ? json(*cheap->media) : json(nullptr);
    cheap_json["thinking"] = cheap->thinking ? json(*cheap->thinking) : json(nullptr);
  }
  auto r = ready(op_id);
  if (!r) return std::unexpected(r.error());
  json body = json::object();
  body["cheap"] = std::move(cheap_json);
  body["op_id"] = *op_id;
  body["parts"] = std::move(*prepared);
  body["schema"] = schema;
  body["temperature"] = temperature_json(temperature);
  auto reply = send(*r, "/v1/ai/text", std::move(body));
  if (!reply) return std::unexpected(reply.error());

  ojson out = ojson::object();
  out["json"] = reply->is_object() && reply->contains("json") ? ojson((*reply)["json"]) : ojson(nullptr);
  out["tokensIn"] = count_of(*reply, "tokensIn");
  out["tokensOut"] = count_of(*reply, "tokensOut");
  out["model"] = string_or(*reply, "model", "velmar");
  out["provider"] = kProvider;
  return out;
}

std::expected<ojson, std::string> ai_gemini_image(const std::string& prompt, const std::vector<Part>& images,
                                                  const std::string& aspect, const std::string& size,
                                                  const std::optional<std::string>& op_id,
                                                  const std::optional<std::string>& tag) {
  auto prepared = parts_json(images);
  if (!prepared) return std::unexpected(prepared.error());
  auto r = ready(op_id);
  if (!r) return std::unexpected(r.error());
  json body = json::object();
  body["aspect"] = aspect;
  body["images"] = std::move(*prepared);
  body["op_id"] = *op_id;
  body["prompt"] = prompt;
  body["size"] = size;
  body["tag"] = tag ? json(*tag) : json(nullptr);
  auto reply = send(*r, "/v1/ai/image", std::move(body));
  if (!reply) return std::unexpected(reply.error());

  ojson out = ojson::object();
  out["data"] = string_or(*reply, "data", "");
  out["mime"] = string_or(*reply, "mime", "image/png");
  out["tokensIn"] = count_of(*reply, "tokensIn");
  out["tokensOut"] = count_of(*reply, "tokensOut");
  out["provider"] = kProvider;
  return out;
}

std::expected<std::string, std::string> ai_image(const std::string& path, std::uint32_t max) {
  const std::uint32_t side = std::min<std::uint32_t>(std::max<std::uint32_t>(max, 64), 4096);
  return preview::file_jpeg_data_uri(path, side, 90);
}

}  // namespace ai
