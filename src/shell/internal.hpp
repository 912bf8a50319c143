#pragma once
// State and helpers shared by the files of the shell. Everything here is
// touched on the GTK main thread only, except where a comment says so.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/dispatch.hpp"
#include "lib/manifest.hpp"

namespace shell::detail {

using json = nlohmann::json;

// The origin of the application's own pages.
inline constexpr const char* kAppOrigin = "app://localhost";
// Internal path of calls whose arguments travel as a POST body.
inline constexpr const char* kInvokePath = "/__invoke__/";
// Calls with a serialised size above this go as POST bodies.
inline constexpr std::size_t kLargeCall = 4u * 1024u * 1024u;
// A large call travels in parts of about this many characters, each its
// own POST and all under way at once: WebKit moves several smaller bodies
// side by side much faster than one large one.
inline constexpr std::size_t kCallPart = 8u * 1024u * 1024u;
inline constexpr std::uint32_t kMaxCallParts = 4096;

struct LastPress {
  guint button = 1;
  double x_root = 0, y_root = 0;
  guint32 time = GDK_CURRENT_TIME;
};

struct State {
  lib::Manifest* manifest = nullptr;
  const lib::WindowConfig* config = nullptr;
  bool automation = false;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  GtkWidget* window = nullptr;     // weak: cleared when destroyed
  WebKitWebView* view = nullptr;   // weak: cleared when destroyed
  GMainLoop* loop = nullptr;
  std::optional<int> exit_code;    // set by request_exit
  bool exiting = false;
  // Bumped each time a new document is committed in the view: answers,
  // records and events of an older page are never delivered to a newer one.
  std::uint32_t page_gen = 1;
  // Close-request listeners the current page registered.
  int close_listeners = 0;
  std::uint32_t close_listeners_gen = 0;
  LastPress press;
  std::string token;  // secret of the internal POST path, known only to our injected script
};

State& state();

// Whether `uri` belongs to the application's own origin.
bool is_app_uri(std::string_view uri);
// Whether the view currently shows one of our own pages.
bool view_shows_app();

// ---- bridge (bridge.cpp)
void install_bridge(WebKitUserContentManager* ucm);
// One call text {"id","cmd","args"} arriving from the page.
void handle_call_text(std::string text, std::uint32_t gen);
// Part `index` of `count` of the large call `call` (the page's own
// numbering), which `read` appends to the string it is given; the call is
// handled once all its parts are in.
void handle_call_part(std::uint64_t call, std::uint32_t index, std::uint32_t count,
                      const std::function<void(std::string&)>& read, std::uint32_t gen);
// A call whose binary argument `bytes` came as a body of its own: `text` is
// the call {"id","cmd","args"} without it.
// `bytes` is nothing when the body could not be read whole: the call then
// goes without them and is refused for the missing argument.
void handle_bytes_call(std::string_view text, std::optional<std::vector<std::uint8_t>> bytes, std::uint32_t gen);
// Queue a piece of script for the page (any thread). Items of another page
// generation are dropped at delivery.
void enqueue_script(std::uint32_t gen, std::string script);
// Parts of large answers handed to the web view that it has not released yet.
std::size_t answer_parts_held();
void enqueue_channel(std::uint64_t channel, std::string record);
std::uint32_t current_gen_relaxed();  // any thread
void page_committed();

// Answers of a call (any thread).
using CallReply = std::function<void(lib::Result)>;

// ---- shell commands (services.cpp): "plugin:<component>|<command>"
void run_shell_command(const std::string& cmd, const json& args, CallReply reply);

// ---- test-mode commands (testcmds.cpp): false when `cmd` is not one
bool run_test_command(const std::string& cmd, const json& args, CallReply reply);

// ---- schemes (schemes.cpp)
void register_schemes(WebKitWebContext* ctx);

// ---- application menu (menu.cpp): the model's accelerators on the main
// window; a failure to install the first menu is a failure to build.
void install_menu();
// Test mode: activates the About item as a click on it would; answers the
// installed items with `id` ({label, enabled}) and activates the one at
// `activate`.
void activate_about_item();
json menu_items(const std::string& id, std::optional<std::size_t> activate);

// ---- dropped files (dragdrop.cpp)
void watch_drops(WebKitWebView* view);

// ---- closing (closing.cpp)
// Whether the current page registered for close requests and decides them.
bool page_takes_close_requests();
// The watchdog's time is up: the window goes unless the page still holds
// the request (it asks the user about an album it could not save).
void close_watchdog_expired();
// SIGTERM, SIGINT and SIGHUP become close requests on the main loop.
void install_stop_signals();

// ---- the page's alert, confirm and prompt (scriptdialogs.cpp)
void watch_script_dialogs(WebKitWebView* view);

// ---- window (shell.cpp)
WebKitWebView* create_view(bool for_automation);
void open_with_system(const std::string& url);  // services.cpp

}  // namespace shell::detail
