// Files held in memory, for tests: a file system of named entries, each
// its bytes behind the File interface, the faults its operations are to
// meet and the operations done to it.
#ifndef VELORUND_TESTING_MEMORY_FILE_H_
#define VELORUND_TESTING_MEMORY_FILE_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/dos_name.h"
#include "common/file_system.h"
#include "testing/builders.h"

namespace velorund {

// The file operations a plan counts, as its trace notes them.
enum FileOperation { OPERATION_OPEN, OPERATION_READ, OPERATION_WRITE, OPERATION_CLOSE };

// Every failing operation after the first, however long the run goes on.
constexpr long LASTING = 1L << 30;

// The faults to inject into one file's operations. Operations (open, each
// read, each write, close) are counted from 1; `fail_count` of them fail,
// from operation `fail_at` on (fail_at 0 injects nothing). A failing open
// opens nothing. A failing read or write first does some of its bytes, as
// a torn write or a read cut off by an error does: the first failing one
// `first_bytes`, each later one `later_bytes`, never all of them (at most
// length - 1, and a read no more than the disk holds); 0 makes it fail
// without doing anything. A failing close closes the file (every write has
// reached the disk) and then reports the failure. Apart from those, every
// read that reaches byte `reads_fail_from` of the disk or beyond gets the
// bytes before it and fails. Tries of the base lock, unlocks and asks for
// the length are not counted among the operations; with `lock_fails` each
// try of the lock fails (once the entry's lock_held_for tries have found
// it held), with `unlock_fails` each unlock, with `size_fails` each ask.
struct FaultPlan {
  uint64_t reads_fail_from = UINT64_MAX;
  long fail_at = 0;
  long fail_count = 1;
  size_t first_bytes = 0;
  size_t later_bytes = 0;
  bool lock_fails = false;
  bool unlock_fails = false;
  bool size_fails = false;
};

// What was done to one file: every operation so far, in order, and what
// was done with the base lock.
struct FileCounters {
  long operations = 0;
  long writes = 0;
  std::vector<FileOperation> trace;
  long lock_tries = 0;
  long unlocked_accesses = 0;  // reads and writes while no lock was held
  long locked_closes = 0;      // closes while the lock was still held
  long size_asks = 0;          // asks for the file's length
};

// Counts and notes `operation`; true if `plan` makes it fail.
inline bool fault_due(const FaultPlan& plan, FileCounters* counters, FileOperation operation) {
  ++counters->operations;
  counters->trace.push_back(operation);
  if (operation == OPERATION_WRITE) ++counters->writes;
  return plan.fail_at != 0 && counters->operations >= plan.fail_at &&
         counters->operations - plan.fail_at < plan.fail_count;
}

// How many of `length` bytes the failing read or write that fault_due has
// just announced does before it fails.
inline size_t failing_bytes(const FaultPlan& plan, const FileCounters& counters, size_t length) {
  size_t bytes = counters.operations == plan.fail_at ? plan.first_bytes : plan.later_bytes;
  if (length == 0) return 0;
  return bytes < length ? bytes : length - 1;
}

// The reasons a MemoryFileSystem gives, in the words of the C library of
// Linux: for a name that is not there, a directory, a file that may only
// be read opened for update, and any injected fault.
inline const char* const NO_SUCH_FILE = "No such file or directory";
inline const char* const IS_A_DIRECTORY = "Is a directory";
inline const char* const PERMISSION_DENIED = "Permission denied";
inline const char* const IO_FAILURE = "Input/output error";

// One file held in memory: its bytes, the faults to inject, what was done
// to it, and what may be done with it.
struct MemoryEntry {
  Bytes disk;
  FaultPlan faults;
  FileCounters counters;
  bool directory = false;  // opens as nothing, as a directory does
  bool read_only = false;  // opens for reading only
  // Tries of the base lock, of either kind, that find it held by another
  // program before it comes free (LASTING: it never does).
  long lock_held_for = 0;
  bool locked = false;  // a file of this entry holds the base lock
};

// A file of a MemoryFileSystem, or one on its own over an entry.
class MemoryFile : public File {
 public:
  explicit MemoryFile(MemoryEntry* entry) : entry_(entry) {}

  IoStatus read_at(uint64_t offset, uint8_t* buffer, size_t length, size_t* got) override {
    const FaultPlan& plan = entry_->faults;
    bool fault = fault_due(plan, &entry_->counters, OPERATION_READ);
    if (!entry_->locked) ++entry_->counters.unlocked_accesses;
    const Bytes& disk = entry_->disk;
    size_t available = offset < disk.size() ? disk.size() - static_cast<size_t>(offset) : 0;
    size_t count = length < available ? length : available;
    if (fault) {
      size_t part = failing_bytes(plan, entry_->counters, length);
      count = part < count ? part : count;
    }
    if (length > 0 && plan.reads_fail_from < disk.size() &&
        offset + length > plan.reads_fail_from) {
      fault = true;
      uint64_t before = offset < plan.reads_fail_from ? plan.reads_fail_from - offset : 0;
      if (before < count) count = static_cast<size_t>(before);
    }
    if (count > 0) std::memcpy(buffer, disk.data() + offset, count);
    *got = count;
    return fault ? IO_ERROR : IO_OK;
  }

  IoStatus write_at(uint64_t offset, const uint8_t* buffer, size_t length) override {
    bool fault = fault_due(entry_->faults, &entry_->counters, OPERATION_WRITE);
    if (!entry_->locked) ++entry_->counters.unlocked_accesses;
    size_t count = fault ? failing_bytes(entry_->faults, entry_->counters, length) : length;
    // Writes never extend the disk; the walk has no business doing so.
    if (offset + length > entry_->disk.size()) return IO_ERROR;
    if (count > 0) std::memcpy(entry_->disk.data() + offset, buffer, count);
    return fault ? IO_ERROR : IO_OK;
  }

  LockStatus try_lock(LockKind /*kind*/) override {
    ++entry_->counters.lock_tries;
    if (entry_->lock_held_for > 0) {
      if (entry_->lock_held_for != LASTING) --entry_->lock_held_for;
      return LOCK_HELD;
    }
    if (entry_->faults.lock_fails) return LOCK_FAILED;
    entry_->locked = true;
    return LOCK_TAKEN;
  }

  // A failed unlock keeps the lock, as the system's does.
  IoStatus unlock() override {
    if (entry_->faults.unlock_fails) return IO_ERROR;
    entry_->locked = false;
    return IO_OK;
  }

  IoStatus size(uint64_t* size) override {
    ++entry_->counters.size_asks;
    if (entry_->faults.size_fails) return IO_ERROR;
    *size = entry_->disk.size();
    return IO_OK;
  }

  IoStatus close() override {
    if (entry_->locked) ++entry_->counters.locked_closes;
    entry_->locked = false;
    return fault_due(entry_->faults, &entry_->counters, OPERATION_CLOSE) ? IO_ERROR : IO_OK;
  }

  void last_failure(FailureReason* reason) override { set_reason(reason, IO_FAILURE); }

 private:
  MemoryEntry* entry_;
};

// One open a MemoryFileSystem was asked for.
struct OpenRequest {
  std::string name;
  OpenMode mode;
  NameLookup lookup;
};

// A file system of named disks in a directory tree. An entry's name is
// its path: components separated by '/' (no "." or ".." among them), from
// the current directory or, after a leading '/', from the root; every
// directory on that path exists because the entry does, and an entry may
// itself be an empty directory. A name opens as on POSIX
// (common/file_system_posix.cc): the entry the name as given reaches, "."
// and ".." resolved, each directory on the way checked, '\' an ordinary
// character; or, with NAME_IGNORING_CASE, where nothing of that name
// exists, the entry the DOS name rule (common/dos_name.h) finds. A name
// that fails to open gets the reason the system would give. Notes every
// open request.
class MemoryFileSystem : public FileSystem {
 public:
  // Adds or replaces the file `name` holding `bytes`; returns its entry.
  MemoryEntry* add(const std::string& name, const Bytes& bytes) {
    MemoryEntry& entry = entries[name];
    entry = MemoryEntry{};
    entry.disk = bytes;
    return &entry;
  }

  std::unique_ptr<File> open(const char* name, OpenMode mode, NameLookup lookup,
                             FailureReason* reason) override {
    opens.push_back(OpenRequest{name, mode, lookup});
    std::string path;
    bool exists = resolve(name, &path);
    if (!exists && lookup == NAME_IGNORING_CASE) {
      const Tree tree(this);
      std::string found;
      exists = find_dos_name(name, tree, &found) && resolve(found, &path);
    }
    MemoryEntry* entry = exists && !directory_at(path) ? &entries.find(path)->second : nullptr;
    const char* failure = nullptr;
    if (!exists) {
      failure = NO_SUCH_FILE;
    } else if (entry == nullptr) {
      failure = IS_A_DIRECTORY;
    } else if (mode != OPEN_READ && entry->read_only) {
      failure = PERMISSION_DENIED;
    } else if (fault_due(entry->faults, &entry->counters, OPERATION_OPEN)) {
      failure = IO_FAILURE;
    }
    if (failure == nullptr) return std::make_unique<MemoryFile>(entry);
    if (reason != nullptr) set_reason(reason, failure);
    return nullptr;
  }

  std::string current_directory() override { return directory; }

  // Waits no time: notes how long the program asked to wait.
  void pause(long milliseconds) override { paused_milliseconds += milliseconds; }

  // The entry `name` reaches as given ("." and ".." resolved): its place
  // among the entries, so that every path to one entry gives the same. A
  // directory that is no entry of its own has none.
  bool identify(const char* name, FileIdentity* identity) override {
    std::string path;
    if (!resolve(name, &path)) return false;
    auto it = entries.find(path);
    if (it == entries.end()) return false;
    identity->volume = 0;
    identity->index = static_cast<uint64_t>(std::distance(entries.begin(), it));
    return true;
  }

  std::map<std::string, MemoryEntry> entries;
  std::vector<OpenRequest> opens;
  long paused_milliseconds = 0;
  std::string directory = "/bbs";  // the current directory it names

 private:
  // True when `at` (a path as entries are named) is a file.
  bool file_at(const std::string& at) const {
    auto it = entries.find(at);
    return it != entries.end() && !it->second.directory;
  }

  // True when `at` (a path as entries are named) is a directory: the
  // current directory, the root, an entry made one, or one on the path of
  // an entry.
  bool directory_at(const std::string& at) const {
    if (at.empty() || at == "/") return true;
    auto it = entries.find(at);
    if (it != entries.end()) return it->second.directory;
    std::string prefix = at + "/";
    for (const auto& [path, entry] : entries) {
      if (path.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }

  // The names of the entries of the directory `dir` (a path as entries are
  // named).
  std::vector<std::string> entries_of(const std::string& dir) const {
    std::string prefix = dir.empty() || dir == "/" ? dir : dir + "/";
    std::vector<std::string> names;
    for (const auto& [path, entry] : entries) {
      if (path.size() <= prefix.size()) continue;
      if (path.compare(0, prefix.size(), prefix) != 0) continue;
      if (prefix.empty() && path[0] == '/') continue;  // below the root, not here
      std::string name = path.substr(prefix.size(), path.find('/', prefix.size()) - prefix.size());
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
  }

  // The directory that holds `at` (a path as entries are named).
  static std::string parent(const std::string& at) {
    if (at == "/") return at;
    if (at.empty() || at == ".." || at.ends_with("/..")) return at.empty() ? ".." : at + "/..";
    size_t slash = at.rfind('/');
    if (slash == std::string::npos) return "";
    return at.substr(0, slash == 0 ? 1 : slash);
  }

  // Sets *path to what `name` reaches, as on POSIX, by its path as entries
  // are named; returns true when that is a file or a directory.
  bool resolve(const std::string& name, std::string* path) const {
    if (name.empty()) return false;
    std::string at = name[0] == '/' ? "/" : "";
    size_t start = 0;
    while (start < name.size()) {
      size_t end = name.find('/', start);
      if (end == std::string::npos) end = name.size();
      std::string component = name.substr(start, end - start);
      start = end + 1;
      if (component.empty()) continue;
      if (!directory_at(at)) return false;
      if (component == ".") continue;
      if (component == "..") {
        at = parent(at);
      } else {
        at = at.empty() || at == "/" ? at + component : at + "/" + component;
      }
    }
    *path = at;
    // A name that ends in '/' reaches a directory only.
    return directory_at(at) || (name.back() != '/' && file_at(at));
  }

  // The tree the DOS name rule sees: this file system's, its paths
  // resolved as names are ("" the current directory).
  class Tree final : public DirectoryTree {
   public:
    explicit Tree(const MemoryFileSystem* files) : files_(files) {}

    bool is_directory(const std::string& path) const override {
      std::string at;
      return files_->resolve(path.empty() ? "." : path, &at) && files_->directory_at(at);
    }

    std::vector<std::string> list(const std::string& dir) const override {
      std::string at;
      if (!files_->resolve(dir.empty() ? "." : dir, &at) || !files_->directory_at(at)) return {};
      return files_->entries_of(at);
    }

   private:
    const MemoryFileSystem* files_;
  };
};

}  // namespace velorund

#endif  // VELORUND_TESTING_MEMORY_FILE_H_
