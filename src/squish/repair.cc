#include "squish/repair.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/le.h"
#include "common/reader.h"
#include "squish/text_date.h"

namespace velorund {

namespace {

// Bytes read when the chain jumps backwards or far ahead: enough for one
// frame's headers without dragging in a whole window for a shuffled chain.
constexpr size_t JUMP_READ_SIZE = 4096;
constexpr size_t MIN_WINDOW_SIZE = 1024;

// The frames visited so far, kept small. While the chain keeps to one side
// of everything visited (ascending or descending order, as in any base that
// was written or packed in order), the span they cover is enough to prove
// that a new frame is neither a revisit nor an overlap. Only a chain that
// turns back into that span needs the table, which notes the frame that
// starts in each 256-byte slot of the file (one at most, as frames closer
// than BOTH_HEADERS_SIZE overlap).
struct Visited {
  uint64_t first_frame;
  long count;
  uint64_t low;                 // lowest frame offset visited
  uint64_t high;                // highest frame offset visited + BOTH_HEADERS_SIZE
  std::vector<uint16_t> slots;  // (offset % 256) + 1 per slot; 0 = none
  bool table_built;
};

constexpr uint64_t SLOT_SIZE = 256;

void note_in_table(Visited* visited, uint64_t offset) {
  size_t slot = static_cast<size_t>(offset / SLOT_SIZE);
  if (slot >= visited->slots.size()) visited->slots.resize(slot + 1 + slot / 4, 0);
  visited->slots[slot] = static_cast<uint16_t>(offset % SLOT_SIZE + 1);
}

// Finds a visited frame that `offset` revisits or overlaps.
WalkDamage look_up_in_table(const Visited& visited, uint64_t offset) {
  uint64_t from = offset >= BOTH_HEADERS_SIZE ? offset - BOTH_HEADERS_SIZE + 1 : 0;
  uint64_t to = offset + BOTH_HEADERS_SIZE - 1;
  for (uint64_t slot = from / SLOT_SIZE; slot <= to / SLOT_SIZE && slot < visited.slots.size();
       ++slot) {
    uint16_t entry = visited.slots[slot];
    if (entry == 0) continue;
    uint64_t other = slot * SLOT_SIZE + entry - 1;
    if (other == offset) return DAMAGE_LOOP;
    if (other >= from && other <= to) return DAMAGE_OVERLAP;
  }
  return DAMAGE_NONE;
}

// Fills the table with the frames visited so far by following the chain
// again from the first frame; they were all checked on the first way.
ReadEnd build_table(Reader* window, Visited* visited) {
  uint64_t offset = visited->first_frame;
  for (long i = 0; i < visited->count; ++i) {
    uint8_t* headers = nullptr;
    ReadResult read = window->fetch(offset, BOTH_HEADERS_SIZE, &headers);
    if (read.end != READ_MORE) return read.end;
    note_in_table(visited, offset);
    offset = get_le32(headers + NEXT_FRAME_FIELD);
  }
  visited->table_built = true;
  return READ_MORE;
}

// Rewrites the text date of the message whose headers are at `headers`
// (frame offset `offset`, place `place` in the chain) if it is Local and
// its stored text is stale, counts it in *result and tells `observer` of
// the rewrite. A dry run writes nothing and counts the rewrite as done.
// Returns FAULT_WRITE when the write failed and the old text was put back,
// FAULT_TORN_WRITE when putting it back failed too.
WalkFault repair_message(File* file, RepairMode mode, uint64_t offset, long place, uint8_t* headers,
                         RewriteObserver* observer, WalkResult* result) {
  if ((get_le32(headers + ATTRIBUTES_FIELD) & ATTRIBUTE_LOCAL) == 0) return FAULT_NONE;
  TextDate fresh;
  if (!format_text_date(get_le32(headers + DATE_WRITTEN_FIELD), &fresh)) return FAULT_NONE;
  uint8_t* stored = headers + TEXT_DATE_FIELD;
  if (std::memcmp(stored, fresh.bytes, TEXT_DATE_SIZE) == 0) return FAULT_NONE;
  const auto* fresh_bytes = reinterpret_cast<const uint8_t*>(fresh.bytes);
  if (mode == REPAIR_WRITE &&
      file->write_at(offset + TEXT_DATE_FIELD, fresh_bytes, TEXT_DATE_SIZE) != IO_OK) {
    // A failed write may have stored any part of the new text; put the old
    // one back. If that fails too, the field may hold part of each.
    if (file->write_at(offset + TEXT_DATE_FIELD, stored, TEXT_DATE_SIZE) != IO_OK) {
      return FAULT_TORN_WRITE;
    }
    return FAULT_WRITE;
  }
  if (observer != nullptr) {
    TextDateRewrite rewrite;
    rewrite.place = place;
    rewrite.frame_offset = offset;
    std::memcpy(rewrite.old_text, stored, TEXT_DATE_SIZE);
    std::memcpy(rewrite.new_text, fresh.bytes, TEXT_DATE_SIZE);
    observer->text_date_rewritten(rewrite);
  }
  if (mode == REPAIR_WRITE) std::memcpy(stored, fresh.bytes, TEXT_DATE_SIZE);
  ++result->updated;
  return FAULT_NONE;
}

// Why the frame whose headers are at `headers` is not to be read as a
// message, or DAMAGE_NONE when it is: the frame signature, a message
// frame's type, and lengths that hold the message header. Sets
// result->frame_type for a frame of another type.
WalkDamage check_frame(const uint8_t* headers, WalkResult* result) {
  if (get_le32(headers + FRAME_ID_FIELD) != FRAME_SIGNATURE) return DAMAGE_NO_SIGNATURE;
  uint32_t type = get_le16(headers + FRAME_TYPE_FIELD);
  if (type != FRAME_TYPE_MESSAGE) {
    result->frame_type = type;
    return DAMAGE_NOT_MESSAGE;
  }
  uint32_t msg_length = get_le32(headers + MSG_LENGTH_FIELD);
  if (msg_length < MESSAGE_HEADER_SIZE || get_le32(headers + FRAME_LENGTH_FIELD) < msg_length) {
    return DAMAGE_FRAME_TOO_SHORT;
  }
  return DAMAGE_NONE;
}

WalkResult ended(WalkResult result, WalkDamage damage, uint64_t offset) {
  result.end = WALK_DAMAGED;
  result.damage = damage;
  result.offset = offset;
  return result;
}

WalkResult failed(WalkResult result, WalkFault fault, uint64_t offset) {
  result.end = WALK_FAILED;
  result.fault = fault;
  result.offset = offset;
  return result;
}

}  // namespace

WalkResult walk_base(File* file, RepairMode mode, RewriteObserver* observer, size_t window_size) {
  WalkResult result;
  // Frames are read from a window of the file. Writes made by the walk are
  // copied into it, so it always shows the file as it is now. Its forward
  // reads start on a multiple of READ_ALIGNMENT, or of a sixteenth of a
  // small window, and land in a buffer aligned to it, which is how the
  // system copies pages fastest. A read that failed ends the walk: nothing
  // it brought is acted on.
  size_t capacity = window_size < MIN_WINDOW_SIZE ? MIN_WINDOW_SIZE : window_size;
  size_t alignment = capacity / 16 < READ_ALIGNMENT ? capacity / 16 : READ_ALIGNMENT;
  Reader window(file, 0, capacity, alignment, JUMP_READ_SIZE);

  uint8_t* header = nullptr;
  ReadResult read = window.fetch(0, BASE_HEADER_SIZE, &header);
  if (read.end == READ_FAILED) return failed(result, FAULT_READ, 0);
  if (read.end != READ_MORE) return ended(result, DAMAGE_BASE_HEADER_SHORT, 0);
  uint64_t offset = get_le32(header + FIRST_FRAME_FIELD);

  Visited visited = {offset, 0, 0, 0, {}, false};
  while (offset != 0) {
    if (offset < BASE_HEADER_SIZE) return ended(result, DAMAGE_FRAME_IN_HEADER, offset);
    bool outside =
        visited.count == 0 || offset >= visited.high || offset + BOTH_HEADERS_SIZE <= visited.low;
    if (!outside) {
      if (!visited.table_built && build_table(&window, &visited) != READ_MORE) {
        return failed(result, FAULT_READ, offset);
      }
      WalkDamage damage = look_up_in_table(visited, offset);
      if (damage != DAMAGE_NONE) return ended(result, damage, offset);
    }

    uint8_t* headers = nullptr;
    read = window.fetch(offset, BOTH_HEADERS_SIZE, &headers);
    if (read.end == READ_FAILED) return failed(result, FAULT_READ, offset);
    if (read.end != READ_MORE) return ended(result, DAMAGE_FRAME_SHORT, offset);
    WalkDamage untrusted = check_frame(headers, &result);
    if (untrusted != DAMAGE_NONE) return ended(result, untrusted, offset);

    if (visited.table_built) note_in_table(&visited, offset);
    if (visited.count == 0 || offset < visited.low) visited.low = offset;
    if (visited.count == 0 || offset + BOTH_HEADERS_SIZE > visited.high) {
      visited.high = offset + BOTH_HEADERS_SIZE;
    }
    ++visited.count;
    ++result.visited;

    WalkFault fault = repair_message(file, mode, offset, visited.count, headers, observer, &result);
    if (fault != FAULT_NONE) return failed(result, fault, offset + TEXT_DATE_FIELD);
    offset = get_le32(headers + NEXT_FRAME_FIELD);
  }
  return result;
}

std::string data_file_name(const char* path) { return std::string(path) + ".sqd"; }

namespace {

// Takes the base lock of `kind` on `file`, trying every
// LOCK_RETRY_MILLISECONDS for `wait_seconds` while another program holds
// it.
LockStatus take_base_lock(File* file, LockKind kind, long wait_seconds, FileSystem* files) {
  long tries = wait_seconds * (1000 / LOCK_RETRY_MILLISECONDS) + 1;
  for (long i = 1;; ++i) {
    LockStatus status = file->try_lock(kind);
    if (status != LOCK_HELD || i >= tries) return status;
    files->pause(LOCK_RETRY_MILLISECONDS);
  }
}

}  // namespace

WalkResult repair_base(const char* data_file, RepairMode mode, FileSystem* files,
                       long lock_wait_seconds, RewriteObserver* observer, size_t window_size) {
  WalkResult result;
  result.end = WALK_NOT_OPENED;
  std::unique_ptr<File> file =
      files->open(data_file, mode == REPAIR_WRITE ? OPEN_UPDATE : OPEN_READ_IF_WRITABLE,
                  NAME_IGNORING_CASE, &result.reason);
  if (file == nullptr) return result;
  // The lock is held from before the base header is read until after the
  // last write.
  LockKind kind = mode == REPAIR_WRITE ? LOCK_FOR_UPDATE : LOCK_FOR_READING;
  LockStatus lock = take_base_lock(file.get(), kind, lock_wait_seconds, files);
  if (lock != LOCK_TAKEN) {
    result.end = WALK_NOT_LOCKED;
    if (lock == LOCK_FAILED) file->last_failure(&result.reason);
    result.waited_seconds = lock == LOCK_HELD ? lock_wait_seconds : 0;
    file->close();
    return result;
  }
  result = walk_base(file.get(), mode, observer, window_size);
  // Closing the file releases the lock too, so a failed unlock loses
  // nothing; the close that follows reports what matters.
  file->unlock();
  if (file->close() != IO_OK && result.end != WALK_FAILED) {
    result.end = WALK_FAILED;
    result.fault = FAULT_CLOSE;
  }
  return result;
}

}  // namespace velorund
