// Files held in memory, for tests: a file system of named entries, each
// its bytes behind the File interface, the faults its operations are to
// meet and the operations done to it; and a machine that can crash, so
// that a test sees what a disk could hold after the power went at any
// operation.
#ifndef VELORUND_TESTING_MEMORY_FILE_H_
#define VELORUND_TESTING_MEMORY_FILE_H_

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/file_system.h"
#include "testing/builders.h"

namespace velorund {

// The file operations the doubles count and trace. An entry's trace notes
// opens, creates, reads, writes, syncs and closes; the file system's also
// the tries of the base lock, the unlocks and the directory syncs. Asks
// for an open file's identity are neither counted nor traced; a FaultPlan
// may still make them fail. OPERATION_ANY names no operation: a FaultPlan
// that counts every kind.
enum FileOperation {
  OPERATION_OPEN,
  OPERATION_READ,
  OPERATION_WRITE,
  OPERATION_CLOSE,
  OPERATION_SYNC,
  OPERATION_CREATE,
  OPERATION_LOCK,
  OPERATION_UNLOCK,
  OPERATION_SYNC_DIRECTORY,
  OPERATION_IDENTIFY,
  OPERATION_ANY,
};

// Every failing operation after the first, however long the run goes on.
constexpr long LASTING = 1L << 30;

// The faults to inject into one file's operations. The operations of
// `fail_kind` on the file (open or create, each read, each write, each
// sync, close; OPERATION_ANY: all of these together) are counted from 1;
// `fail_count` of them in a row fail, from the one numbered `fail_at` on
// (fail_at 0 injects nothing). A failing open or create opens nothing. A
// failing read or write first does some of its bytes, as a torn write or a
// read cut off by an error does: the first failing one `first_bytes`, each
// later one `later_bytes`, never all of them (at most length - 1, and a
// read no more than the disk holds); 0 makes it fail without doing
// anything. A failing sync makes nothing durable. A failing close closes
// the file (every write has reached the disk) and then reports the
// failure. Apart from those, every read that reaches byte
// `reads_fail_from` of the disk or beyond gets the bytes before it and
// fails; and the disk is full at `length_limit`: a write that would make
// the file longer writes the bytes before it and fails with "No space left
// on device". Tries of the base lock, unlocks and asks for the length or
// the identity are not counted among the operations; with `lock_fails`
// each try of the lock fails (once the entry's lock_held_for tries have
// found it held), with `unlock_fails` each unlock, with `size_fails` each
// ask for the length. With `fail_kind` OPERATION_IDENTIFY the asks for the
// identity are counted on their own, from 1, and fail as the operations of
// a kind do, for IO_FAILURE. Each failure's status has the code of its
// operation (File, FileSystem), the offset a read or write was asked for,
// and one of the reasons below.
struct FaultPlan {
  uint64_t reads_fail_from = UINT64_MAX;
  long fail_at = 0;
  long fail_count = 1;
  FileOperation fail_kind = OPERATION_ANY;
  size_t first_bytes = 0;
  size_t later_bytes = 0;
  uint64_t length_limit = UINT64_MAX;
  bool lock_fails = false;
  bool unlock_fails = false;
  bool size_fails = false;
};

// One read or write: where it started, the bytes it was asked for and
// those it did (a read: got; a write: stored).
struct FileAccess {
  uint64_t offset;
  size_t length;
  size_t done;
  bool operator==(const FileAccess&) const = default;
};

// What was done to one file: every operation so far, in order, and what
// was done with the base lock.
struct FileCounters {
  long operations = 0;  // opens, creates, reads, writes, syncs and closes
  long writes = 0;
  long syncs = 0;
  std::vector<FileOperation> trace;
  std::vector<FileAccess> reads_made;
  std::vector<FileAccess> writes_made;
  long lock_tries = 0;
  long unlocks = 0;
  long unlocked_accesses = 0;  // reads and writes while no lock was held
  long locked_closes = 0;      // closes while the lock was still held
  long size_asks = 0;          // asks for the file's length
  long identify_asks = 0;      // asks for the open file's identity
};

// The reasons a MemoryFileSystem gives, in the words of the C library of
// Linux: for a name that is not there, a directory, a file that may only
// be read opened for update, a file where a directory is needed, a name
// taken, a full disk, and any injected
// fault or operation after a crash.
inline const char* const NO_SUCH_FILE = "No such file or directory";
inline const char* const IS_A_DIRECTORY = "Is a directory";
inline const char* const NOT_A_DIRECTORY = "Not a directory";
inline const char* const PERMISSION_DENIED = "Permission denied";
inline const char* const FILE_EXISTS = "File exists";
inline const char* const NO_SPACE = "No space left on device";
inline const char* const IO_FAILURE = "Input/output error";

// A write made since the file was last synced: where, and its bytes.
struct UnsyncedWrite {
  uint64_t offset;
  Bytes bytes;
};

// One file held in memory: its bytes, the faults to inject, what was done
// to it, and what may be done with it. `disk` is the file as written, what
// reads see; `synced` the file as last synced, what survives any crash;
// `unsynced` the writes made since, in order, any part of which may
// survive one. MemoryFileSystem::add sets both disk and synced; a test
// that changes `disk` itself changes what is written, not what is synced.
struct MemoryEntry {
  Bytes disk;
  Bytes synced;
  std::vector<UnsyncedWrite> unsynced;
  // The entry's name is durable in its directory: false for a file
  // created since its directory was last synced, which a crash may lose.
  bool name_synced = true;
  FaultPlan faults;
  FileCounters counters;
  bool directory = false;  // opens as nothing, as a directory does
  bool read_only = false;  // opens for reading only
  // Tries of the base lock, of either kind, that find it held by another
  // program before it comes free (LASTING: it never does).
  long lock_held_for = 0;
  bool locked = false;  // a file of this entry holds the base lock
  // Which file this is: a number of its own, set when it is added or
  // created, so that a file added again in its place is another file.
  uint64_t serial = 0;
};

class MemoryFileSystem;

// What the read-ahead of a run asked of a MemoryFileSystem, from the
// threads it runs on: each name, in the order asked, and what each ask
// says. A test may run `on_read_ahead` on each name once it is noted, on
// that thread, and
// have each open of a data file (".sqd") wait, up to two seconds, until
// `opens_wait_for` names were read ahead, so that a run in memory, which
// is done sooner than any thread starts, meets its read-ahead.
struct ReadAheadNotes {
  std::mutex mutex;
  std::condition_variable read;
  std::vector<std::string> names;
  CacheState state = CACHE_COLD;
  std::function<void(const std::string& name)> on_read_ahead;
  size_t opens_wait_for = 0;
};

// A file of a MemoryFileSystem, or one on its own over an entry (which no
// crash reaches).
class MemoryFile : public File {
 public:
  explicit MemoryFile(MemoryEntry* entry, MemoryFileSystem* machine = nullptr,
                      std::string name = "")
      : entry_(entry), machine_(machine), name_(std::move(name)) {}

  Status read_at(uint64_t offset, uint8_t* buffer, size_t length, size_t* got) override;
  Status write_at(uint64_t offset, const uint8_t* buffer, size_t length) override;
  Status try_lock(LockKind kind) override;
  // A failed unlock keeps the lock, as the system's does.
  Status unlock() override;
  Status size(uint64_t* size) override;
  Status identify(FileIdentity* identity) override;
  Status sync() override;
  Status close() override;

 private:
  // Counts `operation` on the machine; true once the machine has stopped.
  bool stopped(FileOperation operation);

  MemoryEntry* entry_;
  MemoryFileSystem* machine_;
  std::string name_;
};

// One open a MemoryFileSystem was asked for.
struct OpenRequest {
  std::string name;
  OpenMode mode;
  NameLookup lookup;
};

// One operation of the machine: its kind and the name of its file.
struct MachineStep {
  FileOperation operation;
  std::string name;
};

// What survives a crash of each file's writes made since its last sync.
enum CrashKeeps {
  CRASH_KEEPS_NONE,     // none of them
  CRASH_KEEPS_ALL,      // all of them
  CRASH_KEEPS_FIRST,    // the first `count` of them
  CRASH_TEARS_LAST,     // all but the last, and its first `count` bytes
  CRASH_ZEROES_GROWTH,  // none of their bytes, but the file keeps the
                        // length they gave it, the new part zeros
  // Each sector they touched (bytes [512 * i, 512 * i + 512)) wholly as
  // written or wholly as synced (past the synced length, zeros), and the
  // file's length as written or as synced, as picked from the seed
  // `count`: a disk writes back its sectors in any order.
  CRASH_KEEPS_SECTORS,
  // The same, the touched sectors as written those of `new_sectors`, the
  // length as written with `written_length`.
  CRASH_KEEPS_SECTOR_SET,
};

// The sectors CRASH_KEEPS_SECTORS and CRASH_KEEPS_SECTOR_SET see.
constexpr size_t CRASH_SECTOR = 512;

// What a disk holds after a crash: `keeps` of each file's unsynced writes,
// and, with `new_names_kept`, the files created since their directory was
// last synced (without it they are gone).
struct CrashOutcome {
  CrashKeeps keeps = CRASH_KEEPS_NONE;
  size_t count = 0;
  bool new_names_kept = false;
  // CRASH_KEEPS_SECTOR_SET: bit k set, the k-th touched sector in file
  // order (from 0) is kept as written; those numbered 64 and on never are.
  uint64_t new_sectors = 0;
  bool written_length = false;
};

// Sets `entry` to what its disk holds after a crash with `outcome`: its
// synced bytes with what `outcome` keeps of its unsynced writes, as
// written and as synced, nothing unsynced, its counters cleared and its
// lock free. (Whether its name survives is the file system's business.)
void survive_crash(MemoryEntry* entry, const CrashOutcome& outcome);

// A file system of named disks in a directory tree. An entry's name is
// its path: components separated by '/' (no "." or ".." among them), from
// the current directory or, after a leading '/', from the root; every
// directory on that path exists because the entry does, and an entry may
// itself be an empty directory; `directory`, the current directory, is
// named from the root, so that a name from the root through it reaches
// the entry named from it. A name opens as on POSIX
// (common/file_system_posix.cc): the entry the name as given reaches, "."
// and ".." resolved, each directory on the way checked, '\' an ordinary
// character; or, with NAME_IGNORING_CASE, where nothing of that name
// exists, the entry the DOS name rule (common/dos_name.h) finds. A name
// that fails to open gets the reason the system would give. A directory
// lists by the same rules. Notes every open request and every name asked
// to be listed.
//
// The machine: every open, create, read, write, sync, close, try of the
// base lock, unlock and directory sync, on any of its files, is counted
// in `operations` from 1 and noted in `steps` (asks for a file's length,
// pauses and lookups are not). With `crash_at` N (0: never) the machine
// stops at operation N: it and every later operation fail as IO_FAILURE
// and change nothing (opens and creates open nothing, asks for a length
// fail too), and `crashed` says so. survive_crash then turns every entry
// into what the disk holds after the crash, and the machine starts again
// with every count at 0.
class MemoryFileSystem : public FileSystem {
 public:
  // Adds or replaces the file `name` holding `bytes`, synced, its name
  // durable; returns its entry.
  MemoryEntry* add(const std::string& name, const Bytes& bytes);

  Status open(const char* name, OpenMode mode, NameLookup lookup,
              std::unique_ptr<File>* file) override;
  // Makes a new entry, its faults `create_faults`, its name not durable
  // until sync_directory; the create is its first operation.
  Status create(const char* name, std::unique_ptr<File>* file) override;
  // Makes durable the names of every entry in the directory that holds
  // `name`; fails when that directory is not there, or with
  // `directory_sync_fails`.
  Status sync_directory(const char* name) override;
  // Lists the directory `name` reaches, found as open finds a file (a
  // '/' or '\' at its end dropped): the names of its entries in the order
  // of their paths, as they were at the call. A file gives "Not a
  // directory", a name that reaches nothing "No such file or directory".
  // With `listing_fails_at` N (0: never), the Nth call of next on each
  // listing, and every later one, fails with READ_FAILED and IO_FAILURE,
  // unless the listing ended before. A listing is a lookup: no operation
  // of the machine.
  Status list_directory(const char* name, NameLookup lookup,
                        std::unique_ptr<DirectoryListing>* listing, std::string* found) override;

  std::string current_directory() override { return directory; }

  // Waits no time: notes how long the program asked to wait.
  void pause(long milliseconds) override { paused_milliseconds += milliseconds; }

  // The entry `name` reaches as given ("." and ".." resolved): its
  // serial, so that every path to one entry gives the same. A directory
  // that is no entry of its own has none.
  Status identify(const char* name, FileIdentity* identity) override;

  // Notes `name` in *read_ahead_notes, if set, and says what it says;
  // touches no entry, so that it may run beside every other call. Without
  // notes, CACHE_WARM: memory needs no reading ahead.
  CacheState read_ahead(const char* name) override;

  // Counts `operation` on the file `name`, and notes it; false once the
  // machine has stopped (at crash_at or after).
  bool step(FileOperation operation, const std::string& name);

  // Every entry as the disk holds it after a crash with `outcome`
  // (::survive_crash), a created file whose name was never made durable
  // gone unless the outcome keeps it; then the machine runs again: no
  // crash due, operations, steps, opens, listings and pauses cleared.
  // Files opened before must not be used after it.
  void survive_crash(const CrashOutcome& outcome);
  // The same, each file by the outcome `outcome_of` gives for its name: a
  // disk writes back one file's pages and not another's.
  void survive_crash(const std::function<CrashOutcome(const std::string& name)>& outcome_of);

  std::map<std::string, MemoryEntry> entries;
  std::vector<OpenRequest> opens;
  std::vector<std::string> listings;  // each name asked to be listed, as given
  long listing_fails_at = 0;
  long paused_milliseconds = 0;
  std::string directory = "/bbs";  // the current directory it names
  FaultPlan create_faults;         // the plan of each entry created
  bool directory_sync_fails = false;
  long directory_syncs = 0;
  long operations = 0;
  std::vector<MachineStep> steps;
  long crash_at = 0;
  bool crashed = false;
  uint64_t serials = 0;  // the serial of the entry added or created last
  ReadAheadNotes* read_ahead_notes = nullptr;

 private:
  bool file_at(const std::string& at) const;
  bool directory_at(const std::string& at) const;
  std::vector<std::string> entries_of(const std::string& dir) const;
  bool resolve(const std::string& name, std::string* path) const;
  const char* create_failure(const std::string& name, std::string* path) const;
  const char* resolve_parent(const std::string& name, std::string* dir, std::string* leaf) const;

  class Tree;
};

}  // namespace velorund

#endif  // VELORUND_TESTING_MEMORY_FILE_H_
