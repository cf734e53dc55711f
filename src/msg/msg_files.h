// The message files of a *.MSG area's directory, in numeric order.
//
// A directory lists its entries in no order the run can use, and may hold
// any number of them. The listing is read in passes: each pass reads the
// whole directory and keeps the MESSAGE_FILES_AT_ONCE smallest message
// files after the last one handed out (by number, then by name: "01.MSG"
// before "1.MSG" before "1.msg"), which are then handed out in order. So
// memory stays flat whatever the directory holds, and a directory of up
// to MESSAGE_FILES_AT_ONCE message files is read once. Names that are no
// message file's (msg_format.h) are passed over.
#ifndef VELORUND_MSG_MSG_FILES_H_
#define VELORUND_MSG_MSG_FILES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/file_system.h"
#include "common/status.h"
#include "msg/msg_format.h"

namespace velorund {

constexpr size_t MESSAGE_FILES_AT_ONCE = 32768;

// A message file as the listing found it.
struct MessageFile {
  uint64_t number;               // its N
  char name[MSG_NAME_MOST + 1];  // its name, NUL-terminated
};

class MessageFiles {
 public:
  // Hands out at most `at_once` files a pass (MESSAGE_FILES_AT_ONCE at
  // most; a test may ask for fewer).
  explicit MessageFiles(FileSystem* files, size_t at_once = MESSAGE_FILES_AT_ONCE);

  // Opens the directory `name` by `lookup` and reads its first pass: OK,
  // or what list_directory or the pass's reading returned (NOT_OPENED,
  // READ_FAILED).
  Status open(const char* name, NameLookup lookup);

  // Sets *file to the next message file: true; false once every one was
  // handed out, or when a later pass could not be read (failure() then
  // says why).
  bool next(const MessageFile** file);

  // The path that reached the directory (FileSystem::list_directory).
  const std::string& directory() const { return directory_; }
  // The message files the first pass found.
  uint64_t found() const { return found_; }
  // What stopped a later pass; OK when none did.
  const Status& failure() const { return failure_; }

 private:
  Status read_pass(NameLookup lookup);

  FileSystem* files_;
  size_t at_once_;
  std::unique_ptr<MessageFile[]> pass_;  // at_once_
  size_t count_ = 0;                     // in the pass
  size_t handed_ = 0;                    // of them handed out
  bool more_ = false;                    // the directory holds files after the pass
  bool first_pass_ = true;               // the next pass is the first
  bool started_ = false;                 // a file was handed out: `last_` holds
  MessageFile last_ = {};                // the last file handed out
  uint64_t found_ = 0;
  std::string directory_;
  Status failure_;
};

}  // namespace velorund

#endif  // VELORUND_MSG_MSG_FILES_H_
