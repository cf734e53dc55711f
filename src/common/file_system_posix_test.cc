// The POSIX file system: DOS-era names found on real directories as the
// in-memory file system finds them, what opens and what does not, a
// failing positioned read and sync, and new files: made only where nothing
// is, their names synced in their directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/file_system.h"
#include "testing/builders.h"
#include "testing/memory_file.h"
#include "testing/scratch_dir_test.h"

namespace velorund {

namespace {

// A scratch directory that is the current one during the test, on a file
// system whose names are case-sensitive.
class PosixDosNames : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    // Where the file system itself ignores case (Windows, and macOS by
    // default) the program never needs the lookup: the system opens
    // "msg\\echo1.sqd" as Msg/Echo1.SQD, as the end-to-end tests show.
    std::ofstream("MAREA.DAT") << "areas";
    if (std::filesystem::exists("marea.dat")) {
      GTEST_SKIP() << "this file system matches names without regard to case";
    }
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    ScratchDirTest::TearDown();
  }
  std::filesystem::path old_;
};

// What `files` opens for `name` holds, or "<none>".
std::string opened(FileSystem* files, const std::string& name, NameLookup lookup) {
  std::unique_ptr<File> file;
  Status status = files->open(name.c_str(), OPEN_READ, lookup, &file);
  EXPECT_EQ(file == nullptr, !status.ok());
  if (file == nullptr) return "<none>";
  uint8_t bytes[64];
  size_t got = 0;
  EXPECT_EQ(file->read_at(0, bytes, sizeof bytes, &got).code, StatusCode::OK);
  EXPECT_EQ(file->close().code, StatusCode::OK);
  return std::string(bytes, bytes + got);
}

}  // namespace

TEST_F(PosixDosNames, FoundOnRealDirectoriesAsInMemory) {
  // The same tree on disk and in memory.
  MemoryFileSystem memory;
  memory.add("MAREA.DAT", {'a', 'r', 'e', 'a', 's'});
  std::filesystem::create_directories("MSG");
  memory.add("MSG", {})->directory = true;
  std::filesystem::create_directories("Msg/Echo");
  std::filesystem::create_directories("NET");
  for (const char* name :
       {"Msg/Echo/ECHO1.SQD", "Msg/Echo/Echo1.SQD", "Msg/Echo/echo1.sqd", "Net", "NET/Net.sqd"}) {
    std::ofstream(name) << name;
    memory.add(name, Bytes(name, name + std::strlen(name)));
  }
  SystemFileSystem disk;
  struct Case {
    const char* name;
    NameLookup lookup;
    const char* holds;
  } cases[] = {
      {"MAREA.DAT", NAME_AS_GIVEN, "areas"},
      {"marea.dat", NAME_AS_GIVEN, "<none>"},
      // Past a file there is nothing, not even ".".
      {"MAREA.DAT/", NAME_AS_GIVEN, "<none>"},
      {"MAREA.DAT/.", NAME_AS_GIVEN, "<none>"},
      {"marea.dat", NAME_IGNORING_CASE, "areas"},
      {"Msg/Echo/echo1.sqd", NAME_AS_GIVEN, "Msg/Echo/echo1.sqd"},
      // MSG comes first but has no Echo; the file as given in Msg/Echo.
      {"msg\\echo\\Echo1.SQD", NAME_IGNORING_CASE, "Msg/Echo/Echo1.SQD"},
      {"MSG/ECHO/ECHO1.SQD", NAME_IGNORING_CASE, "Msg/Echo/ECHO1.SQD"},
      {"msg/echo/echo1.SQD", NAME_IGNORING_CASE, "Msg/Echo/ECHO1.SQD"},
      {"./msg/../MSG/../marea.dat", NAME_IGNORING_CASE, "areas"},
      {"MSG/../MAREA.DAT", NAME_AS_GIVEN, "areas"},
      {"Msg/Echo/../../MAREA.DAT", NAME_AS_GIVEN, "areas"},
      // Net is a file, so the name as given fails for want of a directory.
      {"Net/net.sqd", NAME_IGNORING_CASE, "NET/Net.sqd"},
      // Directories, with entries or without, open as nothing.
      {"msg/echo", NAME_IGNORING_CASE, "<none>"},
      {"MSG", NAME_AS_GIVEN, "<none>"},
      {"msg/echo/echo2.sqd", NAME_IGNORING_CASE, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(opened(&disk, c.name, c.lookup), c.holds);
    EXPECT_EQ(opened(&memory, c.name, c.lookup), c.holds);
  }
  // An absolute DOS name, from the root.
  std::string dos_dir = dir_.string();
  for (char& c : dos_dir) c = c == '/' ? '\\' : c;
  EXPECT_EQ(opened(&disk, dos_dir + "\\MSG\\echo\\ECHO1.sqd", NAME_IGNORING_CASE),
            "Msg/Echo/ECHO1.SQD");
}

using PosixFileSystem = ScratchDirTest;

TEST_F(PosixFileSystem, OpensExistingFilesOnlyInTheirMode) {
  SystemFileSystem files;
  ASSERT_TRUE(write_file(path("Base.SQD"), {'a', 'b', 'c'}));
  std::filesystem::create_directory(path("dir.sqd"));
  for (OpenMode mode : {OPEN_READ, OPEN_UPDATE, OPEN_READ_IF_WRITABLE}) {
    SCOPED_TRACE(mode);
    // Missing, or a directory: nothing opens, nothing is made, and the
    // system's words say why.
    std::unique_ptr<File> file;
    Status status = files.open(path("missing.sqd").c_str(), mode, NAME_IGNORING_CASE, &file);
    EXPECT_EQ(status.code, StatusCode::NOT_OPENED);
    EXPECT_EQ(file, nullptr);
    EXPECT_STREQ(status.reason.text, "No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(path("missing.sqd")));
    status = files.open(path("dir.sqd").c_str(), mode, NAME_AS_GIVEN, &file);
    EXPECT_EQ(status.code, StatusCode::NOT_OPENED);
    EXPECT_EQ(file, nullptr);
    EXPECT_STREQ(status.reason.text, "Is a directory");
    status = files.open(path("dir.sqd/x.sqd").c_str(), mode, NAME_AS_GIVEN, &file);
    EXPECT_EQ(status.code, StatusCode::NOT_OPENED);
    EXPECT_EQ(file, nullptr);
    EXPECT_STREQ(status.reason.text, "No such file or directory");
    // Another case opens only with the lookup.
    EXPECT_EQ(files.open(path("base.sqd").c_str(), mode, NAME_AS_GIVEN, &file).code,
              StatusCode::NOT_OPENED);
    EXPECT_EQ(file, nullptr);
    ASSERT_EQ(files.open(path("base.sqd").c_str(), mode, NAME_IGNORING_CASE, &file).code,
              StatusCode::OK);
    ASSERT_NE(file, nullptr);
    uint8_t bytes[8] = {};
    size_t got = 0;
    EXPECT_EQ(file->read_at(1, bytes, sizeof bytes, &got).code, StatusCode::OK);
    EXPECT_EQ(Bytes(bytes, bytes + got), (Bytes{'b', 'c'}));
    // Only a file opened for update takes writes.
    const uint8_t x = 'x';
    EXPECT_EQ(file->write_at(0, &x, 1).code,
              mode == OPEN_UPDATE ? StatusCode::OK : StatusCode::WRITE_FAILED);
    EXPECT_EQ(file->close().code, StatusCode::OK);
  }
  EXPECT_EQ(read_file(path("Base.SQD")), (Bytes{'x', 'b', 'c'}));
}

TEST_F(PosixFileSystem, AFileThatMayNotBeWrittenOpensOnlyForReading) {
  // Root may write any file, whatever its permissions; the program run as
  // another user is in input_failures_test.cc.
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  SystemFileSystem files;
  ASSERT_TRUE(write_file(path("Base.SQD"), {'a', 'b', 'c'}));
  std::filesystem::permissions(path("Base.SQD"), std::filesystem::perms::owner_read);
  std::unique_ptr<File> file;
  // Found by the lookup, so the check asks about the name that opened.
  Status status =
      files.open(path("base.sqd").c_str(), OPEN_READ_IF_WRITABLE, NAME_IGNORING_CASE, &file);
  EXPECT_EQ(status.code, StatusCode::NOT_OPENED);
  EXPECT_EQ(file, nullptr);
  EXPECT_STREQ(status.reason.text, "Permission denied");
  status = files.open(path("base.sqd").c_str(), OPEN_UPDATE, NAME_IGNORING_CASE, &file);
  EXPECT_EQ(status.code, StatusCode::NOT_OPENED);
  EXPECT_EQ(file, nullptr);
  EXPECT_STREQ(status.reason.text, "Permission denied");
  ASSERT_EQ(files.open(path("base.sqd").c_str(), OPEN_READ, NAME_IGNORING_CASE, &file).code,
            StatusCode::OK);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->close().code, StatusCode::OK);
}

TEST_F(PosixFileSystem, AFailedPositionedReadIsAReadError) {
  // A FIFO opens for reading and writing but cannot be read at an offset.
  ASSERT_EQ(mkfifo(path("fifo.sqd").c_str(), 0600), 0);
  SystemFileSystem files;
  std::unique_ptr<File> fifo;
  ASSERT_EQ(files.open(path("fifo.sqd").c_str(), OPEN_UPDATE, NAME_AS_GIVEN, &fifo).code,
            StatusCode::OK);
  ASSERT_NE(fifo, nullptr);
  uint8_t bytes[16];
  size_t got = 99;
  Status status = fifo->read_at(0, bytes, sizeof bytes, &got);
  EXPECT_EQ(status.code, StatusCode::READ_FAILED);
  EXPECT_EQ(status.offset, 0u);
  EXPECT_STREQ(status.reason.text, "Illegal seek");
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(fifo->close().code, StatusCode::OK);
}

TEST_F(PosixFileSystem, CreatesANewFileThatGrowsAsItIsWritten) {
  SystemFileSystem files;
  // Made with mode 0666, less the umask.
  mode_t old_mask = ::umask(022);
  std::unique_ptr<File> file;
  Status status = files.create(path("base.undo").c_str(), &file);
  ::umask(old_mask);
  ASSERT_EQ(status.code, StatusCode::OK) << status.reason.text;
  ASSERT_NE(file, nullptr);
  struct stat made;
  ASSERT_EQ(::stat(path("base.undo").c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0644u);
  uint64_t size = 99;
  EXPECT_EQ(file->size(&size).code, StatusCode::OK);
  EXPECT_EQ(size, 0u);
  // Writes at the end extend it; it reads back what was written, binary.
  const uint8_t first[] = {'a', 0, '\r', '\n'};
  const uint8_t second[] = {0x1A, 'z'};
  EXPECT_EQ(file->write_at(0, first, sizeof first).code, StatusCode::OK);
  EXPECT_EQ(file->write_at(4, second, sizeof second).code, StatusCode::OK);
  EXPECT_EQ(file->sync().code, StatusCode::OK);
  uint8_t bytes[8] = {};
  size_t got = 0;
  EXPECT_EQ(file->read_at(0, bytes, sizeof bytes, &got).code, StatusCode::OK);
  EXPECT_EQ(Bytes(bytes, bytes + got), (Bytes{'a', 0, '\r', '\n', 0x1A, 'z'}));
  EXPECT_EQ(file->close().code, StatusCode::OK);
  EXPECT_EQ(files.sync_directory(path("base.undo").c_str()).code, StatusCode::OK);
  EXPECT_EQ(read_file(path("base.undo")), (Bytes{'a', 0, '\r', '\n', 0x1A, 'z'}));
}

TEST_F(PosixFileSystem, CreatesNothingWhereSomethingIs) {
  SystemFileSystem files;
  ASSERT_TRUE(write_file(path("base.sqd"), {'a', 'b', 'c'}));
  std::filesystem::create_directory(path("dir"));
  // A link is never followed: not to a file, nor to where none is yet.
  std::filesystem::create_symlink(path("base.sqd"), path("link.undo"));
  std::filesystem::create_symlink(path("target.undo"), path("dangling.undo"));
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {
      {"base.sqd", "File exists"},
      {"dir", "File exists"},
      {"link.undo", "File exists"},
      {"dangling.undo", "File exists"},
      {"missing/base.undo", "No such file or directory"},
      {"base.sqd/base.undo", "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<File> file;
    Status status = files.create(path(c.name).c_str(), &file);
    EXPECT_EQ(status.code, StatusCode::NOT_OPENED);
    EXPECT_EQ(file, nullptr);
    EXPECT_STREQ(status.reason.text, c.reason);
  }
  EXPECT_EQ(read_file(path("base.sqd")), (Bytes{'a', 'b', 'c'}));
  EXPECT_FALSE(std::filesystem::exists(path("target.undo")));
}

TEST_F(PosixFileSystem, SyncsTheDirectoryThatHoldsAName) {
  SystemFileSystem files;
  ASSERT_TRUE(write_file(path("base.sqd"), {'a'}));
  std::filesystem::create_directory(path("dir"));
  struct Case {
    std::string name;
    StatusCode code;
    const char* reason;
  } cases[] = {
      {path("base.sqd"), StatusCode::OK, ""},
      // Only the directory needs to be there.
      {path("dir/new.undo"), StatusCode::OK, ""},
      {path("missing/new.undo"), StatusCode::SYNC_FAILED, "No such file or directory"},
      {path("base.sqd/new.undo"), StatusCode::SYNC_FAILED, "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status status = files.sync_directory(c.name.c_str());
    EXPECT_EQ(status.code, c.code);
    EXPECT_STREQ(status.reason.text, c.reason);
  }
  // A name without a directory is in the current one.
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  EXPECT_EQ(files.sync_directory("base.sqd").code, StatusCode::OK);
  std::filesystem::current_path(old);
}

TEST_F(PosixFileSystem, AFailedSyncSaysWhy) {
#ifndef __linux__
  GTEST_SKIP() << "a FIFO fails fdatasync with EINVAL on Linux; other systems differ";
#else
  // A FIFO opens for reading and writing but has nothing to sync.
  ASSERT_EQ(mkfifo(path("fifo.sqd").c_str(), 0600), 0);
  SystemFileSystem files;
  std::unique_ptr<File> fifo;
  ASSERT_EQ(files.open(path("fifo.sqd").c_str(), OPEN_UPDATE, NAME_AS_GIVEN, &fifo).code,
            StatusCode::OK);
  ASSERT_NE(fifo, nullptr);
  Status status = fifo->sync();
  EXPECT_EQ(status.code, StatusCode::SYNC_FAILED);
  EXPECT_STREQ(status.reason.text, "Invalid argument");
  EXPECT_EQ(fifo->close().code, StatusCode::OK);
#endif
}

}  // namespace velorund
