#pragma once
// The vendor account: the base address of the vendor's services and the
// access token that every store, pack and AI request carries. Both live in
// `account.json` in the data folder (mode 0600; {"base", "token"}), written
// through the settings screen. Without a usable account every vendor request fails at
// once with "OFFLINE" and the application works on its local libraries.
//
// The token stays inside the core: it is never logged, never put in a URL
// or an error text, and never handed to the page (account_get only says
// whether one is set).
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/http.hpp"

namespace account {

inline constexpr const char* kOffline = "OFFLINE";

struct Access {
  std::string base;  // no trailing "/"; request paths are appended to it
  std::string token;
};

// The account for a request, read anew each time (a change in the settings
// applies to the next request): "OFFLINE" when no file, no base address,
// no token, or a base address the rule refuses.
std::expected<Access, std::string> access();

// The base address rule: trimmed, trailing "/" removed; https with a host,
// an optional port and path, no user part, query, fragment or blanks. In
// test mode plain http is also accepted for 127.0.0.1 or localhost with a
// port. Nothing when refused.
std::optional<std::string> normalise_base(std::string_view text);
std::optional<std::string> normalise_base(std::string_view text, bool test_mode);

// The loopback server that stands for an outside host in test mode, from
// the environment variable `name`: plain http to 127.0.0.1 or localhost
// with a port, by the rule above; nothing outside test mode or otherwise.
std::optional<std::string> test_loopback_base(const char* name);

// "scheme://host[:port]" of a base address accepted by normalise_base.
std::string origin_of(std::string_view base);

// The origin of the base address in the text of an account file, when the
// rule accepts it (the page's one outside source of pictures).
std::optional<std::string> base_origin(std::string_view account_text, bool test_mode);

// The client settings of every vendor request: the application's user
// agent, 15 s to connect, the given total time-out, and no redirect
// followed (the requests carry the token, which must go nowhere else).
base::http::Options vendor_options(std::chrono::milliseconds total);

// For tests: where vendor requests go (loopback servers, a test CA) and
// caps on their time-outs.
struct ClientOverrides {
  base::http::Network network;
  std::optional<std::chrono::milliseconds> max_total;
  std::optional<std::chrono::milliseconds> connect;
};
void set_client_overrides(ClientOverrides o);

// account.json in the data folder.
std::expected<std::filesystem::path, std::string> account_file();

// What the settings screen may see of the account.
struct AccountInfo {
  std::string base_url;
  bool has_token = false;
};
void to_json(nlohmann::ordered_json& j, const AccountInfo& a);

// Command bodies. account_set replaces the base address; a token given as
// text replaces the stored one (an empty text removes it), none keeps it.
// An empty base address removes the account.
AccountInfo account_get();
std::expected<AccountInfo, std::string> account_set(const std::string& base_url,
                                                    const std::optional<std::string>& token);

}  // namespace account
