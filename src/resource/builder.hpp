#pragma once
// The resource builder: items of a pack would be rebuilt from their source
// PSD by an external builder tool kept in a builder folder. This edition
// only tells whether such a folder is usable; the rebuild itself is refused.
#include <string>

namespace resource {

// True when `builder_dir` holds a regular file "rebuild_one.py".
bool resource_builder_ok(const std::string& builder_dir);

}  // namespace resource
