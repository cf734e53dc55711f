#include "squish/repair.h"

#include <cstring>
#include <memory>
#include <vector>

#include "common/le.h"
#include "common/reader.h"
#include "squish/squish_format.h"
#include "squish/text_date.h"

namespace velorund {

namespace {

// The smallest window a walk reads through, whatever it is asked for.
constexpr size_t MIN_WINDOW_SIZE = 1024;

// The frames visited so far, kept small. Visited frames never overlap
// one another, so while the chain keeps to one side of everything visited
// (ascending or descending order, as in any base that was written or
// packed in order), the span from the lowest frame's start to the highest
// frame's end is enough to prove that a new frame neither revisits nor
// overlaps one. Only a chain that turns back into that span needs the
// table, which notes the whole extent of each visited frame, header and
// body, in slots of 256 bytes of the file. A frame is longer than a slot,
// so a slot holds the start of one frame at most, and what visited frames
// cover of it is a run from its first byte (a frame that started before
// it) and a run to its last (the frame that starts in it).
struct Slot {
  uint16_t covered_from_start;  // bytes of the slot, from its first, that a
                                // frame starting before it covers (0-256)
  uint16_t frame_start;         // (offset % 256) + 1 of the frame starting
                                // in the slot; 0 = none
};

struct Visited {
  uint64_t first_frame;
  long count;
  uint64_t last;            // offset of the frame visited last
  uint64_t low;             // lowest frame offset visited
  uint64_t high;            // highest end of a visited frame
  std::vector<Slot> slots;  // one per 256 bytes of the file, once built
  bool table_built;
};

constexpr uint64_t SLOT_SIZE = 256;

// Notes the visited frame [start, end) in the table; it lies inside the
// file, and is longer than a slot.
void note_in_table(Visited* visited, uint64_t start, uint64_t end) {
  size_t first = static_cast<size_t>(start / SLOT_SIZE);
  size_t last = static_cast<size_t>((end - 1) / SLOT_SIZE);
  if (last >= visited->slots.size()) {
    visited->slots.resize(last + 1, Slot{.covered_from_start = 0, .frame_start = 0});
  }
  visited->slots[first].frame_start = static_cast<uint16_t>(start % SLOT_SIZE + 1);
  for (size_t slot = first + 1; slot < last; ++slot) visited->slots[slot].covered_from_start = 256;
  if (last > first) {
    visited->slots[last].covered_from_start = static_cast<uint16_t>(end - last * SLOT_SIZE);
  }
}

// Finds a visited frame that the frame [start, end) revisits (starts where
// it starts) or overlaps.
WalkDamage look_up_in_table(const Visited& visited, uint64_t start, uint64_t end) {
  uint64_t first = start / SLOT_SIZE;
  uint64_t last = (end - 1) / SLOT_SIZE;
  if (first < visited.slots.size() && visited.slots[first].frame_start == start % SLOT_SIZE + 1) {
    return DAMAGE_LOOP;
  }
  for (uint64_t slot = first; slot <= last && slot < visited.slots.size(); ++slot) {
    const Slot& entry = visited.slots[slot];
    uint64_t slot_start = slot * SLOT_SIZE;
    uint64_t from = (start > slot_start ? start : slot_start) - slot_start;
    uint64_t to = (end < slot_start + SLOT_SIZE ? end : slot_start + SLOT_SIZE) - slot_start;
    uint64_t frame_from = entry.frame_start != 0 ? entry.frame_start - 1u : SLOT_SIZE;
    if (from < entry.covered_from_start || to > frame_from) return DAMAGE_OVERLAP;
  }
  return DAMAGE_NONE;
}

// Fills the table with the frames visited so far by following the chain
// again from the first frame; they were all checked on the first way, and
// lie inside the file of `file_length` bytes. False, with the offset of
// the frame whose headers could not be read again in *failed_at, if a
// read failed.
bool build_table(Reader* window, uint64_t file_length, Visited* visited, uint64_t* failed_at) {
  // No frame reaches past a 32-bit offset, its header and a 32-bit length,
  // however long the file is.
  constexpr uint64_t FARTHEST_FRAME_END = 0xFFFFFFFFull + FRAME_HEADER_SIZE + 0xFFFFFFFFull;
  uint64_t covered = file_length < FARTHEST_FRAME_END ? file_length : FARTHEST_FRAME_END;
  visited->slots.assign(static_cast<size_t>(covered / SLOT_SIZE + 1),
                        Slot{.covered_from_start = 0, .frame_start = 0});
  uint64_t offset = visited->first_frame;
  for (long i = 0; i < visited->count; ++i) {
    uint8_t* headers = nullptr;
    if (window->fetch(offset, BOTH_HEADERS_SIZE, &headers).end != READ_MORE) {
      *failed_at = offset;
      return false;
    }
    note_in_table(visited, offset, frame_end(offset, headers));
    offset = get_le32(headers + NEXT_FRAME_FIELD);
  }
  visited->table_built = true;
  return true;
}

// True when the frame [start, end) lies wholly before or after the span of
// the frames visited, so that it can meet none of them.
bool outside_span(const Visited& visited, uint64_t start, uint64_t end) {
  return visited.count == 0 || start >= visited.high || end <= visited.low;
}

// The rewrites of a walk that keeps a journal, gathered until they are
// recorded and written.
struct Batch {
  RewriteJournal* journal;
  TextDateRewrite* rewrites;  // the journal's room
  size_t room;                // for this many
  size_t count;
};

}  // namespace

Status write_text_date(File* file, const TextDateRewrite& rewrite) {
  Status written = file->write_at(rewrite.field_offset, rewrite.new_text, TEXT_DATE_SIZE);
  if (written.ok()) return written;
  // A failed write may have stored any part of the new text; put the old
  // one back. If that fails too, the field may hold part of each.
  bool put_back = file->write_at(rewrite.field_offset, rewrite.old_text, TEXT_DATE_SIZE).ok();
  return recoded(written, put_back ? StatusCode::WRITE_FAILED : StatusCode::WRITE_TORN,
                 rewrite.field_offset);
}

namespace {

// Writes the `count` recorded rewrites at `rewrites`, telling `observer`
// of each and counting them in *result: OK, or the failure of a write
// (write_text_date), after which none is tried.
Status write_recorded(File* file, const TextDateRewrite* rewrites, size_t count,
                      RewriteObserver* observer, WalkResult* result) {
  for (size_t i = 0; i < count; ++i) {
    Status written = write_text_date(file, rewrites[i]);
    if (!written.ok()) return written;
    if (observer != nullptr) observer->text_date_rewritten(rewrites[i]);
    ++result->updated;
  }
  return Status{};
}

// Has the batch's rewrites, which fill its room, recorded, then writes
// them (write_recorded) and takes the journal's next room. UNDO_NOT_WRITTEN,
// with the journal's reason, when they could not be recorded: then none of
// them is written.
Status write_batch(File* file, Batch* batch, RewriteObserver* observer, WalkResult* result) {
  size_t count = batch->count;
  batch->count = 0;
  Status recorded = batch->journal->record(file, batch->rewrites, count);
  if (!recorded.ok()) return recoded(recorded, StatusCode::UNDO_NOT_WRITTEN, 0);
  Status written = write_recorded(file, batch->rewrites, count, observer, result);
  batch->rewrites = batch->journal->batch_room(&batch->room);
  return written;
}

// Rewrites the text date of the message whose headers are at `headers`
// (frame offset `offset`, place `place` in the chain) if it is Local and
// its stored text is stale by `rule`, counts it in *result and tells
// `observer` of the rewrite. A dry run writes nothing and counts the
// rewrite as done. With a journal's `batch` (not null), the rewrite is
// added to the batch instead, to be written with it. False, with the
// failure of the write (write_text_date) in result->status, when it
// failed. Most messages need nothing, so the status is touched only then.
bool repair_message(File* file, RepairMode mode, TextDateRule rule, uint64_t offset, long place,
                    uint8_t* headers, RewriteObserver* observer, Batch* batch, WalkResult* result) {
  if ((get_le32(headers + ATTRIBUTES_FIELD) & ATTRIBUTE_LOCAL) == 0) return true;
  TextDate fresh;
  uint32_t written = get_le32(headers + DATE_WRITTEN_FIELD);
  if (!format_text_date(written, &fresh)) return true;
  uint8_t* stored = headers + TEXT_DATE_FIELD;
  if (std::memcmp(stored, fresh.bytes, TEXT_DATE_SIZE) == 0) return true;
  if (rule == KEEP_AGREEING && text_date_agrees(stored, written, fresh)) {
    ++result->kept;
    return true;
  }
  TextDateRewrite rewrite = {
      .field_offset = text_date_offset(offset), .old_text = {}, .new_text = {}, .place = place};
  std::memcpy(rewrite.old_text, stored, TEXT_DATE_SIZE);
  std::memcpy(rewrite.new_text, fresh.bytes, TEXT_DATE_SIZE);
  if (batch != nullptr) {
    // Written once the batch is recorded. The window shows the new text
    // already, as it would after the write.
    batch->rewrites[batch->count++] = rewrite;
    std::memcpy(stored, fresh.bytes, TEXT_DATE_SIZE);
    return true;
  }
  if (mode == REPAIR_WRITE) {
    Status status = write_text_date(file, rewrite);
    if (!status.ok()) {
      result->status = status;
      return false;
    }
  }
  if (observer != nullptr) observer->text_date_rewritten(rewrite);
  if (mode == REPAIR_WRITE) std::memcpy(stored, fresh.bytes, TEXT_DATE_SIZE);
  ++result->updated;
  return true;
}

// Why the frame whose headers are at `headers` is not to be read as a
// message by its headers alone (check_frame), or DAMAGE_NONE when it is.
// Sets result->damage.frame_type for a frame of another type.
WalkDamage frame_damage(const uint8_t* headers, WalkResult* result) {
  switch (check_frame(headers)) {
    case FRAME_MESSAGE:
      return DAMAGE_NONE;
    case FRAME_NO_SIGNATURE:
      return DAMAGE_NO_SIGNATURE;
    case FRAME_NOT_MESSAGE:
      result->damage.frame_type = get_le16(headers + FRAME_TYPE_FIELD);
      return DAMAGE_NOT_MESSAGE;
    case FRAME_TOO_SHORT:
      return DAMAGE_FRAME_TOO_SHORT;
  }
  return DAMAGE_NONE;
}

// The walk ended in `damage` at `offset`.
WalkResult ended(WalkResult result, WalkDamage damage, uint64_t offset) {
  result.damage.kind = damage;
  result.damage.offset = offset;
  return result;
}

// The walk was stopped by `status`, a failure of `code` at `offset`.
WalkResult failed(WalkResult result, const Status& status, StatusCode code, uint64_t offset) {
  result.status = recoded(status, code, offset);
  return result;
}

// Walks the frame chain of an open data file and rewrites stale text dates
// of Local messages (by the mode of `options`; which are stale, by their
// rule), telling `observer` (may be null) of each. Reads through a window
// of their window_size bytes (at least 1 KiB is used). With a `batch` (not
// null), rewrites are gathered in it and written a batch at a time: each
// full one here, the last by the caller. Does not close the file.
WalkResult walk_base(File* file, const RepairOptions& options, RewriteObserver* observer,
                     Batch* batch) {
  WalkResult result;
  // Frames are read from a window of the file. Writes made by the walk are
  // copied into it, so it always shows the file as it is now. Its forward
  // reads start on a multiple of READ_ALIGNMENT, or of a sixteenth of a
  // small window, and land in a buffer aligned to it, which is how the
  // system copies pages fastest. A read that failed ends the walk: nothing
  // it brought is acted on.
  size_t capacity = options.window_size < MIN_WINDOW_SIZE ? MIN_WINDOW_SIZE : options.window_size;
  size_t alignment = capacity / 16 < READ_ALIGNMENT ? capacity / 16 : READ_ALIGNMENT;
  Reader window(file, 0, capacity, alignment, FRAME_JUMP_SIZE);

  uint8_t* header = nullptr;
  ReadResult read = window.fetch(0, BASE_HEADER_SIZE, &header);
  if (read.end == READ_FAILED) return failed(result, window.failure(), StatusCode::READ_FAILED, 0);
  if (read.end != READ_MORE) return ended(result, DAMAGE_BASE_HEADER_SHORT, 0);
  uint64_t offset = get_le32(header + FIRST_FRAME_FIELD);
  uint32_t message_count = get_le32(header + MESSAGE_COUNT_FIELD);
  uint32_t last_frame = get_le32(header + LAST_FRAME_FIELD);
  // Every frame must lie inside the file. A file that fit in the first
  // read told its length then; a larger one is asked once.
  uint64_t file_length = 0;
  if (offset != 0 && !window.length_found(&file_length)) {
    Status length = file->size(&file_length);
    if (!length.ok()) return failed(result, length, StatusCode::LENGTH_FAILED, 0);
  }

  Visited visited = {.first_frame = offset,
                     .count = 0,
                     .last = 0,
                     .low = 0,
                     .high = 0,
                     .slots = {},
                     .table_built = false};
  uint64_t failed_at = 0;
  // Bytes of the frames visited, and when to tell the observer next.
  uint64_t walked = 0;
  uint64_t tell_at = WALK_PROGRESS_STEP;
  while (offset != 0) {
    if (offset < BASE_HEADER_SIZE) return ended(result, DAMAGE_FRAME_IN_HEADER, offset);
    // A frame that starts inside a visited frame is not read at all.
    if (!outside_span(visited, offset, offset + BOTH_HEADERS_SIZE)) {
      if (!visited.table_built && !build_table(&window, file_length, &visited, &failed_at)) {
        return failed(result, window.failure(), StatusCode::READ_FAILED, failed_at);
      }
      WalkDamage damage = look_up_in_table(visited, offset, offset + BOTH_HEADERS_SIZE);
      if (damage != DAMAGE_NONE) return ended(result, damage, offset);
    }

    uint8_t* headers = nullptr;
    read = window.fetch(offset, BOTH_HEADERS_SIZE, &headers);
    if (read.end == READ_FAILED) {
      return failed(result, window.failure(), StatusCode::READ_FAILED, offset);
    }
    if (read.end != READ_MORE) return ended(result, DAMAGE_FRAME_SHORT, offset);
    WalkDamage untrusted = frame_damage(headers, &result);
    if (untrusted != DAMAGE_NONE) return ended(result, untrusted, offset);
    if (get_le32(headers + PREV_FRAME_FIELD) != visited.last) {
      return ended(result, DAMAGE_BACK_LINK, offset);
    }
    uint64_t end = frame_end(offset, headers);
    if (end > file_length) return ended(result, DAMAGE_PAST_END, offset);
    if (!outside_span(visited, offset, end)) {
      if (!visited.table_built) {
        // Building the table moves the window: the headers are fetched
        // again.
        if (!build_table(&window, file_length, &visited, &failed_at)) {
          return failed(result, window.failure(), StatusCode::READ_FAILED, failed_at);
        }
        read = window.fetch(offset, BOTH_HEADERS_SIZE, &headers);
        if (read.end != READ_MORE) {
          return failed(result, window.failure(), StatusCode::READ_FAILED, offset);
        }
      }
      WalkDamage damage = look_up_in_table(visited, offset, end);
      if (damage != DAMAGE_NONE) return ended(result, damage, offset);
    }

    if (visited.table_built) note_in_table(&visited, offset, end);
    if (visited.count == 0 || offset < visited.low) visited.low = offset;
    if (visited.count == 0 || end > visited.high) visited.high = end;
    visited.last = offset;
    ++visited.count;
    ++result.visited;
    walked += end - offset;
    if (walked >= tell_at && observer != nullptr) {
      observer->walked(walked, file_length);
      tell_at = walked + WALK_PROGRESS_STEP;
    }

    if (!repair_message(file, options.mode, options.rule, offset, visited.count, headers, observer,
                        batch, &result)) {
      return result;
    }
    if (batch != nullptr && batch->count == batch->room) {
      result.status = write_batch(file, batch, observer, &result);
      if (!result.status.ok()) return result;
    }
    offset = get_le32(headers + NEXT_FRAME_FIELD);
  }
  // The whole chain: as long as the header says, and ending where it says.
  if (static_cast<uint64_t>(visited.count) != message_count) {
    result.damage.header_value = message_count;
    return ended(result, DAMAGE_MESSAGE_COUNT, 0);
  }
  if (visited.last != last_frame) {
    result.damage.header_value = last_frame;
    return ended(result, DAMAGE_LAST_FRAME, visited.last);
  }
  return result;
}

// Takes the base lock of `kind` on `file`, trying every
// LOCK_RETRY_MILLISECONDS for `wait_seconds` while another program holds
// it, and telling `observer` (may be null) of the wait before each pause.
// Before the first pause, `journal` (may be null) settles, so that no base
// it holds waits with this one; UNDO_NOT_WRITTEN when that failed.
Status take_base_lock(File* file, LockKind kind, long wait_seconds, FileSystem* files,
                      RewriteObserver* observer, RewriteJournal* journal) {
  long tries = wait_seconds * (1000 / LOCK_RETRY_MILLISECONDS) + 1;
  for (long i = 1;; ++i) {
    Status status = file->try_lock(kind);
    if (status.code != StatusCode::LOCK_HELD || i >= tries) return status;
    if (i == 1 && journal != nullptr) {
      Status settled = journal->settle();
      if (!settled.ok()) return recoded(settled, StatusCode::UNDO_NOT_WRITTEN, 0);
    }
    if (observer != nullptr)
      observer->waiting_for_lock((i - 1) * LOCK_RETRY_MILLISECONDS, wait_seconds);
    files->pause(LOCK_RETRY_MILLISECONDS);
  }
}

// Opens and locks the data file as open_locked_base does, telling
// `journal` (may be null) of the file before its lock is taken.
Status open_and_lock(const char* data_file, RepairMode mode, FileSystem* files,
                     long lock_wait_seconds, RewriteObserver* observer, NameLookup lookup,
                     RewriteJournal* journal, std::unique_ptr<File>* file) {
  Status status = files->open(data_file, mode == REPAIR_WRITE ? OPEN_UPDATE : OPEN_READ_IF_WRITABLE,
                              lookup, file);
  if (!status.ok()) return status;
  if (journal != nullptr) {
    Status told = journal->base_opened(file->get());
    if (!told.ok()) status = recoded(told, StatusCode::UNDO_NOT_WRITTEN, 0);
  }
  if (status.ok()) {
    LockKind kind = mode == REPAIR_WRITE ? LOCK_FOR_UPDATE : LOCK_FOR_READING;
    status = take_base_lock(file->get(), kind, lock_wait_seconds, files, observer, journal);
    if (status.ok()) return status;
  }
  (*file)->close();
  file->reset();
  return status;
}

}  // namespace

Status open_locked_base(const char* data_file, RepairMode mode, FileSystem* files,
                        long lock_wait_seconds, RewriteObserver* observer, NameLookup lookup,
                        std::unique_ptr<File>* file) {
  return open_and_lock(data_file, mode, files, lock_wait_seconds, observer, lookup, nullptr, file);
}

WalkResult write_pending_base(PendingBase* pending, const Status& recorded,
                              RewriteObserver* observer) {
  WalkResult result = pending->result;
  result.pending = false;
  if (!recorded.ok()) {
    result.status = recoded(recorded, StatusCode::UNDO_NOT_WRITTEN, 0);
  } else {
    Status written =
        write_recorded(pending->file.get(), pending->rewrites, pending->count, observer, &result);
    if (!written.ok()) result.status = written;
  }
  Status closed = release_base(pending->file.get());
  pending->file.reset();
  if (!closed.ok() && result.status.ok()) result.status = closed;
  return result;
}

Status release_base(File* file) {
  // Closing the file releases the lock too, so a failed unlock loses
  // nothing; the close that follows reports what matters.
  file->unlock();
  return file->close();
}

WalkResult repair_base(const char* data_file, FileSystem* files, const RepairOptions& options,
                       RewriteObserver* observer) {
  WalkResult result;
  // A dry run records nothing.
  RewriteJournal* journal = options.mode == REPAIR_WRITE ? options.journal : nullptr;
  // The lock is held from before the base header is read until after the
  // last write.
  std::unique_ptr<File> file;
  result.status = open_and_lock(data_file, options.mode, files, options.lock_wait_seconds, observer,
                                options.lookup, journal, &file);
  if (!result.status.ok()) return result;
  Batch batch = {.journal = journal, .rewrites = nullptr, .room = 0, .count = 0};
  Batch* gathering = nullptr;
  if (journal != nullptr) {
    batch.rewrites = journal->batch_room(&batch.room);
    // Without room nothing could be recorded: nothing is written.
    if (batch.rewrites == nullptr || batch.room == 0) {
      release_base(file.get());
      result.status = status_of(StatusCode::UNDO_NOT_WRITTEN, "no room for a batch of rewrites");
      return result;
    }
    gathering = &batch;
  }
  result = walk_base(file.get(), options, observer, gathering);
  // What the walk gathered before it ended, however it ended, goes to the
  // journal to be recorded and written with its batch, as a walk without
  // a journal would have written it: unless a write failed, or the
  // journal did.
  StatusCode stopped = result.status.code;
  bool writing_failed = stopped == StatusCode::WRITE_FAILED || stopped == StatusCode::WRITE_TORN ||
                        stopped == StatusCode::UNDO_NOT_WRITTEN;
  if (gathering != nullptr && !writing_failed && batch.count != 0) {
    PendingBase pending = {.file = std::move(file),
                           .result = result,
                           .rewrites = batch.rewrites,
                           .count = batch.count};
    Status taken = journal->take_pending(&pending);
    if (taken.ok()) {
      result.pending = true;
      return result;
    }
    file = std::move(pending.file);
    result.status = recoded(taken, StatusCode::UNDO_NOT_WRITTEN, 0);
  }
  Status closed = release_base(file.get());
  if (!closed.ok() && result.status.ok()) result.status = closed;
  return result;
}

}  // namespace velorund
