// The web view's custom schemes: `app` (the embedded web UI and the internal
// call path), `vrkho` (store index files) and `asset` (local files). Every
// answer carries Content-Type as a real header and Access-Control-Allow-Origin
// naming the page's own origin, so that canvases drawn from these URLs stay
// exportable while no other origin (a frame of another origin, an opaque
// one) can read them. The page itself carries the content-security policy.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/file.hpp"
#include "kho/kho.hpp"
#include "lib/assets.hpp"
#include "lib/manifest.hpp"
#include "lib/policy.hpp"
#include "runtime/runtime.hpp"
#include "shell/internal.hpp"
#include "shell/shell.hpp"

namespace shell::detail {

namespace {

// Photos and layer images shown by the page; nothing larger is served.
constexpr std::size_t kMaxAssetBytes = std::size_t(2) << 30;

struct Answer {
  int status = 200;
  std::string mime;  // empty: no Content-Type header
  std::vector<unsigned char> body;
};

// `policy`: the content-security policy of one of our pages.
void finish(WebKitURISchemeRequest* request, Answer a, const std::string& policy = {}) {
  auto* bytes = new std::vector<unsigned char>(std::move(a.body));
  GBytes* gb = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); }, bytes);
  const gssize len = static_cast<gssize>(g_bytes_get_size(gb));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
  g_bytes_unref(gb);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, len);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(a.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!a.mime.empty()) {
    webkit_uri_scheme_response_set_content_type(resp, a.mime.c_str());
    soup_message_headers_replace(headers, "Content-Type", a.mime.c_str());
  }
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", kAppOrigin);
  if (!policy.empty()) soup_message_headers_replace(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
}

// Finishes `request` later on the main thread with what `work` answers on a
// worker of the runtime.
void answer_async(WebKitURISchemeRequest* request, bool blocking, std::function<Answer()> work) {
  g_object_ref(request);
  auto task = [request, work = std::move(work)] {
    auto a = std::make_shared<Answer>(work());
    post_to_ui([request, a] {
      finish(request, std::move(*a));
      g_object_unref(request);
    });
  };
  if (blocking) runtime::spawn_blocking(std::move(task));
  else runtime::spawn(std::move(task));
}

std::string request_path(WebKitURISchemeRequest* request) {
  const char* p = webkit_uri_scheme_request_get_path(request);
  std::string path = p && *p ? p : "/";
  return path;
}

bool from_app_page(WebKitURISchemeRequest* request) {
  WebKitWebView* v = webkit_uri_scheme_request_get_web_view(request);
  if (!v) return false;
  const char* uri = webkit_web_view_get_uri(v);
  return uri && is_app_uri(uri);
}

// Appends what `in` holds to `out`, read straight into its free room (the
// caller reserves what it expects), growing it when that was short.
void read_all(GInputStream* in, std::string& out) {
  if (!in) return;
  constexpr std::size_t kSlice = 1u << 20;
  bool more = true;
  while (more) {
    if (out.size() == out.capacity()) {
      // Full: whether there is more is asked first, so that an exact fit
      // never doubles the text.
      char probe[1 << 14];
      gssize got = g_input_stream_read(in, probe, sizeof probe, nullptr, nullptr);
      if (got <= 0) break;
      out.reserve(std::max(out.capacity() * 2, out.size() + 4 * kSlice));
      out.append(probe, static_cast<std::size_t>(got));
    }
    const std::size_t from = out.size();
    out.resize_and_overwrite(out.capacity(), [&](char* buf, std::size_t n) {
      std::size_t at = from;
      while (at < n) {
        gssize got = g_input_stream_read(in, buf + at, std::min(kSlice, n - at), nullptr, nullptr);
        if (got <= 0) {
          more = false;
          break;
        }
        at += static_cast<std::size_t>(got);
      }
      return at;
    });
  }
}

// Reads what `in` holds as bytes; nothing when a read fails, since a body
// cut short would otherwise be written as a whole file.
std::optional<std::vector<std::uint8_t>> read_bytes(GInputStream* in) {
  std::vector<std::uint8_t> out;
  if (!in) return out;
  constexpr std::size_t kSlice = 1u << 20;
  for (;;) {
    const std::size_t at = out.size();
    if (out.capacity() - at < kSlice) out.reserve(std::max(out.capacity() * 2, at + 4 * kSlice));
    out.resize(out.capacity());
    gssize got = g_input_stream_read(in, out.data() + at, out.size() - at, nullptr, nullptr);
    out.resize(at + static_cast<std::size_t>(std::max<gssize>(got, 0)));
    if (got < 0) return std::nullopt;
    if (got == 0) break;
  }
  return out;
}

// A call with binary data: the body is the bytes, the header X-Velmar-Call
// the call's JSON text, percent-encoded.
void handle_bytes_post(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  const char* call = h ? soup_message_headers_get_one(h, "X-Velmar-Call") : nullptr;
  char* text = call ? g_uri_unescape_string(call, nullptr) : nullptr;
  if (!method || std::strcmp(method, "POST") != 0 || !text || !from_app_page(request)) {
    g_free(text);
    finish(request, Answer{403, "", {}});
    return;
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  auto bytes = read_bytes(body);
  if (body) g_object_unref(body);
  handle_bytes_call(text, std::move(bytes), state().page_gen);
  g_free(text);
  finish(request, Answer{200, "", {}});
}

void handle_invoke_post(WebKitURISchemeRequest* request, const std::string& path) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // The path names the part: <invoke path><token>/<call>/<index>/<count>.
  const std::string expected = std::string(kInvokePath) + state().token + "/";
  std::uint64_t call = 0;
  std::uint32_t index = 0, count = 0;
  bool named = path.size() > expected.size() && path.compare(0, expected.size(), expected) == 0;
  if (named) {
    const char* p = path.data() + expected.size();
    const char* end = path.data() + path.size();
    auto number = [&](auto& out, bool last) {
      auto r = std::from_chars(p, end, out);
      if (r.ec != std::errc() || r.ptr == p || (last ? r.ptr != end : (r.ptr == end || *r.ptr != '/'))) return false;
      p = last ? r.ptr : r.ptr + 1;
      return true;
    };
    named = number(call, false) && number(index, false) && number(count, true);
  }
  if (!method || std::strcmp(method, "POST") != 0 || !named || !from_app_page(request)) {
    finish(request, Answer{403, "", {}});
    return;
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  const std::uint32_t gen = state().page_gen;
  handle_call_part(call, index, count, [body](std::string& out) { read_all(body, out); }, gen);
  if (body) g_object_unref(body);
  finish(request, Answer{200, "", {}});
}

void on_app_request(WebKitURISchemeRequest* request, gpointer) {
  std::string path = request_path(request);
  if (path == std::string(kInvokePath) + state().token + "/bytes") {
    handle_bytes_post(request);
    return;
  }
  if (path.starts_with(kInvokePath)) {
    handle_invoke_post(request, path);
    return;
  }
  // The page's own files come from memory; answering inline is fastest.
  auto r = lib::serve_asset(state().manifest->assets, path);
  // Built on each load: the account settings name the one outside source.
  std::string policy = r.mime == "text/html" ? lib::current_page_policy() : std::string();
  finish(request, Answer{r.status, r.mime, std::move(r.body)}, policy);
}

// A request the application's page makes: the view shows our page and the
// request names no other origin (a sandboxed or foreign frame sends its
// own, or "null").
bool from_app_origin(WebKitURISchemeRequest* request) {
  if (!from_app_page(request)) return false;
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = h ? soup_message_headers_get_one(h, "Origin") : nullptr;
  return !origin || std::strcmp(origin, kAppOrigin) == 0;
}

void on_vrkho_request(WebKitURISchemeRequest* request, gpointer) {
  if (!from_app_origin(request)) {
    finish(request, Answer{403, "", {}});
    return;
  }
  std::string path = request_path(request);
  std::size_t i = path.find_first_not_of('/');
  path = i == std::string::npos ? std::string() : path.substr(i);
  // Store reads may wait for the disk: a blocking worker answers.
  answer_async(request, true, [path] {
    auto file = kho::serve(kho::percent_decode(path));
    if (!file) return Answer{404, "", {}};
    return Answer{200, file->second, std::move(file->first)};
  });
}

std::string local_mime(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::string m = lib::asset_mime(path, bytes);
  if (m != "application/octet-stream") return m;
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(path.c_str(), bytes.data(), std::min<std::size_t>(bytes.size(), 4096), &uncertain);
  gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  std::string out = mime ? mime : m;
  g_free(mime);
  g_free(type);
  return out;
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer) {
  // asset://localhost/<the absolute path, percent-encoded as one segment>
  std::string raw = request_path(request);
  std::size_t i = raw.find_first_not_of('/');
  raw = i == std::string::npos ? std::string() : raw.substr(i);
  answer_async(request, true, [raw] {
    std::string path = kho::percent_decode(raw);
    bool in_scope = false;
    for (const auto& p : state().manifest->asset_protocol_scope) in_scope = in_scope || lib::glob_match(p, path);
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos || !in_scope)
      return Answer{403, "", {}};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return Answer{404, "", {}};
    auto bytes = base::read_file_bytes(path, kMaxAssetBytes);
    if (!bytes) return Answer{404, "", {}};
    std::string mime = local_mime(path, *bytes);
    return Answer{200, mime, std::move(*bytes)};
  });
}

}  // namespace

void register_schemes(WebKitWebContext* ctx) {
  webkit_web_context_register_uri_scheme(ctx, "app", on_app_request, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(ctx, "vrkho", on_vrkho_request, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(ctx, "asset", on_asset_request, nullptr, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  for (const char* s : {"app", "vrkho", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(sec, s);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, s);
  }
}

}  // namespace shell::detail
