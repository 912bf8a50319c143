#pragma once
// The crash-safe end of a layout build. A layout is a set of files: its
// layout file names some images, others are found by name ("{id}.bg.jpg",
// "{id}.t0.png", ...). A build writes every new file under a name of its
// own first; the commit then replaces the files found by name and the
// layout file last. Before it touches any of them it writes a journal
// ("{id}__tmp.commit") and keeps every file it replaces as a backup, so
// that a build killed at any instant is finished or undone by the next
// build of that layout or the next start: a reader then finds the whole old
// layout or the whole new one.
//
// The rename of the layout file is the commit point. Until it, the layout
// file's temporary exists and recovery puts the backups back; after it,
// recovery only removes what the new layout no longer uses.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace layouts {

namespace fs = std::filesystem;

// Called before every step of a build that creates, writes, moves or
// removes a file, with the step's name ("mkdir", "tmp-text",
// "tmp-element", "mask", "element", "bg", "fg", "text-fg", "text-bg",
// "thumb", "json", "journal", "backup:<final name>", "commit:<final
// name>", then after the commit point "finish" and "remove:<name>"). A
// returned text fails that step as if the system had
// answered it (steps after the commit point cannot fail: their text is
// ignored). Tests use it to prove that a failure, or a kill, at any step
// leaves the previous layout whole.
using FaultHook = std::function<std::optional<std::string>(std::string_view step)>;

// One file found by name that the build replaces.
struct Replace {
  std::string final_name;  // "{id}.bg.jpg"
  std::string tmp;         // the new file, under a name of this build
};

// What one commit does, all names inside the layout's folder.
struct CommitPlan {
  std::string id;
  std::string tag;          // the build's tag: files carrying it belong to the new layout
  std::vector<Replace> replaces;  // in this order, before the layout file
  std::string json_tmp;     // the new layout file; renamed over "{id}.json" last
  std::vector<std::string> keep;  // numbered and text images the new layout names
  std::vector<std::string> drop;  // files found by name the new layout no longer uses
};

// Builds and recoveries of one layout (folder and id) run one at a time
// within the process while one of these is held.
class LayoutLock {
 public:
  LayoutLock(const fs::path& dir, std::string_view id);
  ~LayoutLock();
  LayoutLock(const LayoutLock&) = delete;
  LayoutLock& operator=(const LayoutLock&) = delete;

 private:
  std::string key_;
};

// The journal's name for the layout `id`.
std::string journal_name(std::string_view id);

// A commit that did not happen: the file whose step failed (empty for the
// journal) and the system's text.
struct CommitError {
  std::string file;
  std::string text;
};

// Replaces the layout's files as `plan` says. A failure before the commit
// point puts every replaced file back; after it the build has succeeded.
// Images of the previous layout that the new one does not name are removed
// at the end.
std::expected<void, CommitError> commit_layout(const fs::path& dir, const CommitPlan& plan, const FaultHook& fault);

// Finishes or undoes the commit of a killed build of `id` in `dir` from its
// journal; nothing when there is none. Safe to run again when it was
// itself interrupted. The caller holds the layout's lock.
void recover_layout(const fs::path& dir, std::string_view id);

// At start: recovers every layout whose commit a killed process left
// unfinished (each commit records its folder, id and process in the data
// folder while it runs; commits of another running instance are left to
// it).
void recover_pending_layouts();

// A build records itself the same way before it writes its first file, so
// that start-up also removes what a build killed before its commit wrote
// (its temporary files and images under its tag). The record, or nothing
// without a data folder; forget_build removes it when the build ends.
std::optional<fs::path> record_build(const fs::path& dir, std::string_view id, std::string_view tag);
void forget_build(const std::optional<fs::path>& record);

// Start-up marks its recovery of unfinished rebuilds as under way before
// any reader can ask, and as ended after it; readers of layouts wait for
// that end (at most 30 s) before they scan, so that they never see a
// layout half rebuilt.
void recovery_started();
void recovery_finished();
void wait_for_recovery();

}  // namespace layouts
