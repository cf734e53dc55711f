#include "squish/restore.h"

#include <cstring>
#include <memory>

#include "common/reader.h"
#include "squish/squish_format.h"

namespace velorund {

Status same_file(File* file, const FileIdentity& identity) {
  FileIdentity now;
  Status status = file->identify(&now);
  if (status.ok() && now != identity) status = status_of(StatusCode::REPLACED, nullptr);
  return status;
}

FieldState field_state(const uint8_t* now, const TextDateRewrite& field) {
  if (std::memcmp(now, field.old_text, TEXT_DATE_SIZE) == 0) return FIELD_OLD;
  for (size_t i = 0; i < TEXT_DATE_SIZE; ++i) {
    if (now[i] != field.old_text[i] && now[i] != field.new_text[i]) return FIELD_CHANGED;
  }
  return FIELD_WRITTEN;
}

namespace {

// The restore was stopped by `status`, a failure of `code` at `offset`.
RestoreResult failed(RestoreResult result, const Status& status, StatusCode code, uint64_t offset) {
  result.status = recoded(status, code, offset);
  return result;
}

// Puts the fields back into the open, locked `file`.
RestoreResult restore_fields(File* file, RepairMode mode, RecordedFields* fields,
                             RestoreObserver* observer) {
  RestoreResult result;
  uint64_t file_length = 0;
  Status length = file->size(&file_length);
  if (!length.ok()) return failed(result, length, StatusCode::LENGTH_FAILED, 0);
  // Fields are recorded in the order of the chain, which a base written or
  // packed in order keeps ascending: read through a window as the walk is.
  Reader window(file, 0, FRAME_WINDOW_SIZE, READ_ALIGNMENT, FRAME_JUMP_SIZE);
  TextDateRewrite field;
  while (fields->next_field(&field)) {
    uint8_t* headers = nullptr;
    // The field after the base header and a frame's start, and inside the
    // file: whatever offset a line holds.
    uint64_t offset = field.field_offset;
    bool trusted = offset >= text_date_offset(BASE_HEADER_SIZE) && offset <= file_length &&
                   file_length - offset >= TEXT_DATE_SIZE;
    uint64_t frame = trusted ? frame_of_text_date(offset) : 0;
    if (trusted) {
      ReadResult read = window.fetch(frame, BOTH_HEADERS_SIZE, &headers);
      if (read.end == READ_FAILED) {
        return failed(result, window.failure(), StatusCode::READ_FAILED, frame);
      }
      trusted = read.end == READ_MORE && frame_trusted(headers, frame, file_length);
    }
    const uint8_t* now = trusted ? headers + TEXT_DATE_FIELD : nullptr;
    FieldState state = trusted ? field_state(now, field) : FIELD_CHANGED;
    if (state == FIELD_OLD) {
      ++result.already;
      continue;
    }
    if (state == FIELD_CHANGED) {
      ++result.changed;
      if (observer != nullptr) observer->field_changed(field, now);
      continue;
    }
    if (mode == REPAIR_WRITE) {
      Status written = file->write_at(offset, field.old_text, TEXT_DATE_SIZE);
      if (!written.ok()) return failed(result, written, StatusCode::WRITE_FAILED, offset);
      std::memcpy(headers + TEXT_DATE_FIELD, field.old_text, TEXT_DATE_SIZE);
    }
    ++result.restored;
  }
  return result;
}

}  // namespace

RestoreResult restore_base(const char* data_file, const FileIdentity& identity, RepairMode mode,
                           FileSystem* files, long lock_wait_seconds, RecordedFields* fields,
                           RestoreObserver* observer, NameLookup lookup) {
  RestoreResult result;
  std::unique_ptr<File> file;
  result.status =
      open_locked_base(data_file, mode, files, lock_wait_seconds, nullptr, lookup, &file);
  if (!result.status.ok()) return result;
  // A base packed since is a new file by the same name, its frames
  // elsewhere: nothing recorded may be written into it. A file whose
  // identity the system cannot tell is not known to be the run's either.
  result.status = same_file(file.get(), identity);
  if (!result.status.ok()) {
    release_base(file.get());
    return result;
  }
  result = restore_fields(file.get(), mode, fields, observer);
  Status closed = release_base(file.get());
  if (!closed.ok() && result.status.ok()) result.status = closed;
  return result;
}

}  // namespace velorund
