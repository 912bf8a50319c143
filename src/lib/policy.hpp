#pragma once
// The content-security policy the application's pages carry. The page may
// load and connect only to the application's own schemes (app, asset,
// vrkho) and data: and blob: URLs; scripts only from its own origin, with
// no string evaluation. The one outside source is pictures from the
// vendor's download server, named by the account settings.
#include <optional>
#include <string>

namespace lib {

// The policy, admitting pictures from `image_origin` ("https://host[:port]")
// when given.
std::string page_policy(const std::optional<std::string>& image_origin);

// The origin of the base address in the account settings text, by the
// account's own rule (account::normalise_base): an https address of a plain
// host name, or in test mode a plain-http address of the local machine with
// a port. Nothing for anything else.
std::optional<std::string> image_origin_of(const std::string& account_text, bool test_mode);

// The policy for the account settings in the data folder as they are now.
std::string current_page_policy();

}  // namespace lib
