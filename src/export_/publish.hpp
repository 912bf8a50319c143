#pragma once
// Giving a finished temporary file its final name without ever replacing an
// existing file. Internal to export_; its own header so that the weaker
// methods some file systems need can be tested on any file system.
#include <string>

namespace export_::publish {

// Strongest first: an atomic no-replace rename; a hard link (then the
// temporary name is dropped); claiming the name with an exclusive create
// and renaming over that claim, for file systems with neither.
enum class Method { Rename, Link, Claim };

// Moves `tmp` to `target` unless something exists there. Answers 0 on
// success, EEXIST when the name is taken, otherwise the errno of the
// failure. Lowers `method` when the file system refuses it, so a loop over
// candidate names probes the file system only once.
int place(const std::string& tmp, const std::string& target, Method& method);

}  // namespace export_::publish
