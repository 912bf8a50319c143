#pragma once
// Thread names. A thread started by the system (the data-parallel pool, a
// library's helper) inherits its creator's name at the operating-system
// level; only a name given here counts as the thread's own.
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Names the current thread (also for the operating system, cut to 15 bytes).
void name_thread(std::string_view name);

// The name the current thread was given with name_thread, if any.
std::optional<std::string> own_thread_name();

}  // namespace base
