// The system's file system over a scratch directory, for the read-ahead's
// tests on real files (run/read_ahead_test.cc): relative names are taken
// from the directory, and one base can be replaced, as another program
// writes it anew, after it was read ahead and before the run opens it.
//
// This is the only FileSystem in the tests besides the memory double
// (memory_file.h), and it stands in for no file: every call goes to
// SystemFileSystem on real files. The memory double cannot take its
// place: its read_ahead only notes the name and touches no file, while
// these tests hold that the system's own reading ahead (an open of its
// own, reading or hinting the file into the system's cache, and a close
// in the run's process) changes no byte and no line of a run, and that a
// base replaced after it was read ahead is the one the run opens.
#ifndef VELORUND_TESTING_SCRATCH_FILES_H_
#define VELORUND_TESTING_SCRATCH_FILES_H_

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "common/file_system.h"
#include "testing/builders.h"

namespace velorund {

class ScratchFiles final : public FileSystem {
 public:
  // Names relative to `dir`. Unless `changed` is empty, the file of that
  // name (as the run names it) is written anew with `change`, into a new
  // file renamed over it, once it has been read ahead; an open of it waits
  // for that, up to two seconds.
  ScratchFiles(std::string dir, std::string changed, Bytes change);

  Status open(const char* name, OpenMode mode, NameLookup lookup,
              std::unique_ptr<File>* file) override;
  Status create(const char* name, std::unique_ptr<File>* file) override;
  Status sync_directory(const char* name) override;
  // *found names the directory as the system's file system reached it,
  // from the scratch directory for a relative name.
  Status list_directory(const char* name, NameLookup lookup,
                        std::unique_ptr<DirectoryListing>* listing, std::string* found) override;
  // The scratch directory.
  std::string current_directory() override;
  void pause(long milliseconds) override;
  Status identify(const char* name, FileIdentity* identity) override;
  // Reads ahead through the system's file system, then replaces the file
  // `changed` if this is it.
  CacheState read_ahead(const char* name) override;

 private:
  std::string at(const char* name) const;

  SystemFileSystem system_;
  std::string dir_;
  std::string changed_;
  Bytes change_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool replaced_ = false;
};

}  // namespace velorund

#endif  // VELORUND_TESTING_SCRATCH_FILES_H_
