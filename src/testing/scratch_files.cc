/*
 * Forwards file calls to the system's file system with names resolved against one directory, and
 * swaps one chosen file between its read-ahead and its open. The two calls meet through replaced_,
 * guarded by mutex_, and done_, so they may come from different threads. An open that no
 * read-ahead precedes or joins waits out its limit, then goes ahead.
 */
#include "testing/scratch_files.h"

#include <chrono>
#include <filesystem>
#include <utility>

namespace velorund {

ScratchFiles::ScratchFiles(std::string dir, std::string changed, Bytes change)
    : dir_(std::move(dir)), changed_(std::move(changed)), change_(std::move(change)) {}

Status ScratchFiles::open(const char* name, OpenMode mode, NameLookup lookup,
                          std::unique_ptr<File>* file) {
  // Compares the name as passed, before at() resolves it, so another spelling of the same path
  // does not wait.
  if (!changed_.empty() && name == changed_) {
    std::unique_lock<std::mutex> hold(mutex_);
    // replaced_ is never reset, so later opens pass at once.
    done_.wait_for(hold, std::chrono::seconds(2), [this] { return replaced_; });
  }
  return system_.open(at(name).c_str(), mode, lookup, file);
}

Status ScratchFiles::create(const char* name, std::unique_ptr<File>* file) {
  return system_.create(at(name).c_str(), file);
}

Status ScratchFiles::sync_directory(const char* name) {
  return system_.sync_directory(at(name).c_str());
}

Status ScratchFiles::list_directory(const char* name, NameLookup lookup,
                                    std::unique_ptr<DirectoryListing>* listing,
                                    std::string* found) {
  return system_.list_directory(at(name).c_str(), lookup, listing, found);
}

std::string ScratchFiles::current_directory() { return dir_; }

void ScratchFiles::pause(long milliseconds) { system_.pause(milliseconds); }

Status ScratchFiles::identify(const char* name, FileIdentity* identity) {
  return system_.identify(at(name).c_str(), identity);
}

CacheState ScratchFiles::read_ahead(const char* name) {
  CacheState state = system_.read_ahead(at(name).c_str());
  if (!changed_.empty() && name == changed_) {
    // Another program writes the base anew, between the read-ahead and
    // the run.
    std::string temporary = at(name) + ".new";
    write_file(temporary, change_);
    std::filesystem::rename(temporary, at(name));
    // Set only after the rename, so an open released by the flag finds the new file.
    std::lock_guard<std::mutex> hold(mutex_);
    replaced_ = true;
    done_.notify_all();
  }
  return state;
}

std::string ScratchFiles::at(const char* name) const {
  // With dir_ "/tmp/s", "msg/one.sqd" becomes "/tmp/s/msg/one.sqd", while "/bbs/one.sqd" stays as
  // it is.
  return name[0] == '/' ? std::string(name) : dir_ + "/" + name;
}

}  // namespace velorund
