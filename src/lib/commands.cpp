// The command table: every command the web UI may call, in the order of the
// product's command list. Each entry reads its arguments (a bad one fails
// the call before the routine runs) and returns the work to run.
#include "applog/applog.hpp"
#include "cache/cache.hpp"
#include "datadir/datadir.hpp"
#include "export_/export.hpp"
#include "import/editor.hpp"
#include "import/files.hpp"
#include "import/import.hpp"
#include "layouts/template.hpp"
#include "lib/dispatch.hpp"
#include "lib/dragpaths.hpp"
#include "menu/menu.hpp"
#include "preview/preview.hpp"
#include "project/project.hpp"
#include "psd/extract.hpp"
#include "psdwrite/psdwrite.hpp"

namespace lib {

namespace {
using S = std::string;
constexpr Runs Sync = Runs::Sync;
constexpr Runs Async = Runs::Async;
// Long file and image work runs on the blocking workers.
constexpr Runs Blocking = Runs::Blocking;

Work refuse() {
  return [] { return Result(std::unexpected(S(kRefusal))); };
}
}  // namespace

const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      // ---- application shell
      {"update_recent_menu", Sync,
       [](const Args& a) -> Work {
         auto recents = a.get<std::vector<std::pair<S, S>>>("recents");
         return [recents = std::move(recents)] { return to_result(menu::update_recent_menu(recents)); };
       }},
      {"app_data_dir", Sync, [](const Args&) -> Work { return [] { return to_result(datadir::app_data_dir()); }; }},
      {"app_log", Sync,
       [](const Args& a) -> Work {
         auto line = a.get<S>("line");
         return [line] {
           applog::app_log(line);
           return ok();
         };
       }},
      {"total_memory_mb", Sync, [](const Args&) -> Work { return [] { return Result(Answer(datadir::total_memory_mb())); }; }},
      {"drag_paths", Sync, [](const Args&) -> Work { return [] { return Result(Answer(dragpaths::drag_paths())); }; }},

      // ---- album document and project files
      {"startup_file", Sync,
       [](const Args&) -> Work {
         return [] {
           auto path = project::startup_file();
           return path ? Result(Answer(*path)) : ok();
         };
       }},
      {"open_project", Blocking,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         return [path] { return to_result(project::open_project(path)); };
       }},
      {"save_project", Blocking,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         auto content = a.get<S>("content");
         return [path = std::move(path), content = std::move(content)] {
           return to_result(project::save_project(path, content));
         };
       }},

      // ---- photo previews and caches
      {"get_display_image", Blocking,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         return [path] { return to_result(preview::get_display_image(path)); };
       }},
      {"get_export_image", Blocking,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         auto max_px = a.get<std::optional<std::uint32_t>>("maxPx");
         return [path, max_px] { return to_result(preview::get_export_image(path, max_px)); };
       }},
      {"release_export_cache", Sync,
       [](const Args&) -> Work { return [] { return Result(Answer(preview::clear_export_cache())); }; }},
      {"spread_thumb_put", Sync,
       [](const Args& a) -> Work {
         auto key = a.get<S>("key");
         auto data_url = a.get<S>("dataUrl");
         return [key, data_url] { return to_result(cache::spread_thumb_put(key, data_url)); };
       }},
      {"spread_thumb_get", Sync,
       [](const Args& a) -> Work {
         auto key = a.get<S>("key");
         return [key] {
           auto uri = cache::spread_thumb_get(key);
           return uri ? Result(Answer(std::move(*uri))) : ok();
         };
       }},
      {"cache_info", Blocking, [](const Args&) -> Work { return [] { return Result(Answer(cache::cache_info())); }; }},
      {"clear_cache", Blocking, [](const Args&) -> Work { return [] { return Result(Answer(cache::clear_cache())); }; }},

      // ---- photo import
      {"import_files", Blocking,
       [](const Args& a) -> Work {
         auto paths = a.get<std::vector<S>>("paths");
         auto on_event = a.get<runtime::Channel>("onEvent");
         return [paths, on_event] { return to_result(import::import_files(paths, on_event)); };
       }},
      {"import_folder", Blocking,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         auto on_event = a.get<runtime::Channel>("onEvent");
         return [path, on_event] { return to_result(import::import_folder(path, on_event)); };
       }},
      {"list_image_files", Blocking,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         return [path] { return Result(Answer(import::list_image_files(path))); };
       }},
      {"file_stamps", Blocking,
       [](const Args& a) -> Work {
         auto paths = a.get<std::vector<S>>("paths");
         return [paths] { return Result(Answer(import::file_stamps(paths))); };
       }},
      {"paths_exist", Blocking,
       [](const Args& a) -> Work {
         auto paths = a.get<std::vector<S>>("paths");
         return [paths] { return Result(Answer(import::paths_exist(paths))); };
       }},
      {"reload_image", Blocking,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         return [path] { return to_result(import::reload_image(path)); };
       }},
      {"file_mtime_ms", Sync,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         return [path] { return to_result(import::file_mtime_ms(path)); };
       }},
      {"path_ids", Sync,
       [](const Args& a) -> Work {
         auto paths = a.get<std::vector<S>>("paths");
         return [paths] { return Result(Answer(import::path_ids(paths))); };
       }},
      {"cancel_import", Sync,
       [](const Args&) -> Work {
         return [] {
           import::cancel_import();
           return ok();
         };
       }},
      {"stage_dropped", Sync,
       [](const Args& a) -> Work {
         auto files = a.get<std::vector<import::DroppedFile>>("files");
         return [files = std::move(files)] { return to_result(import::stage_dropped(files)); };
       }},
      {"copy_files", Sync,
       [](const Args& a) -> Work {
         auto pairs = a.get<std::vector<std::pair<S, S>>>("pairs");
         return [pairs = std::move(pairs)] { return Result(Answer(import::copy_files(pairs))); };
       }},
      {"delete_pack_cache", Sync,
       [](const Args& a) -> Work {
         auto paths = a.get<std::vector<S>>("paths");
         return [paths = std::move(paths)] { return Result(Answer(import::delete_pack_cache(paths))); };
       }},
      // Waits for the desktop's opener to hand the file over, so it runs on
      // a blocking worker rather than holding the window.
      {"open_in_editor", Blocking,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         return [path] { return to_result(import::open_in_editor(path)); };
       }},

      // ---- layout templates from PSD
      {"psd_extract_layers", Blocking,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         auto out_dir = a.get<S>("outDir");
         return [=] { return to_result(psd::extract_layers(path, out_dir)); };
       }},
      {"import_psd_layout", Blocking,
       [](const Args& a) -> Work {
         auto psd = a.get<S>("psd");
         auto out_dir = a.get<S>("outDir");
         auto id = a.get<S>("id");
         return [=] { return to_result(layouts::build_layout(psd, out_dir, id)); };
       }},

      // ---- export
      {"write_export", Blocking,
       [](const Args& a) -> Work {
         auto dir = a.get<S>("dir");
         auto files = a.get<std::vector<export_::ExportFile>>("files");
         return [dir = std::move(dir), files = std::move(files)] { return to_result(export_::write_export(dir, files)); };
       }},
      {"make_export_dir", Blocking,
       [](const Args& a) -> Work {
         auto parent = a.get<S>("parent");
         auto base = a.get<S>("base");
         return [=] { return to_result(export_::make_export_dir(parent, base)); };
       }},
      {"write_layer_png", Blocking,
       [](const Args& a) -> Work {
         auto dir = a.get<S>("dir");
         auto name = a.get<S>("name");
         auto b64 = a.get<S>("b64");
         return [dir = std::move(dir), name = std::move(name), b64 = std::move(b64)] {
           return to_result(export_::write_layer_png(dir, name, b64));
         };
       }},
      {"write_user_element", Blocking,
       [](const Args& a) -> Work {
         auto dir = a.get<S>("dir");
         auto name = a.get<S>("name");
         auto b64 = a.get<S>("b64");
         return [dir = std::move(dir), name = std::move(name), b64 = std::move(b64)] {
           return to_result(export_::write_user_element(dir, name, b64));
         };
       }},
      {"write_layered_psd", Async,
       [](const Args& a) -> Work {
         auto dir = a.get<S>("dir");
         auto name = a.get<S>("name");
         auto width = a.get<std::uint32_t>("width");
         auto height = a.get<std::uint32_t>("height");
         auto layers = a.get<std::vector<psdwrite::PsdLayerIn>>("layers");
         auto flat = a.get<S>("flat");
         return [=] { return to_result(psdwrite::write_layered_psd(dir, name, width, height, layers, flat)); };
       }},
      {"reveal_in_folder", Sync,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         return [=] { return to_result(export_::reveal_in_folder(path)); };
       }},
      {"open_folder", Sync,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         return [=] { return to_result(export_::open_folder(path)); };
       }},

      // ---- resource libraries
      {"rebuild_pack_item", Async,
       [](const Args& a) -> Work {
         a.get<S>("builderDir");
         a.get<S>("kind");
         a.get<S>("psd");
         a.get<S>("outDir");
         a.get<S>("id");
         return refuse();
       }},

      // ---- AI assistant
      {"ai_provider", Sync, [](const Args&) -> Work { return [] { return Result(Answer("server")); }; }},
      {"ai_set_provider", Sync,
       [](const Args& a) -> Work {
         a.get<S>("name");
         return refuse();
       }},
  };
  return table;
}

}  // namespace lib
