// The Windows file system: files opened in binary mode, shared with other
// programs for reading and writing, never created by an open; directories
// not opened; new files made only where nothing is, and synced; and
// directories listed.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "testing/builders.h"
#include "testing/scratch_dir_test.h"
#include "testing/system_reasons.h"

namespace velorund {

namespace {

class WindowsFileSystem : public ScratchDirTest {};

// What `files` lists for `name` by `lookup`: the path that reached it, a
// colon and the names of its entries in byte order, each with a blank
// before it; or "not opened: " and the reason.
std::string listed(FileSystem* files, const std::string& name, NameLookup lookup) {
  std::unique_ptr<DirectoryListing> listing;
  std::string found = "<unset>";
  Status status = files->list_directory(name.c_str(), lookup, &listing, &found);
  EXPECT_EQ(listing == nullptr, !status.ok());
  if (listing == nullptr) {
    EXPECT_EQ(status.code, StatusCode::NOT_OPENED);
    return std::string("not opened: ") + status.reason.text;
  }
  std::vector<std::string> names;
  bool more = true;
  while (more) {
    std::string entry;
    Status next = listing->next(&entry, &more);
    EXPECT_EQ(next.code, StatusCode::OK) << next.reason.text;
    if (!next.ok()) break;
    if (more) names.push_back(entry);
  }
  std::sort(names.begin(), names.end());
  std::string text = found + ":";
  for (const std::string& entry : names) text += " " + entry;
  return text;
}

}  // namespace

TEST_F(WindowsFileSystem, ListsTheEntriesOfADirectory) {
  SystemFileSystem files;
  std::filesystem::create_directories(path("Msg\\Echo"));
  std::filesystem::create_directory(path("Empty"));
  ASSERT_TRUE(write_file(path("Msg\\A.SQD"), {'a'}));
  ASSERT_TRUE(write_file(path("Msg\\b.sqd"), {'b'}));
  ASSERT_TRUE(write_file(path("MAREA.DAT"), {'m'}));
  const std::string msg = ": A.SQD Echo b.sqd";
  struct Case {
    std::string name;
    NameLookup lookup;
    std::string lists;
  } cases[] = {
      // "." and ".." are left out.
      {path("Msg"), NAME_AS_GIVEN, path("Msg") + msg},
      {path("Empty"), NAME_AS_GIVEN, path("Empty") + ":"},
      {path("Msg\\Echo"), NAME_AS_GIVEN, path("Msg\\Echo") + ":"},
      // A separator at the end does not count in the name.
      {path("Msg") + "\\", NAME_AS_GIVEN, path("Msg") + msg},
      {path("Msg") + "/", NAME_AS_GIVEN, path("Msg") + msg},
      {path("Msg") + "\\\\", NAME_AS_GIVEN, path("Msg") + msg},
      // The system matches names without regard to case, with the lookup
      // or without it, and *found is the name as given.
      {path("MSG"), NAME_AS_GIVEN, path("MSG") + msg},
      {path("msg/"), NAME_IGNORING_CASE, path("msg") + msg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listed(&files, c.name, c.lookup), c.lists);
  }
  // A file is no directory; a missing one says so in the system's words.
  EXPECT_EQ(listed(&files, path("MAREA.DAT"), NAME_AS_GIVEN), "not opened: Not a directory");
  EXPECT_EQ(listed(&files, path("Msg\\b.sqd") + "\\", NAME_IGNORING_CASE),
            "not opened: Not a directory");
  std::string missing = listed(&files, path("missing"), NAME_IGNORING_CASE);
  EXPECT_EQ(with_reason(missing, "not opened: ", MISSING_REASONS, ""), missing);
  const std::vector<std::string> no_path = {"The system cannot find the path specified",
                                            "Path not found"};
  missing = listed(&files, path("missing\\dir"), NAME_AS_GIVEN);
  EXPECT_EQ(with_reason(missing, "not opened: ", no_path, ""), missing);
}

TEST_F(WindowsFileSystem, ListsEveryEntryOfALargeDirectoryOnce) {
  // More entries than one call of the system brings.
  std::vector<std::string> made;
  for (int i = 0; i < 1500; ++i) {
    made.push_back("entry-" + std::to_string(i) + ".sqd");
    ASSERT_TRUE(write_file(path(made.back()), {'x'}));
  }
  std::sort(made.begin(), made.end());
  std::string expected = dir_.string() + ":";
  for (const std::string& name : made) expected += " " + name;
  SystemFileSystem files;
  EXPECT_EQ(listed(&files, dir_.string() + "\\", NAME_AS_GIVEN), expected);
}

TEST_F(WindowsFileSystem, BinarySharedAndNeverCreated) {
  SystemFileSystem files;
  // Ctrl-Z, CR LF and NUL bytes are data; a text-mode read would stop at
  // the Ctrl-Z or fold the CR LF.
  const Bytes bytes = {'A', 0x1A, '\r', '\n', 0, 'B'};
  ASSERT_TRUE(write_file(path("base.sqd"), bytes));
  std::unique_ptr<File> file;
  ASSERT_EQ(files.open(path("base.sqd").c_str(), OPEN_UPDATE, NAME_AS_GIVEN, &file).code,
            StatusCode::OK);
  ASSERT_NE(file, nullptr);
  // Another program may have it open for reading and writing meanwhile.
  std::unique_ptr<File> other;
  ASSERT_EQ(files.open(path("base.sqd").c_str(), OPEN_UPDATE, NAME_IGNORING_CASE, &other).code,
            StatusCode::OK);
  ASSERT_NE(other, nullptr);
  uint8_t read[8] = {};
  size_t got = 0;
  EXPECT_EQ(file->read_at(0, read, sizeof read, &got).code, StatusCode::OK);
  EXPECT_EQ(Bytes(read, read + got), bytes);
  const uint8_t crlf[] = {'\r', '\n'};
  EXPECT_EQ(other->write_at(4, crlf, sizeof crlf).code, StatusCode::OK);
  EXPECT_EQ(other->close().code, StatusCode::OK);
  EXPECT_EQ(file->close().code, StatusCode::OK);
  EXPECT_EQ(read_file(path("base.sqd")), (Bytes{'A', 0x1A, '\r', '\n', '\r', '\n'}));

  for (OpenMode mode : {OPEN_READ, OPEN_UPDATE, OPEN_READ_IF_WRITABLE}) {
    // The system's message text (Windows' or wine's wording), on one line,
    // without its full stop.
    std::unique_ptr<File> none;
    Status status = files.open(path("missing.sqd").c_str(), mode, NAME_IGNORING_CASE, &none);
    EXPECT_EQ(status.code, StatusCode::NOT_OPENED);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(with_reason(status.reason.text, "", MISSING_REASONS, ""), status.reason.text);
    EXPECT_FALSE(std::filesystem::exists(path("missing.sqd")));
    std::filesystem::create_directory(path("dir.sqd"));
    status = files.open(path("dir.sqd").c_str(), mode, NAME_AS_GIVEN, &none);
    EXPECT_EQ(status.code, StatusCode::NOT_OPENED);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(with_reason(status.reason.text, "", DIRECTORY_REASONS, ""), status.reason.text);
  }
}

TEST_F(WindowsFileSystem, ReadsTheHeadOfAFileInBinary) {
  SystemFileSystem files;
  ASSERT_TRUE(write_file(path("1.MSG"), {'A', 0x1A, '\r', '\n', 0, 'B', 'C'}));
  std::filesystem::create_directory(path("2.MSG"));
  struct Case {
    const char* name;
    size_t length;
    StatusCode code;
    Bytes read;
  } cases[] = {
      // Ctrl-Z, CR LF and NUL are data.
      {"1.MSG", 5, StatusCode::OK, {'A', 0x1A, '\r', '\n', 0}},
      // A file shorter than the head asked for gives what it holds.
      {"1.MSG", 16, StatusCode::OK, {'A', 0x1A, '\r', '\n', 0, 'B', 'C'}},
      {"missing.MSG", 5, StatusCode::NOT_OPENED, {}},
      {"2.MSG", 5, StatusCode::NOT_OPENED, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t buffer[16] = {};
    size_t got = 99;
    Status status = files.read_head(path(c.name).c_str(), buffer, c.length, &got);
    EXPECT_EQ(status.code, c.code) << status.reason.text;
    EXPECT_EQ(Bytes(buffer, buffer + got), c.read);
  }
  EXPECT_EQ(read_file(path("1.MSG")), (Bytes{'A', 0x1A, '\r', '\n', 0, 'B', 'C'}));
}

TEST_F(WindowsFileSystem, AReadOnlyFileOpensOnlyForReading) {
  SystemFileSystem files;
  ASSERT_TRUE(write_file(path("base.sqd"), {'a', 'b', 'c'}));
  ASSERT_TRUE(SetFileAttributesA(path("base.sqd").c_str(), FILE_ATTRIBUTE_READONLY));
  std::unique_ptr<File> file;
  Status status = files.open(path("base.sqd").c_str(), OPEN_READ_IF_WRITABLE, NAME_AS_GIVEN, &file);
  EXPECT_EQ(status.code, StatusCode::NOT_OPENED);
  EXPECT_EQ(file, nullptr);
  const std::vector<std::string> denied = {"Access is denied", "Access denied"};
  EXPECT_EQ(with_reason(status.reason.text, "", denied, ""), status.reason.text);
  ASSERT_EQ(files.open(path("base.sqd").c_str(), OPEN_READ, NAME_AS_GIVEN, &file).code,
            StatusCode::OK);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->close().code, StatusCode::OK);
  // Once it may be written, it opens, still for reading only.
  ASSERT_TRUE(SetFileAttributesA(path("base.sqd").c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_EQ(files.open(path("base.sqd").c_str(), OPEN_READ_IF_WRITABLE, NAME_AS_GIVEN, &file).code,
            StatusCode::OK);
  ASSERT_NE(file, nullptr);
  const uint8_t x = 'x';
  EXPECT_EQ(file->write_at(0, &x, 1).code, StatusCode::WRITE_FAILED);
  EXPECT_EQ(file->close().code, StatusCode::OK);
  EXPECT_EQ(read_file(path("base.sqd")), (Bytes{'a', 'b', 'c'}));
}

TEST_F(WindowsFileSystem, CreatesANewFileOnlyWhereNothingIs) {
  SystemFileSystem files;
  std::unique_ptr<File> file;
  Status status = files.create(path("base.undo").c_str(), &file);
  ASSERT_EQ(status.code, StatusCode::OK) << status.reason.text;
  ASSERT_NE(file, nullptr);
  // Writes at the end extend it; binary, no text translation.
  const uint8_t first[] = {'a', 0x1A, '\r', '\n'};
  const uint8_t second[] = {0, 'z'};
  EXPECT_EQ(file->write_at(0, first, sizeof first).code, StatusCode::OK);
  EXPECT_EQ(file->write_at(4, second, sizeof second).code, StatusCode::OK);
  EXPECT_EQ(file->sync().code, StatusCode::OK);
  uint64_t size = 0;
  EXPECT_EQ(file->size(&size).code, StatusCode::OK);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(file->close().code, StatusCode::OK);
  EXPECT_EQ(files.sync_directory(path("base.undo").c_str()).code, StatusCode::OK);
  EXPECT_EQ(read_file(path("base.undo")), (Bytes{'a', 0x1A, '\r', '\n', 0, 'z'}));

  // Nothing is made over a file, nor over a directory (which the system
  // words in its own way).
  const std::vector<std::string> exists = {"The file exists", "File exists"};
  status = files.create(path("base.undo").c_str(), &file);
  EXPECT_EQ(status.code, StatusCode::NOT_OPENED);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(with_reason(status.reason.text, "", exists, ""), status.reason.text);
  std::filesystem::create_directory(path("dir"));
  status = files.create(path("dir").c_str(), &file);
  EXPECT_EQ(status.code, StatusCode::NOT_OPENED);
  EXPECT_EQ(file, nullptr);
  EXPECT_STRNE(status.reason.text, "");
  EXPECT_EQ(read_file(path("base.undo")), (Bytes{'a', 0x1A, '\r', '\n', 0, 'z'}));
  EXPECT_EQ(files.create(path("missing\\base.undo").c_str(), &file).code, StatusCode::NOT_OPENED);
  EXPECT_EQ(file, nullptr);
}

}  // namespace velorund
