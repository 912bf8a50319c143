#include "lib/dispatch.hpp"

#include <exception>

#include "applog/applog.hpp"

namespace lib {

void Args::fail(const char* key, const std::string& problem) const {
  throw ArgError{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + problem};
}

bool is_path_key(std::string_view key) {
  // The keys of the command list whose texts are joined into paths.
  static constexpr std::string_view kPathKeys[] = {
      "path",   "paths", "psd",  "outDir", "dir",        "parent", "base", "name", "id",   "key",
      "root",   "folder", "trashRoot", "builderDir", "dest", "file", "files", "pairs", "src", "slug",
      "family", "upload", "program", "args",
  };
  for (auto k : kPathKeys)
    if (k == key) return true;
  return false;
}

std::optional<std::string> nul_problem(const json& value) {
  if (value.is_string()) {
    if (value.get_ref<const std::string&>().find('\0') == std::string::npos) return std::nullopt;
    return "invalid value: " + base::describe(value) + ", expected a path or name without NUL";
  }
  if (value.is_structured())
    for (const auto& v : value)
      if (auto p = nul_problem(v)) return p;
  return std::nullopt;
}

void Args::check_path(const char* key) const {
  if (!obj_.is_object()) return;
  auto it = obj_.find(key);
  if (it == obj_.end()) return;
  if (is_path_key(key)) {
    if (auto p = nul_problem(*it)) fail(key, *p);
    return;
  }
  // Records that name a file among texts (the AI requests' parts and
  // images): their path field is a path, their texts stay as they are.
  if ((std::string_view(key) == "parts" || std::string_view(key) == "images") && it->is_array())
    for (const auto& part : *it)
      if (part.is_object())
        if (auto f = part.find("path"); f != part.end())
          if (auto p = nul_problem(*f)) fail(key, *p);
}

namespace {

// Runs a routine; anything it throws is logged as a fatal-error line and
// answered as an error, so one faulty routine never takes the process down.
Result guarded(std::string_view name, const Work& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    applog::report_fatal(e.what());
    return std::unexpected(std::string("internal error in ") + std::string(name) + ": " + e.what());
  } catch (...) {
    applog::report_fatal("?");
    return std::unexpected(std::string("internal error in ") + std::string(name));
  }
}

}  // namespace

bool invoke_handler(const std::string& name, const json& args, Reply reply) {
  const Command* cmd = nullptr;
  for (const auto& c : command_table()) {
    if (c.name == name) {
      cmd = &c;
      break;
    }
  }
  if (!cmd) return false;

  Work work;
  try {
    Args a(cmd->name, args);
    // Paths and names are checked before anything is read, so a NUL is
    // refused whatever else is wrong with the call.
    for (const char* key : cmd->keys) a.check_path(key);
    work = cmd->bind(a);
  } catch (const ArgError& e) {
    reply(std::unexpected(e.text));
    return true;
  } catch (const std::exception& e) {
    reply(std::unexpected(std::string("invalid args for command `") + name + "`: " + e.what()));
    return true;
  }

  switch (cmd->runs) {
    case Runs::Sync:
      reply(guarded(cmd->name, work));
      break;
    case Runs::Async:
      runtime::spawn([n = cmd->name, work = std::move(work), reply = std::move(reply)] { reply(guarded(n, work)); });
      break;
    case Runs::Blocking:
      runtime::spawn_blocking(
          [n = cmd->name, work = std::move(work), reply = std::move(reply)] { reply(guarded(n, work)); });
      break;
  }
  return true;
}

}  // namespace lib
