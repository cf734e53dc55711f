// The Windows data file backend: opened in binary mode, shared with other
// programs for reading and writing, never created.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "squish/data_file.h"
#include "testing/builders.h"
#include "testing/scratch_dir_test.h"

namespace velorund {

namespace {

class WindowsDataFile : public ScratchDirTest {};

}  // namespace

TEST_F(WindowsDataFile, BinarySharedAndNeverCreated) {
  // Ctrl-Z, CR LF and NUL bytes are data; a text-mode read would stop at
  // the Ctrl-Z or fold the CR LF.
  const Bytes bytes = {'A', 0x1A, '\r', '\n', 0, 'B'};
  ASSERT_TRUE(write_file(path("base.sqd"), bytes));
  std::unique_ptr<DataFile> file = open_data_file(path("base.sqd").c_str());
  ASSERT_NE(file, nullptr);
  // Another program may have it open for reading and writing meanwhile.
  std::unique_ptr<DataFile> other = open_data_file(path("base.sqd").c_str());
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

  EXPECT_EQ(open_data_file(path("missing.sqd").c_str()), nullptr);
  EXPECT_FALSE(std::filesystem::exists(path("missing.sqd")));
}

}  // namespace velorund
