// Putting recorded text dates back into one Squish data file: the undo of
// a run, field by field, where nothing has changed since.
//
// Byte layout: squish/squish_format.h. A recorded field is the 20-byte
// text_date at F + 246 of a frame at F. It is written back only when the
// frame at F is still trusted by itself, as a walk checks a frame before
// it reads it (frame_trusted), and the field holds what the run wrote, or
// a mix of it and the old text byte by byte (a write a crash tore). A
// field that holds the old text already is left as it is. Anything else
// was changed since: it is left alone.
#ifndef VELORUND_SQUISH_RESTORE_H_
#define VELORUND_SQUISH_RESTORE_H_

#include <cstddef>
#include <cstdint>

#include "common/file_system.h"
#include "squish/repair.h"
#include "squish/squish_format.h"
#include "squish/text_date.h"

namespace velorund {

// What a recorded field holds now, of the 20 bytes `now`.
enum FieldState {
  FIELD_WRITTEN,  // the new text, or each byte the old or the new (a
                  // write a crash tore)
  FIELD_OLD,      // the old text
  FIELD_CHANGED,  // something else: changed since the run
};

FieldState field_state(const uint8_t* now, const TextDateRewrite& field);

// OK when the open `file` is still the file `identity` names; REPLACED
// (no reason) when it is another by the same name, IDENTIFY_FAILED with
// the system's reason when its identity cannot be told.
Status same_file(File* file, const FileIdentity& identity);

// Hands out the recorded fields of one base in turn, each as the rewrite
// the run made of it (repair.h): its offset, the text before the run and
// the text the run wrote; its place may be 0.
class RecordedFields {
 public:
  virtual ~RecordedFields() = default;
  // Sets *field to the next field; false when the base has no more (or
  // they could not be read: the source says why to its own caller).
  virtual bool next_field(TextDateRewrite* field) = 0;
};

// Told of each field left alone because it changed since the run: the
// field as recorded, and the 20 bytes it holds now (null when the frame
// at its place no longer passes the frame checks).
class RestoreObserver {
 public:
  virtual ~RestoreObserver() = default;
  virtual void field_changed(const TextDateRewrite& field, const uint8_t* now) = 0;
};

// How a restore ended. Its status is OK once every recorded field was
// looked at; else it says what stopped the restore:
//   NOT_OPENED       the data file could not be opened;
//   LOCK_HELD        another program held the base lock for the whole
//                    wait;
//   LOCK_REFUSED     the system refused the lock (after these three
//                    nothing of the base was read);
//   IDENTIFY_FAILED  the open file's identity could not be found;
//   REPLACED         the file at the path is another than the run's (after
//                    these two nothing was read or written);
//   LENGTH_FAILED    the file's length could not be found;
//   READ_FAILED      at the offset of the frame being read;
//   WRITE_FAILED     at the offset of the field being written back;
//   CLOSE_FAILED     the close failed, after the fields.
// Its reason is the system's for the operation that failed (none for a
// lock another program held, nor for a file replaced).
struct RestoreResult {
  Status status;
  long restored = 0;  // fields written back (in a dry run: to write back)
  long already = 0;   // fields that held the old text already
  long changed = 0;   // fields left alone, changed since the run
};

// Puts back the fields `fields` hands out into the data file `data_file`,
// which the run found by `lookup`, if it is still the file `identity`
// names: opens it through `files` (for update, or for reading only in a
// dry run), takes the base lock as repair_base does, waiting up to
// `lock_wait_seconds`, writes each field back or leaves it (by `mode`;
// telling `observer`, may be null, of each changed since), releases the
// lock and closes the file. Stops at the first failure, as RestoreResult
// says. The open file's identity is asked first: when the system cannot
// tell it, IDENTIFY_FAILED with its reason, and nothing is read or
// written.
RestoreResult restore_base(const char* data_file, const FileIdentity& identity, RepairMode mode,
                           FileSystem* files, long lock_wait_seconds, RecordedFields* fields,
                           RestoreObserver* observer, NameLookup lookup = NAME_IGNORING_CASE);

}  // namespace velorund

#endif  // VELORUND_SQUISH_RESTORE_H_
