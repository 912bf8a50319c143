#pragma once
// The GTK/WebKitGTK platform layer. Only this folder touches GTK or WebKit.
#include <functional>
#include <string>
#include <vector>

#include "lib/manifest.hpp"

namespace shell {

// Creates the main window from the manifest and runs the event loop.
int run_app(lib::Manifest& manifest, const std::vector<std::string>& args);

// Runs `fn` on the GTK main thread.
void post_to_ui(std::function<void()> fn);

}  // namespace shell
