// Writing an undo file (undo_format.h) as a run goes: its lines gathered
// in memory and appended a batch at a time, each batch synced before any
// field it records is written.
//
// The header is written and synced, with the file's name in its
// directory, when the file is created, before any base is opened. Then,
// for each batch of at most REWRITE_BATCH_SIZE rewrites, of
// one base or of several:
//   1. add() gathers each base's rewrite lines, its base line before the
//      first of them;
//   2. commit() appends what is gathered and the commit line in one write
//      at the file's end, and syncs the file;
//   3. only then are the batch's fields written (the caller's part).
// So every field a crash may have left written is in the file, synced,
// with its whole batch. An append or a sync that fails is never tried
// again: the writer stays failed, and every later add and commit is
// refused.
#ifndef VELORUND_UNDO_UNDO_WRITER_H_
#define VELORUND_UNDO_UNDO_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/file_system.h"
#include "squish/repair.h"
#include "undo/undo_format.h"

namespace velorund {

// What the first line says of the run.
struct UndoRunInfo {
  std::string program;    // "velorund 0.8.0"
  int64_t started;        // when, in seconds since 1970-01-01 UTC
  std::string directory;  // where
};

// Writes `seconds` since 1970-01-01 UTC as "2026-12-31T20:44:09Z".
std::string utc_time_text(int64_t seconds);

// The writer of one run's undo file.
class UndoWriter final {
 public:
  UndoWriter();
  ~UndoWriter();
  UndoWriter(const UndoWriter&) = delete;
  UndoWriter& operator=(const UndoWriter&) = delete;

  // Creates the undo file `name`, new, through `files`, writes its first
  // line and syncs the file and its directory: OK, or NOT_OPENED when the
  // file cannot be created (or its first line would not fit), WRITE_FAILED
  // or SYNC_FAILED when the line cannot be written or synced, with the
  // system's reason.
  Status create(FileSystem* files, const char* name, const UndoRunInfo& run);

  // The base whose rewrites the next add()s gather: its data file's full
  // path and identity. Its line is gathered with the first of them.
  void start_base(const std::string& path, const FileIdentity& identity);
  // Gathers `count` rewrites of the base for the next commit: OK, or
  // UNDO_NOT_WRITTEN when the base's path is too long for a line (then
  // nothing of the base is gathered, and the batch gathered before may
  // still be committed) or when the batch would hold more than
  // REWRITE_BATCH_SIZE rewrites or more than UNDO_BATCH_BASES bases (then
  // the writer stays failed), or the failure kept from before.
  Status add(const TextDateRewrite* rewrites, size_t count);
  // The rewrites gathered since the last commit.
  size_t batch_rewrites() const { return batch_rewrites_; }
  // Appends what is gathered and its commit line, and syncs, as above: OK
  // once the batch survives a crash; else WRITE_FAILED or SYNC_FAILED (the
  // file's), with the system's reason, and the same for every later
  // commit. Nothing gathered: OK, and nothing is written.
  Status commit();
  // Appends the run-complete line (after a batch not committed: nothing
  // of it), syncs and closes the file: OK, or what failed of that, or of
  // an earlier add or commit.
  Status finish();
  // Closes the file without a run-complete line: the run did not reach
  // its end.
  void abandon();

 private:
  bool gather(const UndoLine& line);
  // Keeps `status`, a failure, and returns it.
  Status fail(const Status& status);
  // What an add, a commit or the finish is refused for: the failure kept,
  // or NOT_OPENED when there is no file.
  Status refusal() const;
  Status append_gathered();

  FileSystem* files_;
  std::unique_ptr<File> file_;
  std::string name_;
  uint64_t length_;  // of the file: where the next append goes
  std::unique_ptr<char[]> gathered_;
  size_t gathered_length_;
  size_t batch_rewrites_;  // gathered since the last commit
  size_t batch_bases_;     // base lines gathered since the last commit
  bool directory_synced_;
  // What failed of an append, a sync or a batch too long to gather, kept
  // so that every later batch is refused; OK while nothing has.
  Status failure_;
  UndoLine base_;            // the base's line, until it is gathered
  bool base_line_gathered_;  // in this file, for the base started last
};

}  // namespace velorund

#endif  // VELORUND_UNDO_UNDO_WRITER_H_
