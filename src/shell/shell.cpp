#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "applog/applog.hpp"
#include "base/file.hpp"
#include "datadir/datadir.hpp"
#include "lib/run.hpp"
#include "lib/wire.hpp"
#include "shell/internal.hpp"

namespace shell {

namespace detail {

State& state() {
  static State s;
  return s;
}

bool is_app_uri(std::string_view uri) {
  std::string_view o = kAppOrigin;
  return uri.size() > o.size() && uri.starts_with(o) && uri[o.size()] == '/';
}

bool view_shows_app() {
  auto& st = state();
  if (!st.view) return false;
  const char* uri = webkit_web_view_get_uri(st.view);
  return uri && is_app_uri(uri);
}

namespace {

std::string random_token() {
  // 128 bits from the kernel's source, hex.
  guint32 words[4] = {0, 0, 0, 0};
  if (getrandom(words, sizeof words, 0) != static_cast<ssize_t>(sizeof words))
    for (auto& w : words) w = g_random_int();
  char buf[40];
  g_snprintf(buf, sizeof buf, "%08x%08x%08x%08x", words[0], words[1], words[2], words[3]);
  return buf;
}

// ---------------------------------------------------------------- run events
void on_exit_requested(std::optional<int> code) {
  auto& st = state();
  if (st.exiting) return;
  st.exiting = true;
  applog::log(lib::exit_requested_line(code));
  if (st.loop) g_main_loop_quit(st.loop);
}

// ---------------------------------------------------------------- close requests
void close_watchdog() {
  std::this_thread::sleep_for(std::chrono::seconds(4));
  // GTK belongs to the main thread: the question "does the window still
  // exist" and the destroy order are asked there.
  post_to_ui([] { close_watchdog_expired(); });
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer) {
  applog::log(lib::kCloseRequested);
  try {
    std::thread(close_watchdog).detach();
  } catch (const std::system_error&) {
    // A fatal error: the hook logs it on its way to the previous handler.
    try {
      throw std::runtime_error("failed to spawn thread");
    } catch (...) {
      std::terminate();
    }
  }
  // The page decides when it registered for close requests; otherwise the
  // window closes at once.
  if (page_takes_close_requests()) {
    emit_event("close-requested", nullptr);
    return TRUE;
  }
  return FALSE;
}

gboolean on_first_map(GtkWidget* win, GdkEvent*, gpointer) {
  // The start benchmark reads when the window first showed from the log.
  g_signal_handlers_disconnect_by_func(win, reinterpret_cast<gpointer>(on_first_map), nullptr);
  lib::start_step("mapped");
  applog::log("window mapped");
  return FALSE;
}

void on_window_destroy(GtkWidget*, gpointer) {
  auto& st = state();
  st.window = nullptr;
  st.view = nullptr;
  // The last (only) window is gone: the loop ends with no exit code.
  on_exit_requested(std::nullopt);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* ev, gpointer) {
  // Window moves and resizes started by the page need the press that began
  // the gesture.
  auto& p = state().press;
  p.button = ev->button;
  p.x_root = ev->x_root;
  p.y_root = ev->y_root;
  p.time = ev->time;
  return FALSE;
}

void on_view_close(WebKitWebView*, gpointer) {
  auto& st = state();
  if (st.window) gtk_widget_destroy(st.window);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  if (ev == WEBKIT_LOAD_STARTED) {
    // The policy below already refuses every other address; the top frame
    // stays on our own pages whatever asks it to leave.
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && !is_app_uri(uri)) webkit_web_view_stop_loading(view);
  }
  if (ev == WEBKIT_LOAD_COMMITTED) {
    lib::start_step("page committed");
    page_committed();
  }
  if (ev == WEBKIT_LOAD_FINISHED) lib::start_step("page loaded");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* req = webkit_navigation_action_get_request(nav);
  std::string uri = webkit_uri_request_get_uri(req) ? webkit_uri_request_get_uri(req) : "";
  bool ours = is_app_uri(uri);
  // Only our own pages are shown, in the top frame and in frames alike (the
  // decision does not tell them apart): a document of any other scheme,
  // about:blank, about:srcdoc, data: and blob: included, would replace the
  // page and its unsaved work, or run beside it in a frame of its origin
  // that could reach into the page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && ours) return FALSE;
  webkit_policy_decision_ignore(decision);
  // Links the user followed go to the system's handler; what the page
  // navigates to by itself is only refused.
  bool gesture = webkit_navigation_action_is_user_gesture(nav) ||
                 webkit_navigation_action_get_navigation_type(nav) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (gesture && !ours && lib::opener_url_allowed(*state().manifest, uri)) open_with_system(uri);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* nav, gpointer) {
  // No second window: popups are refused, links go to the system.
  WebKitURIRequest* req = webkit_navigation_action_get_request(nav);
  const char* uri = webkit_uri_request_get_uri(req);
  if (uri && lib::opener_url_allowed(*state().manifest, uri)) open_with_system(uri);
  return nullptr;
}

void apply_window_config(GtkWindow* win, const lib::WindowConfig& c) {
  gtk_window_set_title(win, c.title.c_str());
  gtk_window_set_default_size(win, static_cast<int>(c.width), static_cast<int>(c.height));
  GdkGeometry geo{};
  int hints = 0;
  geo.min_width = static_cast<int>(c.min_width);
  geo.min_height = static_cast<int>(c.min_height);
  hints |= GDK_HINT_MIN_SIZE;
  if (c.max_width || c.max_height) {
    geo.max_width = c.max_width ? static_cast<int>(*c.max_width) : G_MAXINT;
    geo.max_height = c.max_height ? static_cast<int>(*c.max_height) : G_MAXINT;
    hints |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(win, nullptr, &geo, static_cast<GdkWindowHints>(hints));
  gtk_window_set_decorated(win, c.decorations);
  gtk_window_set_resizable(win, c.resizable);
  gtk_window_set_deletable(win, c.closable);
  gtk_window_set_keep_above(win, c.always_on_top);
  gtk_window_set_keep_below(win, c.always_on_bottom);
  if (c.visible_on_all_workspaces) gtk_window_stick(win);
  gtk_window_set_skip_taskbar_hint(win, c.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, c.skip_taskbar);
  gtk_window_set_focus_on_map(win, c.focus);
  gtk_window_set_accept_focus(win, c.focusable);
  if (c.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (c.x && c.y) gtk_window_move(win, static_cast<int>(*c.x), static_cast<int>(*c.y));
  if (c.maximized) gtk_window_maximize(win);
  if (c.fullscreen) gtk_window_fullscreen(win);
  if (c.theme == "dark")
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  std::size_t n = 0;
  const unsigned char* rgba = lib::window_icon_rgba(&n);
  if (rgba && n == 32 * 32 * 4) {
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(rgba, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr);
    gtk_window_set_icon(win, icon);
    g_object_unref(icon);
  }
}

WebKitWebsiteDataManager* make_data_manager() {
  // Web storage and IndexedDB hold the web UI's settings: keep them in the
  // data folder, caches in the cache folder.
  namespace fs = std::filesystem;
  std::optional<fs::path> data, cache;
  if (auto d = datadir::data_dir()) data = *d / "webview";
  else if (auto t = datadir::private_temp_dir("webview")) data = *t;
  if (auto c = datadir::cache_dir()) cache = *c / "webview";
  else if (data) cache = *data / "cache";
  if (!data) return webkit_website_data_manager_new(nullptr);
  // The web UI's settings and the pages' storage are the user's alone.
  (void)base::make_own_dir(*data, 0700);
  if (cache) (void)base::make_own_dir(*cache, 0700);
  return webkit_website_data_manager_new("base-data-directory", data->c_str(), "base-cache-directory",
                                         cache ? cache->c_str() : data->c_str(), nullptr);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, lib::kProductName);
  const auto& v = state().manifest->semver;
  webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                      static_cast<guint64>(v.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer) -> WebKitWebView* {
                     if (state().view || !state().window) return nullptr;
                     return create_view(true);
                   }),
                   nullptr);
}

// Without a GPU the web view's GL is Mesa's software renderer: compositing
// then only adds a copy of every frame through it (the first frame of the
// window came 0.5-0.7 s later than without), so the view draws without it.
// With a render node the default stands, and so it does under automation,
// whose screenshots are taken from the composited view.
bool gpu_available() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const auto name = e.path().filename().string();
    if (name.starts_with("renderD") && access(e.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

void setup() {
  lib::setup_core();
  // The test title replaces the window's title; a blank one changes nothing.
  if (auto title = datadir::test_title()) {
    if (state().window) gtk_window_set_title(GTK_WINDOW(state().window), title->c_str());
  }
}

}  // namespace

WebKitWebView* create_view(bool for_automation) {
  auto& st = state();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, st.config->javascript_enabled);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  static const bool gpu = gpu_available();
  if (!gpu && !for_automation) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    applog::log("no GPU render node: the web view draws without compositing");
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", st.context, "user-content-manager",
                                            st.content, "settings", settings, "is-controlled-by-automation",
                                            for_automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  st.view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&st.view));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), nullptr);
  watch_drops(view);
  watch_script_dialogs(view);
  GdkRGBA bg{0x14 / 255.0, 0x15 / 255.0, 0x18 / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &bg);
  gtk_container_add(GTK_CONTAINER(st.window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  std::string url = std::string(kAppOrigin) + "/" + st.config->url;
  webkit_web_view_load_uri(view, url.c_str());
  if (st.config->focus) gtk_widget_grab_focus(GTK_WIDGET(view));
  return view;
}

}  // namespace detail

using namespace detail;

void post_to_ui(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void emit_event(std::string_view name, const nlohmann::json& payload) {
  std::string script = "window.__VELMAR_EVENT__&&window.__VELMAR_EVENT__(";
  lib::write_json(json(std::string(name)), script);
  script += ',';
  lib::write_json(payload, script);
  script += ')';
  enqueue_script(current_gen_relaxed(), std::move(script));
}

void on_menu_event(std::string_view id) {
  auto ev = lib::route_menu_id(id);
  if (ev == lib::MenuEvent::None) return;
  emit_event(lib::menu_event_name(ev), std::string(id));
}

void request_exit(int code) {
  auto& st = state();
  if (st.exiting) return;
  st.exit_code = code;
  on_exit_requested(code);
}

int run_app(lib::Manifest& manifest, const std::vector<std::string>& args) {
  auto& st = state();
  st.manifest = &manifest;
  for (const auto& a : args)
    if (a == "--automation") st.automation = true;
  if (manifest.windows.empty()) {
    applog::log("build failed: the manifest declares no window");
    throw std::runtime_error("the manifest declares no window");
  }
  st.config = &manifest.windows.front();

  if (!gtk_init_check(nullptr, nullptr)) {
    applog::log("build failed: cannot open the display");
    throw std::runtime_error("cannot open the display");
  }
  lib::start_step("display");
  st.token = random_token();

  // Services (opener, dialogs) live in services.cpp, the menu in menu.cpp,
  // the window and run handlers below; the schemes and the dispatcher are
  // wired here.
  WebKitWebsiteDataManager* data = make_data_manager();
  st.context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  lib::start_step("web context");
  register_schemes(st.context);
  st.content = webkit_user_content_manager_new();
  install_bridge(st.content);
  lib::start_step("schemes and scripts");
  if (st.automation) {
    webkit_web_context_set_automation_allowed(st.context, TRUE);
    g_signal_connect(st.context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  st.window = win;
  gtk_widget_set_name(win, st.config->label.c_str());
  apply_window_config(GTK_WINDOW(win), *st.config);
  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete_event), nullptr);
  g_signal_connect(win, "destroy", G_CALLBACK(on_window_destroy), nullptr);
  if (datadir::test_title()) g_signal_connect(win, "map-event", G_CALLBACK(on_first_map), nullptr);
  lib::start_step("window");
  install_menu();
  lib::start_step("menu");

  setup();
  lib::start_step("core");

  // Under automation the driver's session asks for the view.
  if (!st.automation) create_view(false);
  lib::start_step("view");
  if (st.config->visible) gtk_widget_show(win);
  lib::start_step("shown");

  st.loop = g_main_loop_new(nullptr, FALSE);
  install_stop_signals();
  if (!st.exiting) g_main_loop_run(st.loop);
  g_main_loop_unref(st.loop);
  st.loop = nullptr;
  if (st.window) gtk_widget_destroy(st.window);
  applog::log("exit");
  return st.exit_code.value_or(0);
}

}  // namespace shell
