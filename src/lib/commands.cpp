// The command table: every command the web UI may call, in the order of the
// product's command list. Each entry reads its arguments (a bad one fails
// the call before the routine runs) and returns the work to run.
#include "applog/applog.hpp"
#include "cache/cache.hpp"
#include "datadir/datadir.hpp"
#include "design/library.hpp"
#include "elements/elements.hpp"
#include "export_/export.hpp"
#include "import/import.hpp"
#include "layouts/library.hpp"
#include "layouts/template.hpp"
#include "layouts/trash.hpp"
#include "lib/dispatch.hpp"
#include "preview/preview.hpp"
#include "project/project.hpp"
#include "psd/extract.hpp"
#include "psdwrite/psdwrite.hpp"
#include "resource/builder.hpp"
#include "studiologo/studiologo.hpp"
#include "typos/typos.hpp"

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

// A text or null.
Result optional_text(std::optional<S> v) { return v ? Result(Answer(std::move(*v))) : ok(); }
Result optional_text(std::expected<std::optional<S>, S> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return optional_text(std::move(*r));
}
}  // namespace

const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      // ---- application shell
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
      {"scan_layout_library", Blocking,
       [](const Args& a) -> Work {
         auto root = a.get<S>("root");
         return [=] { return to_result(layouts::scan_layout_library(root)); };
       }},
      {"scan_layout_pack", Blocking,
       [](const Args& a) -> Work {
         auto folder = a.get<S>("folder");
         return [=] { return to_result(layouts::scan_layout_pack(folder)); };
       }},
      {"read_layout_bg", Blocking,
       [](const Args& a) -> Work {
         auto folder = a.get<S>("folder");
         auto name = a.get<S>("name");
         return [=] { return optional_text(layouts::read_layout_bg(folder, name)); };
       }},
      {"read_layout_json", Blocking,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         return [=] { return to_result(layouts::read_layout_json(path)); };
       }},
      {"read_layout_json_full", Blocking,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         return [=] { return to_result(layouts::read_layout_json_full(path)); };
       }},
      {"read_layout_bg_path", Blocking,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         return [=] { return optional_text(layouts::read_layout_bg_path(path)); };
       }},
      {"read_layout_fg_path", Blocking,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         return [=] { return optional_text(layouts::read_layout_fg_path(path)); };
       }},
      {"read_layout_sibling", Blocking,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         auto name = a.get<S>("name");
         return [=] { return optional_text(layouts::read_layout_sibling(path, name)); };
       }},
      {"delete_pack_item", Blocking,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         auto trash_root = a.get<std::optional<S>>("trashRoot");
         return [=] { return to_result(layouts::delete_pack_item(path, trash_root)); };
       }},
      {"scan_typo_library", Blocking,
       [](const Args& a) -> Work {
         auto root = a.get<S>("root");
         return [=] { return to_result(typos::scan_typo_library(root)); };
       }},
      {"load_typo_folder", Blocking,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         return [=] { return to_result(typos::load_typo_folder(path)); };
       }},
      {"read_typo_deco", Blocking,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         return [=] { return optional_text(typos::read_typo_deco(path)); };
       }},
      {"scan_element_folder", Blocking,
       [](const Args& a) -> Work {
         auto root = a.get<S>("root");
         auto prefix = a.get<std::optional<S>>("prefix");
         return [=] { return to_result(elements::scan_element_folder(root, prefix)); };
       }},
      {"read_element_image", Blocking,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         return [=] { return to_result(elements::read_element_image(path)); };
       }},
      {"scan_design_library", Blocking,
       [](const Args& a) -> Work {
         auto root = a.get<S>("root");
         return [=] { return to_result(design::scan_design_library(root)); };
       }},
      {"read_design_file", Blocking,
       [](const Args& a) -> Work {
         auto path = a.get<S>("path");
         return [=] { return to_result(design::read_design_file(path)); };
       }},
      {"write_design_file", Blocking,
       [](const Args& a) -> Work {
         auto dir = a.get<S>("dir");
         auto name = a.get<S>("name");
         auto kind = a.get<S>("kind");
         auto json = a.get<S>("json");
         auto thumb = a.get<std::optional<S>>("thumbB64");
         return [dir = std::move(dir), name = std::move(name), kind = std::move(kind), json = std::move(json),
                 thumb = std::move(thumb)] {
           return to_result(design::write_design_file(dir, name, kind, json, thumb));
         };
       }},
      {"studio_logos", Sync, [](const Args&) -> Work { return [] { return to_result(studiologo::studio_logos()); }; }},
      {"studio_logo_save", Blocking,
       [](const Args& a) -> Work {
         auto kind = a.get<S>("kind");
         auto src = a.get<S>("src");
         return [=] { return to_result(studiologo::studio_logo_save(kind, src)); };
       }},
      {"studio_logo_clear", Sync,
       [](const Args& a) -> Work {
         auto kind = a.get<S>("kind");
         return [=] { return to_result(studiologo::studio_logo_clear(kind)); };
       }},
      {"resource_builder_ok", Sync,
       [](const Args& a) -> Work {
         auto dir = a.get<S>("builderDir");
         return [=] { return Result(Answer(resource::resource_builder_ok(dir))); };
       }},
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
