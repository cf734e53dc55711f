// Data files held in memory, for tests: a "disk" of bytes behind the
// DataFile interface, with file operations that can be made to fail.
#ifndef VELORUND_TESTING_MEMORY_FILE_H_
#define VELORUND_TESTING_MEMORY_FILE_H_

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "squish/data_file.h"
#include "testing/builders.h"

namespace velorund {

// The file operations a plan counts, as its trace notes them.
enum FileOperation { OPERATION_OPEN, OPERATION_READ, OPERATION_WRITE, OPERATION_CLOSE };

// Every failing operation after the first, however long the run goes on.
constexpr long LASTING = 1L << 30;

// The disk and the faults to inject, as a file system makes them.
// Operations (open, each read, each write, close) are counted from 1;
// `fail_count` of them fail, from operation `fail_at` on (fail_at 0
// injects nothing). A failing open opens nothing. A failing read or write
// first does some of its bytes, as a torn write or a read cut off by an
// error does: the first failing one `first_bytes`, each later one
// `later_bytes`, never all of them (at most length - 1, and a read no more
// than the disk holds); 0 makes it fail without doing anything. A failing
// close closes the file (every write has reached the disk) and then
// reports the failure.
struct FaultPlan {
  Bytes disk;
  bool exists = true;
  long fail_at = 0;
  long fail_count = 1;
  size_t first_bytes = 0;
  size_t later_bytes = 0;
  long operations = 0;
  long writes = 0;
  std::vector<FileOperation> trace;  // every operation so far, in order
};

// Counts and notes operation `operation`; true if it is to fail.
inline bool fault_due(FaultPlan* plan, FileOperation operation) {
  ++plan->operations;
  plan->trace.push_back(operation);
  if (operation == OPERATION_WRITE) ++plan->writes;
  return plan->fail_at != 0 && plan->operations >= plan->fail_at &&
         plan->operations - plan->fail_at < plan->fail_count;
}

// How many of `length` bytes the failing read or write that fault_due has
// just announced does before it fails.
inline size_t failing_bytes(const FaultPlan& plan, size_t length) {
  size_t bytes = plan.operations == plan.fail_at ? plan.first_bytes : plan.later_bytes;
  if (length == 0) return 0;
  return bytes < length ? bytes : length - 1;
}

class MemoryFile : public DataFile {
 public:
  explicit MemoryFile(FaultPlan* plan) : plan_(plan) {}

  IoStatus read_at(uint64_t offset, uint8_t* buffer, size_t length, size_t* got) override {
    bool fault = fault_due(plan_, OPERATION_READ);
    const Bytes& disk = plan_->disk;
    size_t available = offset < disk.size() ? disk.size() - static_cast<size_t>(offset) : 0;
    size_t count = length < available ? length : available;
    if (fault) {
      size_t part = failing_bytes(*plan_, length);
      count = part < count ? part : count;
    }
    if (count > 0) std::memcpy(buffer, disk.data() + offset, count);
    *got = count;
    return fault ? IO_ERROR : IO_OK;
  }

  IoStatus write_at(uint64_t offset, const uint8_t* buffer, size_t length) override {
    bool fault = fault_due(plan_, OPERATION_WRITE);
    size_t count = fault ? failing_bytes(*plan_, length) : length;
    // Writes never extend the disk; the walk has no business doing so.
    if (offset + length > plan_->disk.size()) return IO_ERROR;
    if (count > 0) std::memcpy(plan_->disk.data() + offset, buffer, count);
    return fault ? IO_ERROR : IO_OK;
  }

  IoStatus close() override { return fault_due(plan_, OPERATION_CLOSE) ? IO_ERROR : IO_OK; }

 private:
  FaultPlan* plan_;
};

// Opens every name as the one disk of `plan`; the open counts as an
// operation and can fail.
class MemoryFiles : public DataFileOpener {
 public:
  explicit MemoryFiles(FaultPlan* plan) : plan_(plan) {}

  std::unique_ptr<DataFile> open(const char* /*name*/) override {
    if (fault_due(plan_, OPERATION_OPEN) || !plan_->exists) return nullptr;
    return std::make_unique<MemoryFile>(plan_);
  }

 private:
  FaultPlan* plan_;
};

// Which of the names a RecordingFiles is asked for it opens.
enum OpenPolicy { OPEN_ALL, OPEN_NONE, OPEN_EVERY_OTHER };

// Notes every name it is asked to open. Opens it, by `policy`, as a base
// that holds no messages (its walk reports 0 messages updated) or fails
// (OPEN_EVERY_OTHER fails the first, third, ... call).
class RecordingFiles : public DataFileOpener {
 public:
  explicit RecordingFiles(OpenPolicy policy = OPEN_ALL) : policy_(policy) {
    empty_base_.disk = make_base_header(0, 0, 0, 256);
  }

  std::unique_ptr<DataFile> open(const char* name) override {
    names.emplace_back(name);
    bool opens = policy_ == OPEN_ALL || (policy_ == OPEN_EVERY_OTHER && names.size() % 2 == 0);
    if (!opens) return nullptr;
    return std::make_unique<MemoryFile>(&empty_base_);
  }

  std::vector<std::string> names;

 private:
  OpenPolicy policy_;
  FaultPlan empty_base_;
};

}  // namespace velorund

#endif  // VELORUND_TESTING_MEMORY_FILE_H_
