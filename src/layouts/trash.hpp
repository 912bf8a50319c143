#pragma once
// The pending-deletion folder: a library item is never deleted outright;
// its main file and its companion files move into
// trashRoot/_CHO-XOA/<date>/<folder>/, from where the user can restore them.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace layouts {

// The stem shared by an item's files, worked out from any one of their
// names ("a.thumb.jpg", "a.t2.png" and "a.json" all give "a").
std::string item_stem(std::string_view file_name);

// Whether the file `name` of the item's folder is one of the item's files.
bool belongs_to_item(std::string_view stem, std::string_view name);

// "base (n).ext", the extension taken from the name's first ".".
std::string numbered_name(std::string_view name, unsigned n);

// The rename used for the moves (tests put a failing one in its place to
// take the copy road). Answers 0 or an errno value; never replaces.
using RenameFn = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Moves the files of the item named by `path` into the folder for `date`.
// Answers the number of files moved.
std::expected<std::uint64_t, std::string> move_item_to_trash(const std::string& path, const std::string& trash_root,
                                                             const std::string& date, const RenameFn& rename = {});

// Body of `delete_pack_item`.
std::expected<std::uint64_t, std::string> delete_pack_item(const std::string& path,
                                                           const std::optional<std::string>& trash_root);

}  // namespace layouts
