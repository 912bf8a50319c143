#pragma once
// One test of this very binary run again in a child process, with more
// environment, for tests that kill a writer part way and look at what it
// left: the child's output is discarded and its report file is not
// written over.
#include <string>
#include <vector>

namespace testsupport {

enum class ChildEnd { Killed, Passed, Failed };

/** Runs the test named by `filter` ("Suite.Name") in a child with `env` added; how it ended. */
ChildEnd run_test_in_child(const std::string& filter, const std::vector<std::string>& env);

}  // namespace testsupport
