// File access for Squish data files, behind a small interface.
//
// Every method is one file operation. The base walk uses nothing else, so
// a test (or another platform) can put its own implementation underneath:
// the tests count the operations and make the Nth one fail.
#ifndef VELORUND_SQUISH_DATA_FILE_H_
#define VELORUND_SQUISH_DATA_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

enum IoStatus { IO_OK = 0, IO_ERROR = -1 };

class DataFile {
 public:
  virtual ~DataFile() = default;
  // Reads up to `length` bytes at absolute `offset` into `buffer` and sets
  // *got. IO_OK with *got < length means the file ended; IO_ERROR, that the
  // read failed (*got then counts what arrived before the failure).
  virtual IoStatus read_at(uint64_t offset, uint8_t* buffer, size_t length, size_t* got) = 0;
  // Writes `length` bytes at absolute `offset`; IO_ERROR unless all of them
  // were written.
  virtual IoStatus write_at(uint64_t offset, const uint8_t* buffer, size_t length) = 0;
  // Completes all writes and closes the file; IO_ERROR if that failed.
  // Called once, last.
  virtual IoStatus close() = 0;
};

// Opens an existing file `name` for reading and updating, never creating or
// truncating it; returns null when it cannot be opened. `context` is the
// opener's own.
using DataFileOpener = std::unique_ptr<DataFile> (*)(const char* name, void* context);

// The opener of real files: POSIX positioned reads and writes. If
// `name` does not exist, it is looked up without regard to letter case.
std::unique_ptr<DataFile> open_data_file(const char* name, void* context);

#endif  // VELORUND_SQUISH_DATA_FILE_H_
