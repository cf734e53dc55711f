#include "testing/memory_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <utility>

#include "common/dos_name.h"

namespace velorund {

namespace {

// How an operation meets its plan.
enum Fault {
  NO_FAULT,
  FIRST_FAULT,  // the first of the operations that fail
  LATER_FAULT,  // one after it
};

// How the operation numbered `number` among those `plan` counts meets it.
Fault numbered_fault(const FaultPlan& plan, long number) {
  if (number < plan.fail_at || number - plan.fail_at >= plan.fail_count) return NO_FAULT;
  return number == plan.fail_at ? FIRST_FAULT : LATER_FAULT;
}

// Counts and notes `operation` in *counters; whether `plan` makes it fail.
Fault fault_due(const FaultPlan& plan, FileCounters* counters, FileOperation operation) {
  ++counters->operations;
  counters->trace.push_back(operation);
  if (operation == OPERATION_WRITE) ++counters->writes;
  if (operation == OPERATION_SYNC) ++counters->syncs;
  if (plan.fail_at == 0) return NO_FAULT;
  if (plan.fail_kind != OPERATION_ANY && plan.fail_kind != operation) return NO_FAULT;
  long number = plan.fail_kind == OPERATION_ANY
                    ? counters->operations
                    : static_cast<long>(
                          std::count(counters->trace.begin(), counters->trace.end(), operation));
  return numbered_fault(plan, number);
}

// How many of `length` bytes a failing read or write does before it fails.
size_t failing_bytes(const FaultPlan& plan, Fault fault, size_t length) {
  size_t bytes = fault == FIRST_FAULT ? plan.first_bytes : plan.later_bytes;
  if (length == 0) return 0;
  return bytes < length ? bytes : length - 1;
}

// Writes `count` bytes at `offset` into `bytes`, which grows (zeros before
// them) where they reach past its end.
void put(Bytes* bytes, uint64_t offset, const uint8_t* data, size_t count) {
  if (count == 0) return;
  if (offset + count > bytes->size()) bytes->resize(static_cast<size_t>(offset + count), 0);
  std::memcpy(bytes->data() + offset, data, count);
}

// The directory that holds `at` (a path as entries are named).
std::string parent(const std::string& at) {
  if (at == "/") return at;
  if (at.empty() || at == ".." || at.ends_with("/..")) return at.empty() ? ".." : at + "/..";
  size_t slash = at.rfind('/');
  if (slash == std::string::npos) return "";
  return at.substr(0, slash == 0 ? 1 : slash);
}

// The path of `leaf` in the directory `dir` (paths as entries are named).
std::string joined(const std::string& dir, const std::string& leaf) {
  return dir.empty() || dir == "/" ? dir + leaf : dir + "/" + leaf;
}

// The number `index` (from 0) of those splitmix64 gives from `seed`.
uint64_t splitmix64(uint64_t seed, uint64_t index) {
  uint64_t z = seed + (index + 1) * 0x9e3779b97f4a7c15u;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

// Whether a crash with `outcome` (CRASH_KEEPS_SECTORS or
// CRASH_KEEPS_SECTOR_SET) keeps as written pick 0, the length, or pick
// k + 1, the k-th sector touched since the last sync.
bool picks_new(const CrashOutcome& outcome, uint64_t pick) {
  if (outcome.keeps == CRASH_KEEPS_SECTORS) return (splitmix64(outcome.count, pick) >> 63) != 0;
  if (pick == 0) return outcome.written_length;
  return pick <= 64 && ((outcome.new_sectors >> (pick - 1)) & 1) != 0;
}

// What `entry` holds after a crash that keeps each sector its unsynced
// writes touched wholly as written or wholly as synced, as `outcome` picks.
Bytes kept_sectors(const MemoryEntry& entry, const CrashOutcome& outcome) {
  const Bytes& disk = entry.disk;
  Bytes bytes = entry.synced;
  bytes.resize(picks_new(outcome, 0) ? disk.size() : bytes.size(), 0);
  std::vector<bool> touched;
  for (const UnsyncedWrite& write : entry.unsynced) {
    if (write.bytes.empty()) continue;
    size_t first = static_cast<size_t>(write.offset / CRASH_SECTOR);
    size_t last = static_cast<size_t>((write.offset + write.bytes.size() - 1) / CRASH_SECTOR);
    if (touched.size() <= last) touched.resize(last + 1, false);
    for (size_t sector = first; sector <= last; ++sector) touched[sector] = true;
  }
  uint64_t pick = 0;
  for (size_t sector = 0; sector < touched.size(); ++sector) {
    if (!touched[sector] || !picks_new(outcome, ++pick)) continue;
    size_t begin = sector * CRASH_SECTOR;
    size_t end = std::min({begin + CRASH_SECTOR, disk.size(), bytes.size()});
    if (begin < end) std::memcpy(bytes.data() + begin, disk.data() + begin, end - begin);
  }
  return bytes;
}

// `name` without the '/' or '\' at its end, any number of them; a name of
// separators alone keeps its first, the root.
std::string without_trailing_separators(const char* name) {
  std::string path = name;
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// The names of one directory's entries, collected when it was listed,
// handed out one at a time; the call of next numbered `fails_at` (from 1;
// 0: none) and every later one fail, unless the listing ended before.
class MemoryListing final : public DirectoryListing {
 public:
  MemoryListing(std::vector<std::string> names, long fails_at)
      : names_(std::move(names)), fails_at_(fails_at) {}

  Status next(std::string* name, bool* more) override {
    *more = false;
    if (ended_) return Status{};
    ++calls_;
    if (fails_at_ != 0 && calls_ >= fails_at_) {
      return status_of(StatusCode::READ_FAILED, IO_FAILURE);
    }
    if (handed_ == names_.size()) {
      ended_ = true;
      return Status{};
    }
    *name = names_[handed_++];
    *more = true;
    return Status{};
  }

 private:
  std::vector<std::string> names_;
  long fails_at_;
  long calls_ = 0;
  size_t handed_ = 0;
  bool ended_ = false;
};

}  // namespace

// The tree the DOS name rule sees: this file system's, its paths resolved
// as names are ("" the current directory).
class MemoryFileSystem::Tree final : public DirectoryTree {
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

bool MemoryFile::stopped(FileOperation operation) {
  return machine_ != nullptr && !machine_->step(operation, name_);
}

Status MemoryFile::read_at(uint64_t offset, uint8_t* buffer, size_t length, size_t* got) {
  *got = 0;
  if (stopped(OPERATION_READ)) return status_of(StatusCode::READ_FAILED, IO_FAILURE, offset);
  const FaultPlan& plan = entry_->faults;
  Fault fault = fault_due(plan, &entry_->counters, OPERATION_READ);
  bool fails = fault != NO_FAULT;
  if (!entry_->locked) ++entry_->counters.unlocked_accesses;
  const Bytes& disk = entry_->disk;
  size_t available = offset < disk.size() ? disk.size() - static_cast<size_t>(offset) : 0;
  size_t count = length < available ? length : available;
  if (fails) count = std::min(count, failing_bytes(plan, fault, length));
  if (length > 0 && plan.reads_fail_from < disk.size() && offset + length > plan.reads_fail_from) {
    fails = true;
    uint64_t before = offset < plan.reads_fail_from ? plan.reads_fail_from - offset : 0;
    if (before < count) count = static_cast<size_t>(before);
  }
  if (count > 0) std::memcpy(buffer, disk.data() + offset, count);
  *got = count;
  entry_->counters.reads_made.push_back(FileAccess{offset, length, count});
  return fails ? status_of(StatusCode::READ_FAILED, IO_FAILURE, offset) : Status{};
}

Status MemoryFile::write_at(uint64_t offset, const uint8_t* buffer, size_t length) {
  if (stopped(OPERATION_WRITE)) return status_of(StatusCode::WRITE_FAILED, IO_FAILURE, offset);
  const FaultPlan& plan = entry_->faults;
  Fault fault = fault_due(plan, &entry_->counters, OPERATION_WRITE);
  if (!entry_->locked) ++entry_->counters.unlocked_accesses;
  const char* failure = fault != NO_FAULT ? IO_FAILURE : nullptr;
  size_t count = fault != NO_FAULT ? failing_bytes(plan, fault, length) : length;
  if (length > 0 && offset + length > plan.length_limit) {
    uint64_t room = offset < plan.length_limit ? plan.length_limit - offset : 0;
    if (room < count) count = static_cast<size_t>(room);
    if (failure == nullptr) failure = NO_SPACE;
  }
  put(&entry_->disk, offset, buffer, count);
  if (count > 0) entry_->unsynced.push_back(UnsyncedWrite{offset, Bytes(buffer, buffer + count)});
  entry_->counters.writes_made.push_back(FileAccess{offset, length, count});
  return failure != nullptr ? status_of(StatusCode::WRITE_FAILED, failure, offset) : Status{};
}

Status MemoryFile::try_lock(LockKind /*kind*/) {
  if (stopped(OPERATION_LOCK)) return status_of(StatusCode::LOCK_REFUSED, IO_FAILURE);
  ++entry_->counters.lock_tries;
  if (entry_->lock_held_for > 0) {
    if (entry_->lock_held_for != LASTING) --entry_->lock_held_for;
    return status_of(StatusCode::LOCK_HELD, nullptr);
  }
  if (entry_->faults.lock_fails) return status_of(StatusCode::LOCK_REFUSED, IO_FAILURE);
  entry_->locked = true;
  return Status{};
}

Status MemoryFile::unlock() {
  if (stopped(OPERATION_UNLOCK)) return status_of(StatusCode::UNLOCK_FAILED, IO_FAILURE);
  ++entry_->counters.unlocks;
  if (entry_->faults.unlock_fails) return status_of(StatusCode::UNLOCK_FAILED, IO_FAILURE);
  entry_->locked = false;
  return Status{};
}

Status MemoryFile::size(uint64_t* size) {
  if (machine_ != nullptr && machine_->crashed) {
    return status_of(StatusCode::LENGTH_FAILED, IO_FAILURE);
  }
  ++entry_->counters.size_asks;
  if (entry_->faults.size_fails) return status_of(StatusCode::LENGTH_FAILED, IO_FAILURE);
  *size = entry_->disk.size();
  return Status{};
}

Status MemoryFile::identify(FileIdentity* identity) {
  if (machine_ != nullptr && machine_->crashed) {
    return status_of(StatusCode::IDENTIFY_FAILED, IO_FAILURE);
  }
  const FaultPlan& plan = entry_->faults;
  long number = ++entry_->counters.identify_asks;
  if (plan.fail_at != 0 && plan.fail_kind == OPERATION_IDENTIFY &&
      numbered_fault(plan, number) != NO_FAULT) {
    return status_of(StatusCode::IDENTIFY_FAILED, IO_FAILURE);
  }
  identity->volume = 0;
  identity->index = entry_->serial;
  return Status{};
}

Status MemoryFile::sync() {
  if (stopped(OPERATION_SYNC)) return status_of(StatusCode::SYNC_FAILED, IO_FAILURE);
  if (fault_due(entry_->faults, &entry_->counters, OPERATION_SYNC) != NO_FAULT) {
    return status_of(StatusCode::SYNC_FAILED, IO_FAILURE);
  }
  entry_->synced = entry_->disk;
  entry_->unsynced.clear();
  return Status{};
}

Status MemoryFile::close() {
  if (stopped(OPERATION_CLOSE)) return status_of(StatusCode::CLOSE_FAILED, IO_FAILURE);
  if (entry_->locked) ++entry_->counters.locked_closes;
  entry_->locked = false;
  if (fault_due(entry_->faults, &entry_->counters, OPERATION_CLOSE) != NO_FAULT) {
    return status_of(StatusCode::CLOSE_FAILED, IO_FAILURE);
  }
  return Status{};
}

void survive_crash(MemoryEntry* entry, const CrashOutcome& outcome) {
  Bytes bytes = entry->synced;
  const std::vector<UnsyncedWrite>& writes = entry->unsynced;
  size_t kept = 0;
  switch (outcome.keeps) {
    case CRASH_KEEPS_NONE:
      break;
    case CRASH_KEEPS_ALL:
    case CRASH_TEARS_LAST:
      kept = writes.size();
      break;
    case CRASH_KEEPS_FIRST:
      kept = std::min(outcome.count, writes.size());
      break;
    case CRASH_ZEROES_GROWTH:
      if (entry->disk.size() > bytes.size()) bytes.resize(entry->disk.size(), 0);
      break;
    case CRASH_KEEPS_SECTORS:
    case CRASH_KEEPS_SECTOR_SET:
      bytes = kept_sectors(*entry, outcome);
      break;
  }
  bool torn = outcome.keeps == CRASH_TEARS_LAST && kept > 0;
  if (torn) --kept;
  for (size_t i = 0; i < kept; ++i) {
    put(&bytes, writes[i].offset, writes[i].bytes.data(), writes[i].bytes.size());
  }
  if (torn) {
    const UnsyncedWrite& last = writes.back();
    put(&bytes, last.offset, last.bytes.data(), std::min(outcome.count, last.bytes.size()));
  }
  entry->disk = bytes;
  entry->synced = bytes;
  entry->unsynced.clear();
  entry->counters = FileCounters{};
  entry->locked = false;
}

MemoryEntry* MemoryFileSystem::add(const std::string& name, const Bytes& bytes) {
  MemoryEntry& entry = entries[name];
  entry = MemoryEntry{};
  entry.disk = bytes;
  entry.synced = bytes;
  entry.serial = ++serials;
  return &entry;
}

bool MemoryFileSystem::step(FileOperation operation, const std::string& name) {
  ++operations;
  steps.push_back(MachineStep{operation, name});
  if (crash_at != 0 && operations >= crash_at) crashed = true;
  return !crashed;
}

Status MemoryFileSystem::open(const char* name, OpenMode mode, NameLookup lookup,
                              std::unique_ptr<File>* file) {
  file->reset();
  opens.push_back(OpenRequest{name, mode, lookup});
  if (read_ahead_notes != nullptr && read_ahead_notes->opens_wait_for != 0 &&
      std::string(name).ends_with(".sqd")) {
    ReadAheadNotes* notes = read_ahead_notes;
    std::unique_lock<std::mutex> hold(notes->mutex);
    notes->read.wait_for(hold, std::chrono::seconds(2),
                         [notes] { return notes->names.size() >= notes->opens_wait_for; });
  }
  const char* failure = nullptr;
  std::string path;
  MemoryEntry* entry = nullptr;
  if (!step(OPERATION_OPEN, name)) {
    failure = IO_FAILURE;
  } else {
    bool exists = resolve(name, &path);
    if (!exists && lookup == NAME_IGNORING_CASE) {
      const Tree tree(this);
      std::string found;
      exists = find_dos_name(name, tree, &found) && resolve(found, &path);
    }
    entry = exists && !directory_at(path) ? &entries.find(path)->second : nullptr;
    if (!exists) {
      failure = NO_SUCH_FILE;
    } else if (entry == nullptr) {
      failure = IS_A_DIRECTORY;
    } else if (mode != OPEN_READ && entry->read_only) {
      failure = PERMISSION_DENIED;
    } else if (fault_due(entry->faults, &entry->counters, OPERATION_OPEN) != NO_FAULT) {
      failure = IO_FAILURE;
    }
  }
  if (failure != nullptr) return status_of(StatusCode::NOT_OPENED, failure);
  *file = std::make_unique<MemoryFile>(entry, this, path);
  return Status{};
}

Status MemoryFileSystem::list_directory(const char* name, NameLookup lookup,
                                        std::unique_ptr<DirectoryListing>* listing,
                                        std::string* found) {
  listing->reset();
  found->clear();
  listings.emplace_back(name);
  std::string reached = without_trailing_separators(name);
  std::string path;
  bool exists = resolve(reached, &path);
  if (!exists && lookup == NAME_IGNORING_CASE) {
    const Tree tree(this);
    std::string dos;
    exists = find_dos_name(reached, tree, &dos) && resolve(dos, &path);
    if (exists) reached = dos;
  }
  if (!exists) return status_of(StatusCode::NOT_OPENED, NO_SUCH_FILE);
  if (!directory_at(path)) return status_of(StatusCode::NOT_OPENED, NOT_A_DIRECTORY);
  *listing = std::make_unique<MemoryListing>(entries_of(path), listing_fails_at);
  *found = reached;
  return Status{};
}

// What keeps the file `name` from being created in *files, or null; sets
// *path to its path as entries are named.
const char* MemoryFileSystem::create_failure(const std::string& name, std::string* path) const {
  std::string dir;
  std::string leaf;
  const char* failure = resolve_parent(name, &dir, &leaf);
  if (failure != nullptr) return failure;
  if (leaf.empty() || leaf == "." || leaf == "..") return FILE_EXISTS;
  *path = joined(dir, leaf);
  return directory_at(*path) || file_at(*path) ? FILE_EXISTS : nullptr;
}

Status MemoryFileSystem::create(const char* name, std::unique_ptr<File>* file) {
  file->reset();
  std::string path;
  const char* failure = step(OPERATION_CREATE, name) ? create_failure(name, &path) : IO_FAILURE;
  if (failure == nullptr) {
    MemoryEntry& entry = entries[path];
    entry.faults = create_faults;
    entry.name_synced = false;
    entry.serial = ++serials;
    if (fault_due(entry.faults, &entry.counters, OPERATION_CREATE) == NO_FAULT) {
      *file = std::make_unique<MemoryFile>(&entry, this, path);
      return Status{};
    }
    entries.erase(path);
    failure = IO_FAILURE;
  }
  return status_of(StatusCode::NOT_OPENED, failure);
}

Status MemoryFileSystem::sync_directory(const char* name) {
  std::string dir;
  std::string leaf;
  const char* failure =
      step(OPERATION_SYNC_DIRECTORY, name) ? resolve_parent(name, &dir, &leaf) : IO_FAILURE;
  if (failure == nullptr && directory_sync_fails) failure = IO_FAILURE;
  if (failure != nullptr) return status_of(StatusCode::SYNC_FAILED, failure);
  ++directory_syncs;
  for (auto& [path, entry] : entries) {
    if (parent(path) == dir) entry.name_synced = true;
  }
  return Status{};
}

CacheState MemoryFileSystem::read_ahead(const char* name) {
  ReadAheadNotes* notes = read_ahead_notes;
  if (notes == nullptr) return CACHE_WARM;
  CacheState state;
  {
    std::lock_guard<std::mutex> hold(notes->mutex);
    notes->names.emplace_back(name);
    notes->read.notify_all();
    state = notes->state;
  }
  if (notes->on_read_ahead) notes->on_read_ahead(name);
  return state;
}

Status MemoryFileSystem::identify(const char* name, FileIdentity* identity) {
  std::string path;
  auto it = resolve(name, &path) ? entries.find(path) : entries.end();
  if (it == entries.end()) return status_of(StatusCode::IDENTIFY_FAILED, NO_SUCH_FILE);
  identity->volume = 0;
  identity->index = it->second.serial;
  return Status{};
}

void MemoryFileSystem::survive_crash(const CrashOutcome& outcome) {
  survive_crash([&outcome](const std::string&) { return outcome; });
}

void MemoryFileSystem::survive_crash(
    const std::function<CrashOutcome(const std::string& name)>& outcome_of) {
  for (auto it = entries.begin(); it != entries.end();) {
    CrashOutcome outcome = outcome_of(it->first);
    if (!it->second.name_synced && !outcome.new_names_kept) {
      it = entries.erase(it);
      continue;
    }
    velorund::survive_crash(&it->second, outcome);
    it->second.name_synced = true;
    ++it;
  }
  opens.clear();
  listings.clear();
  paused_milliseconds = 0;
  directory_syncs = 0;
  operations = 0;
  steps.clear();
  crash_at = 0;
  crashed = false;
}

// True when `at` (a path as entries are named) is a file.
bool MemoryFileSystem::file_at(const std::string& at) const {
  auto it = entries.find(at);
  return it != entries.end() && !it->second.directory;
}

// True when `at` (a path as entries are named) is a directory: the
// current directory, the root, an entry made one, or one on the path of
// an entry.
bool MemoryFileSystem::directory_at(const std::string& at) const {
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
std::vector<std::string> MemoryFileSystem::entries_of(const std::string& dir) const {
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

// Sets *path to what `name` reaches, as on POSIX, by its path as entries
// are named; returns true when that is a file or a directory.
bool MemoryFileSystem::resolve(const std::string& name, std::string* path) const {
  if (name.empty()) return false;
  std::string at = name[0] == '/' ? "/" : "";
  size_t start = 0;
  // A path from the root through the current directory reaches what the
  // same path from the current directory does.
  if (directory.size() > 1 && directory[0] == '/' && name.size() > directory.size() &&
      name.compare(0, directory.size(), directory) == 0 && name[directory.size()] == '/') {
    at = "";
    start = directory.size() + 1;
  }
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
      at = joined(at, component);
    }
  }
  *path = at;
  // A name that ends in '/' reaches a directory only.
  return directory_at(at) || (name.back() != '/' && file_at(at));
}

// Splits `name` into the directory that holds it, resolved as a path as
// entries are named, and its last component; the reason the system gives
// when that directory is not there, or null.
const char* MemoryFileSystem::resolve_parent(const std::string& name, std::string* dir,
                                             std::string* leaf) const {
  if (name.empty()) return NO_SUCH_FILE;
  size_t slash = name.rfind('/');
  std::string head = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  *leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  if (!resolve(head, dir)) return NO_SUCH_FILE;
  return directory_at(*dir) ? nullptr : NOT_A_DIRECTORY;
}

}  // namespace velorund
