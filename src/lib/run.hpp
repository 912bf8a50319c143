#pragma once
// Start-up and run loop of the application.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/manifest.hpp"

namespace lib {

// The platform shell's entry: builds the window from the manifest and runs
// the event loop; returns the exit status.
using ShellMain = std::function<int(Manifest& manifest, const std::vector<std::string>& args)>;

// The whole life of the application: start line, fatal-error hook,
// manifest (exit 101 when it cannot be built), then the shell.
int run(int argc, char** argv, const ShellMain& shell);

// "[\"a\", \"b\"]" with backslash escapes for quotes, backslashes and
// control characters.
std::string debug_list(const std::vector<std::string>& args);

// "start v<version> args <list>" plus " (bản thử)" when the test title is
// set and not blank.
std::string start_line(const std::vector<std::string>& args);

// The core's part of setup: photo metadata cache folder and content store;
// in the background, the recovery of layouts whose rebuild a killed run left
// half way and the sweep of temporary files it left in the core's folders.
void setup_core();

// The background part of setup, run once at start: recovers unfinished
// layout rebuilds (then lets layout readers go on), and removes what a
// killed process left: temporary files in `owned` (the core's own
// folders), export temporaries wherever they were written, and the parts
// of update downloads.
void recover_and_sweep(const std::vector<std::filesystem::path>& owned);

// Under the start benchmark's test title ("[bench first paint]…"), logs
// "start step <name> <ms> ms": the time since the previous step (the first:
// since the program started) on a monotonic clock. Otherwise does nothing.
void start_step(const char* name);

// Routing of native menu ids to the two events the UI listens to.
enum class MenuEvent { None, MenuCmd, ZoomCmd };
MenuEvent route_menu_id(std::string_view id);
inline const char* menu_event_name(MenuEvent e) {
  return e == MenuEvent::ZoomCmd ? "zoom-cmd" : e == MenuEvent::MenuCmd ? "menu-cmd" : "";
}

// Run-event log lines.
std::string exit_requested_line(std::optional<int> code);

inline constexpr const char* kCloseRequested = "close requested";
inline constexpr const char* kWatchdogLine = "close watchdog: JS did not close within 4 s — destroying window";

}  // namespace lib
