// The command bridge between the page and the core.
//
// The page's bridge library dispatches each call as a DOM event carrying the
// call's JSON text. A script injected into the top frame only, in a script
// world of its own that page scripts cannot reach, forwards it to the
// message handler, which exists in that world only; so neither a subframe
// nor a foreign page can post calls. Calls with large arguments go as the
// bodies of POSTs, in parts, a few under way at once, to an internal path guarded
// by a per-run secret known only to that script. Answers, channel records and events go back through
// evaluate_javascript, in the order they were produced; large answers go as
// data, in parts, as arguments of function calls.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include <string_view>

#include "applog/applog.hpp"
#include "base/utf8.hpp"
#include "lib/dispatch.hpp"
#include "lib/assets.hpp"
#include "lib/wire.hpp"
#include "runtime/runtime.hpp"
#include "shell/internal.hpp"
#include "shell/shell.hpp"

namespace shell::detail {

namespace {

constexpr const char* kWorld = "velmar";
// Scripts delivered per evaluate call: larger batches are split so that one
// call never holds the page for long.
constexpr std::size_t kChunkBytes = 1u << 20;
constexpr std::size_t kChunkRecords = 2000;

std::atomic<std::uint32_t> GEN{1};

// Answers above this size are handed to the page as arguments of function
// calls rather than as a literal in a script: the page then never parses the
// text as code.
constexpr std::size_t kLargeAnswer = 256u * 1024u;
// A large answer travels in parts of about this size, each its own call: the
// page takes in one part while the next is being converted here, instead of
// one process waiting for the other through the whole answer.
constexpr std::size_t kAnswerPart = 2u << 20;
// Parts of a large call under way at once.
constexpr int kCallWindow = 4;

struct Item {
  std::uint32_t gen;
  std::uint32_t channel;  // 0: a ready script, or a large answer
  std::string text;       // script, record, or a part of a large answer
  bool large = false;     // a part of a large answer: `text` is data, never code
  std::uint64_t answer_id = 0;
  bool ok = true;
  bool raw = false;  // the answer's parts are the string itself, else JSON text
  std::uint32_t part = 0;   // of a large answer: this part's index in `parts`
  std::uint32_t parts = 1;  // and how many parts the answer has
  bool quoted = false;      // of a string answer: this part is the JSON text of its piece
  // A part taken in place: `whole[at, at + len)`, with a NUL written just
  // after it, instead of `text`.
  std::shared_ptr<std::string> whole{};
  std::size_t at = 0, len = 0;
  int lead = -1;  // the ASCII character that stood where the part before it ended, if any
};

// Where the part of `text` that begins at `at` ends: about kAnswerPart bytes
// on, never inside a UTF-8 sequence, so that each part is a string of its
// own. Past three continuation bytes in a row no sequence can be cut (none
// has more), so a run of stray ones is cut where it stands.
std::size_t part_end(std::string_view text, std::size_t at) {
  const std::size_t limit = std::min(text.size(), at + kAnswerPart);
  auto cont = [&](std::size_t k) { return (static_cast<unsigned char>(text[k]) & 0xc0) == 0x80; };
  for (std::size_t end = limit, back = 0; end < text.size() && end > at + 1 && back <= 3; --end, ++back)
    if (!cont(end)) return end;
  return limit;
}

std::uint32_t count_parts(std::string_view text) {
  std::uint32_t n = 0;
  for (std::size_t at = 0; at < text.size(); at = part_end(text, at)) ++n;
  return n ? n : 1;
}

std::mutex out_mu;
std::deque<Item> outbox;
bool flush_pending = false;
gint64 last_flush = 0;  // under out_mu
// A record arriving right after a delivery waits this long, so that a
// stream of records is delivered in batches rather than a few at a time.
constexpr gint64 kBatchWindowUs = 2000;

// The page side of a large answer: parts are kept under the answer's id
// until the last one, then the whole text settles the call. A part that
// does not follow the ones held (the page was replaced between parts) drops
// the answer.
constexpr const char* kPartBody =
    "var m=window.__VELMAR_PARTS__;"
    "if(!m){m=new Map();Object.defineProperty(window,'__VELMAR_PARTS__',{value:m});}"
    "var a=i===0?[]:m.get(id);"
    "if(!a||a.length!==i){m.delete(id);return;}"
    "var s=q?JSON.parse(text):text;"
    "a.push(c>=0?String.fromCharCode(c)+s:s);"
    "if(i+1<n){m.set(id,a);return;}"
    "m.delete(id);"
    "var t=n===1?a[0]:a.join('');a=null;"
    "window.__VELMAR_RESOLVE__&&window.__VELMAR_RESOLVE__(id,!!ok,raw?t:JSON.parse(t));";

// Parts of large answers handed to WebKit and not yet released by it.
std::atomic<std::size_t> parts_held{0};

// Hands one part of a large answer to the page without copying it here.
void deliver_large(Item& it) {
  auto* view = state().view;
  if (!view) return;
  GVariant* text;
  parts_held.fetch_add(1, std::memory_order_relaxed);
  if (it.whole) {
    auto* owner = new std::shared_ptr<std::string>(std::move(it.whole));
    text = g_variant_new_from_data(G_VARIANT_TYPE_STRING, (*owner)->data() + it.at, it.len + 1, TRUE,
                                   [](gpointer p) {
                                     delete static_cast<std::shared_ptr<std::string>*>(p);
                                     parts_held.fetch_sub(1, std::memory_order_relaxed);
                                   },
                                   owner);
  } else {
    auto* owned = new std::string(std::move(it.text));
    text = g_variant_new_from_data(G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
                                   [](gpointer p) {
                                     delete static_cast<std::string*>(p);
                                     parts_held.fetch_sub(1, std::memory_order_relaxed);
                                   },
                                   owned);
  }
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "id", g_variant_new_double(static_cast<double>(it.answer_id)));
  g_variant_builder_add(&b, "{sv}", "ok", g_variant_new_double(it.ok ? 1 : 0));
  g_variant_builder_add(&b, "{sv}", "raw", g_variant_new_double(it.raw ? 1 : 0));
  g_variant_builder_add(&b, "{sv}", "q", g_variant_new_double(it.quoted ? 1 : 0));
  g_variant_builder_add(&b, "{sv}", "i", g_variant_new_double(it.part));
  g_variant_builder_add(&b, "{sv}", "n", g_variant_new_double(it.parts));
  g_variant_builder_add(&b, "{sv}", "c", g_variant_new_double(it.lead));
  g_variant_builder_add(&b, "{sv}", "text", text);
  // WebKit reads the arguments during the call but never takes the floating
  // reference: unless it is sunk and dropped here, the dictionary, which its
  // reading turns into a serialised copy of the whole part, is never freed.
  GVariant* args = g_variant_ref_sink(g_variant_builder_end(&b));
  webkit_web_view_call_async_javascript_function(
      view, kPartBody, -1, args, nullptr, nullptr, nullptr,
      +[](GObject* o, GAsyncResult* res, gpointer) {
        GError* e = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(o), res, &e);
        if (e) g_error_free(e);  // the page went away
        if (v) g_object_unref(v);
      },
      nullptr);
  g_variant_unref(args);
}

void evaluate(const std::string& script) {
  auto* view = state().view;
  if (!view) return;
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

gboolean flush(gpointer) {
  std::deque<Item> items;
  {
    std::lock_guard lk(out_mu);
    items.swap(outbox);
    flush_pending = false;
    last_flush = g_get_monotonic_time();
  }
  if (!view_shows_app()) return G_SOURCE_REMOVE;
  const std::uint32_t gen = state().page_gen;
  std::string chunk;
  std::uint32_t group = 0;  // channel of the open record group
  std::size_t records = 0;
  auto close_group = [&] {
    if (group) chunk += "]);\n";
    group = 0;
  };
  auto send = [&] {
    close_group();
    if (!chunk.empty()) evaluate(chunk);
    chunk.clear();
    records = 0;
  };
  for (auto& it : items) {
    if (it.gen != gen) continue;
    if (it.channel) {
      if (group != it.channel) {
        close_group();
        group = it.channel;
        chunk += "window.__VELMAR_CHANNEL__&&window.__VELMAR_CHANNEL__(" + std::to_string(group) + ",[";
      } else {
        chunk += ',';
      }
      chunk += it.text;
      ++records;
    } else if (it.large) {
      send();
      deliver_large(it);
      continue;
    } else {
      close_group();
      chunk += it.text;
      chunk += ";\n";
    }
    if (chunk.size() >= kChunkBytes || records >= kChunkRecords) send();
  }
  send();
  return G_SOURCE_REMOVE;
}

void push(Item item) {
  const bool item_large = item.large;
  std::lock_guard lk(out_mu);
  outbox.push_back(std::move(item));
  if (!flush_pending) {
    flush_pending = true;
    // Parts of a large answer are not held back: the page is waiting for
    // each while the next is being prepared.
    if (!item_large && g_get_monotonic_time() - last_flush < kBatchWindowUs)
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(kBatchWindowUs / 1000), flush, nullptr, nullptr);
    else
      g_idle_add_full(G_PRIORITY_DEFAULT, flush, nullptr, nullptr);
  }
}

// A piece goes as itself when it is valid UTF-8 without NULs (GVariant
// strings cannot hold these), else as the JSON text of the piece (invalid
// bytes then read as U+FFFD, as in any JSON answer). Pieces end between
// characters, so the page's joined text is the same either way. JSON text
// answers are valid UTF-8 without NULs: their pieces always go as they are.
bool plain(std::string_view piece) { return base::valid_utf8(piece) && piece.find('\0') == std::string_view::npos; }

// Queues a large answer part by part as each is cut and checked, so that the
// first parts are on their way while the later ones are still being cut.
// A part is handed over in place where the answer's next byte is ASCII:
// that byte is overwritten with the NUL that ends the part and travels as
// the next part's lead character. Copying each part instead costs as much
// as the page's own reading of it (the copies' fresh pages most of all).
void enqueue_parts(std::uint32_t gen, std::uint64_t id, bool ok, bool raw, std::string&& text) {
  const std::uint32_t n = count_parts(text);
  auto whole = std::make_shared<std::string>(std::move(text));
  std::string& t = *whole;
  const std::size_t size = t.size();
  int lead = -1;
  std::uint32_t i = 0;
  for (std::size_t from = 0; from < size; ++i) {
    // The part covers [from, end) of the answer; its own bytes start after
    // the lead character, if it has one.
    const std::size_t end = part_end(t, from);
    const std::size_t at = from + (lead >= 0 ? 1 : 0);
    const std::string_view piece(t.data() + at, end - at);
    Item it{gen, 0, {}, true, id, ok, raw, i, n};
    it.lead = lead;
    const bool last = end == size;
    const int next = last ? -1 : static_cast<unsigned char>(t[end]);
    const bool as_is = !raw || plain(piece);
    if (as_is && (last || next < 0x80)) {
      // The byte at `end` becomes the NUL after this part (the last one has
      // the string's own).
      if (!last) t[end] = '\0';
      it.whole = whole;
      it.at = at;
      it.len = piece.size();
      lead = next;
    } else {
      if (as_is) {
        it.text.assign(piece);
      } else {
        lib::write_json_string(piece, it.text);
        it.quoted = true;
      }
      lead = -1;
    }
    push(std::move(it));
    from = end;
  }
}

void enqueue_answer(std::uint32_t gen, std::uint64_t id, lib::Result r) {
  // A large text answer goes as the string itself; anything else as JSON
  // text.
  if (r && r->is_string() && r->get_ref<std::string&>().size() >= kLargeAnswer) {
    enqueue_parts(gen, id, true, true, std::move(r->get_ref<std::string&>()));
    return;
  }
  std::string t = lib::to_json_text(r ? *r : lib::Answer(r.error()));
  if (t.size() >= kLargeAnswer) {
    enqueue_parts(gen, id, r.has_value(), false, std::move(t));
    return;
  }
  std::string script = "window.__VELMAR_RESOLVE__&&window.__VELMAR_RESOLVE__(" + std::to_string(id) +
                       (r ? ",true," : ",false,");
  script += t;
  script += ')';
  push(Item{gen, 0, std::move(script)});
}

// Channel ids are chosen by the page; the core tags them with the page
// generation so that a reloaded page never receives an older page's records.
void tag_channels(json& v, std::uint32_t gen) {
  if (runtime::Channel::is_channel_json(v)) {
    auto id = v["__channel"].get<std::uint64_t>() & 0xffffffffu;
    v["__channel"] = (static_cast<std::uint64_t>(gen) << 32) | id;
    return;
  }
  if (v.is_object() || v.is_array())
    for (auto& e : v) tag_channels(e, gen);
}

void dispatch(std::uint32_t gen, json call) {
  if (!call.is_object() || !call.contains("id") || !call["id"].is_number_unsigned()) return;
  const std::uint64_t id = call["id"].get<std::uint64_t>();
  CallReply reply = [gen, id](lib::Result r) { enqueue_answer(gen, id, std::move(r)); };
  if (!call.contains("cmd") || !call["cmd"].is_string()) {
    reply(std::unexpected(std::string("invalid call: no command name")));
    return;
  }
  std::string cmd = call["cmd"].get<std::string>();
  json args = call.contains("args") && call["args"].is_object() ? std::move(call["args"]) : json::object();
  tag_channels(args, gen);
  // Nothing thrown may cross back into GTK's C frames.
  try {
    if (cmd.starts_with("plugin:")) {
      run_shell_command(cmd, args, reply);
      return;
    }
    if (run_test_command(cmd, args, reply)) return;
    if (!lib::invoke_handler(cmd, args, reply)) reply(std::unexpected("command " + cmd + " not found"));
  } catch (const std::exception& e) {
    applog::report_fatal(e.what());
    reply(std::unexpected("internal error in " + cmd + ": " + e.what()));
  }
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!view_shows_app() || !jsc_value_is_string(value)) return;
  char* s = jsc_value_to_string(value);
  std::string text(s ? s : "");
  g_free(s);
  handle_call_text(std::move(text), state().page_gen);
}

std::string bridge_world_script() {
  // Runs in the top frame only, in the bridge's own world.
  return R"JS((function () {
  if (location.protocol !== 'app:' || location.host !== 'localhost') return;
  var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.invoke;
  if (!h) return;
  var LARGE = )JS" +
         std::to_string(kLargeCall) + R"JS(, PART = )JS" + std::to_string(kCallPart) + R"JS(, WINDOW = )JS" +
         std::to_string(kCallWindow) + R"JS(;
  var URL_ = 'app://localhost)JS" +
         std::string(kInvokePath) + state().token + R"JS(';
  var seq = 0;
  document.addEventListener('__velmar_invoke__', function (e) {
    var t = e.detail;
    if (typeof t !== 'string') return;
    if (t.length <= LARGE) { h.postMessage(t); return; }
    // Parts end between characters, never inside a surrogate pair. A few
    // are under way at a time: the next is encoded while the core reads
    // the ones before it, instead of every part being encoded before the
    // first leaves.
    var ends = [], at = 0, call = ++seq;
    while (at < t.length) {
      var end = Math.min(t.length, at + PART), c = t.charCodeAt(end - 1);
      if (end < t.length && c >= 0xD800 && c <= 0xDBFF) end--;
      ends.push(end);
      at = end;
    }
    var n = ends.length, next = 0, failed = false;
    var fail = function (err) {
      if (failed) return;
      failed = true;
      var m = /^\{"id":(\d+)/.exec(t.slice(0, 40));
      document.dispatchEvent(new CustomEvent('__velmar_invoke_failed__', {
        detail: JSON.stringify({ id: m ? Number(m[1]) : 0, error: String((err && err.message) || err) })
      }));
    };
    var send = function () {
      if (failed || next >= n) return;
      var i = next++;
      fetch(URL_ + '/' + call + '/' + i + '/' + n, { method: 'POST', body: t.slice(i ? ends[i - 1] : 0, ends[i]) })
        .then(function (r) {
          if (!r.ok) throw new Error('HTTP ' + r.status);
          send();
        })
        .catch(fail);
    };
    for (var k = 0; k < WINDOW; k++) send();
  }, true);
  // A call with binary data: the bytes are the whole body of one POST, the
  // call's own small JSON text (its arguments but the bytes) rides beside
  // them in a header; neither side ever turns the bytes into text.
  document.addEventListener('__velmar_invoke_bytes__', function (e) {
    var d = e.detail;
    if (!d || typeof d.text !== 'string' || d.body == null) return;
    var text = d.text, body = d.body;
    // A Blob is read here first: WebKit does not hand a Blob body to the
    // scheme handler.
    Promise.resolve(typeof body.arrayBuffer === 'function' ? body.arrayBuffer() : body)
      .then(function (b) {
        body = null;
        return fetch(URL_ + '/bytes', { method: 'POST', headers: { 'X-Velmar-Call': encodeURIComponent(text) }, body: b });
      })
      .then(function (r) {
        if (!r.ok) throw new Error('HTTP ' + r.status);
      })
      .catch(function (err) {
        var m = /^\{"id":(\d+)/.exec(text.slice(0, 40));
        document.dispatchEvent(new CustomEvent('__velmar_invoke_failed__', {
          detail: JSON.stringify({ id: m ? Number(m[1]) : 0, error: String((err && err.message) || err) })
        }));
      });
  }, true);
})();)JS";
}

}  // namespace

std::size_t answer_parts_held() { return parts_held.load(std::memory_order_relaxed); }

std::uint32_t current_gen_relaxed() { return GEN.load(std::memory_order_relaxed); }

void page_committed() {
  auto& st = state();
  st.page_gen = GEN.fetch_add(1) + 1;
  st.close_listeners = 0;
}

void enqueue_script(std::uint32_t gen, std::string script) { push(Item{gen, 0, std::move(script)}); }

void enqueue_channel(std::uint64_t channel, std::string record) {
  auto gen = static_cast<std::uint32_t>(channel >> 32);
  auto id = static_cast<std::uint32_t>(channel & 0xffffffffu);
  if (id == 0) return;
  push(Item{gen, id, std::move(record)});
}

namespace {
// Reading a large call takes a while: it is parsed off the main thread, then
// dispatched there (synchronous commands run on the UI thread).
void dispatch_large(std::string text, std::uint32_t gen) {
  auto shared = std::make_shared<std::string>(std::move(text));
  runtime::spawn_blocking([shared, gen] {
    // The text is given up to the reading: a long string argument keeps its
    // storage.
    auto call = std::make_shared<json>(lib::parse_json_buffer(std::move(*shared)).value_or(json()));
    std::string().swap(*shared);
    post_to_ui([call, gen] { dispatch(gen, std::move(*call)); });
  });
}
}  // namespace

void handle_call_text(std::string text, std::uint32_t gen) {
  if (text.size() <= kLargeCall) {
    dispatch(gen, lib::parse_json_buffer(std::move(text)).value_or(json()));
    return;
  }
  dispatch_large(std::move(text), gen);
}

namespace {
// Large calls whose parts are still arriving, by the page's call number.
// Parts are joined as soon as the ones before them are in (they mostly
// arrive in order), so that little is left to copy after the last one.
struct PartedCall {
  std::uint32_t gen = 0;
  std::uint32_t next = 0;  // parts before this one are in `whole`
  std::string whole;
  std::vector<std::string> waiting;  // parts that came early
};
std::map<std::uint64_t, PartedCall> parted;  // main thread only
}  // namespace

void handle_call_part(std::uint64_t call, std::uint32_t index, std::uint32_t count,
                      const std::function<void(std::string&)>& read, std::uint32_t gen) {
  // Parts of an earlier page are of no use now.
  std::erase_if(parted, [&](const auto& e) { return e.second.gen != gen; });
  if (count == 0 || count > kMaxCallParts || index >= count) return;
  auto [it, fresh] = parted.try_emplace(call);
  PartedCall& p = it->second;
  if (fresh) {
    p.gen = gen;
    p.waiting.resize(count);
    p.whole.reserve(std::size_t(count) * kCallPart);
  }
  if (p.waiting.size() != count || index < p.next || !p.waiting[index].empty()) {
    parted.erase(it);
    return;
  }
  if (index == p.next) {
    // The part that follows the ones in is read straight onto their end.
    const std::size_t before = p.whole.size();
    read(p.whole);
    if (p.whole.size() == before) {
      parted.erase(it);
      return;
    }
    ++p.next;
  } else {
    p.waiting[index].reserve(kCallPart);
    read(p.waiting[index]);
    if (p.waiting[index].empty()) {
      parted.erase(it);
      return;
    }
  }
  while (p.next < count && !p.waiting[p.next].empty()) {
    p.whole += p.waiting[p.next];
    std::string().swap(p.waiting[p.next]);
    ++p.next;
  }
  if (p.next < count) return;
  std::string whole = std::move(p.whole);
  parted.erase(it);
  dispatch_large(std::move(whole), gen);
}

void handle_bytes_call(std::string_view text, std::optional<std::vector<std::uint8_t>> bytes, std::uint32_t gen) {
  json call = lib::parse_json_buffer(std::string(text)).value_or(json());
  if (call.is_object()) {
    if (!call.contains("args") || !call["args"].is_object()) call["args"] = json::object();
    if (bytes) call["args"]["bytes"] = json::binary(std::move(*bytes));
  }
  dispatch(gen, std::move(call));
}

void install_bridge(WebKitUserContentManager* ucm) {
  for (const auto& s : lib::shell_scripts()) {
    WebKitUserScript* us = webkit_user_script_new(s.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    webkit_user_script_unref(us);
  }
  std::string src = bridge_world_script();
  WebKitUserScript* us = webkit_user_script_new_for_world(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld,
                                                          nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);
  g_signal_connect(ucm, "script-message-received::invoke", G_CALLBACK(on_script_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_in_world(ucm, "invoke", kWorld);
  runtime::set_channel_transport([](std::uint64_t ch, std::string rec) { enqueue_channel(ch, std::move(rec)); });
}

}  // namespace shell::detail
