#pragma once
// Files an export leaves behind: a new folder per run, files that never
// replace anything already there (a taken name gets a numbered variant),
// layer PNGs and user elements, and showing the results in the file manager.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace export_ {

// One file to write: its name (no folder part), its bytes in standard
// base64, and the print resolution to stamp into JPEG/PNG (none: the bytes
// are written as decoded).
struct ExportFile {
  std::string name;
  std::string b64;
  std::optional<std::uint32_t> dpi;
};

// Accepts an object with `name`, `b64` and an optional `dpi` (absent or
// null), or an array of the three values in that order.
void from_json(const nlohmann::json& j, ExportFile& out);

// A file's bytes as they arrive from the page's binary calls (a binary
// value among the call's arguments, never a text).
struct FileBytes {
  std::vector<std::uint8_t> data;
};
void from_json(const nlohmann::json& j, FileBytes& out);

// The network-path rule applied to the folders and files handed to the file
// manager: netpath::allowed unless a test installs its own (an empty
// function restores the real rule).
using PathGuard = std::function<bool(const std::string&)>;
void set_path_guard(PathGuard guard);

// Creates `parent` as needed, then a new folder `base` in it, or the first
// free "base (n)" for n = 2..9999. Answers the new folder's path.
std::expected<std::string, std::string> new_dir(const std::string& parent, const std::string& base);

// Writes `bytes` into `dir` under `name` or, when that is taken, under the
// first free "stem (i).ext" for i = 2..9999. The file is written in full
// under a temporary name first and only then given its final name, without
// replacing anything. Answers the name used.
std::expected<std::string, std::string> write_new(const std::string& dir, const std::string& name,
                                                  std::span<const std::uint8_t> bytes);

// Writes PNG data into a folder whose last component is `required_folder`
// (ASCII case ignored), never replacing a file ("stem (j).png", j = 2..999).
// Answers the full path written.
std::expected<std::string, std::string> write_png_new(const std::string& dir, const std::string& name,
                                                      const std::string& b64, std::string_view required_folder);

// Command bodies.
std::expected<std::string, std::string> make_export_dir(const std::string& parent, const std::string& base);
std::expected<std::string, std::string> write_export(const std::string& dir, const std::vector<ExportFile>& files);
// One export file as bytes: written as one file of write_export.
std::expected<std::string, std::string> write_export_bytes(const std::string& dir, const std::string& name,
                                                           const FileBytes& bytes,
                                                           std::optional<std::uint32_t> dpi);
std::expected<std::string, std::string> write_layer_png(const std::string& dir, const std::string& name,
                                                        const std::string& b64);
std::expected<std::string, std::string> write_user_element(const std::string& dir, const std::string& name,
                                                           const std::string& b64);
std::expected<void, std::string> open_folder(const std::string& path);

// A file too large for one call (the PDF the page assembles) arrives in
// parts: the first part (`upload` absent) creates a temporary file of this
// process in `dir`, each part is appended at `offset`, which must be the
// size received so far, and the answer is the upload's name. The commit
// gives the complete file its name through the never-overwrite rule of
// write_export and answers `dir`; the discard removes an upload that will
// not be finished. Only temporary files of this process in `dir` are
// accepted as uploads. `file` is the name the upload is for ("To_album.pdf"):
// failures name it, never the hidden temporary. A part that cannot be
// written ends the upload: its temporary file is removed.
std::expected<std::string, std::string> export_upload(const std::string& dir, const std::optional<std::string>& upload,
                                                      std::uint64_t offset, const std::string& b64,
                                                      const std::optional<std::string>& file = std::nullopt);
// A part of an upload as bytes, under the same rules.
std::expected<std::string, std::string> export_upload_bytes(const std::string& dir,
                                                            const std::optional<std::string>& upload,
                                                            std::uint64_t offset, const FileBytes& bytes,
                                                            const std::optional<std::string>& file = std::nullopt);
std::expected<std::string, std::string> export_upload_commit(const std::string& dir, const std::string& upload,
                                                             const std::string& name);
std::expected<void, std::string> export_upload_discard(const std::string& dir, const std::string& upload);
std::expected<void, std::string> reveal_in_folder(const std::string& path);

// At start: removes the export temporaries a killed process left, wherever
// their export folder is (each is recorded in the data folder while it
// exists).
void sweep_leftovers();

}  // namespace export_
