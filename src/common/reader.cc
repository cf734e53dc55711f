#include "common/reader.h"

#include <cstring>

namespace velorund {

Reader::Reader(File* file, uint64_t offset, size_t buffer_size, size_t alignment, size_t jump_size)
    : file_(file),
      // Left uninitialised: only bytes read from the file are looked at.
      storage_(new uint8_t[buffer_size + READ_ALIGNMENT]),
      capacity_(buffer_size),
      alignment_(alignment),
      jump_size_(jump_size < buffer_size ? jump_size : buffer_size),
      start_(offset),
      length_(0),
      position_(offset),
      file_end_(UINT64_MAX),
      failed_(false) {
  uintptr_t address = reinterpret_cast<uintptr_t>(storage_.get());
  bytes_ = storage_.get() + (READ_ALIGNMENT - address % READ_ALIGNMENT) % READ_ALIGNMENT;
}

// What a request for `need` bytes of which `buffered` are there comes to.
ReadEnd Reader::judge(size_t buffered, size_t need) const {
  if (failed_) return READ_FAILED;
  if (buffered >= need) return READ_MORE;
  return buffered == 0 ? READ_END_OF_FILE : READ_CUT_SHORT;
}

// Reads the buffer anew so that it starts at or before `offset`: the one
// place the file is read. A forward step moves the buffer to the aligned
// offset at or before `offset`, keeps the bytes it already has from
// there on and reads the rest of a whole buffer; a jump reads jump_size_
// bytes from `offset` itself.
void Reader::read_into_buffer(uint64_t offset) {
  uint64_t end = start_ + length_;
  bool forward = offset >= start_ && offset < end + capacity_;
  uint64_t start = offset;
  size_t kept = 0;
  size_t size = jump_size_;
  if (forward) {
    start = offset - offset % alignment_;
    if (start < start_) start = start_;
    if (start < end) {
      kept = static_cast<size_t>(end - start);
      std::memmove(bytes_, bytes_ + (start - start_), kept);
    }
    size = capacity_ - kept;
  }
  size_t got = 0;
  // A failed read's bytes are kept: *got counts what arrived before it.
  Status read = file_->read_at(start + kept, bytes_ + kept, size, &got);
  if (!read.ok()) {
    failed_ = true;
    failure_ = read;
  } else if (got < size && kept + got > 0) {
    // The bytes up to start + kept + got are there and no more follow; a
    // read that got nothing at all says only that the end is not after
    // `start`.
    file_end_ = start + kept + got;
  }
  start_ = start;
  length_ = kept + got;
}

// Points *at to the bytes buffered from `offset` on and returns how many there
// are, first reading when fewer than `need` are buffered and no read failed.
size_t Reader::buffer_at(uint64_t offset, size_t need, uint8_t** at) {
  uint64_t end = start_ + length_;
  bool inside = offset >= start_ && offset < end;
  if ((!inside || end - offset < need) && !failed_) {
    read_into_buffer(offset);
    end = start_ + length_;
    inside = offset >= start_ && offset < end;
  }
  if (!inside) return 0;
  *at = bytes_ + (offset - start_);
  return static_cast<size_t>(end - offset);
}

ReadResult Reader::read(uint8_t* out, size_t length, size_t* got) {
  uint64_t start = position_;
  size_t done = 0;
  while (done < length) {
    uint8_t* bytes = nullptr;
    size_t buffered = buffer_at(position_, 1, &bytes);
    if (buffered == 0) break;
    size_t count = buffered < length - done ? buffered : length - done;
    std::memcpy(out + done, bytes, count);
    position_ += count;
    done += count;
  }
  *got = done;
  return ReadResult{judge(done, length), start};
}

ReadResult Reader::skip(uint64_t count, bool* there) {
  uint64_t start = position_;
  position_ += count;
  *there = true;
  if (count == 0) return ReadResult{judge(0, 0), start};
  uint8_t* at = nullptr;
  if (buffer_at(start + count - 1, 1, &at) > 0) return ReadResult{judge(1, 1), start};
  *there = false;
  if (failed_) return ReadResult{READ_FAILED, start};
  // The file ends before the last byte: inside the bytes skipped, or
  // where they start.
  return ReadResult{buffer_at(start, 1, &at) > 0 ? READ_CUT_SHORT : READ_END_OF_FILE, start};
}

ReadResult Reader::peek(const uint8_t** bytes, size_t* count) {
  uint8_t* at = nullptr;
  *count = buffer_at(position_, 1, &at);
  *bytes = at;
  return ReadResult{judge(*count, 1), position_};
}

ReadResult Reader::fetch_and_read(uint64_t offset, size_t need, uint8_t** at) {
  uint8_t* bytes = nullptr;
  size_t buffered = buffer_at(offset, need, &bytes);
  if (buffered >= need) *at = bytes;
  return ReadResult{judge(buffered, need), offset};
}

}  // namespace velorund
