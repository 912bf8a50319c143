/*
 * Builds the content-security policy text and widens its image rule by at most one origin.
 * current_page_policy reads the account file anew on each call, takes the origin from its text and
 * passes it to page_policy.
 */
#include "lib/policy.hpp"

#include "account/account.hpp"
#include "base/file.hpp"
#include "datadir/datadir.hpp"

namespace lib {

namespace {
constexpr std::size_t kMaxAccountBytes = 64 * 1024;
}  // namespace

std::string page_policy(const std::optional<std::string>& image_origin) {
  const std::string own = "'self' asset: vrkho: data: blob:";
  std::string images = own;
  // Added to img-src alone; fonts, media and connections keep to the application's own sources.
  if (image_origin) images += " " + *image_origin;
  // Styles may be inline (the UI's libraries insert style elements); no
  // script may be, nor be evaluated from text.
  return "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src " + images +
         "; font-src " + own + "; media-src " + own + "; connect-src " + own +
         "; worker-src 'self'; frame-src 'self'; child-src 'self'; form-action 'self'; base-uri 'self'; "
         "object-src 'none'; manifest-src 'self'";
}

std::optional<std::string> image_origin_of(const std::string& account_text, bool test_mode) {
  return account::base_origin(account_text, test_mode);
}

std::string current_page_policy() {
  std::optional<std::string> origin;
  // If there is no file, no readable text or no acceptable origin, the origin stays empty and the
  // stricter policy results.
  if (auto file = account::account_file())
    if (auto text = base::read_file(*file, kMaxAccountBytes))
      origin = image_origin_of(*text, datadir::test_mode());
  return page_policy(origin);
}

}  // namespace lib
