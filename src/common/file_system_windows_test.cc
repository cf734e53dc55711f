// The Windows file system: files opened in binary mode, shared with other
// programs for reading and writing, never created by an open; directories
// not opened; new files made only where nothing is, and synced.
#include <gtest/gtest.h>
#include <windows.h>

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

}  // namespace

TEST_F(WindowsFileSystem, BinarySharedAndNeverCreated) {
  SystemFileSystem files;
  // Ctrl-Z, CR LF and NUL bytes are data; a text-mode read would stop at
  // the Ctrl-Z or fold the CR LF.
  const Bytes bytes = {'A', 0x1A, '\r', '\n', 0, 'B'};
  ASSERT_TRUE(write_file(path("base.sqd"), bytes));
  std::unique_ptr<File> file =
      files.open(path("base.sqd").c_str(), OPEN_UPDATE, NAME_AS_GIVEN, nullptr);
  ASSERT_NE(file, nullptr);
  // Another program may have it open for reading and writing meanwhile.
  std::unique_ptr<File> other =
      files.open(path("base.sqd").c_str(), OPEN_UPDATE, NAME_IGNORING_CASE, nullptr);
  ASSERT_NE(other, nullptr);
  uint8_t read[8] = {};
  size_t got = 0;
  EXPECT_EQ(file->read_at(0, read, sizeof read, &got), IO_OK);
  EXPECT_EQ(Bytes(read, read + got), bytes);
  const uint8_t crlf[] = {'\r', '\n'};
  EXPECT_EQ(other->write_at(4, crlf, sizeof crlf), IO_OK);
  EXPECT_EQ(other->close(), IO_OK);
  EXPECT_EQ(file->close(), IO_OK);
  EXPECT_EQ(read_file(path("base.sqd")), (Bytes{'A', 0x1A, '\r', '\n', '\r', '\n'}));

  for (OpenMode mode : {OPEN_READ, OPEN_UPDATE, OPEN_READ_IF_WRITABLE}) {
    // The system's message text (Windows' or wine's wording), on one line,
    // without its full stop.
    FailureReason reason = {};
    EXPECT_EQ(files.open(path("missing.sqd").c_str(), mode, NAME_IGNORING_CASE, &reason), nullptr);
    EXPECT_EQ(with_reason(reason.text, "", MISSING_REASONS, ""), reason.text);
    EXPECT_FALSE(std::filesystem::exists(path("missing.sqd")));
    std::filesystem::create_directory(path("dir.sqd"));
    EXPECT_EQ(files.open(path("dir.sqd").c_str(), mode, NAME_AS_GIVEN, &reason), nullptr);
    EXPECT_EQ(with_reason(reason.text, "", DIRECTORY_REASONS, ""), reason.text);
  }
}

TEST_F(WindowsFileSystem, AReadOnlyFileOpensOnlyForReading) {
  SystemFileSystem files;
  ASSERT_TRUE(write_file(path("base.sqd"), {'a', 'b', 'c'}));
  ASSERT_TRUE(SetFileAttributesA(path("base.sqd").c_str(), FILE_ATTRIBUTE_READONLY));
  FailureReason reason = {};
  EXPECT_EQ(files.open(path("base.sqd").c_str(), OPEN_READ_IF_WRITABLE, NAME_AS_GIVEN, &reason),
            nullptr);
  const std::vector<std::string> denied = {"Access is denied", "Access denied"};
  EXPECT_EQ(with_reason(reason.text, "", denied, ""), reason.text);
  std::unique_ptr<File> file =
      files.open(path("base.sqd").c_str(), OPEN_READ, NAME_AS_GIVEN, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->close(), IO_OK);
  // Once it may be written, it opens, still for reading only.
  ASSERT_TRUE(SetFileAttributesA(path("base.sqd").c_str(), FILE_ATTRIBUTE_NORMAL));
  file = files.open(path("base.sqd").c_str(), OPEN_READ_IF_WRITABLE, NAME_AS_GIVEN, nullptr);
  ASSERT_NE(file, nullptr);
  const uint8_t x = 'x';
  EXPECT_EQ(file->write_at(0, &x, 1), IO_ERROR);
  EXPECT_EQ(file->close(), IO_OK);
  EXPECT_EQ(read_file(path("base.sqd")), (Bytes{'a', 'b', 'c'}));
}

TEST_F(WindowsFileSystem, CreatesANewFileOnlyWhereNothingIs) {
  SystemFileSystem files;
  FailureReason reason = {};
  std::unique_ptr<File> file = files.create(path("base.undo").c_str(), &reason);
  ASSERT_NE(file, nullptr) << reason.text;
  // Writes at the end extend it; binary, no text translation.
  const uint8_t first[] = {'a', 0x1A, '\r', '\n'};
  const uint8_t second[] = {0, 'z'};
  EXPECT_EQ(file->write_at(0, first, sizeof first), IO_OK);
  EXPECT_EQ(file->write_at(4, second, sizeof second), IO_OK);
  EXPECT_EQ(file->sync(), IO_OK);
  uint64_t size = 0;
  EXPECT_EQ(file->size(&size), IO_OK);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(file->close(), IO_OK);
  EXPECT_EQ(files.sync_directory(path("base.undo").c_str(), &reason), IO_OK);
  EXPECT_EQ(read_file(path("base.undo")), (Bytes{'a', 0x1A, '\r', '\n', 0, 'z'}));

  // Nothing is made over a file, nor over a directory (which the system
  // words in its own way).
  const std::vector<std::string> exists = {"The file exists", "File exists"};
  EXPECT_EQ(files.create(path("base.undo").c_str(), &reason), nullptr);
  EXPECT_EQ(with_reason(reason.text, "", exists, ""), reason.text);
  std::filesystem::create_directory(path("dir"));
  reason = {};
  EXPECT_EQ(files.create(path("dir").c_str(), &reason), nullptr);
  EXPECT_STRNE(reason.text, "");
  EXPECT_EQ(read_file(path("base.undo")), (Bytes{'a', 0x1A, '\r', '\n', 0, 'z'}));
  EXPECT_EQ(files.create(path("missing\\base.undo").c_str(), &reason), nullptr);
}

}  // namespace velorund
