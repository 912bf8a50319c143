// The command table: every command the web UI may call, in the order of the
// product's command list. An entry names the command, how it runs and the
// routine with the keys of its arguments; the arguments are read (a bad one
// fails the call before the routine runs) by the types of the routine's
// parameters.
#include "account/account.hpp"
#include "ai/ai.hpp"
#include "applog/applog.hpp"
#include "cache/cache.hpp"
#include "datadir/datadir.hpp"
#include "design/library.hpp"
#include "elements/elements.hpp"
#include "export_/export.hpp"
#include "fonts/fonts.hpp"
#include "import/editor.hpp"
#include "import/files.hpp"
#include "import/import.hpp"
#include "kho/kho.hpp"
#include "layouts/library.hpp"
#include "layouts/template.hpp"
#include "layouts/trash.hpp"
#include "lib/dispatch.hpp"
#include "lib/dragpaths.hpp"
#include "menu/menu.hpp"
#include "packsync/packsync.hpp"
#include "preview/preview.hpp"
#include "project/project.hpp"
#include "psd/extract.hpp"
#include "psdwrite/psdwrite.hpp"
#include "resource/builder.hpp"
#include "sharefonts/sharefonts.hpp"
#include "studiologo/studiologo.hpp"
#include "typos/typos.hpp"
#include "update/update.hpp"
#include "webfonts/webfonts.hpp"

namespace lib {

namespace {
constexpr Runs Sync = Runs::Sync;
constexpr Runs Async = Runs::Async;
// Long file and image work runs on the blocking workers.
constexpr Runs Blocking = Runs::Blocking;

// A command this edition answers with the fixed refusal, once its text
// arguments have been read as the routine would read them.
template <class... K>
Command refused(std::string_view name, Runs runs, K... keys) {
  return Command{name, runs,
                 [keys = std::array<const char*, sizeof...(K)>{keys...}](const Args& a) -> Work {
                   for (const char* k : keys) a.get<std::string>(k);
                   return [] { return Result(std::unexpected(std::string(psdwrite::kRefusal))); };
                 },
                 {keys...}};
}
}  // namespace

const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      // ---- application shell
      cmd("update_recent_menu", Sync, menu::update_recent_menu, "recents"),
      cmd("app_data_dir", Sync, datadir::app_data_dir),
      cmd("app_log", Sync, applog::app_log, "line"),
      cmd("total_memory_mb", Sync, datadir::total_memory_mb),
      cmd("drag_paths", Sync, dragpaths::drag_paths),

      // ---- album document and project files
      cmd("startup_file", Sync, project::startup_file),
      cmd("open_project", Blocking, project::open_project, "path"),
      cmd("save_project", Blocking, project::save_project, "path", "content"),
      cmd("album_claim", Blocking, project::claim_album, "path"),
      cmd("album_release", Blocking, project::release_album, "path"),
      cmd("album_changed", Blocking, project::changed_since_known, "path"),
      cmd("album_copy", Blocking, project::copy_album, "path"),
      cmd("album_keep_mine", Blocking, project::keep_mine, "path"),

      // ---- photo previews and caches
      cmd("get_display_image", Blocking, preview::get_display_image, "path"),
      cmd("get_export_image", Blocking, preview::get_export_image, "path", "maxPx"),
      cmd("release_export_cache", Sync, preview::clear_export_cache),
      cmd("spread_thumb_put", Sync, cache::spread_thumb_put, "key", "dataUrl"),
      cmd("spread_thumb_get", Sync, cache::spread_thumb_get, "key"),
      cmd("cache_info", Blocking, cache::cache_info),
      cmd("clear_cache", Blocking, cache::clear_cache),

      // ---- photo import
      cmd("import_files", Blocking, import::import_files, "paths", "onEvent"),
      cmd("import_folder", Blocking, import::import_folder, "path", "onEvent"),
      cmd("list_image_files", Blocking, import::list_image_files, "path"),
      cmd("file_stamps", Blocking, import::file_stamps, "paths"),
      cmd("paths_exist", Blocking, import::paths_exist, "paths"),
      cmd("reload_image", Blocking, import::reload_image, "path"),
      cmd("file_mtime_ms", Sync, import::file_mtime_ms, "path"),
      cmd("path_ids", Sync, import::path_ids, "paths"),
      cmd("cancel_import", Sync, import::cancel_import),
      cmd("stage_dropped", Sync, import::stage_dropped, "files"),
      cmd("copy_files", Sync, import::copy_files, "pairs"),
      cmd("delete_pack_cache", Sync, import::delete_pack_cache, "paths"),
      // Waits for the desktop's opener to hand the file over, so it runs on
      // a blocking worker rather than holding the window.
      cmd("open_in_editor", Blocking, import::open_in_editor, "path"),
      cmd("editor_get", Sync, import::editor_get),
      cmd("editor_set", Blocking, import::editor_set, "program", "args"),

      // ---- layout templates from PSD
      cmd("psd_extract_layers", Blocking, psd::extract_layers, "path", "outDir"),
      cmd("import_psd_layout", Blocking, layouts::import_psd_layout, "psd", "outDir", "id"),

      // ---- export
      cmd("write_export", Blocking, export_::write_export, "dir", "files"),
      cmd("make_export_dir", Blocking, export_::make_export_dir, "parent", "base"),
      cmd("write_layer_png", Blocking, export_::write_layer_png, "dir", "name", "b64"),
      cmd("write_user_element", Blocking, export_::write_user_element, "dir", "name", "b64"),
      cmd("write_layered_psd", Async, psdwrite::write_layered_psd, "dir", "name", "width", "height", "layers", "flat"),
      cmd("reveal_in_folder", Sync, export_::reveal_in_folder, "path"),
      cmd("open_folder", Sync, export_::open_folder, "path"),
      cmd("export_upload", Blocking, export_::export_upload, "dir", "upload", "offset", "b64", "file"),
      cmd("export_upload_commit", Blocking, export_::export_upload_commit, "dir", "upload", "name"),
      cmd("export_upload_discard", Sync, export_::export_upload_discard, "dir", "upload"),
      // The same two writes with the bytes as a binary body of the call.
      cmd("write_export_bytes", Blocking, export_::write_export_bytes, "dir", "name", "bytes", "dpi"),
      cmd("export_upload_bytes", Blocking, export_::export_upload_bytes, "dir", "upload", "offset", "bytes", "file"),

      // ---- fonts (file reads and network requests run on the blocking workers)
      cmd("scan_font_folder", Blocking, fonts::scan_font_folder, "path"),
      cmd("load_fonts", Blocking, fonts::load_fonts, "paths"),
      cmd("webfont_lookup", Blocking, webfonts::webfont_lookup, "families"),
      cmd("webfont_fetch", Blocking, webfonts::webfont_fetch, "family", "weight", "italic"),
      cmd("webfont_install", Sync, webfonts::webfont_install, "family", "weight", "italic"),
      cmd("sharefont_search", Blocking, sharefonts::sharefont_search, "names"),
      cmd("sharefont_fetch", Blocking, sharefonts::sharefont_fetch, "source", "slug"),
      cmd("sharefont_install", Sync, sharefonts::sharefont_install, "source", "slug"),

      // ---- resource libraries
      cmd("scan_layout_library", Blocking, layouts::scan_layout_library, "root"),
      cmd("scan_layout_pack", Blocking, layouts::scan_layout_pack, "folder"),
      cmd("read_layout_bg", Blocking, layouts::read_layout_bg, "folder", "name"),
      cmd("read_layout_json", Blocking, layouts::read_layout_json, "path"),
      cmd("read_layout_json_full", Blocking, layouts::read_layout_json_full, "path"),
      cmd("read_layout_bg_path", Blocking, layouts::read_layout_bg_path, "path"),
      cmd("read_layout_fg_path", Blocking, layouts::read_layout_fg_path, "path"),
      cmd("read_layout_sibling", Blocking, layouts::read_layout_sibling, "path", "name"),
      cmd("delete_pack_item", Blocking, layouts::delete_pack_item, "path", "trashRoot"),
      cmd("scan_typo_library", Blocking, typos::scan_typo_library, "root"),
      cmd("load_typo_folder", Blocking, typos::load_typo_folder, "path"),
      cmd("read_typo_deco", Blocking, typos::read_typo_deco, "path"),
      cmd("scan_element_folder", Blocking, elements::scan_element_folder, "root", "prefix"),
      cmd("read_element_image", Blocking, elements::read_element_image, "path"),
      cmd("scan_design_library", Blocking, design::scan_design_library, "root"),
      cmd("read_design_file", Blocking, design::read_design_file, "path"),
      cmd("write_design_file", Blocking, design::write_design_file, "dir", "name", "kind", "json", "thumbB64"),
      cmd("studio_logos", Sync, studiologo::studio_logos),
      cmd("studio_logo_save", Blocking, studiologo::studio_logo_save, "kind", "src"),
      cmd("studio_logo_clear", Sync, studiologo::studio_logo_clear, "kind"),
      cmd("resource_builder_ok", Sync, resource::resource_builder_ok, "builderDir"),
      refused("rebuild_pack_item", Async, "builderDir", "kind", "psd", "outDir", "id"),

      // ---- content store (requests and store reads block: blocking workers)
      cmd("kho_local", Blocking, kho::kho_local, "kind"),
      cmd("kho_set_legacy", Sync, kho::kho_set_legacy, "kind", "dir"),
      cmd("kho_sync", Blocking, kho::kho_sync, "kind"),
      cmd("kho_ensure", Blocking, kho::kho_ensure, "kind", "ids", "onEvent"),
      cmd("kho_featured", Async, kho::kho_featured),
      cmd("kho_scan_layouts", Blocking, kho::kho_scan_layouts),
      cmd("kho_scan_typos", Blocking, kho::kho_scan_typos),
      cmd("kho_scan_elements", Blocking, kho::kho_scan_elements),
      cmd("kho_scan_designs", Blocking, kho::kho_scan_designs),
      cmd("kho_typo_full", Blocking, kho::kho_typo_full, "id"),
      cmd("kho_font_catalog", Sync, kho::kho_font_catalog),
      cmd("kho_font_data", Blocking, kho::kho_font_data, "file"),
      cmd("hub_links", Blocking, kho::hub_links),

      // ---- vendor account (the settings screen; the token is never answered)
      cmd("account_get", Sync, account::account_get),
      cmd("account_set", Blocking, account::account_set, "baseUrl", "token"),

      // ---- resource pack sync (network waits run on the blocking workers)
      cmd("sync_pack_vendor", Blocking, packsync::sync_pack_vendor, "kind", "dest", "onEvent"),
      cmd("sync_pack", Blocking, packsync::sync_pack, "releaseUrl", "dest", "onEvent"),
      cmd("local_pack_version", Blocking, packsync::local_pack_version, "dest"),

      // ---- AI assistant (photo preparation and requests on the blocking workers)
      cmd("ai_gemini", Blocking, ai::ai_gemini, "parts", "schema", "temperature", "cheap", "opId"),
      cmd("ai_gemini_image", Blocking, ai::ai_gemini_image, "prompt", "images", "aspect", "size", "opId", "tag"),
      cmd("ai_image", Blocking, ai::ai_image, "path", "max"),
      cmd("ai_provider", Sync, +[] { return std::string(ai::kProvider); }),
      refused("ai_set_provider", Sync, "name"),
      cmd("ai_font_catalog", Sync, ai::ai_font_catalog),

      // ---- self-update
      cmd("latest_installer_info", Blocking, update::latest_installer_info),
      cmd("latest_installer_version", Blocking, update::latest_installer_version),
      cmd("update_download", Blocking, update::update_download, "info", "onEvent"),
      cmd("update_install", Sync, update::update_install, "path"),
      cmd("update_cancel", Sync, update::update_cancel),
  };
  return table;
}

}  // namespace lib
