// The Windows file system: files opened in binary mode, shared with other
// programs for reading and writing, never created; directories not opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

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

  for (OpenMode mode : {OPEN_READ, OPEN_UPDATE}) {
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

}  // namespace velorund
