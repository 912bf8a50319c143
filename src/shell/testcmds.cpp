// Commands that exist only in test mode (VELMAR_TEST_TITLE beginning with
// "["): they let the end-to-end tests and the bridge benchmark drive the
// bridge itself (echoes, large answers and arguments, channel floods, native
// menu ids) without depending on any feature command.
#include <malloc.h>

#include <chrono>
#include <string>
#include <thread>

#include "datadir/datadir.hpp"
#include "runtime/runtime.hpp"
#include "shell/internal.hpp"
#include "shell/shell.hpp"

namespace shell::detail {

bool run_test_command(const std::string& cmd, const json& args, CallReply reply) {
  if (!cmd.starts_with("__test_") || !datadir::test_mode()) return false;
  if (cmd == "__test_echo") {
    reply(args.contains("value") ? args["value"] : json(nullptr));
  } else if (cmd == "__test_text") {
    // A text answer of `size` bytes, made on a worker.
    std::size_t size = args.value("size", std::size_t{0});
    runtime::spawn([size, reply] {
      std::string s(size, 'x');
      for (std::size_t i = 0; i < size; i += 64) s[i] = static_cast<char>('a' + (i / 64) % 26);
      reply(json(std::move(s)));
    });
  } else if (cmd == "__test_parts_held") {
    // How many parts of large answers the web view still holds.
    reply(json(answer_parts_held()));
  } else if (cmd == "__test_heap_in_use") {
    // Bytes the allocator has handed out and not had back.
    const struct mallinfo2 m = mallinfo2();
    reply(json(m.uordblks + m.hblkhd));
  } else if (cmd == "__test_arg_len") {
    // The length of the `text` argument (how a large argument arrived).
    std::size_t n = args.contains("text") && args["text"].is_string() ? args["text"].get_ref<const std::string&>().size()
                                                                      : 0;
    reply(json(n));
  } else if (cmd == "__test_channel") {
    // `count` records {i, pad} on `onEvent` from a worker, `intervalMs`
    // apart, then the count.
    std::size_t count = args.value("count", std::size_t{0});
    if (!args.contains("onEvent") || !runtime::Channel::is_channel_json(args["onEvent"])) {
      reply(std::unexpected(std::string("missing channel")));
      return true;
    }
    auto ch = runtime::Channel::from_json(args["onEvent"]);
    std::size_t pad = args.value("pad", std::size_t{0});
    unsigned interval_ms = args.value("intervalMs", 0u);
    runtime::spawn_blocking([ch, count, pad, interval_ms, reply] {
      std::string filler(pad, 'p');
      for (std::size_t i = 0; i < count; ++i) {
        if (interval_ms && i) std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
        ch.send(json{{"i", i}, {"pad", filler}});
      }
      reply(json(count));
    });
  } else if (cmd == "__test_menu") {
    // A click on the About item; on the installed item `item` (the
    // `index`-th of that id; the answer lists every item of that id); or a
    // click routed as an item with the id `id` would be.
    if (args.value("role", std::string()) == "about") {
      // Answers what the About panel that opened shows.
      activate_about_item();
      json shown = nullptr;
      GList* tops = gtk_window_list_toplevels();
      for (GList* l = tops; l; l = l->next)
        if (GTK_IS_ABOUT_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
          auto* ad = GTK_ABOUT_DIALOG(l->data);
          auto text = [](const char* s) { return s ? json(s) : json(nullptr); };
          shown = {{"name", text(gtk_about_dialog_get_program_name(ad))},
                   {"version", text(gtk_about_dialog_get_version(ad))},
                   {"comments", text(gtk_about_dialog_get_comments(ad))},
                   {"website", text(gtk_about_dialog_get_website(ad))}};
          gtk_widget_destroy(GTK_WIDGET(l->data));
          break;
        }
      g_list_free(tops);
      reply(shown);
      return true;
    } else if (args.contains("item") && args["item"].is_string()) {
      std::optional<std::size_t> index = args.value("index", std::size_t{0});
      if (args.contains("activate") && args["activate"] == false) index.reset();
      reply(menu_items(args["item"].get<std::string>(), index));
      return true;
    } else {
      std::string id = args.value("id", std::string());
      on_menu_event(id);
    }
    reply(json(nullptr));
  } else {
    reply(std::unexpected("command " + cmd + " not found"));
  }
  return true;
}

}  // namespace shell::detail
