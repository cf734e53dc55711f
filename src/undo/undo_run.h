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
//                          walk with undo_journal(undo) as its journal,
//                          undo_base_walked (a batch that could not be
//                          recorded stops the run: no later base is
//                          touched);
//   close_undo_file        once the bases are done.
// A run with --undo: take_back_run, which checks the whole file before any
// base is opened.
#ifndef VELORUND_UNDO_UNDO_RUN_H_
#define VELORUND_UNDO_UNDO_RUN_H_

#include <cstdint>
#include <string>

#include "common/file_system.h"
#include "squish/repair.h"
#include "squish/restore.h"
#include "undo/undo_writer.h"

namespace velorund {

// The undo file of one run (-u): its writer, and the directory the run
// started in, which makes each base's recorded path whole. Until
// create_undo_file has made the file the run keeps none, and the calls for
// a base do nothing.
struct RunUndo {
  UndoWriter writer;
  bool kept = false;      // the file was created
  std::string directory;  // the run's current directory
  bool stopped = false;   // a batch could not be recorded: no later base
                          // is touched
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
// the undo file's writer; null when the run keeps no undo file.
RewriteJournal* undo_journal(RunUndo* undo);

// The walk of the base ended with `result`: the base's base-done line is
// held for the next append. A batch that could not be recorded in the
// undo file (UNDO_NOT_WRITTEN) stops the run.
void undo_base_walked(RunUndo* undo, const WalkResult& result);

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
// unless the run stopped for it.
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
