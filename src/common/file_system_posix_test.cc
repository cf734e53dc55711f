// The POSIX file system: the lookup of DOS-era names on a case-sensitive
// file system, what opens and what does not, and a failing positioned read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/file_system.h"
#include "common/find_file.h"
#include "squish/repair.h"
#include "testing/builders.h"
#include "testing/scratch_dir_test.h"

namespace velorund {

namespace fs = std::filesystem;

namespace {

class FindFile : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("velorund-find-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "Msg" / "Echo");
    std::ofstream(root_ / "Msg" / "Echo" / "Echo1.SQD") << "x";
    std::ofstream(root_ / "MAREA.DAT") << "x";
    old_ = fs::current_path();
    fs::current_path(root_);
    // Where the file system itself ignores case (Windows, and macOS by
    // default) the program never needs this lookup: the system opens
    // "msg\\echo1.sqd" as Msg/Echo1.SQD, as the end-to-end tests show.
    if (fs::exists("marea.dat")) {
      GTEST_SKIP() << "this file system matches names without regard to case";
    }
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(root_);
  }
  fs::path root_;
  fs::path old_;
};

std::string find(const std::string& name) {
  std::string found;
  return find_file_ignoring_case(name, &found) ? found : "<none>";
}

}  // namespace

TEST_F(FindFile, MatchesEachComponentWithoutRegardToCase) {
  EXPECT_EQ(find("marea.dat"), "MAREA.DAT");
  EXPECT_EQ(find("msg/echo/echo1.sqd"), "Msg/Echo/Echo1.SQD");
  EXPECT_EQ(find("MSG\\ECHO\\ECHO1.sqd"), "Msg/Echo/Echo1.SQD");
  EXPECT_EQ(find("./msg//echo/echo1.sqd"), "./Msg/Echo/Echo1.SQD");
  EXPECT_EQ(find(root_.string() + "/MSG/echo/ECHO1.sqd"), root_.string() + "/Msg/Echo/Echo1.SQD");
  // An absolute DOS-style path: '\' at the start is the root too.
  std::string dos_root = root_.string();
  for (char& c : dos_root) c = c == '/' ? '\\' : c;
  EXPECT_EQ(find(dos_root + "\\MSG\\echo\\ECHO1.sqd"), root_.string() + "/Msg/Echo/Echo1.SQD");
  EXPECT_EQ(find("msg/echo/echo2.sqd"), "<none>");
  EXPECT_EQ(find("C:\\MSG\\ECHO\\ECHO1.SQD"), "<none>");  // drive letters stay as they are
  EXPECT_EQ(find(""), "<none>");
}

TEST_F(FindFile, FoldsEveryLetter) {
  std::ofstream(root_ / "ABCDEFGHIJKLM.nopqrstuvwxyz") << "x";
  EXPECT_EQ(find("abcdefghijklm.NOPQRSTUVWXYZ"), "ABCDEFGHIJKLM.nopqrstuvwxyz");
  EXPECT_EQ(find("AbCdEfGhIjKlM.NoPqRsTuVwXyZ"), "ABCDEFGHIJKLM.nopqrstuvwxyz");
  std::ofstream(root_ / "at@") << "x";
  EXPECT_EQ(find("AT@"), "at@");
  EXPECT_EQ(find("at`"), "<none>");
}

TEST_F(FindFile, PrefersTheExactNameThenByteOrder) {
  std::ofstream(root_ / "Msg" / "Echo" / "ECHO1.SQD") << "x";
  std::ofstream(root_ / "Msg" / "Echo" / "echo1.sqd") << "x";
  EXPECT_EQ(find("msg/echo/echo1.sqd"), "Msg/Echo/echo1.sqd");
  EXPECT_EQ(find("msg/echo/Echo1.sqd"), "Msg/Echo/ECHO1.SQD");
  // Byte order whatever order the directory lists its names in: the same
  // names made in ascending order in one directory, descending in another.
  const char* const names[] = {"AbC", "ABc", "aBC", "Abc", "aBc", "abC", "abc"};
  fs::create_directories(root_ / "up");
  fs::create_directories(root_ / "down");
  for (const char* name : names) std::ofstream(root_ / "up" / name) << "x";
  for (auto it = std::rbegin(names); it != std::rend(names); ++it) {
    std::ofstream(root_ / "down" / *it) << "x";
  }
  EXPECT_EQ(find("up/ABC"), "up/ABc");
  EXPECT_EQ(find("down/ABC"), "down/ABc");
}

TEST(NamesEqualIgnoringCase, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(names_equal_ignoring_case("MAREA.DAT", "marea.dat"));
  EXPECT_FALSE(names_equal_ignoring_case("MAREA.DAT", "marea.da"));
  EXPECT_FALSE(names_equal_ignoring_case("marea.da", "MAREA.DAT"));
  EXPECT_FALSE(names_equal_ignoring_case("", "A"));
  // Every letter, each way round and mixed.
  EXPECT_TRUE(
      names_equal_ignoring_case("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"));
  EXPECT_TRUE(
      names_equal_ignoring_case("abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  EXPECT_TRUE(
      names_equal_ignoring_case("aBcDeFgHiJkLmNoPqRsTuVwXyZ", "AbCdEfGhIjKlMnOpQrStUvWxYz"));
  // Letters stay distinct from each other.
  EXPECT_FALSE(names_equal_ignoring_case("A", "b"));
  EXPECT_FALSE(names_equal_ignoring_case("Z", "y"));
  // The characters just outside the letter ranges are not folded.
  struct Pair {
    const char* a;
    const char* b;
  } unfolded[] = {{"@", "`"}, {"[", "{"},       {"\\", "|"},      {"]", "}"},
                  {"^", "~"}, {"\xC4", "\xE4"}, {"\xC0", "\xE0"}, {"0", "P"}};
  for (const Pair& pair : unfolded) {
    EXPECT_FALSE(names_equal_ignoring_case(pair.a, pair.b)) << pair.a << " / " << pair.b;
    EXPECT_FALSE(names_equal_ignoring_case(pair.b, pair.a)) << pair.b << " / " << pair.a;
  }
}

using PosixFileSystem = ScratchDirTest;

TEST_F(PosixFileSystem, OpensExistingFilesOnlyInTheirMode) {
  SystemFileSystem files;
  ASSERT_TRUE(write_file(path("Base.SQD"), {'a', 'b', 'c'}));
  std::filesystem::create_directory(path("dir.sqd"));
  for (OpenMode mode : {OPEN_READ, OPEN_UPDATE}) {
    SCOPED_TRACE(mode == OPEN_READ ? "read" : "update");
    // Missing, or a directory: nothing opens, nothing is made.
    EXPECT_EQ(files.open(path("missing.sqd").c_str(), mode, NAME_IGNORING_CASE, nullptr), nullptr);
    EXPECT_FALSE(std::filesystem::exists(path("missing.sqd")));
    EXPECT_EQ(files.open(path("dir.sqd").c_str(), mode, NAME_AS_GIVEN, nullptr), nullptr);
    // Another case opens only with the lookup.
    EXPECT_EQ(files.open(path("base.sqd").c_str(), mode, NAME_AS_GIVEN, nullptr), nullptr);
    std::unique_ptr<File> file =
        files.open(path("base.sqd").c_str(), mode, NAME_IGNORING_CASE, nullptr);
    ASSERT_NE(file, nullptr);
    uint8_t bytes[8] = {};
    size_t got = 0;
    EXPECT_EQ(file->read_at(1, bytes, sizeof bytes, &got), IO_OK);
    EXPECT_EQ(Bytes(bytes, bytes + got), (Bytes{'b', 'c'}));
    // Only a file opened for update takes writes.
    const uint8_t x = 'x';
    EXPECT_EQ(file->write_at(0, &x, 1), mode == OPEN_UPDATE ? IO_OK : IO_ERROR);
    EXPECT_EQ(file->close(), IO_OK);
  }
  EXPECT_EQ(read_file(path("Base.SQD")), (Bytes{'x', 'b', 'c'}));
}

TEST_F(PosixFileSystem, AFailedPositionedReadIsAReadError) {
  // A FIFO opens for reading and writing but cannot be read at an offset.
  ASSERT_EQ(mkfifo(path("fifo.sqd").c_str(), 0600), 0);
  SystemFileSystem files;
  std::unique_ptr<File> fifo =
      files.open(path("fifo.sqd").c_str(), OPEN_UPDATE, NAME_AS_GIVEN, nullptr);
  ASSERT_NE(fifo, nullptr);
  uint8_t bytes[16];
  size_t got = 99;
  EXPECT_EQ(fifo->read_at(0, bytes, sizeof bytes, &got), IO_ERROR);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(fifo->close(), IO_OK);

  // The walk ends on it as a read error at the base header.
  WalkResult result = repair_base(path("fifo.sqd").c_str(), REPAIR_WRITE, &files, nullptr);
  EXPECT_EQ(result.end, WALK_FAILED);
  EXPECT_EQ(result.fault, FAULT_READ);
  EXPECT_EQ(result.offset, 0u);
  EXPECT_EQ(result.updated, 0);
}

}  // namespace velorund
