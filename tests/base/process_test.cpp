// Starting programs with an argument vector.
#include "base/process.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(Spawn, ExitStatusesAndStandardError) {
  auto missing = base::spawn({"velmar-no-such-program"});
  ASSERT_FALSE(missing);
  // A program that cannot be found is reported by spawn itself as an error number, so no process
  // is left to wait for.
  EXPECT_EQ(missing.error(), ENOENT);

  struct Case {
    std::vector<std::string> argv;
    bool ok;
  };
  // Success means an exit status of 0: death by a signal counts as failure, like a non-zero
  // status.
  for (const auto& c : {Case{{"true"}, true}, Case{{"false"}, false}, Case{{"sh", "-c", "exit 3"}, false},
                        Case{{"sh", "-c", "kill -9 $$"}, false}}) {
    auto pid = base::spawn(c.argv);
    ASSERT_TRUE(pid) << c.argv[0];
    EXPECT_EQ(base::exited_ok(base::wait_status(*pid)), c.ok) << c.argv.back();
  }

  // Arguments are passed as they are, never read by a shell.
  int fd = ::memfd_create("spawn-test", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  // After -c the shell takes the next argument as $0 and the one after it as $1, the text under
  // test.
  auto pid = base::spawn({"sh", "-c", "printf '%s' \"$1\" >&2", "sh", "$HOME; echo x > /dev/null"}, {.error_fd = fd});
  ASSERT_TRUE(pid);
  EXPECT_TRUE(base::exited_ok(base::wait_status(*pid)));
  char buf[128] = {};
  // Reads from offset 0, since the child's writes moved the offset it shares with this descriptor.
  ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  ::close(fd);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "$HOME; echo x > /dev/null");
}

}  // namespace
