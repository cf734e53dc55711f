// Data files held in memory, for tests: a "disk" of bytes behind the
// DataFile interface, with file operations that can be made to fail.
#ifndef VELORUND_TOOLS_MEMORY_FILE_H_
#define VELORUND_TOOLS_MEMORY_FILE_H_

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "squish/data_file.h"
#include "tools/builders.h"

namespace velorund {

enum FaultKind {
  FAULT_KIND_ERROR,  // the operation fails and does nothing
  FAULT_KIND_SHORT,  // a read or write does half its bytes, then fails
};

// The disk and the faults to inject. Operations (open, each read, each
// write, close) are counted from 1; operation `fail_at` fails, and with
// `lasting` every one after it too. fail_at 0 injects nothing.
struct FaultPlan {
  Bytes disk;
  bool exists = true;
  long fail_at = 0;
  bool lasting = false;
  FaultKind kind = FAULT_KIND_ERROR;
  long operations = 0;
  long writes = 0;
};

inline bool fault_due(FaultPlan* plan) {
  ++plan->operations;
  if (plan->fail_at == 0) return false;
  return plan->lasting ? plan->operations >= plan->fail_at : plan->operations == plan->fail_at;
}

class MemoryFile : public DataFile {
 public:
  explicit MemoryFile(FaultPlan* plan) : plan_(plan) {}

  IoStatus read_at(uint64_t offset, uint8_t* buffer, size_t length, size_t* got) override {
    bool fault = fault_due(plan_);
    *got = 0;
    if (fault && plan_->kind == FAULT_KIND_ERROR) return IO_ERROR;
    const Bytes& disk = plan_->disk;
    size_t available = offset < disk.size() ? disk.size() - static_cast<size_t>(offset) : 0;
    size_t count = length < available ? length : available;
    if (fault) count /= 2;
    if (count > 0) std::memcpy(buffer, disk.data() + offset, count);
    *got = count;
    return fault ? IO_ERROR : IO_OK;
  }

  IoStatus write_at(uint64_t offset, const uint8_t* buffer, size_t length) override {
    bool fault = fault_due(plan_);
    ++plan_->writes;
    if (fault && plan_->kind == FAULT_KIND_ERROR) return IO_ERROR;
    size_t count = fault ? length / 2 : length;
    // Writes never extend the disk; the walk has no business doing so.
    if (offset + count > plan_->disk.size()) return IO_ERROR;
    if (count > 0) std::memcpy(plan_->disk.data() + offset, buffer, count);
    return fault ? IO_ERROR : IO_OK;
  }

  IoStatus close() override { return fault_due(plan_) ? IO_ERROR : IO_OK; }

 private:
  FaultPlan* plan_;
};

// Opens every name as the one disk of `plan`; the open counts as an
// operation and can fail.
class MemoryFiles : public DataFileOpener {
 public:
  explicit MemoryFiles(FaultPlan* plan) : plan_(plan) {}

  std::unique_ptr<DataFile> open(const char* /*name*/) override {
    if (!plan_->exists || fault_due(plan_)) return nullptr;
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

#endif  // VELORUND_TOOLS_MEMORY_FILE_H_
