// The page's alert, confirm and prompt boxes as the window's own message
// dialogs: titled with the application's name and with buttons in the
// interface's language, instead of WebKit's own box titled with the page's
// address. The language is the one the page reads at load from its web
// storage; the shell reads the same entry once each page has loaded.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "applog/applog.hpp"
#include "lib/manifest.hpp"
#include "shell/internal.hpp"

namespace shell::detail {

namespace {

// Whether the page shows its English source texts; anything but "en" in
// the stored entry means Vietnamese, as in the page.
bool& english() {
  static bool en = false;
  return en;
}

void read_language(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  if (ev != WEBKIT_LOAD_FINISHED || !view_shows_app()) return;
  webkit_web_view_evaluate_javascript(
      view, "(function(){try{return localStorage.getItem('pagemora2.lang')||''}catch(e){return ''}})()", -1,
      nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &err);
        if (err) {
          g_error_free(err);
          return;
        }
        if (v && jsc_value_is_string(v)) {
          char* s = jsc_value_to_string(v);
          english() = std::string(s ? s : "") == "en";
          g_free(s);
        }
        if (v) g_object_unref(v);
      },
      nullptr);
}

struct Labels {
  const char* ok;
  const char* cancel;
};
Labels labels() { return english() ? Labels{"OK", "Cancel"} : Labels{"Đồng ý", "Huỷ"}; }

const char* kind_name(WebKitScriptDialogType type) {
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT: return "alert";
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: return "confirm";
    case WEBKIT_SCRIPT_DIALOG_PROMPT: return "prompt";
    default: return "leave";
  }
}

// The page waits in its alert() until the dialog is closed: the request is
// kept with the box and closed whichever way the box goes (an answer, or
// the window's end destroying it).
void close_request(gpointer p) {
  auto* request = static_cast<WebKitScriptDialog*>(p);
  webkit_script_dialog_close(request);
  webkit_script_dialog_unref(request);
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* request, gpointer) {
  auto& st = state();
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
  const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  const Labels l = labels();
  GtkWindow* parent = st.window ? GTK_WINDOW(st.window) : nullptr;
  GtkWidget* dlg = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                          webkit_script_dialog_get_message(request));
  gtk_window_set_title(GTK_WINDOW(dlg), lib::kProductName);
  if (question) gtk_dialog_add_button(GTK_DIALOG(dlg), l.cancel, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dlg), l.ok, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(request));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dlg));
    gtk_container_add(GTK_CONTAINER(area), entry);
    g_object_set_data(G_OBJECT(dlg), "velmar-entry", entry);
  }
  g_object_set_data_full(G_OBJECT(dlg), "velmar-request", webkit_script_dialog_ref(request), close_request);
  g_signal_connect(dlg, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer) {
                     auto* req = static_cast<WebKitScriptDialog*>(g_object_get_data(G_OBJECT(d), "velmar-request"));
                     const bool ok = response == GTK_RESPONSE_OK;
                     switch (webkit_script_dialog_get_dialog_type(req)) {
                       case WEBKIT_SCRIPT_DIALOG_CONFIRM:
                       case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                         webkit_script_dialog_confirm_set_confirmed(req, ok);
                         break;
                       case WEBKIT_SCRIPT_DIALOG_PROMPT:
                         // Without a text set the page's prompt() answers null, as a cancel does.
                         if (ok)
                           webkit_script_dialog_prompt_set_text(
                               req, gtk_entry_get_text(GTK_ENTRY(g_object_get_data(G_OBJECT(d), "velmar-entry"))));
                         break;
                       default:
                         break;
                     }
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   nullptr);
  gtk_widget_show_all(dlg);
  // The box's kind and buttons, never the page's text: tests wait on it.
  applog::log(std::string("message box: ") + kind_name(type) + " (" + (question ? std::string(l.cancel) + " / " : "") +
              l.ok + ")");
  return TRUE;
}

}  // namespace

void watch_script_dialogs(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(read_language), nullptr);
}

}  // namespace shell::detail
