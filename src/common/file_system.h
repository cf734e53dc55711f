// The one way the run reaches the file system: every file it touches (the
// echo tag log, MAREA.DAT and each base's data file) is opened through a
// FileSystem and read or written through a File.
//
// File: each method is one file operation at an absolute 64-bit offset
// (Squish offsets reach 4 GiB, so 32-bit systems need 64-bit offsets too).
// FileSystem: opens an existing file by name, or creates a new one, and
// makes a new file's name durable. Each platform has its own
// (file_system_posix.cc, file_system_windows.cc, chosen by the build); the
// tests put an in-memory one underneath, with injected faults and crashes.
#ifndef VELORUND_COMMON_FILE_SYSTEM_H_
#define VELORUND_COMMON_FILE_SYSTEM_H_

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/status.h"

namespace velorund {

// The lock Squish programs take on byte 0 (length 1) of a base's data file
// while they change the base.
enum LockKind {
  LOCK_FOR_UPDATE,   // exclusive: no other program holds it meanwhile
  LOCK_FOR_READING,  // what a reader needs to keep out of a writer's way:
                     // shared where a lock bars others from reading the
                     // bytes it covers (Windows); none where locks are
                     // advisory (POSIX)
};

// What tells one file from every other on the machine, whatever path
// reaches it: two names (a.sqd and ./a.sqd, or two hard links) reach the
// same file when their identities are equal.
struct FileIdentity {
  uint64_t volume;  // the device (POSIX) or the volume's serial number
  uint64_t index;   // the file's number on it: inode, or file index
  auto operator<=>(const FileIdentity&) const = default;
};

// Each call returns what came of it: OK, or the code of its operation
// (READ_FAILED for read_at, WRITE_FAILED for write_at, and so on), the
// offset it was asked for (read_at and write_at; 0 for the rest) and the
// system's reason.
class File {
 public:
  virtual ~File() = default;
  // Reads up to `length` bytes at absolute `offset` into `buffer` and sets
  // *got. OK with *got < length means the file ended; READ_FAILED, that
  // the read failed (*got then counts what arrived before the failure).
  virtual Status read_at(uint64_t offset, uint8_t* buffer, size_t length, size_t* got) = 0;
  // Writes `length` bytes at absolute `offset`; WRITE_FAILED unless all of
  // them were written. Never called on a file opened for reading only.
  virtual Status write_at(uint64_t offset, const uint8_t* buffer, size_t length) = 0;
  // Tries once, without waiting, to take the base lock of `kind` on byte
  // 0, length 1: OK once it is held by this file until unlock, LOCK_HELD
  // while another program holds it (try again later; no reason),
  // LOCK_REFUSED when the system refused it for another reason.
  virtual Status try_lock(LockKind kind) = 0;
  // Releases the lock try_lock took; called before close. UNLOCK_FAILED
  // when it could not.
  virtual Status unlock() = 0;
  // Sets *size to the file's length in bytes; LENGTH_FAILED when it
  // cannot be found.
  virtual Status size(uint64_t* size) = 0;
  // Makes the bytes written so far, and the file's length, reach the disk:
  // once it returns OK they survive a crash of the machine (SYNC_FAILED
  // when they may not). The name of a new file needs
  // FileSystem::sync_directory as well.
  virtual Status sync() = 0;
  // Sets *identity to the open file's, as FileSystem::identify gives it
  // for a name that reaches the file; IDENTIFY_FAILED when it cannot.
  virtual Status identify(FileIdentity* identity) = 0;
  // Completes all writes and closes the file; CLOSE_FAILED if that failed.
  // Called once, last.
  virtual Status close() = 0;
};

enum OpenMode {
  OPEN_READ,              // reading only
  OPEN_UPDATE,            // reading and writing in place
  OPEN_READ_IF_WRITABLE,  // reading only, and only if this user may also
                          // write the file (what a dry run asks, to say what
                          // OPEN_UPDATE would say); if not, the reason is
                          // the system's for writing
};

enum NameLookup {
  NAME_AS_GIVEN,       // the name exactly as given
  NAME_IGNORING_CASE,  // as given or, where names are case-sensitive and no
                       // such file exists, matched without regard to case
                       // with '/' and '\' as separators (DOS-era names)
};

// Bytes from the start of a file that reading ahead brings into the
// system's cache: the first read of a walk, and all of a small base.
constexpr size_t READ_AHEAD_SIZE = 64 * 1024;

// Whether the start of a file was in the system's cache when it was read
// ahead.
enum CacheState {
  CACHE_COLD,  // it was not, or cannot be told: reading ahead may help
  CACHE_WARM,  // it was: reading ahead gains nothing
};

// A directory opened for listing (FileSystem::list_directory): its
// entries one at a time, in the system's order, "." and ".." left out.
// Holds one entry's name at a time, whatever the directory's size.
class DirectoryListing {
 public:
  virtual ~DirectoryListing() = default;
  // Sets *name to the next entry's name and *more to true; *more false
  // once every entry was handed out. READ_FAILED, with the system's
  // reason, when the directory could not be read further (*more false).
  virtual Status next(std::string* name, bool* more) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens the existing file `name` in `mode`, binary, shared with other
  // programs, into *file; never creates or truncates it. NOT_OPENED, with
  // the system's reason and *file null, when it cannot be opened or is a
  // directory.
  virtual Status open(const char* name, OpenMode mode, NameLookup lookup,
                      std::unique_ptr<File>* file) = 0;
  // Creates the new file `name`, empty, binary, for reading and writing,
  // into *file; writes at its end extend it. NOT_OPENED, with *file null,
  // when anything of that name exists already (the reason is "File
  // exists"), a link at the name included, which is never followed, or
  // when it cannot be made, and then the reason says why.
  virtual Status create(const char* name, std::unique_ptr<File>* file) = 0;
  // Makes the entry of the file `name` in its directory durable, so that a
  // file created there is found after a crash of the machine; SYNC_FAILED,
  // with the system's reason, when that failed.
  virtual Status sync_directory(const char* name) = 0;
  // Opens the existing directory `name` by `lookup` for listing, into
  // *listing, and sets *found to the path that reached it (`name` as given,
  // or the one the DOS-era rule found), which names its entries as
  // *found + "/" + entry. A trailing '/' or '\\' is no part of the name.
  // NOT_OPENED, with the system's reason and *listing null, when it cannot
  // be opened; for a file that is no directory the reason is "Not a
  // directory".
  virtual Status list_directory(const char* name, NameLookup lookup,
                                std::unique_ptr<DirectoryListing>* listing, std::string* found) = 0;
  // The current directory, where relative names start; empty if unknown.
  virtual std::string current_directory() = 0;
  // Waits `milliseconds` before a lock is tried again.
  virtual void pause(long milliseconds) = 0;
  // Sets *identity to that of the file or directory `name` reaches, the
  // name exactly as given, in one lookup; IDENTIFY_FAILED when it cannot be
  // looked up. A file system that knows no identities fails for every
  // name.
  virtual Status identify(const char* /*name*/, FileIdentity* /*identity*/) {
    return status_of(StatusCode::IDENTIFY_FAILED, "no identities known");
  }
  // Reads up to `length` bytes from the start of the existing file `name`
  // (exactly as given) into `buffer` and sets *got, as open for reading,
  // one read_at at offset 0 and close do, for many small files each read
  // once: OK (*got < length: the file is shorter), NOT_OPENED or
  // READ_FAILED with the system's reason; a close that fails loses
  // nothing. What is no regular file may open, and then fail its read.
  virtual Status read_head(const char* name, uint8_t* buffer, size_t length, size_t* got);
  // Brings the first READ_AHEAD_SIZE bytes of the existing file `name`
  // (exactly as given) into the system's cache, for a read to come: opens
  // it for reading, reads them and closes it. Takes no lock and writes
  // nothing; a file it cannot open or read it leaves alone. Called from
  // several threads at once, alongside every other call. A file system
  // without a cache of its own says CACHE_WARM.
  virtual CacheState read_ahead(const char* /*name*/) { return CACHE_WARM; }
};

// The file system of this platform. Holds no state but, on POSIX,
// whether the system refused open file locks, so that read_ahead stays off.
class SystemFileSystem final : public FileSystem {
 public:
  Status open(const char* name, OpenMode mode, NameLookup lookup,
              std::unique_ptr<File>* file) override;
  Status create(const char* name, std::unique_ptr<File>* file) override;
  Status sync_directory(const char* name) override;
  Status list_directory(const char* name, NameLookup lookup,
                        std::unique_ptr<DirectoryListing>* listing, std::string* found) override;
  std::string current_directory() override;
  void pause(long milliseconds) override;
  Status identify(const char* name, FileIdentity* identity) override;
  // On POSIX: open, pread and close, and nothing made in between; on
  // Windows: the file opened for reading as open opens it, one read, close.
  Status read_head(const char* name, uint8_t* buffer, size_t length, size_t* got) override;
  CacheState read_ahead(const char* name) override;

 private:
  std::atomic<bool> process_locks_{false};
};

}  // namespace velorund

#endif  // VELORUND_COMMON_FILE_SYSTEM_H_
