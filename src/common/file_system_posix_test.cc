// The POSIX file system: DOS-era names found on real directories as the
// in-memory file system finds them, what opens and what does not, a
// failing positioned read and sync, new files: made only where nothing
// is, their names synced in their directory, and directories listed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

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

// What `files` lists for `name`: the path that reached it, a colon and
// the names of its entries in byte order, each with a blank before it; or
// the code's number and the reason it did not open.
std::string listed(FileSystem* files, const std::string& name, NameLookup lookup) {
  std::unique_ptr<DirectoryListing> listing;
  std::string found = "<unset>";
  Status status = files->list_directory(name.c_str(), lookup, &listing, &found);
  EXPECT_EQ(listing == nullptr, !status.ok());
  if (listing == nullptr) {
    return "failed " + std::to_string(static_cast<int>(status.code)) + ": " + status.reason.text;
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

// How `listed` words a listing that did not open, for `reason`.
std::string not_opened(const std::string& reason) {
  return "failed " + std::to_string(static_cast<int>(StatusCode::NOT_OPENED)) + ": " + reason;
}

}  // namespace

TEST_F(PosixDosNames, ListedOnRealDirectoriesAsInMemory) {
  // The same tree on disk and in memory: MSG empty, Msg/Echo with three
  // entries, Net a file beside the directory NET.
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
  const std::string echo = ": ECHO1.SQD Echo1.SQD echo1.sqd";
  struct Case {
    const char* name;
    NameLookup lookup;
    std::string lists;
  } cases[] = {
      // "." and ".." are left out.
      {".", NAME_AS_GIVEN, ".: MAREA.DAT MSG Msg NET Net"},
      {"Msg/Echo", NAME_AS_GIVEN, "Msg/Echo" + echo},
      {"Msg", NAME_AS_GIVEN, "Msg: Echo"},
      {"MSG", NAME_AS_GIVEN, "MSG:"},
      // A separator at the end does not count in the name.
      {"Msg/Echo/", NAME_AS_GIVEN, "Msg/Echo" + echo},
      {"Msg/Echo\\", NAME_AS_GIVEN, "Msg/Echo" + echo},
      {"Msg//", NAME_AS_GIVEN, "Msg: Echo"},
      {"Msg/../Msg/./Echo", NAME_AS_GIVEN, "Msg/../Msg/./Echo" + echo},
      // Another case is found only by the lookup, and *found is where.
      {"msg/echo", NAME_AS_GIVEN, not_opened("No such file or directory")},
      {"msg/echo", NAME_IGNORING_CASE, "Msg/Echo" + echo},
      {"MSG\\ECHO\\", NAME_IGNORING_CASE, "Msg/Echo" + echo},
      {"msg", NAME_IGNORING_CASE, "MSG:"},
      // Net is a file, so the name as given fails for want of a directory.
      {"net", NAME_IGNORING_CASE, "NET: Net.sqd"},
      {"Net", NAME_IGNORING_CASE, not_opened("Not a directory")},
      {"MAREA.DAT", NAME_AS_GIVEN, not_opened("Not a directory")},
      {"MAREA.DAT/", NAME_AS_GIVEN, not_opened("Not a directory")},
      {"marea.dat", NAME_IGNORING_CASE, not_opened("Not a directory")},
      {"missing", NAME_IGNORING_CASE, not_opened("No such file or directory")},
      {"Msg/Echo/echo2", NAME_IGNORING_CASE, not_opened("No such file or directory")},
      {"", NAME_IGNORING_CASE, not_opened("No such file or directory")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listed(&disk, c.name, c.lookup), c.lists);
    EXPECT_EQ(listed(&memory, c.name, c.lookup), c.lists);
  }
  // An absolute DOS name, from the root: *found is the path on disk.
  std::string dos_dir = dir_.string();
  for (char& c : dos_dir) c = c == '/' ? '\\' : c;
  EXPECT_EQ(listed(&disk, dos_dir + "\\msg\\ECHO\\", NAME_IGNORING_CASE),
            dir_.string() + "/Msg/Echo" + echo);
}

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

TEST_F(PosixFileSystem, ReadsTheHeadOfAFileInOneGo) {
  ASSERT_TRUE(write_text(path("1.MSG"), "0123456789"));
  ASSERT_EQ(mkfifo(path("2.MSG").c_str(), 0600), 0);
  std::filesystem::create_directory(path("3.MSG"));
  struct Case {
    const char* name;
    size_t length;
    StatusCode code;
    const char* reason;
    const char* read;
  } cases[] = {
      {"1.MSG", 4, StatusCode::OK, "", "0123"},
      {"1.MSG", 16, StatusCode::OK, "", "0123456789"},
      // Neither waits: each opens, and its read fails.
      {"2.MSG", 4, StatusCode::READ_FAILED, "Illegal seek", ""},
      {"3.MSG", 4, StatusCode::READ_FAILED, "Is a directory", ""},
      {"4.MSG", 4, StatusCode::NOT_OPENED, "No such file or directory", ""},
  };
  SystemFileSystem files;
  for (const Case& c : cases) {
    char bytes[17] = {};
    size_t got = 99;
    Status status =
        files.read_head(path(c.name).c_str(), reinterpret_cast<uint8_t*>(bytes), c.length, &got);
    EXPECT_EQ(status.code, c.code) << c.name;
    EXPECT_STREQ(status.reason.text, c.reason) << c.name;
    EXPECT_EQ(std::string(bytes, got), c.read) << c.name;
  }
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

TEST_F(PosixFileSystem, ListsEveryEntryOfALargeDirectoryOnce) {
  // More entries than one read of the directory brings.
  std::set<std::string> made;
  for (int i = 0; i < 3000; ++i) {
    std::string name = "entry-" + std::to_string(i) + ".sqd";
    ASSERT_TRUE(write_file(path(name), {'x'}));
    made.insert(name);
  }
  std::filesystem::create_directory(path("sub"));
  made.insert("sub");
  SystemFileSystem files;
  std::unique_ptr<DirectoryListing> listing;
  std::string found;
  // path("") ends in '/', which *found leaves out.
  ASSERT_EQ(files.list_directory(path("").c_str(), NAME_AS_GIVEN, &listing, &found).code,
            StatusCode::OK);
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(found, dir_.string());
  std::multiset<std::string> seen;
  bool more = true;
  while (more) {
    std::string name;
    ASSERT_EQ(listing->next(&name, &more).code, StatusCode::OK);
    if (more) seen.insert(name);
  }
  EXPECT_EQ(seen, std::multiset<std::string>(made.begin(), made.end()));
  // Once every entry was handed out, the listing stays at its end.
  std::string name = "unchanged";
  more = true;
  EXPECT_EQ(listing->next(&name, &more).code, StatusCode::OK);
  EXPECT_FALSE(more);
  EXPECT_EQ(name, "unchanged");
}

TEST_F(PosixFileSystem, ListsDirectoriesOnly) {
  ASSERT_TRUE(write_file(path("base.sqd"), {'a'}));
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  std::filesystem::create_directories(path("dir/inner"));
  std::filesystem::create_directory_symlink(path("dir"), path("link"));
  SystemFileSystem files;
  struct Case {
    std::string name;
    std::string lists;
  } cases[] = {
      {path("base.sqd"), not_opened("Not a directory")},
      // A FIFO is no directory either, and opens without waiting for a
      // writer.
      {path("fifo"), not_opened("Not a directory")},
      {path("missing"), not_opened("No such file or directory")},
      {path("missing/dir"), not_opened("No such file or directory")},
      {path("base.sqd/dir"), not_opened("Not a directory")},
      // A link to a directory lists the directory.
      {path("link"), path("link") + ": inner"},
      {path("dir/inner"), path("dir/inner") + ":"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listed(&files, c.name, NAME_AS_GIVEN), c.lists);
  }
  // The root keeps its separator; its entries are those the C++ library
  // finds there.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string root = "/:";
  for (const std::string& name : names) root += " " + name;
  EXPECT_EQ(listed(&files, "/", NAME_AS_GIVEN), root);
  EXPECT_EQ(listed(&files, "//", NAME_AS_GIVEN), root);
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
