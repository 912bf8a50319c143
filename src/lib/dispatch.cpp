#include "lib/dispatch.hpp"

#include <exception>

#include "applog/applog.hpp"

namespace lib {

void Args::fail(const char* key, const std::string& problem) const {
  throw ArgError{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + problem};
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
