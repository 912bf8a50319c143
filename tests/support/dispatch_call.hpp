#pragma once
// Calls a command the way the page does and waits for its answer, whichever
// thread gives it. A name the dispatcher does not know fails the test.
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "lib/dispatch.hpp"

namespace testsupport {

inline lib::Result call_command(const std::string& name, const nlohmann::json& args) {
  auto p = std::make_shared<std::promise<lib::Result>>();
  auto f = p->get_future();
  bool known = lib::invoke_handler(name, args, [p](lib::Result r) { p->set_value(std::move(r)); });
  EXPECT_TRUE(known) << name;
  if (!known) return std::unexpected(std::string("unknown command ") + name);
  return f.get();
}

}  // namespace testsupport
