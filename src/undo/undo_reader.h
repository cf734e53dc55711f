// Reading an undo file (undo_format.h) back: line by line, each line
// checked by its checksum and by where it stands, then the whole file
// judged once, then its bases and their fields handed out up to the last
// commit line that holds.
#ifndef VELORUND_UNDO_UNDO_READER_H_
#define VELORUND_UNDO_UNDO_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/file_system.h"
#include "common/reader.h"
#include "squish/restore.h"
#include "undo/undo_format.h"

namespace velorund {

// How reading the next line of an undo file ended.
enum UndoLineRead {
  UNDO_LINE_GOOD,          // its checksum holds and it stands where the
                           // format lets it
  UNDO_LINE_OUT_OF_PLACE,  // its checksum holds, but not there: a header
                           // after the first line, a rewrite outside a
                           // base, a commit of another count, a line of
                           // the other version
  UNDO_LINE_BAD,           // torn, zero-filled, changed, or too long
  UNDO_LINES_END,          // the file has no more lines
  UNDO_LINES_FAILED,       // a read failed (failure() says why)
};

class UndoLineReader {
 public:
  explicit UndoLineReader(File* file);

  // Reads the next line into *line (in full only for UNDO_LINE_GOOD and
  // UNDO_LINE_OUT_OF_PLACE). Only a good line moves the reader's idea of
  // where the file stands: which base is open, how many rewrites the next
  // commit closes.
  UndoLineRead next(UndoLine* line);
  // The number of the line last read, the first being 1.
  long line_number() const { return line_number_; }
  const Status& failure() const { return reader_.failure(); }
  // A commit line was read that closes no whole batch: the lines after it
  // are read as a new batch all the same.
  void start_batch();

 private:
  bool in_place(const UndoLine& line) const;
  void follow(const UndoLine& line);

  Reader reader_;
  long line_number_;
  uint64_t version_;    // the header's
  bool base_open_;      // a base line was read (version 1: and no base-done
                        // since)
  uint64_t batch_;      // rewrite lines since the last commit
  size_t batch_bases_;  // base lines since the last commit
  bool run_complete_;   // the run-complete line was read
  char text_[UNDO_LINE_MAX];
};

// What reading a whole undo file once found. Its status:
//   OK             every line up to the last commit whose whole batch
//                  holds holds too;
//   NOT_UNDO_FILE  the file is empty, or its first line is no header of
//                  a version read (1 or 2) whose checksum holds;
//   UNDO_DAMAGED   a bad line stands before a commit whose whole batch
//                  holds (the first bad line is damaged_line);
//   READ_FAILED    a read failed, for the system's reason.
struct UndoCheck {
  Status status;
  long damaged_line = 0;     // UNDO_DAMAGED: the first bad line
  long committed_lines = 0;  // lines up to the commit line of the last
                             // whole batch, with it (0: none)
  long ignored_lines = 0;    // lines after it that had rewrites, or could
                             // not be read, or follow one that could not:
                             // the tail no crash let be synced
};

// Reads the undo file `file` through from its start and judges it.
UndoCheck check_undo_file(File* file);

// One base of an undo file, as its base line names it.
struct UndoBase {
  std::string path;
  FileIdentity identity;
};

enum UndoNext {
  UNDO_NEXT_ONE,     // one more was handed out
  UNDO_NEXT_NONE,    // no more (of this base, or of the file)
  UNDO_NEXT_FAILED,  // a read failed, or a line no longer holds: failure()
                     // says which
};

// The bases and fields of a checked undo file, from its start, up to
// line `committed_lines` (UndoCheck).
class UndoRecordReader {
 public:
  UndoRecordReader(File* file, long committed_lines);

  // The next base; passes over whatever is left of the one before.
  UndoNext next_base(UndoBase* base);
  // The next field of the base next_base handed out last.
  UndoNext next_field(TextDateRewrite* field);
  // Why UNDO_NEXT_FAILED was handed out: READ_FAILED, for the system's
  // reason, or UNDO_DAMAGED, for a line that changed since it was checked
  // (the line read last); OK before then.
  const Status& failure() const { return failure_; }
  // The number of the line read last.
  long line_number() const { return lines_.line_number(); }

 private:
  // Reads the next line within the committed lines into pending_.
  UndoNext read_pending();

  UndoLineReader lines_;
  long committed_lines_;
  UndoLine pending_;
  bool has_pending_;  // pending_ was read and not yet used
  Status failure_;    // of the read that handed out UNDO_NEXT_FAILED
};

}  // namespace velorund

#endif  // VELORUND_UNDO_UNDO_READER_H_
