#pragma once
// One plain-text log for the whole process. Logging never fails towards the
// caller: any problem on the way drops the line.
#include <atomic>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>

namespace applog {

// The folder of app.log: the data folder joined with "logs".
std::optional<std::filesystem::path> log_dir();

// Appends one line "<local time> [<pid>] <message>".
void log(const std::string& message);

// Body of the command `app_log`: the first 50 lines per process, each cut
// to 600 characters, line breaks turned into blanks, prefixed "js: ".
void app_log(const std::string& line);

// Formats the fatal-error line "PANIC [thread] message @ location".
std::string panic_line(const std::string& message, const std::string& location, const std::string& thread);

// "file:line" of a place in the sources (the build maps file names to
// paths from the source folder, "src/lib/dispatch.cpp:21").
std::string location_text(const std::source_location& where);

// Logs a fatal error caught on the current thread at `where`.
void report_fatal(const std::string& message, std::source_location where = std::source_location::current());

// Installs the fatal-error hook: every uncaught exception is logged first,
// then handed to the handler that was installed before.
void install();

// The current thread's own name (base::name_thread), "?" for a thread
// without one.
std::string thread_name();

// Resets the web-UI line counter (tests only).
void reset_js_lines_for_tests();

}  // namespace applog
