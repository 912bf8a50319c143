#pragma once
// The GTK/WebKitGTK platform layer. Only this folder touches GTK or WebKit,
// and only from the GTK main thread; other threads hand work back through
// post_to_ui.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/manifest.hpp"

namespace shell {

// Creates the main window from the manifest and runs the event loop;
// returns the exit status.
int run_app(lib::Manifest& manifest, const std::vector<std::string>& args);

// Runs `fn` on the GTK main thread (at once when called there).
void post_to_ui(std::function<void()> fn);

// Sends an application event to the page ("menu-cmd", "zoom-cmd", ...).
// Callable from any thread; dropped when no page of ours is shown.
void emit_event(std::string_view name, const nlohmann::json& payload);

// A click on a native menu item: routes its id to "menu-cmd"/"zoom-cmd".
// Main thread.
void on_menu_event(std::string_view id);

// Ends the application with `code` (the menu's Quit). Main thread.
void request_exit(int code);

}  // namespace shell
