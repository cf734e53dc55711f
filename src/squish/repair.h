// Repair of the text dates in one Squish data file (base path + ".sqd").
//
// Byte layout: squish/squish_format.h. The walk follows the frame chain
// from first_frame, and reads a frame as a message only when it is
// trusted by itself (frame_trusted) and by its place in the chain: its
// prev_frame is the frame the walk came from (0 for the first), and it
// overlaps no frame visited before it, header or body. Once the chain
// ends, after its text dates were repaired, it must have held num_msg
// frames and ended at last_frame, or the base is reported damaged. Only
// text_date fields (F + 246, 20 bytes) of trusted frames are ever written,
// and only for Local messages whose stored text differs from the one made
// from date_written. Every other byte stays as it is.
#ifndef VELORUND_SQUISH_REPAIR_H_
#define VELORUND_SQUISH_REPAIR_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/file_system.h"
#include "squish/squish_format.h"
#include "squish/text_date.h"

namespace velorund {

enum WalkDamage {
  DAMAGE_NONE,
  DAMAGE_BASE_HEADER_SHORT,   // the file is shorter than the base header
  DAMAGE_FRAME_SHORT,         // the file ends inside a frame's headers
  DAMAGE_FRAME_IN_HEADER,     // a frame offset points into the base header
  DAMAGE_LOOP,                // the chain comes back to a frame it visited
  DAMAGE_OVERLAP,             // a frame overlaps a visited frame
  DAMAGE_NO_SIGNATURE,        // a frame lacks the frame signature
  DAMAGE_NOT_MESSAGE,         // a frame's type is not 0 (see frame_type)
  DAMAGE_FRAME_TOO_SHORT,     // a frame's lengths leave no room for the
                              // message header
  DAMAGE_BACK_LINK,           // a frame's prev_frame is not the frame the
                              // walk came from
  DAMAGE_PAST_END,            // a frame runs past the end of the file
  DAMAGE_MESSAGE_COUNT,       // the whole chain holds another number of
                              // frames than num_msg (see header_value)
  DAMAGE_LAST_FRAME,          // the whole chain ends elsewhere than at
                              // last_frame (see header_value)
  DAMAGE_MESSAGE_FILE_SHORT,  // a *.MSG area: message files shorter than
                              // their header (header_value: how many)
};

enum RepairMode {
  REPAIR_WRITE,    // rewrite stale text dates in place
  REPAIR_DRY_RUN,  // open for reading only, write nothing, count and tell
                   // the rewrites a real run would make
};

// Which stored text dates of Local messages are left alone.
enum TextDateRule {
  KEEP_IDENTICAL,  // only one that holds the 19 characters of the text
                   // made from date_written and a NUL
  KEEP_AGREEING,   // also one that names the same moment in another way
                   // (text_date_agrees): odd seconds, the weekday form
};

// The damage a walk ended in: where the chain could not be followed
// further, or the whole chain disagreed with the base header.
struct ChainDamage {
  WalkDamage kind = DAMAGE_NONE;
  uint64_t offset = 0;        // where it was found; DAMAGE_LAST_FRAME: where
                              // the chain ended; DAMAGE_MESSAGE_COUNT: 0
  uint32_t frame_type = 0;    // DAMAGE_NOT_MESSAGE: the frame's type
  uint32_t header_value = 0;  // DAMAGE_MESSAGE_COUNT: the header's num_msg;
                              // DAMAGE_LAST_FRAME: its last_frame;
                              // DAMAGE_MESSAGE_FILE_SHORT: the files
};

// How a walk ended. Its status is OK when it followed the chain to its end
// (a next_frame of 0, or a base of no messages) or to damage, which
// `damage` then tells; else it says what stopped the walk:
//   NOT_OPENED      the data file could not be opened;
//   LOCK_HELD       another program held the base lock for the whole wait;
//   LOCK_REFUSED    the system refused the lock (after these three nothing
//                   of the base was read);
//   READ_FAILED     at the offset of the frame being read (0: the base
//                   header);
//   LENGTH_FAILED   the file's length could not be found;
//   WRITE_FAILED    at a text date field's offset: its old text was put
//                   back;
//   WRITE_TORN      there, and putting the old text back failed too: the
//                   field may hold part of each;
//   UNDO_NOT_WRITTEN  a batch of rewrites could not be recorded in the
//                   undo file (RewriteJournal): none of it was written;
//   CLOSE_FAILED    the close failed, after the walk.
// Its reason is the system's for the operation that failed (none for a
// lock that another program held).
struct WalkResult {
  Status status;
  ChainDamage damage;
  long updated = 0;  // text dates rewritten (in a dry run: to rewrite)
  long kept = 0;     // KEEP_AGREEING: text dates left alone that differ
                     // from the made text but agree
  long visited = 0;  // frames (message files) whose headers were read and
                     // examined
  // A *.MSG area's (msg/msg_repair.h): its failures are its message files'.
  bool message_area = false;
  long undated = 0;       // Local messages whose packed date names no
                          // moment, left alone
  long files_failed = 0;  // message files not opened, read, written or
                          // closed (the area went on past each)
  // The walk's last rewrites wait in the journal's batch, and the base,
  // open and locked, with them (RewriteJournal::take_pending): this result is not
  // the base's last; write_pending_base gives that.
  bool pending = false;
};

// One text date field rewritten: by the walk, by the undo file that
// records it, and by the restore that puts it back. Its frame is
// frame_of_text_date(field_offset).
struct TextDateRewrite {
  uint64_t field_offset;             // of the field in the data file
  uint8_t old_text[TEXT_DATE_SIZE];  // the field before the rewrite
  uint8_t new_text[TEXT_DATE_SIZE];  // the field after it
  long place;                        // the message's place in the frame
                                     // chain, the first 1; 0 when not
                                     // known (the undo file records none)
};

// The most rewrites a batch holds: those a walk gathers before it has them
// recorded and writes them, or, where the journal holds bases, those of
// every base of the batch.
constexpr size_t REWRITE_BATCH_SIZE = 4096;

// A base whose walk has ended, left open and locked with its last
// rewrites gathered and not yet written, until the journal has them
// recorded.
struct PendingBase {
  std::unique_ptr<File> file;
  WalkResult result;                // of the walk, as far as it went
  const TextDateRewrite* rewrites;  // in the journal's room
  size_t count;
};

// Where a run records its rewrites, before it writes them, so that they
// can be taken back: the undo file. A journal may gather the rewrites of
// several bases into one batch, and record them with one sync: each base
// whose walk has ended with rewrites is then pending in the batch, open
// and locked, until the batch is recorded, and its fields are written
// then (write_pending_base).
class RewriteJournal {
 public:
  virtual ~RewriteJournal() = default;
  // The data file `base` was opened, its lock not yet taken: if it is a
  // base pending in the journal (another name for the same file), the
  // journal records and writes the bases pending first. OK, or what failed of that:
  // then the walk stops before it reads anything.
  virtual Status base_opened(File* base) = 0;
  // The walk is to wait for its base's lock, which another program holds:
  // the journal records and writes the bases pending first, so that none
  // stays locked through the wait. OK, or what failed of that.
  virtual Status settle() = 0;
  // A *.MSG area's walk holds the message file `file`, found as `path`,
  // open with its one rewrite: gathered into the batch in the file's own
  // name, to be recorded with it at the next settle, after which the walk
  // writes it. OK, or what failed (then nothing of it is in the batch).
  virtual Status gather_file(const char* path, File* file, const TextDateRewrite& rewrite) = 0;
  // How many more files gather_file may take before the batch is full and
  // must be settled (at least 1 once it was).
  virtual size_t files_room() = 0;
  // Where the walk gathers its next rewrites: room for *room of them (at
  // least 1) in the journal's batch.
  virtual TextDateRewrite* batch_room(size_t* room) = 0;
  // The walk's `count` rewrites gathered fill its room: records them, with
  // the rest of the batch, in `base`'s name so that they survive a crash:
  // OK once they do, and the walk then writes them. Else what failed, with
  // the system's reason: then none of them may be written.
  virtual Status record(File* base, const TextDateRewrite* rewrites, size_t count) = 0;
  // The walk ended with `pending->count` rewrites gathered (at least 1): OK
  // when the journal takes the base (pending->file then null) to record and
  // write them with its batch. Else what failed: the walk releases the
  // base, and none of them is written.
  virtual Status take_pending(PendingBase* pending) = 0;
};

// Bytes of frames between two tellings of how far a walk has come.
constexpr uint64_t WALK_PROGRESS_STEP = 1 << 20;

// Told about each text date as the walk rewrites it, and, for whoever
// shows a long walk, how it goes on.
class RewriteObserver {
 public:
  virtual ~RewriteObserver() = default;
  virtual void text_date_rewritten(const TextDateRewrite& rewrite) = 0;
  // A *.MSG area: the message file `name` had `rewrite` (its place 0), in
  // place of text_date_rewritten.
  virtual void message_rewritten(const char* /*name*/, const TextDateRewrite& rewrite) {
    text_date_rewritten(rewrite);
  }
  // A *.MSG area: the message file `name` was not opened, read, written or
  // closed, as `status` says; the walk goes on with the next.
  virtual void message_file_failed(const char* /*name*/, const Status& /*status*/) {}
  // A *.MSG area: the message file `name` holds `length` bytes, fewer than
  // its header: damaged, and left as it is.
  virtual void message_file_short(const char* /*name*/, uint64_t /*length*/) {}
  // The walk has walked `walked` bytes of frames of the data file's `size`
  // bytes: told each time another WALK_PROGRESS_STEP bytes are behind it.
  virtual void walked(uint64_t /*walked*/, uint64_t /*size*/) {}
  // A *.MSG area: `done` message files of the `found` its directory holds
  // are behind the walk, told every MSG_PROGRESS_STEP of them.
  virtual void files_walked(uint64_t /*done*/, uint64_t /*found*/) {}
  // The base lock is held by another program; it has been waited for
  // `waited_milliseconds` of the `limit_seconds` it may be.
  virtual void waiting_for_lock(long /*waited_milliseconds*/, long /*limit_seconds*/) {}
};

// Opens the data file `data_file` through `files` by `lookup`, for update
// (for reading only in a dry run), into *file, and takes the base lock
// (LOCK_FOR_UPDATE, or LOCK_FOR_READING in a dry run), trying every
// LOCK_RETRY_MILLISECONDS for `lock_wait_seconds` while another program
// holds it and telling `observer` (may be null) of the wait. OK once the
// lock is held; NOT_OPENED, with the system's reason, when the file could
// not be opened; LOCK_HELD when another program held the lock for the
// whole wait, LOCK_REFUSED, with the system's reason, when the system
// refused it: then the file is closed again, and *file null.
Status open_locked_base(const char* data_file, RepairMode mode, FileSystem* files,
                        long lock_wait_seconds, RewriteObserver* observer, NameLookup lookup,
                        std::unique_ptr<File>* file);

// Writes the rewrites of the base pending in a journal, now that `recorded`
// says whether they were recorded, telling `observer` (may be null) of
// each, then releases the base and closes it: the base's whole result.
// When they were not recorded, none is written, and its status is
// UNDO_NOT_WRITTEN with the reason of `recorded`.
WalkResult write_pending_base(PendingBase* pending, const Status& recorded,
                              RewriteObserver* observer);

// Writes the new text of `rewrite` into its field of `file`: OK, or
// WRITE_FAILED when the write failed and its old text was put back,
// WRITE_TORN when putting it back failed too, at the field's offset with
// the system's reason for the first failure.
Status write_text_date(File* file, const TextDateRewrite& rewrite);

// Releases the base lock of `file` and closes it: what the close returned.
// An unlock that fails loses nothing, as the close releases the lock too.
Status release_base(File* file);

// How often a base lock that another program holds is tried again.
constexpr long LOCK_RETRY_MILLISECONDS = 100;

// How repair_base repairs a base. Left out of a designated initialiser, a
// field is as a run without options has it: the base written, no wait for
// its lock, only identical text dates kept, the name found in any case,
// no journal.
struct RepairOptions {
  RepairMode mode = REPAIR_WRITE;
  // Seconds the base lock is waited for while another program holds it.
  long lock_wait_seconds = 0;
  // Bytes of the window frames are read through; at least 1 KiB is used.
  size_t window_size = FRAME_WINDOW_SIZE;
  // Which stored text dates are left alone.
  TextDateRule rule = KEEP_IDENTICAL;
  // How the data file is found.
  NameLookup lookup = NAME_IGNORING_CASE;
  // Where each batch of rewrites is recorded before it is written; null
  // for none. A dry run records nothing.
  RewriteJournal* journal = nullptr;
};

// Repairs the base whose data file is `data_file` (data_file_name) as
// `options` say: opens it through `files` by their lookup (for update, or
// for reading only in a dry run), takes the base lock (LOCK_FOR_UPDATE, or
// LOCK_FOR_READING in a dry run), waiting up to their lock_wait_seconds
// while another program holds it, walks its frame chain and rewrites stale
// text dates of Local messages (which are stale, by their rule), telling
// `observer` (may be null) of each, releases the lock and closes it.
// Frames are read through a window of their window_size bytes. Ends as
// WalkResult says. With a journal (not in a dry run), each batch of at most
// REWRITE_BATCH_SIZE rewrites is recorded in it before any of them is
// written; one it could not record ends the walk with UNDO_NOT_WRITTEN,
// and none of that batch is written. The rewrites left when the walk ends
// go to the journal, pending (the result then `pending`); the journal is told
// of the open file before its lock is taken, and asked to settle before a
// wait for the lock.
WalkResult repair_base(const char* data_file, FileSystem* files, const RepairOptions& options,
                       RewriteObserver* observer);

}  // namespace velorund

#endif  // VELORUND_SQUISH_REPAIR_H_
