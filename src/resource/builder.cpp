#include "resource/builder.hpp"

#include <filesystem>
#include <system_error>

namespace resource {

bool resource_builder_ok(const std::string& builder_dir) {
  // An empty folder would make the test look in the working directory.
  if (builder_dir.empty() || builder_dir.find('\0') != std::string::npos) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(builder_dir) / "rebuild_one.py", ec);
}

}  // namespace resource
