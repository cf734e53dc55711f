// Repair of the text dates of a *.MSG area, message file by message file,
// and the undo of it, file by file.
//
// Byte layout: msg/msg_format.h. Each message file is opened, its header
// read, and, when the message is Local and its packed date names a moment
// (packed_date_names_moment), its 20-byte text date at offset 144 written
// where it differs from the text made from that date (by the rule of
// RepairOptions), in one write; then it is closed. No other byte of any
// file changes; no file is created, renamed, extended or truncated. *.MSG
// areas have no shared lock convention: no lock is taken.
#ifndef VELORUND_MSG_MSG_REPAIR_H_
#define VELORUND_MSG_MSG_REPAIR_H_

#include <cstdint>

#include "common/file_system.h"
#include "msg/msg_format.h"
#include "squish/repair.h"
#include "squish/restore.h"

namespace velorund {

// Message files between two tellings of how far the walk of an area has
// come (RewriteObserver::walked).
constexpr uint64_t MSG_PROGRESS_STEP = 256;

// Repairs the *.MSG area whose directory is `directory`, found by the
// lookup of `options`, as `options` say (their lock wait and window size
// mean nothing here): every message file of the directory in numeric order
// (msg/msg_files.h), telling `observer` (may be null) of each rewrite, of
// each file that failed and of each too short. A message file that fails
// is counted (files_failed) and the walk goes on with the next; one too
// short for its header is damage (DAMAGE_MESSAGE_FILE_SHORT), left as it
// is. Ends as WalkResult says, with `message_area` set; its status is:
//   NOT_OPENED        the directory could not be opened (or is a file);
//   READ_FAILED       it could not be listed to its end (offset 0);
//   UNDO_NOT_WRITTEN  a batch could not be recorded in the journal: none
//                     of its files was written, and the walk stopped.
// With a journal (not in a dry run), the bases pending in it are recorded
// and written first; then each file's rewrite is gathered into the
// journal's batch, the file held open, and written once the batch is
// recorded (when the journal has no room for another file, before a later
// file is told of as failed or too short, so that the files are told of
// in their order, and at the end), if its header, read again then, still
// asks for the same rewrite.
WalkResult repair_msg_area(const char* directory, FileSystem* files, const RepairOptions& options,
                           RewriteObserver* observer);

// Puts back the recorded field that `fields` hands out (the text date at
// offset 144) into the message file `path`, found as recorded, if it is
// still the file `identity` names: opens it (for update, or for reading
// only in a dry run), writes the old text back where the field holds the
// new one or a mix of both, leaves it where it holds the old, and tells
// `observer` of a field changed since (now null: the file no longer holds
// it). No lock is taken. Ends as RestoreResult says (no LOCK_HELD,
// LOCK_REFUSED or LENGTH_FAILED).
RestoreResult restore_message_file(const char* path, const FileIdentity& identity, RepairMode mode,
                                   FileSystem* files, RecordedFields* fields,
                                   RestoreObserver* observer);

}  // namespace velorund

#endif  // VELORUND_MSG_MSG_REPAIR_H_
