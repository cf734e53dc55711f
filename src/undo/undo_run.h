// The undo file over a whole run: made, fed and closed as a run with -u
// goes, and read back and put back base by base by a run with --undo. The
// run loop (run/run.cc) calls these and hands what they return to the
// report; nothing here prints.
//
// Byte layout: as undo_format.h describes; undo_writer.h writes the file
// and undo_reader.h reads it back.
//
// A run with -u, in this order:
//   create_undo_file       before any base is opened: the file and its
//                          first line, the run's directory kept;
//   for each base walked:  undo_base_started (the base's full path), the
//                          walk with undo_journal(undo) as its journal;
//                          a base whose walk ends with rewrites is pending,
//                          open and locked, in the batch, and written
//                          once the batch is synced (a batch that could
//                          not be recorded stops the run: no later base
//                          is touched);
//   for each *.MSG area:   the walk with undo_journal(undo) as its journal,
//                          which gathers each message file to rewrite into
//                          the batch (a base of its own), holding it open,
//                          and writes it once the batch is recorded;
//   settle                 once the bases are done: the last batch;
//   close_undo_file        then.
// A batch holds at most REWRITE_BATCH_SIZE rewrites and UNDO_PENDING_BASES
// bases; it is recorded, with one sync, when it is full, when the walk
// of a base fills it, when a base's lock is to be waited for, when the run
// loop has walked as many areas since its first base as it holds bases,
// and when the bases are done. So a base is pending, after its walk, no
// longer than the walks of the next UNDO_PENDING_BASES - 1 areas and one
// sync.
// A run with --undo: take_back_run, which checks the whole file before any
// base is opened.
#ifndef VELORUND_UNDO_UNDO_RUN_H_
#define VELORUND_UNDO_UNDO_RUN_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "squish/repair.h"
#include "squish/restore.h"
#include "undo/undo_writer.h"

namespace velorund {

// The most bases a run holds at once, each open and locked, waiting for
// its batch to be recorded.
constexpr size_t UNDO_PENDING_BASES = UNDO_BATCH_BASES;

// Told, as a batch is recorded, of each base pending in it, in the order
// they came: the run loop, which reports them.
class PendingBaseObserver {
 public:
  virtual ~PendingBaseObserver() = default;
  // The first base pending of those left is written now: where its rewrites
  // are told as they are written (null: nowhere).
  virtual RewriteObserver* pending_base_writing() = 0;
  // It was written and released: its whole result.
  virtual void pending_base_written(const WalkResult& result) = 0;
};

// The undo file of one run (-u): its writer, the directory the run
// started in, which makes each base's recorded path whole, and the batch:
// the rewrites gathered for it and the bases it holds. Until
// create_undo_file has made the file the run keeps none, and the calls for
// a base do nothing.
class RunUndo final : public RewriteJournal {
 public:
  // A batch of at most `batch_rewrites` rewrites (REWRITE_BATCH_SIZE at
  // most) and `pending_bases` bases pending (UNDO_PENDING_BASES at most); a run
  // has the most of each, a test may ask for less.
  explicit RunUndo(size_t batch_rewrites = REWRITE_BATCH_SIZE,
                   size_t pending_bases = UNDO_PENDING_BASES);
  ~RunUndo() override;
  RunUndo(const RunUndo&) = delete;
  RunUndo& operator=(const RunUndo&) = delete;

  // RewriteJournal, for the walk of each base.
  Status base_opened(File* base) override;
  // Records the batch, with one sync, writes the fields of every base it
  // holds and releases them, telling pending_observer of each: OK, or what
  // failed of the record, which every base pending then has for its result,
  // none of its batch written, and the run stops.
  Status settle() override;
  TextDateRewrite* batch_room(size_t* room) override;
  // A message file is a base of its own in the file: its path (made whole
  // as undo_base_started makes a base's) and its identity, then its one
  // rewrite. Fails when its identity cannot be told or its path is too
  // long for a line: then the run stops.
  Status gather_file(const char* path, File* file, const TextDateRewrite& rewrite) override;
  size_t files_room() override;
  Status record(File* base, const TextDateRewrite* rewrites, size_t count) override;
  Status take_pending(PendingBase* pending) override;

  // The most bases the batch holds pending.
  size_t pending_bases() const { return pending_bases_; }

  UndoWriter writer;
  bool kept = false;      // the file was created
  std::string directory;  // the run's current directory
  bool stopped = false;   // a batch could not be recorded: no later base
                          // is touched
  std::string path;       // of the base being walked, in full
  PendingBaseObserver* pending_observer = nullptr;

 private:
  // Gathers `count` rewrites of the base being walked into the writer's
  // batch, its base line first: OK, or why not.
  Status add(const TextDateRewrite* rewrites, size_t count);
  // Writes and releases every base pending, as `recorded` allows.
  void write_pending(const Status& recorded);

  const size_t batch_rewrites_;
  const size_t pending_bases_;
  FileIdentity identity_;                    // of the base being walked
  Status identified_;                        // what asking for it returned
  bool base_started_;                        // the writer was told of the base
  std::unique_ptr<TextDateRewrite[]> room_;  // REWRITE_BATCH_SIZE
  size_t used_;                              // by the rewrites of the bases pending
                                             // and the files gathered
  size_t gathered_;                          // message files in the batch
  // A base pending, and the identity of its file.
  struct Pending {
    PendingBase base;
    FileIdentity identity;
  };
  std::vector<Pending> pending_;
};

// Creates the undo file `name`, new, through `files`, for the run of
// `program` ("velorund 0.8.0") that starts now in the current directory of
// `files`, and writes its first line, into *undo: OK, or NOT_OPENED when
// the current directory is not known (without it no path the file records
// would be whole) or the file cannot be created, WRITE_FAILED when its
// first line cannot be written, with the reason: then the run writes
// nothing.
Status create_undo_file(FileSystem* files, const char* name, const char* program, RunUndo* undo);

// The base whose data file the run opens as `data_file` is walked next:
// the file records it by its full path, `data_file` as it is when it is
// rooted already (on POSIX "/...", on Windows also "\...", "X:..."), else
// after the run's directory.
void undo_base_started(RunUndo* undo, const char* data_file);

// The journal the walk of the base records its batches in (repair_base):
// the run's undo file; null when the run keeps none.
RewriteJournal* undo_journal(RunUndo* undo);

// How the run's undo file was closed.
enum RunUndoEnd {
  RUN_UNDO_NONE,         // the run kept no undo file
  RUN_UNDO_COMPLETE,     // its run-complete line written, synced, and
                         // the file closed
  RUN_UNDO_NOT_WRITTEN,  // the run-complete line, its sync or the close
                         // failed: see status
  RUN_UNDO_STOPPED,      // the run stopped for it: closed without its
                         // run-complete line
};

struct RunUndoEnding {
  RunUndoEnd end = RUN_UNDO_NONE;
  Status status;  // RUN_UNDO_NOT_WRITTEN: what failed (UndoWriter::finish)
};

// Closes the run's undo file, if it keeps one: with its run-complete line,
// unless the run stopped for it. The batch must be settled already.
RunUndoEnding close_undo_file(RunUndo* undo);

// Told, as take_back_run goes, of each thing the report says of it in
// turn: the tail ignored, then for each base its start, each field left
// alone as changed since (RestoreObserver) and its result.
class UndoRunObserver : public RestoreObserver {
 public:
  // The file was checked whole, and `lines` lines after its last commit
  // (at least 1) are ignored, as never synced; told before any base.
  virtual void tail_ignored(long lines) = 0;
  // The base whose data file is `path` is restored next; `path` lives
  // until base_restored is told.
  virtual void base_started(const char* path) = 0;
  virtual void base_restored(const RestoreResult& result) = 0;
};

// What an undo did, for the report and the run's totals. Its status is
// OK once every base of the file was handed out (whatever became of each:
// the bases' own results go to the observer); else what stopped it:
//   NOT_OPENED     the undo file could not be opened;
//   NOT_UNDO_FILE  it holds no undo file's header: another file;
//   UNDO_DAMAGED   it is damaged at `line`: found by the check, or a line
//                  that changed since it was checked;
//   READ_FAILED    a read of it failed.
struct TakeBackResult {
  Status status;
  // The file was checked good, and its bases handed out: true also when a
  // read failed later, or found a line changed since.
  bool checked = false;
  long line = 0;           // UNDO_DAMAGED: the line's number, the first 1
  long long bases = 0;     // handed out
  long long failed = 0;    // of them not opened, replaced, not locked or
                           // whose restore failed
  long long restored = 0;  // text dates put back (in a dry run: to put
                           // back)
  long long already = 0;   // that held the old text already
  long long changed = 0;   // left alone, changed since the run
};

// --undo: puts back, base by base, what the run that wrote the undo file
// `name` (opened through `files` by its name as given) rewrote, by `mode`,
// waiting up to `lock_wait_seconds` for each base's lock, and tells
// `observer` of each step. The whole file is checked first: one that is
// no undo file, or damaged before its last commit, changes no base.
TakeBackResult take_back_run(FileSystem* files, const char* name, RepairMode mode,
                             long lock_wait_seconds, UndoRunObserver* observer);

}  // namespace velorund

#endif  // VELORUND_UNDO_UNDO_RUN_H_
