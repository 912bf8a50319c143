// Closing the window when the page asks first, and the stop signals.
//
// A close request the page holds is meant to be short (the album is saved),
// but the page may also ask the user what to do with an album it could not
// save, and the user may keep the window: the watchdog that ends a stuck
// page then asks the page whether it is asking or was told to stay open
// (`__VELMAR_CLOSE_HELD__`), and a page that says so in time is left alone.
//
// SIGTERM, SIGINT and SIGHUP are the same close request as the window's,
// except that the page saves without asking; the process ends when the page
// closes the window, or after a bounded wait, or at once on a second signal.
// They arrive through the GLib main loop's signal source, so everything here
// runs on the GTK main thread and nothing runs inside a signal handler.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <string>

#include "applog/applog.hpp"
#include "lib/run.hpp"
#include "shell/internal.hpp"
#include "shell/shell.hpp"

namespace shell::detail {

namespace {

// How long the page may take to answer whether it holds a close request.
constexpr guint kHeldAnswerMs = 1500;
// How long the saves of a stop signal may take before the process ends.
constexpr guint kStopWaitSeconds = 5;

struct HeldQuestion {
  bool answered = false;
  int refs = 2;  // the script's answer and the time-out
};

void drop(HeldQuestion* q) {
  if (--q->refs == 0) delete q;
}

void destroy_window_now() {
  auto& st = state();
  if (!st.window) return;
  applog::log(lib::kWatchdogLine);
  gtk_widget_destroy(st.window);
}

void on_held_answer(GObject* view, GAsyncResult* res, gpointer p) {
  auto* q = static_cast<HeldQuestion*>(p);
  GError* err = nullptr;
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &err);
  const bool held = v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
  if (v) g_object_unref(v);
  if (err) g_error_free(err);
  if (!q->answered) {
    q->answered = true;
    if (held) applog::log("close: the page asks before the window closes");
    else destroy_window_now();
  }
  drop(q);
}

gboolean on_held_timeout(gpointer p) {
  auto* q = static_cast<HeldQuestion*>(p);
  if (!q->answered) {
    q->answered = true;
    destroy_window_now();
  }
  drop(q);
  return G_SOURCE_REMOVE;
}

// ---------------------------------------------------------------- stop signals
int g_stop_signals = 0;

const char* signal_name(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
  }
}

gboolean on_stop_deadline(gpointer p) {
  const int sig = GPOINTER_TO_INT(p);
  if (state().window) {
    applog::log(std::string("stop signal: saves not finished within ") + std::to_string(kStopWaitSeconds) +
                " s — exiting");
    request_exit(128 + sig);
  }
  return G_SOURCE_REMOVE;
}

gboolean on_stop_signal(gpointer p) {
  const int sig = GPOINTER_TO_INT(p);
  auto& st = state();
  if (++g_stop_signals > 1) {
    applog::log(std::string("stop signal: ") + signal_name(sig) + " again — exiting at once");
    request_exit(128 + sig);
    return G_SOURCE_CONTINUE;
  }
  applog::log(std::string("stop signal: ") + signal_name(sig) + " — closing");
  if (!st.window) {
    request_exit(128 + sig);
    return G_SOURCE_CONTINUE;
  }
  g_timeout_add_seconds(kStopWaitSeconds, on_stop_deadline, GINT_TO_POINTER(sig));
  if (page_takes_close_requests()) emit_event("close-requested", json{{"reason", "signal"}});
  else gtk_widget_destroy(st.window);
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool page_takes_close_requests() {
  auto& st = state();
  return st.close_listeners > 0 && st.close_listeners_gen == st.page_gen && view_shows_app();
}

void close_watchdog_expired() {
  auto& st = state();
  if (!st.window) return;
  if (!st.view || !page_takes_close_requests()) {
    destroy_window_now();
    return;
  }
  // A page that does not answer in time is stuck: the window goes.
  auto* q = new HeldQuestion;
  static constexpr char kAsk[] = "window.__VELMAR_CLOSE_HELD__ === true";
  webkit_web_view_evaluate_javascript(st.view, kAsk, -1, nullptr, nullptr, nullptr, on_held_answer, q);
  g_timeout_add(kHeldAnswerMs, on_held_timeout, q);
}

void install_stop_signals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_stop_signal, GINT_TO_POINTER(sig));
}

}  // namespace shell::detail
