#include "shell/shell.hpp"

#include <gtk/gtk.h>

#include "applog/applog.hpp"
#include "lib/run.hpp"

namespace shell {

void post_to_ui(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke(
      nullptr,
      [](gpointer p) -> gboolean {
        auto* f = static_cast<std::function<void()>*>(p);
        (*f)();
        delete f;
        return G_SOURCE_REMOVE;
      },
      boxed);
}

int run_app(lib::Manifest&, const std::vector<std::string>&) {
  // The window and the bridge come with the desktop shell; until then the
  // core starts, runs its setup and leaves.
  lib::setup_core();
  applog::log(lib::exit_requested_line(std::nullopt));
  applog::log("exit");
  return 0;
}

}  // namespace shell
