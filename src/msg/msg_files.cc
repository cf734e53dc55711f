/*
 * Hands out a directory's message files in sorted order from a bounded array. next() serves the
 * current pass and, once it is used up while more_ is set, has read_pass() list the directory
 * again for the files sorting after last_. open() comes first, as it sets the path and fills the
 * first pass. A later pass that fails is kept in failure_, which ends the walk.
 */
#include "msg/msg_files.h"

#include <algorithm>
#include <cstring>

namespace velorund {

namespace {

// The order message files are handed out in; a lambda, so that sorting
// and the heap call it inline.
constexpr auto before = [](const MessageFile& a, const MessageFile& b) {
  if (a.number != b.number) return a.number < b.number;
  return std::strcmp(a.name, b.name) < 0;
};

}  // namespace

MessageFiles::MessageFiles(FileSystem* files, size_t at_once)
    : files_(files), at_once_(at_once < 1 ? 1 : std::min(at_once, MESSAGE_FILES_AT_ONCE)) {}

Status MessageFiles::open(const char* name, NameLookup lookup) {
  directory_ = name;
  return read_pass(lookup);
}

Status MessageFiles::read_pass(NameLookup lookup) {
  std::unique_ptr<DirectoryListing> listing;
  std::string found;
  Status opened = files_->list_directory(directory_.c_str(), lookup, &listing, &found);
  if (!opened.ok()) return opened;
  // Later passes list this path as given, so the caller's lookup is applied once.
  directory_ = found;
  if (pass_ == nullptr) pass_.reset(new MessageFile[at_once_]);
  bool first_pass = first_pass_;
  first_pass_ = false;
  count_ = 0;
  handed_ = 0;
  more_ = false;
  std::string entry;
  MessageFile file;
  for (;;) {
    bool another = false;
    Status read = listing->next(&entry, &another);
    if (!read.ok()) return read;
    if (!another) break;
    if (entry.size() > MSG_NAME_MOST || !message_file_number(entry.c_str(), &file.number)) {
      continue;
    }
    std::memcpy(file.name, entry.c_str(), entry.size() + 1);
    if (first_pass) ++found_;
    // Strictly after last_, so the file already handed out is skipped too.
    if (started_ && !before(last_, file)) continue;
    // The pass keeps the smallest files as a heap whose top is the
    // largest kept, once it is full.
    if (count_ < at_once_) {
      pass_[count_++] = file;
      if (count_ == at_once_) std::make_heap(pass_.get(), pass_.get() + count_, before);
      continue;
    }
    // A full pass leaves out either this file or the one it displaces. With room for 2 and entries
    // 5, 3, 9, 1, the pass ends as 1, 3 and the next takes 5, 9.
    more_ = true;
    if (!before(file, pass_[0])) continue;
    std::pop_heap(pass_.get(), pass_.get() + count_, before);
    pass_[count_ - 1] = file;
    std::push_heap(pass_.get(), pass_.get() + count_, before);
  }
  std::sort(pass_.get(), pass_.get() + count_, before);
  return Status{};
}

bool MessageFiles::next(const MessageFile** file) {
  if (handed_ == count_) {
    if (!more_ || !failure_.ok()) return false;
    Status read = read_pass(NAME_AS_GIVEN);
    if (!read.ok()) {
      failure_ = read;
      return false;
    }
    if (count_ == 0) return false;
  }
  // Copied because read_pass() overwrites pass_ yet compares against this file; the caller's
  // pointer therefore shows a new file after the next successful call.
  last_ = pass_[handed_++];
  started_ = true;
  *file = &last_;
  return true;
}

}  // namespace velorund
