// What came of an operation, carried up through every layer: each File and
// FileSystem call returns one, the readers keep the one their failed read
// returned, the walk and the restore end with one, and so do the undo
// file's writer and reader; the run hands it to the report, which alone
// turns it into words.
//
// A Status is a plain record: its code says what failed (OK: nothing),
// its offset where in the file, and its reason why, in the system's own
// words. A layer that knows more than the one below it (the walk knows
// which frame it was reading) sets the code or the offset of the status it
// was handed and carries the system's reason on as it is.
#ifndef VELORUND_COMMON_STATUS_H_
#define VELORUND_COMMON_STATUS_H_

#include <cstddef>
#include <cstdint>
#include <ostream>

namespace velorund {

constexpr size_t REASON_SIZE = 128;

// Why a file operation failed, in the system's own words on one line, as
// strerror or FormatMessage give them ("No such file or directory"), cut
// to REASON_SIZE - 1 bytes; empty when there is none.
struct FailureReason {
  char text[REASON_SIZE];
};

// Copies `text` into *reason up to the first line break, without a
// trailing full stop or blanks.
void set_reason(FailureReason* reason, const char* text);

enum class StatusCode {
  OK,                // it went as asked
  NOT_OPENED,        // a file could not be opened, or created
  LOCK_HELD,         // another program holds the base lock (no reason)
  LOCK_REFUSED,      // the system refused the base lock
  UNLOCK_FAILED,     // the base lock could not be released
  READ_FAILED,       // a read failed
  WRITE_FAILED,      // a write failed (a text date's: its old text was put
                     // back)
  WRITE_TORN,        // a text date's write failed, and so did putting its
                     // old text back: the field may hold part of each
  SYNC_FAILED,       // a sync of a file, or of its directory, failed
  CLOSE_FAILED,      // a close failed
  LENGTH_FAILED,     // a file's length could not be found
  IDENTIFY_FAILED,   // a file's identity could not be found
  UNDO_NOT_WRITTEN,  // a batch of rewrites could not be recorded in the
                     // undo file: none of its fields was written
  REPLACED,          // --undo: the base's data file is another file than
                     // the one the run rewrote (no reason)
  NOT_UNDO_FILE,     // --undo: the file holds no undo file's header
  UNDO_DAMAGED,      // --undo: the undo file is damaged at a line (a
                     // line is no offset: the undo reader tells its number)
};

// The code's enumerator, "READ_FAILED", as a failing test prints it
// (GoogleTest finds PrintTo); never words of the report.
inline void PrintTo(StatusCode code, std::ostream* out) {
  const char* name = "?";
  switch (code) {
    case StatusCode::OK:
      name = "OK";
      break;
    case StatusCode::NOT_OPENED:
      name = "NOT_OPENED";
      break;
    case StatusCode::LOCK_HELD:
      name = "LOCK_HELD";
      break;
    case StatusCode::LOCK_REFUSED:
      name = "LOCK_REFUSED";
      break;
    case StatusCode::UNLOCK_FAILED:
      name = "UNLOCK_FAILED";
      break;
    case StatusCode::READ_FAILED:
      name = "READ_FAILED";
      break;
    case StatusCode::WRITE_FAILED:
      name = "WRITE_FAILED";
      break;
    case StatusCode::WRITE_TORN:
      name = "WRITE_TORN";
      break;
    case StatusCode::SYNC_FAILED:
      name = "SYNC_FAILED";
      break;
    case StatusCode::CLOSE_FAILED:
      name = "CLOSE_FAILED";
      break;
    case StatusCode::LENGTH_FAILED:
      name = "LENGTH_FAILED";
      break;
    case StatusCode::IDENTIFY_FAILED:
      name = "IDENTIFY_FAILED";
      break;
    case StatusCode::UNDO_NOT_WRITTEN:
      name = "UNDO_NOT_WRITTEN";
      break;
    case StatusCode::REPLACED:
      name = "REPLACED";
      break;
    case StatusCode::NOT_UNDO_FILE:
      name = "NOT_UNDO_FILE";
      break;
    case StatusCode::UNDO_DAMAGED:
      name = "UNDO_DAMAGED";
      break;
  }
  *out << name;
}

struct Status {
  StatusCode code = StatusCode::OK;
  uint64_t offset = 0;        // the byte of the file it concerns; 0 when
                              // it concerns none
  FailureReason reason = {};  // the system's words; empty when it gave none
  bool ok() const { return code == StatusCode::OK; }
};

// A status of `code` for the system's words `reason` (null: none), at
// `offset`.
Status status_of(StatusCode code, const char* reason, uint64_t offset = 0);

// `status` as a status of `code` at `offset`, its reason kept: what a layer
// makes of a failure it was handed.
Status recoded(Status status, StatusCode code, uint64_t offset);

}  // namespace velorund

#endif  // VELORUND_COMMON_STATUS_H_
