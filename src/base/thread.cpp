/*
 * Keeps a thread's full name in thread-local storage, since Linux's own copy holds 15 bytes plus a
 * terminating null.
 */
#include "base/thread.hpp"

#include <pthread.h>

namespace base {

namespace {
thread_local std::optional<std::string> OWN_NAME;
}  // namespace

void name_thread(std::string_view name) {
  OWN_NAME = std::string(name);
  pthread_setname_np(pthread_self(), std::string(name.substr(0, 15)).c_str());
}

std::optional<std::string> own_thread_name() { return OWN_NAME; }

}  // namespace base
