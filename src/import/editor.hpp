#pragma once
// Opening a photo in the studio's image editor: the program set in the
// editor setting, else the desktop's default application for the file.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace import {

// The editor setting: a program and the arguments that go before the file
// path. It lives in `editor.json` in the data folder:
//   {"program": "/usr/bin/gimp", "args": ["--new-instance"]}
// `args` may be absent; an empty or absent program means "not set".
inline constexpr const char* kEditorFile = "editor.json";

struct EditorCommand {
  std::string program;
  std::vector<std::string> args;
};

// The setting in the data folder: nothing when unset or when there is no
// such file; an error text when the file cannot be read or is not such a
// record.
std::expected<std::optional<EditorCommand>, std::string> editor_setting();
std::expected<std::optional<EditorCommand>, std::string> read_editor_setting(const std::filesystem::path& file);

// {"program", "args"}: what the settings screen shows and edits; an unset
// editor is an empty program with no arguments.
void to_json(nlohmann::ordered_json& j, const EditorCommand& c);

// Checks a setting before it is stored: the program trimmed, either a bare
// name looked up on the search path or an absolute path (a relative path
// would depend on the folder the application was started from); at most
// 64 arguments, each without line breaks. An empty program means "not set".
std::expected<EditorCommand, std::string> checked_editor(const std::string& program, const std::vector<std::string>& args);

// Writes the setting crash-safely (a temporary file renamed over it); an
// unset editor removes the file.
std::expected<void, std::string> write_editor_setting(const std::filesystem::path& file, const EditorCommand& c);

// Bodies of `editor_get` and `editor_set` (the settings screen).
std::expected<EditorCommand, std::string> editor_get();
std::expected<EditorCommand, std::string> editor_set(const std::string& program, const std::vector<std::string>& args);

// The program that opens a file with the desktop's default application; it
// returns once the application has been started.
inline const std::vector<std::string> kDefaultOpener = {"gio", "open"};

// Body of `open_in_editor`. Refuses, with the fixed refusal text, anything
// but a photo (by extension) outside a folder named "Lop", and relative
// paths; fails for network paths outside the local network and for missing
// files. The set editor is started and left running; the default opener is
// waited for, and its non-zero exit fails the call with what it wrote.
std::expected<void, std::string> open_in_editor(const std::string& path);

}  // namespace import
