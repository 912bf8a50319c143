#include "lib/manifest.hpp"

#include <gtest/gtest.h>

#include "support/env.hpp"

namespace {
lib::Manifest manifest() {
  auto m = lib::build_manifest_on_thread(lib::AssetSet{});
  EXPECT_TRUE(m.has_value());
  return std::move(*m);
}
}  // namespace

TEST(Manifest, IdentityAndMainWindow) {
  auto m = manifest();
  EXPECT_EQ(m.product_name, "Velmar Design Album");
  EXPECT_EQ(m.version, "0.169.56");
  EXPECT_EQ(m.semver.major, 0u);
  EXPECT_EQ(m.semver.minor, 169u);
  EXPECT_EQ(m.semver.patch, 56u);
  EXPECT_EQ(m.identifier, "com.dovra.pagemora2");
  EXPECT_EQ(m.package.package_name, "app");
  ASSERT_EQ(m.windows.size(), 1u);
  const auto& w = m.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Velmar Design Album");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 820);
  EXPECT_EQ(w.min_width, 1024);
  EXPECT_EQ(w.min_height, 680);
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.center);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_FALSE(w.zoom_hotkeys_enabled);
  EXPECT_FALSE(w.incognito);
  EXPECT_EQ(w.theme, "dark");
  EXPECT_TRUE(w.focus);
  EXPECT_FALSE(w.skip_taskbar);
  EXPECT_FALSE(m.csp.has_value());
  EXPECT_EQ(m.asset_protocol_scope, std::vector<std::string>{"**"});
  EXPECT_EQ(m.icons.front(), "icons/32x32.png");
  EXPECT_EQ(m.window_icon_size, 4096u);
  EXPECT_EQ(m.dev_url, "http://localhost:1430/");
}

TEST(Manifest, ShellCommandGrants) {
  auto m = manifest();
  struct Case {
    const char* cmd;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:window|start_dragging", true},   {"plugin:window|start_resize_dragging", true},
      {"plugin:window|minimize", true},         {"plugin:window|maximize", true},
      {"plugin:window|unmaximize", true},       {"plugin:window|toggle_maximize", true},
      {"plugin:window|close", true},            {"plugin:window|destroy", true},
      {"plugin:window|is_maximized", true},     {"plugin:app|version", true},
      {"plugin:dialog|open", true},             {"plugin:dialog|ask", true},
      {"plugin:opener|open_url", true},         {"plugin:event|listen", true},
      {"plugin:window|set_fullscreen", false},  {"plugin:window|set_title", false},
      {"plugin:fs|read_file", false},           {"plugin:shell|execute", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lib::shell_command_allowed(m, "main", true, c.cmd), c.allowed) << c.cmd;
    EXPECT_FALSE(lib::shell_command_allowed(m, "main", false, c.cmd)) << "remote content: " << c.cmd;
    EXPECT_FALSE(lib::shell_command_allowed(m, "other", true, c.cmd)) << "other window: " << c.cmd;
  }
}

TEST(Manifest, OpenerScope) {
  auto m = manifest();
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {
      {"https://example.org/a?b=1", true}, {"HTTP://example.org", true}, {"mailto:studio@example.org", true},
      {"tel:+84123456", true},             {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"ftp://example.org", false},        {"https:", false},             {"mailto:", false},
      {"http:/x", false},                  {"/usr/bin/xterm", false},     {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lib::opener_url_allowed(m, c.url), c.ok) << c.url;
}

TEST(Manifest, OpenerMailtoCarriesNoFileField) {
  auto m = manifest();
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {
      // The fields of a message pass, in any case and spelling of the scheme.
      {"mailto:studio@example.org?subject=Album%20Lan&body=Xin%20ch%C3%A0o", true},
      {"MAILTO:a@example.org?CC=b@example.org&Bcc=c@example.org&To=d@example.org", true},
      {"mailto:a@example.org?in-reply-to=%3C1%40x%3E", true},
      {"mailto:a@example.org?&subject=x", true},
      {"mailto:a@example.org?body=a%3Fb", true},
      // A field that names a file, however it is written, is refused.
      {"mailto:a@example.org?attach=/etc/passwd", false},
      {"mailto:a@example.org?subject=Hi&attachment=file:///home/u/.ssh/id_rsa", false},
      {"mailto:a@example.org?ATTACH=%2Fetc%2Fpasswd", false},
      {"mailto:a@example.org?%61ttach=/etc/passwd", false},
      {"mailto:a@example.org%3Fattach=/etc/passwd", false},
      {"mailto:a@example.org?subject=x;attach=/etc/passwd", false},
      {"mailto:a@example.org?subject=x&%20attach%20=/etc/passwd", false},
      {"mailto:a@example.org?attachments=/tmp/x", false},
      {"mailto:a@example.org?attach", false},
      // So is any field that is not one of a message's.
      {"mailto:a@example.org?x-unsent=1", false},
      {"mailto:a@example.org?=x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lib::opener_url_allowed(m, c.url), c.ok) << c.url;
}

TEST(Manifest, SemverParsing) {
  EXPECT_TRUE(lib::parse_semver("0.169.56").has_value());
  for (const char* bad : {"", "1", "1.2", "1.2.x", "01.2.3", "1.2.3.4", "1..3", "v1.2.3"})
    EXPECT_FALSE(lib::parse_semver(bad).has_value()) << bad;
}

TEST(Manifest, OffscreenOnlyForExactlyOne) {
  struct Case {
    const char* value;
    bool moves;
  };
  for (Case c : {Case{"1", true}, Case{"true", false}, Case{"1 ", false}, Case{"", false}, Case{nullptr, false}}) {
    testsupport::EnvGuard env;
    if (c.value) env.set("VELMAR_TEST_OFFSCREEN", c.value);
    else env.unset("VELMAR_TEST_OFFSCREEN");
    auto m = manifest();
    lib::apply_offscreen(m);
    const auto& w = m.windows[0];
    EXPECT_EQ(w.x.has_value(), c.moves) << (c.value ? c.value : "(unset)");
    if (c.moves) {
      EXPECT_EQ(*w.x, -3200);
      EXPECT_EQ(*w.y, 0);
      EXPECT_FALSE(w.focus);
      EXPECT_TRUE(w.skip_taskbar);
    }
  }
}

TEST(Manifest, GlobMatch) {
  EXPECT_TRUE(lib::glob_match("main", "main"));
  EXPECT_FALSE(lib::glob_match("main", "main2"));
  EXPECT_TRUE(lib::glob_match("ma*", "main"));
  EXPECT_TRUE(lib::glob_match("**", "/any/path/at/all"));
  EXPECT_FALSE(lib::glob_match("/a/*", "/a/b/c"));
  EXPECT_TRUE(lib::glob_match("/a/**", "/a/b/c"));
}
