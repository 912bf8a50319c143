// The command table: every command the web UI may call, in the order of the
// product's command list. Each entry reads its arguments (a bad one fails
// the call before the routine runs) and returns the work to run.
#include "applog/applog.hpp"
#include "datadir/datadir.hpp"
#include "layouts/template.hpp"
#include "lib/dispatch.hpp"
#include "psd/extract.hpp"
#include "psdwrite/psdwrite.hpp"

namespace lib {

namespace {
using S = std::string;
constexpr Runs Sync = Runs::Sync;
constexpr Runs Async = Runs::Async;
// Long file and image work runs on the blocking workers.
[[maybe_unused]] constexpr Runs Blocking = Runs::Blocking;

Work refuse() {
  return [] { return Result(std::unexpected(S(kRefusal))); };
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
      {"total_memory_mb", Sync, [](const Args&) -> Work { return [] { return Result(json(datadir::total_memory_mb())); }; }},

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
      {"ai_provider", Sync, [](const Args&) -> Work { return [] { return Result(json("server")); }; }},
      {"ai_set_provider", Sync,
       [](const Args& a) -> Work {
         a.get<S>("name");
         return refuse();
       }},
  };
  return table;
}

}  // namespace lib
