// Buffered reading of one File: front to back (the echo tag log,
// MAREA.DAT) or at any offset through a window (a base's frame chain).
//
// One rule for a read that fails: the bytes that arrived before the
// failure are kept and handed out like any others, but from the request
// whose read failed on, every request is told READ_FAILED, whatever it
// was handed, and nothing more is read. So a reader of text or records
// can use what arrived (it goes by what it was handed), and the walk,
// which stops at READ_FAILED, never acts on bytes from a failed read.
//
// Readers, here and over their formats (AreaReader, LogReader), are
// classes: the constructor sets one up and the destructor frees it, and
// each step of the reading is a member function. Work on plain records
// and on what was read stays in free functions.
#ifndef VELORUND_COMMON_READER_H_
#define VELORUND_COMMON_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/file_system.h"

namespace velorund {

// How a request for bytes ended.
enum ReadEnd {
  READ_MORE,         // what was asked for is there, whole
  READ_END_OF_FILE,  // the file ends where it starts, or before: none of it
                     // is there
  READ_CUT_SHORT,    // the file ends inside it: only its first bytes are
  READ_FAILED,       // a read failed, for this request or an earlier one
};

// How a request ended, and where what it asked for starts.
struct ReadResult {
  ReadEnd end;
  uint64_t offset;
};

// Every buffer starts on a multiple of this in memory: the size of a page
// of the system's file cache, which copies whole pages fastest.
constexpr size_t READ_ALIGNMENT = 4096;

class Reader {
 public:
  // Reads `file` through a buffer of `buffer_size` bytes, from `offset`
  // on when read front to back. A read that moves forward (to an offset
  // inside the buffer or less than a buffer past its end) keeps the bytes
  // buffered from the multiple of `alignment` at or before that offset and
  // reads the rest of a whole buffer after them, so that no byte is read
  // twice; a jump (backwards, or further ahead) reads `jump_size` bytes
  // (at most the buffer) from the offset itself. The defaults read a whole
  // buffer from wherever the next byte is.
  Reader(File* file, uint64_t offset, size_t buffer_size, size_t alignment = 1,
         size_t jump_size = SIZE_MAX);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Front to back.

  // The offset of the next byte.
  uint64_t offset() const { return position_; }

  // What the read that failed returned (READ_FAILED, the offset it was
  // asked for, the system's words); OK while none has.
  const Status& failure() const { return failure_; }

  // Copies the next `length` bytes into `out` and sets *got to how many of
  // them there were; moves past them.
  ReadResult read(uint8_t* out, size_t length, size_t* got);

  // Moves past the next `count` bytes, reading none of them but the last
  // (when it is not buffered), to learn whether they are in the file; sets
  // *there to whether that last byte is (it arrived, even from a read
  // that failed; true for 0 bytes). Moves past them either way: a skip
  // past the end of the file is no data, and its caller ends there.
  ReadResult skip(uint64_t count, bool* there);

  // Points *bytes to the bytes buffered from the next one on, reading when
  // none are, and sets *count to how many there are (0 when none); does
  // not move past them.
  ReadResult peek(const uint8_t** bytes, size_t* count);

  // At any offset.

  // True when a read has come to the file's end without failing, and then
  // sets *length to the file's length: what a file that fits in one
  // buffer tells without asking the system.
  bool length_found(uint64_t* length) const {
    if (file_end_ == UINT64_MAX) return false;
    *length = file_end_;
    return true;
  }

  // Makes the `need` bytes at `offset` (at most the jump size, and at most
  // the buffer less the alignment) buffered, and points *at to them when all
  // of them are; they can be changed there, as the file is after a write.
  ReadResult fetch(uint64_t offset, size_t need, uint8_t** at) {
    if (!failed_ && offset >= start_ && need <= length_ && offset - start_ <= length_ - need) {
      *at = bytes_ + (offset - start_);
      return ReadResult{READ_MORE, offset};
    }
    return fetch_and_read(offset, need, at);
  }

 private:
  ReadResult fetch_and_read(uint64_t offset, size_t need, uint8_t** at);
  size_t buffer_at(uint64_t offset, size_t need, uint8_t** at);
  void read_into_buffer(uint64_t offset);
  ReadEnd judge(size_t buffered, size_t need) const;

  File* file_;
  std::unique_ptr<uint8_t[]> storage_;
  uint8_t* bytes_;  // capacity_ bytes within storage_, on a READ_ALIGNMENT boundary
  size_t capacity_;
  size_t alignment_;
  size_t jump_size_;
  uint64_t start_;     // the buffer has the bytes [start_, start_ + length_)
  size_t length_;      // of the file
  uint64_t position_;  // of the next byte, front to back
  uint64_t file_end_;  // the file's length, once a read has ended short
  bool failed_;        // a read failed: no more are made
  Status failure_;     // what it returned
};

}  // namespace velorund

#endif  // VELORUND_COMMON_READER_H_
