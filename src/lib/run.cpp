/*
 * Carries the program from its arguments to the shell and holds the start-up work around that. run
 * logs the start line, builds the manifest and gives it to the shell function, whose result
 * becomes its own. setup_core, which run does not call itself, prepares the caches and the content
 * store and sends crash recovery to a background task. The remaining functions format log lines or
 * sort menu ids by prefix.
 */
#include "lib/run.hpp"

#include <pthread.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "applog/applog.hpp"
#include "base/file.hpp"
#include "base/thread.hpp"
#include "cache/cache.hpp"
#include "datadir/datadir.hpp"
#include "export_/export.hpp"
#include "import/import.hpp"
#include "kho/kho.hpp"
#include "layouts/commit.hpp"
#include "packsync/packsync.hpp"
#include "project/project.hpp"
#include "runtime/runtime.hpp"
#include "update/update.hpp"

namespace lib {

std::string debug_list(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    // Read as unsigned so that bytes of 0x80 and above, as in UTF-8 text, are copied unchanged; as
    // negative chars they would fall under the 0x20 test and be escaped.
    for (unsigned char c : args[i]) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
          else out += static_cast<char>(c);
      }
    }
    out += '"';
  }
  return out + "]";
}

std::string start_line(const std::vector<std::string>& args) {
  std::string tag = datadir::test_title() ? " (bản thử)" : "";
  return std::string("start v") + kVersion + " args " + debug_list(args) + tag;
}

void recover_and_sweep(const std::vector<std::filesystem::path>& owned) {
  layouts::recover_pending_layouts();
  // Follows the layout repair directly, so that waiting readers are not held up by the sweeps
  // below.
  layouts::recovery_finished();
  packsync::recover_packs();
  for (const auto& dir : owned) base::sweep_temp_files(dir);
  export_::sweep_leftovers();
  update::sweep_leftovers();
}

void setup_core() {
  // Without a cache folder the import simply runs without its metadata
  // cache; the content store starts in every case.
  std::vector<std::filesystem::path> owned;
  if (auto cache = datadir::cache_dir()) {
    if (auto thumbs = cache::photo_thumb_dir()) import::init_meta_cache(*thumbs);
    owned = {*cache / "photo-thumbs", *cache / "spread-thumbs"};
  }
  if (auto data = datadir::data_dir()) owned.push_back(*data);
  // What a killed run left, off the UI thread (a cache folder may hold many
  // entries); layout readers wait until the layouts are whole again.
  layouts::recovery_started();
  // The list is captured by value because this function may return before the task runs.
  runtime::spawn_blocking([owned] { recover_and_sweep(owned); });
  kho::init();
}

namespace {
std::chrono::steady_clock::time_point last_step = std::chrono::steady_clock::now();
}  // namespace

void start_step(const char* name) {
  // Decided once, on the first call; later changes to the title have no effect.
  static const bool on = [] {
    auto t = datadir::test_title();
    return t && t->starts_with("[bench first paint]");
  }();
  if (!on) return;
  auto now = std::chrono::steady_clock::now();
  double ms = std::chrono::duration<double, std::milli>(now - last_step).count();
  // Each step is thus timed from the previous one, and the first from the program's static
  // initialisation.
  last_step = now;
  applog::log(fmt::format("start step {} {:.1f} ms", name, ms));
}

MenuEvent route_menu_id(std::string_view id) {
  if (id.starts_with("zoom_")) return MenuEvent::ZoomCmd;
  if (id.starts_with("file_") || id.starts_with("recent:") || id.starts_with("app_")) return MenuEvent::MenuCmd;
  return MenuEvent::None;
}

std::string exit_requested_line(std::optional<int> code) {
  return code ? fmt::format("exit requested code=Some({})", *code) : std::string("exit requested code=None");
}

int run(int argc, char** argv, const ShellMain& shell) {
  base::name_thread("main");
  std::vector<std::string> args;
  // Starts at 1 to leave out the program's own name.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  applog::log(start_line(args));
  start_step("log");
  applog::install();
  project::set_args(args);

  auto manifest = build_manifest_on_thread(embedded_assets());
  if (!manifest) {
    std::fprintf(stderr, "error while building the application configuration: %s\n", manifest.error().c_str());
    std::exit(101);
  }
  // Done before the shell receives the manifest, so that it sees the changed window positions.
  apply_offscreen(*manifest);
  start_step("manifest");
  return shell(*manifest, args);
}

}  // namespace lib
