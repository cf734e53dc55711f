// The POSIX data file backend where the system itself fails an operation:
// a FIFO opens for reading and writing but cannot be read at an offset.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "squish/data_file.h"
#include "squish/repair.h"
#include "testing/scratch_dir_test.h"
#include "testing/temp_stream.h"

namespace velorund {

namespace {

class PosixDataFile : public ScratchDirTest {};

}  // namespace

TEST_F(PosixDataFile, AFailedPositionedReadIsAReadError) {
  if (mkfifo(path("fifo.sqd").c_str(), 0600) != 0) GTEST_SKIP() << "cannot make a FIFO here";
  std::unique_ptr<DataFile> fifo = open_data_file(path("fifo.sqd").c_str());
  ASSERT_NE(fifo, nullptr);
  uint8_t bytes[16];
  size_t got = 99;
  EXPECT_EQ(fifo->read_at(0, bytes, sizeof bytes, &got), IO_ERROR);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(fifo->close(), IO_OK);

  // The walk reports it, and the base counts as failed.
  SystemDataFiles files;
  TempStream out;
  EXPECT_EQ(repair_base(path("fifo").c_str(), &files, out.get()), -1);
  EXPECT_EQ(out.text(),
            "Processing " + path("fifo") +
                ".sqd... failed: read error at offset 0, 0 messages updated before it\n\n");
}

}  // namespace velorund
