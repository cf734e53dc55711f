// File access for Squish data files, behind two small interfaces.
//
// DataFile: every method is one file operation, at an absolute 64-bit
// offset (Squish offsets reach 4 GiB, so 32-bit systems need 64-bit file
// offsets too). DataFileOpener: opens a data file by name. The base walk
// reaches the file system through nothing else, so the tests put their own
// implementations underneath (in-memory files, injected faults) and each
// platform has its own (data_file_posix.cc, data_file_windows.cc, chosen
// by the build).
#ifndef VELORUND_SQUISH_DATA_FILE_H_
#define VELORUND_SQUISH_DATA_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velorund {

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

class DataFileOpener {
 public:
  virtual ~DataFileOpener() = default;
  // Opens the existing file `name` for reading and updating, never creating
  // or truncating it; returns null when it cannot be opened.
  virtual std::unique_ptr<DataFile> open(const char* name) = 0;
};

// Opens real files on this platform: binary, unbuffered positioned reads
// and writes, shared with other programs (the tool takes no lock). Where
// names are case-sensitive, a name that does not exist is looked up
// without regard to letter case.
std::unique_ptr<DataFile> open_data_file(const char* name);

// The DataFileOpener of real files, through open_data_file.
class SystemDataFiles : public DataFileOpener {
 public:
  std::unique_ptr<DataFile> open(const char* name) override { return open_data_file(name); }
};

}  // namespace velorund

#endif  // VELORUND_SQUISH_DATA_FILE_H_
