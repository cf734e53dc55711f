// Writing an undo file (undo_format.h) as a run goes: its lines gathered
// in memory and appended a batch at a time, each batch synced before any
// field it records is written.
//
// The header is written when the file is created, before any base is
// opened. Then the order, for each batch of at most REWRITE_BATCH_SIZE
// rewrites of a base:
//   1. append what is gathered (the lines of the bases done since, the base's
//      line), the batch's rewrite lines and its commit line, in one write
//      at the file's end;
//   2. sync the file; after the first sync, sync its directory too, so
//      that the file itself survives a crash;
//   3. only then does the walk write the batch's fields.
// So every field a crash may have left written is in the file, synced,
// before its commit line. An append or a sync that fails is never tried
// again: the writer stays failed, and every later batch is refused.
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

// The writer of one run's undo file, and the journal its walks record
// their batches in: each batch that record() takes is in the undo file,
// synced, when it returns true.
class UndoWriter final : public RewriteJournal {
 public:
  UndoWriter();
  ~UndoWriter() override;
  UndoWriter(const UndoWriter&) = delete;
  UndoWriter& operator=(const UndoWriter&) = delete;

  // Creates the undo file `name`, new, through `files`, and writes its
  // first line (not synced yet): OK, or NOT_OPENED when the file cannot be
  // created (or its first line would not fit), WRITE_FAILED when the line
  // cannot be written, with the system's reason.
  Status create(FileSystem* files, const char* name, const UndoRunInfo& run);

  // The base whose rewrites may follow: its data file's full path. Its
  // line, with the identity of the file the walk opened, is written with
  // its first batch.
  void start_base(const std::string& path);
  // RewriteJournal: record() appends the batch, as above, and returns
  // what failed: IDENTIFY_FAILED for the base's identity, UNDO_NOT_WRITTEN
  // for lines too long to be written, WRITE_FAILED or SYNC_FAILED (the
  // file's or its directory's), and the same again for every later batch;
  // batch_room() is made once, by create.
  Status record(File* base, const TextDateRewrite* rewrites, size_t count) override;
  TextDateRewrite* batch_room() override { return batch_room_.get(); }
  // The base's last field is written: its base-done line is written with
  // the next batch or the run-complete line (none for a base without
  // rewrites).
  void base_done();
  // Appends the run-complete line, syncs and closes the file: OK, or what
  // failed of that, or of an earlier append or sync.
  Status finish();
  // Closes the file without a run-complete line: the run did not reach
  // its end.
  void abandon();

 private:
  bool gather(const UndoLine& line);
  // Keeps `status`, a failure, and returns it.
  Status fail(const Status& status);
  // What a batch or the finish is refused for: the failure kept, or
  // NOT_OPENED when there is no file.
  Status refusal() const;
  Status append_gathered();

  FileSystem* files_;
  std::unique_ptr<File> file_;
  std::string name_;
  uint64_t length_;  // of the file: where the next append goes
  std::unique_ptr<char[]> gathered_;
  std::unique_ptr<TextDateRewrite[]> batch_room_;  // REWRITE_BATCH_SIZE
  size_t gathered_length_;
  bool directory_synced_;
  // What failed of an append, a sync, an ask for the base's identity or a
  // batch too long to gather, kept so that every later batch is refused; OK
  // while nothing has.
  Status failure_;
  UndoLine base_;            // the base's line, until it is gathered
  bool base_line_gathered_;  // in this file, for the base being walked
  long base_rewrites_;
};

}  // namespace velorund

#endif  // VELORUND_UNDO_UNDO_WRITER_H_
