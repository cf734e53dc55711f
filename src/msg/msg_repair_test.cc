// A *.MSG area walked file by file: which files, in which order, which
// bytes change, and the undo of it.
#include "msg/msg_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "msg/msg_files.h"
#include "testing/allocation_count.h"
#include "testing/builders.h"
#include "testing/memory_file.h"
#include "undo/undo_run.h"

namespace velorund {
namespace {

// Runs the message area walk, the undo of it and the file listing beneath it against file systems
// held in memory, then compares bytes, counters and the order of opens. Most tests add stale
// messages, call repair_msg_area and read back both the WalkResult and the stored bytes; an
// observer such as Told records what the walk reported, in order. The undo tests put a RunUndo
// between the walk and its writes, and some hand the resulting file to take_back_run.
// GeneratedArea replaces the stored files where a directory must be large or its listing must
// fail.
const char* const STALE = "16 Dec 126 08:30:04";  // what the editor wrote
const char* const FRESH = "16 Dec 26  08:30:04";  // the text of WRITTEN

// A Local message of WRITTEN whose text date is `text`.
Bytes local_message(const char* text = STALE) {
  // The attributes and the packed date make the walk take this message, so `text` alone decides
  // whether there is anything to rewrite.
  return make_stored_message(
      {.attributes = LOCAL, .date_written = WRITTEN, .text_date = text_field(text)});
}

// Notes what a walk tells, in turn.
class Told final : public RewriteObserver {
 public:
  // The walk of an area is expected to report through message_rewritten, which has the file's
  // name. A call that lands here leaves a "?" in `said` and breaks the exact comparisons.
  void text_date_rewritten(const TextDateRewrite& /*rewrite*/) override { said.push_back("?"); }
  void message_rewritten(const char* name, const TextDateRewrite& rewrite) override {
    // Gives lines such as "1.MSG 144 16 Dec 26  08:30:04". The new text is read up to its NUL, so
    // the padding of the field does not show.
    said.push_back(std::string(name) + " " + std::to_string(rewrite.field_offset) + " " +
                   reinterpret_cast<const char*>(rewrite.new_text));
  }
  void message_file_failed(const char* name, const Status& status) override {
    said.push_back(std::string(name) + " failed: " + status.reason.text);
  }
  void message_file_short(const char* name, uint64_t length) override {
    said.push_back(std::string(name) + " short: " + std::to_string(length));
  }
  std::vector<std::string> said;
};

// The 20 bytes at 144 of `bytes`, as text.
std::string text_date_of(const Bytes& bytes) {
  // Reads up to the first NUL, so `bytes` must reach past 144 and hold a NUL from there on. A
  // 19-character date leaves exactly one in its 20 bytes.
  return std::string(reinterpret_cast<const char*>(bytes.data() + 144));
}

// One message and what the walk should make of it. `undated` counts a Local message whose packed
// date is refused; a message that is not Local adds to neither count, whatever its dates.
struct MessageCase {
  const char* what;
  uint16_t attributes;
  uint32_t date_written;
  const char* text;
  const char* after;  // the text date the walk leaves
  long updated;
  long undated;
};

TEST(MsgArea, OnlyTheTextDateOfALocalMessageWithAGoodPackedDateChanges) {
  // The low half of a packed date is the day: 0x0021 is day 1 + month 1 * 32 + year 0, so 1 Jan
  // 1980. Read the same way, the low half of 0x00020002 is day 2 of month 0, which is no date. The
  // 1986 row is a real date and still refused, so being on the calendar is not enough. 0x0181
  // shows that Local is tested as one bit among others.
  const MessageCase cases[] = {
      {"Local, stale", LOCAL, WRITTEN, STALE, FRESH, 1, 0},
      {"Local, fresh already", LOCAL, WRITTEN, FRESH, FRESH, 0, 0},
      {"not Local", 0x0000, WRITTEN, STALE, STALE, 0, 0},
      {"Local and other attributes", 0x0181, WRITTEN, STALE, FRESH, 1, 0},
      {"Local, no packed date", LOCAL, 0, STALE, STALE, 0, 1},
      {"Local, 1 Jan 1980 00:00:00", LOCAL, 0x00000021, STALE, STALE, 0, 1},
      {"Local, FTS-0001's zones and points", LOCAL, 0x00020002, STALE, STALE, 0, 1},
      {"Local, 1986", LOCAL, pack_date(1986, 5, 1, 0, 0, 0), STALE, STALE, 0, 1},
      {"Local, 31 April", LOCAL, pack_date(2026, 4, 31, 0, 0, 0), STALE, STALE, 0, 1},
      {"not Local, no packed date", 0x0000, 0, STALE, STALE, 0, 0},
  };
  for (const MessageCase& c : cases) {
    // A new file system for each case, so that the write counter read below starts at zero.
    MemoryFileSystem files;
    Bytes before = make_stored_message({.attributes = c.attributes,
                                        .date_written = c.date_written,
                                        .text_date = text_field(c.text)});
    files.add("netmail/5.MSG", before);
    WalkResult result = repair_msg_area("netmail", &files, RepairOptions{}, nullptr);
    ASSERT_EQ(result.status.code, StatusCode::OK) << c.what;
    EXPECT_TRUE(result.message_area) << c.what;
    EXPECT_EQ(result.updated, c.updated) << c.what;
    EXPECT_EQ(result.undated, c.undated) << c.what;
    EXPECT_EQ(result.visited, 1) << c.what;
    const Bytes& after = files.entries.at("netmail/5.MSG").disk;
    // Must stop the test on a difference: the comparisons below step through both buffers by the
    // length of `after` and would run off the end of a shorter `before`.
    ASSERT_EQ(after.size(), before.size()) << c.what;
    EXPECT_EQ(text_date_of(after), c.after) << c.what;
    // Nothing outside the 20 bytes at 144.
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 144, before.begin())) << c.what;
    // 164 is 144 + 20, the first byte after the text date.
    EXPECT_TRUE(std::equal(after.begin() + 164, after.end(), before.begin() + 164)) << c.what;
    // One write at most, of the field.
    const FileCounters& counters = files.entries.at("netmail/5.MSG").counters;
    // `updated` is 0 or 1 here, so this also shows that a message left as it was is not written
    // back with the same bytes.
    EXPECT_EQ(counters.writes, c.updated) << c.what;
  }
}

TEST(MsgArea, MessageFilesGoInNumericOrderAndOtherNamesAreLeftAlone) {
  MemoryFileSystem files;
  // Added out of order, with mixed letter case. Sorted as text, 100.Msg would come before 2.MSG.
  // 010.MSG and 10.MSG have the same number, and the name then decides: "0" sorts before "1".
  const char* const messages[] = {"10.MSG", "9.msg", "1.MSG", "010.MSG", "100.Msg", "2.MSG"};
  for (const char* name : messages) files.add(std::string("netmail/") + name, local_message());
  // Each holds a stale Local message, so any of them taken for a message file would show as a
  // changed date. They miss the pattern in different ways: no number, something after the
  // extension, a cut extension, a letter before the digits.
  const char* const others[] = {"readme.txt", "LASTREAD", "3.MSG.bak", "4.MS", "x5.MSG"};
  for (const char* name : others) files.add(std::string("netmail/") + name, local_message());
  // A proper message name one level down: the walk does not go into subdirectories.
  files.add("netmail/sub/6.MSG", local_message());
  Told told;
  WalkResult result = repair_msg_area("netmail", &files, RepairOptions{}, &told);
  ASSERT_EQ(result.status.code, StatusCode::OK);
  // Names are told as the directory stores them, letter case and leading zero kept, and without
  // the directory.
  EXPECT_EQ(told.said, (std::vector<std::string>{
                           "1.MSG 144 16 Dec 26  08:30:04", "2.MSG 144 16 Dec 26  08:30:04",
                           "9.msg 144 16 Dec 26  08:30:04", "010.MSG 144 16 Dec 26  08:30:04",
                           "10.MSG 144 16 Dec 26  08:30:04", "100.Msg 144 16 Dec 26  08:30:04"}));
  for (const char* name : others) {
    EXPECT_EQ(text_date_of(files.entries.at(std::string("netmail/") + name).disk), STALE) << name;
  }
  EXPECT_EQ(text_date_of(files.entries.at("netmail/sub/6.MSG").disk), STALE);
}

TEST(MsgArea, AMessageFileShorterThanItsHeaderIsDamageAndTheRestIsRepaired) {
  MemoryFileSystem files;
  Bytes cut = local_message();
  // One byte less than the 190-byte header. The text date (144 to 163), the packed date (176 to
  // 179) and the attributes (186 and 187) are all still there, so it is the length that rules the
  // file out, not a field that cannot be read.
  cut.resize(189);
  files.add("netmail/1.MSG", local_message());
  files.add("netmail/2.MSG", cut);
  files.add("netmail/3.MSG", Bytes{});
  files.add("netmail/4.MSG", local_message());
  Told told;
  WalkResult result = repair_msg_area("netmail", &files, RepairOptions{}, &told);
  // Short files are reported as damage beside the status; the status stays OK because the walk
  // itself reached its end.
  EXPECT_EQ(result.status.code, StatusCode::OK);
  EXPECT_EQ(result.damage.kind, DAMAGE_MESSAGE_FILE_SHORT);
  EXPECT_EQ(result.damage.header_value, 2u);
  EXPECT_EQ(result.updated, 2);
  // A short file is told in its place in the order, with the length it has; an empty one is no
  // special case.
  EXPECT_EQ(told.said,
            (std::vector<std::string>{"1.MSG 144 16 Dec 26  08:30:04", "2.MSG short: 189",
                                      "3.MSG short: 0", "4.MSG 144 16 Dec 26  08:30:04"}));
  // The cut file holds a complete stale date, so an attempt to repair it would show here.
  EXPECT_EQ(files.entries.at("netmail/2.MSG").disk, cut);
  EXPECT_EQ(files.entries.at("netmail/2.MSG").counters.writes, 0);
}

TEST(MsgArea, AMessageFileThatFailsIsCountedAndTheWalkGoesOn) {
  MemoryFileSystem files;
  files.add("netmail/1.MSG", local_message());
  files.add("netmail/2.MSG", local_message())->faults = FaultPlan{.fail_at = 1};  // the open
  MemoryEntry* unread = files.add("netmail/3.MSG", local_message());
  // This file opens, and its first read fails.
  unread->faults = FaultPlan{.fail_at = 1, .fail_kind = OPERATION_READ};
  MemoryEntry* unwritten = files.add("netmail/4.MSG", local_message());
  // This one is read and found stale, and then its first write fails. The three faulty files thus
  // stop at three different steps, each followed by a file that must still be visited.
  unwritten->faults = FaultPlan{.fail_at = 1, .fail_kind = OPERATION_WRITE};
  files.add("netmail/5.MSG", local_message());
  Told told;
  WalkResult result = repair_msg_area("netmail", &files, RepairOptions{}, &told);
  // Failures of single files go into files_failed and to the observer. They do not become the
  // status of the area.
  EXPECT_EQ(result.status.code, StatusCode::OK);
  EXPECT_EQ(result.files_failed, 3);
  EXPECT_EQ(result.updated, 2);
  // Stops the test before the indexing below if a report is missing.
  ASSERT_EQ(told.said.size(), 5u);
  EXPECT_EQ(told.said[0], "1.MSG 144 16 Dec 26  08:30:04");
  // "2.MSG failed: " is 14 characters. The reason after it is left out of the comparison.
  EXPECT_EQ(told.said[1].substr(0, 14), "2.MSG failed: ");
  EXPECT_EQ(told.said[2].substr(0, 14), "3.MSG failed: ");
  EXPECT_EQ(told.said[3].substr(0, 14), "4.MSG failed: ");
  EXPECT_EQ(told.said[4], "5.MSG 144 16 Dec 26  08:30:04");
  // The failed write's old text was put back.
  EXPECT_EQ(text_date_of(files.entries.at("netmail/4.MSG").disk), STALE);
}

// A way of naming the directory and what comes of it. `reason` is compared whole and is empty
// where the area is found.
struct DirectoryCase {
  const char* what;
  const char* directory;
  StatusCode code;
  const char* reason;
  long updated;
};

TEST(MsgArea, TheDirectoryIsFoundByTheDosNameRule) {
  // The stored name is Mail/NetMail; the rows vary the separator, a trailing separator and the
  // letter case. A directory without message files is a success with nothing updated, while a path
  // that names a file, or nothing at all, gives NOT_OPENED with a reason of its own.
  const DirectoryCase cases[] = {
      {"as stored", "Mail/NetMail", StatusCode::OK, "", 1},
      {"a trailing backslash", "Mail\\NetMail\\", StatusCode::OK, "", 1},
      {"a trailing slash", "Mail/NetMail/", StatusCode::OK, "", 1},
      {"another letter case", "MAIL\\NETMAIL", StatusCode::OK, "", 1},
      {"an empty directory", "Mail/Empty", StatusCode::OK, "", 0},
      {"a file", "Mail/NetMail/1.MSG", StatusCode::NOT_OPENED, "Not a directory", 0},
      {"no such directory", "Mail/Gone", StatusCode::NOT_OPENED, "No such file or directory", 0},
  };
  for (const DirectoryCase& c : cases) {
    MemoryFileSystem files;
    files.add("Mail/NetMail/1.MSG", local_message());
    // Makes Mail/Empty exist without putting a message file in it.
    files.add("Mail/Empty/readme.txt", Bytes{'x'});
    WalkResult result = repair_msg_area(c.directory, &files, RepairOptions{}, nullptr);
    EXPECT_EQ(result.status.code, c.code) << c.what;
    EXPECT_STREQ(result.status.reason.text, c.reason) << c.what;
    EXPECT_EQ(result.updated, c.updated) << c.what;
  }
}

TEST(MsgArea, ADryRunWritesNothingAndCountsWhatARunWouldWrite) {
  MemoryFileSystem files;
  Bytes before = local_message();
  files.add("netmail/1.MSG", before);
  Told told;
  WalkResult result =
      repair_msg_area("netmail", &files, RepairOptions{.mode = REPAIR_DRY_RUN}, &told);
  // The dry run counts and reports the rewrite just as a real run does; only the stored bytes tell
  // the two apart.
  EXPECT_EQ(result.updated, 1);
  EXPECT_EQ(told.said, std::vector<std::string>{"1.MSG 144 16 Dec 26  08:30:04"});
  EXPECT_EQ(files.entries.at("netmail/1.MSG").disk, before);
  // Read first; then opened as far as a run would, to tell whether it
  // could be written.
  ASSERT_EQ(files.opens.size(), 2u);
  EXPECT_EQ(files.opens[0].mode, OPEN_READ);
  EXPECT_EQ(files.opens[1].mode, OPEN_READ_IF_WRITABLE);
}

TEST(MsgArea, OnlyAFileToRewriteIsOpenedForUpdate) {
  for (RepairMode mode : {REPAIR_WRITE, REPAIR_DRY_RUN}) {
    MemoryFileSystem files;
    // Read-only but already fresh: it needs no opening for update, so the flag must not make it a
    // failure.
    files.add("netmail/1.MSG", local_message(FRESH))->read_only = true;
    // Read-only and stale: the second open is refused. A dry run has to count the same failure, or
    // it would promise an update that the real run cannot make.
    files.add("netmail/2.MSG", local_message())->read_only = true;
    files.add("netmail/3.MSG", local_message());
    Told told;
    WalkResult result = repair_msg_area("netmail", &files, RepairOptions{.mode = mode}, &told);
    EXPECT_EQ(result.updated, 1) << mode;
    EXPECT_EQ(result.files_failed, 1) << mode;
    ASSERT_EQ(told.said.size(), 2u) << mode;
    EXPECT_EQ(told.said[0].substr(0, 14), "2.MSG failed: ") << mode;
    EXPECT_EQ(told.said[1], "3.MSG 144 16 Dec 26  08:30:04") << mode;
    std::vector<OpenMode> modes;
    for (const OpenRequest& open : files.opens) modes.push_back(open.mode);
    OpenMode update = mode == REPAIR_DRY_RUN ? OPEN_READ_IF_WRITABLE : OPEN_UPDATE;
    // One open for 1.MSG, which is fresh, then two each for 2.MSG and 3.MSG. The refused open of
    // 2.MSG is in the list as well, which makes five.
    EXPECT_EQ(modes, (std::vector<OpenMode>{OPEN_READ, OPEN_READ, update, OPEN_READ, update}))
        << mode;
  }
}

TEST(MsgArea, KeepAgreeingLeavesATextDateThatNamesTheSameMoment) {
  MemoryFileSystem files;
  // A packed time counts in steps of two seconds, so a text ending in :05 and a packed :04 can be
  // the same moment.
  files.add("netmail/1.MSG", local_message("16 Dec 26  08:30:05"));
  // This form gives no seconds, so it is held to agree on the day, hour and minute.
  files.add("netmail/2.MSG", local_message("Wed 16 Dec 26 08:30"));
  files.add("netmail/3.MSG", local_message());
  WalkResult result =
      repair_msg_area("netmail", &files, RepairOptions{.rule = KEEP_AGREEING}, nullptr);
  // Only 3.MSG, whose year reads 126, disagrees with its packed date.
  EXPECT_EQ(result.updated, 1);
  EXPECT_EQ(result.kept, 2);
  EXPECT_EQ(text_date_of(files.entries.at("netmail/1.MSG").disk), "16 Dec 26  08:30:05");
  EXPECT_EQ(text_date_of(files.entries.at("netmail/2.MSG").disk), "Wed 16 Dec 26 08:30");
}

TEST(MessageFiles, PassesOfAFewFilesHandOutEveryFileOnceInOrder) {
  MemoryFileSystem files;
  // 5.msg and 5.MSG have the same number and differ only in case. With one file at a time they
  // fall into different passes, so going on from the number alone would skip or repeat one of
  // them.
  const char* const names[] = {"7.MSG", "3.MSG", "12.MSG", "1.MSG", "5.msg",
                               "5.MSG", "2.MSG", "30.MSG", "4.MSG"};
  for (const char* name : names) files.add(std::string("area/") + name, Bytes{});
  // With nine names these sizes give passes of a single file, passes that come out even (3), a
  // last pass that is not full (2 and 4), one pass exactly full (9) and one with room to spare
  // (10).
  for (size_t at_once : {1, 2, 3, 4, 9, 10}) {
    MessageFiles listing(&files, at_once);
    ASSERT_EQ(listing.open("area", NAME_AS_GIVEN).code, StatusCode::OK);
    std::vector<std::string> handed;
    const MessageFile* file = nullptr;
    while (listing.next(&file)) handed.push_back(file->name);
    EXPECT_EQ(handed, (std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG", "4.MSG", "5.MSG",
                                                "5.msg", "7.MSG", "12.MSG", "30.MSG"}))
        << at_once;
    // The total covers the whole directory, not just the files of one pass.
    EXPECT_EQ(listing.found(), 9u) << at_once;
    // next() returning false ends the loop above for a failure as well as for the end of the list;
    // failure() tells which it was.
    EXPECT_EQ(listing.failure().code, StatusCode::OK) << at_once;
  }
}

// A directory of `count` message files, 1.MSG on, listed in descending
// order, each the same stale Local message; made up as they are asked for,
// so that the file system itself keeps nothing of them. The listing
// numbered `failing_listing` (from 1; 0: none) fails at once.
class GeneratedArea final : public FileSystem {
 public:
  // The message is built once, and every file opened points at it, so the area must outlive the
  // files it hands out.
  explicit GeneratedArea(uint64_t count, int failing_listing = 0)
      : count_(count), failing_listing_(failing_listing), message_(local_message()) {}

  // Any name opens, in any mode, and gives the same message; the names matter only in the listing.
  Status open(const char* /*name*/, OpenMode /*mode*/, NameLookup /*lookup*/,
              std::unique_ptr<File>* file) override {
    *file = std::make_unique<Message>(&message_);
    return Status{};
  }
  Status create(const char* /*name*/, std::unique_ptr<File>* /*file*/) override {
    return status_of(StatusCode::NOT_OPENED, "Read-only file system");
  }
  Status sync_directory(const char* /*name*/) override { return Status{}; }
  // Every call starts again from the highest number and counts as one more listing. The count is
  // raised before it is compared, so the first call is number 1 and a failing_listing of 0 never
  // matches.
  Status list_directory(const char* name, NameLookup /*lookup*/,
                        std::unique_ptr<DirectoryListing>* listing, std::string* found) override {
    *listing = std::make_unique<Listing>(count_, ++listings_ == failing_listing_);
    *found = name;
    return Status{};
  }
  std::string current_directory() override { return "/bbs"; }
  void pause(long /*milliseconds*/) override {}

 private:
  class Listing final : public DirectoryListing {
   public:
    Listing(uint64_t left, bool fails) : left_(left), fails_(fails) {}
    Status next(std::string* name, bool* more) override {
      if (fails_) {
        *more = false;
        return status_of(StatusCode::READ_FAILED, "Input/output error");
      }
      *more = left_ != 0;
      // The name is made before the count drops: a count of 3 gives 3.MSG, 2.MSG, 1.MSG and then
      // no more. With the lowest numbers last, a pass cannot pick its files without reading the
      // listing to its end.
      if (*more) *name = std::to_string(left_--) + ".MSG";
      return Status{};
    }

   private:
    uint64_t left_;
    bool fails_;
  };
  // The message, read; its writes go nowhere.
  class Message final : public File {
   public:
    explicit Message(const Bytes* bytes) : bytes_(bytes) {}
    // A read near the end gives what is left, and one at or past the end gives 0 bytes; both
    // return OK, so the caller has to look at `got`.
    Status read_at(uint64_t offset, uint8_t* buffer, size_t length, size_t* got) override {
      size_t left = offset >= bytes_->size() ? 0 : bytes_->size() - static_cast<size_t>(offset);
      *got = std::min(length, left);
      std::memcpy(buffer, bytes_->data() + offset, *got);
      return Status{};
    }
    // Dropping the writes keeps the shared message stale. Were the first one stored, every later
    // file would look fresh and the count of updates would stop at 1.
    Status write_at(uint64_t /*offset*/, const uint8_t* /*buffer*/, size_t /*length*/) override {
      return Status{};
    }
    Status try_lock(LockKind /*kind*/) override { return Status{}; }
    Status unlock() override { return Status{}; }
    Status size(uint64_t* size) override {
      *size = bytes_->size();
      return Status{};
    }
    Status sync() override { return Status{}; }
    Status identify(FileIdentity* identity) override {
      *identity = FileIdentity{1, 1};
      return Status{};
    }
    Status close() override { return Status{}; }

   private:
    const Bytes* bytes_;
  };

  uint64_t count_;
  int failing_listing_;
  // Counts over the life of the object, not per walk, so a test that wants a certain listing to
  // fail needs a new area for each walk.
  int listings_ = 0;
  Bytes message_;
};

TEST(MsgArea, AListingThatFailsIsTheAreasFailureAfterWhatWasWalked) {
  // The first pass, or the second of a directory of two passes.
  struct Case {
    int failing_listing;
    // A pass takes up to 32768 files and is walked before the next listing starts. A failure of
    // the first listing therefore finds nothing done, and a failure of the second finds one full
    // pass done.
    long updated;
  } cases[] = {{1, 0}, {2, 32768}};
  for (const Case& c : cases) {
    // 40000 files need two passes: 32768, then the other 7232.
    GeneratedArea files(40000, c.failing_listing);
    WalkResult result =
        repair_msg_area("netmail", &files, RepairOptions{.mode = REPAIR_DRY_RUN}, nullptr);
    // Unlike the failure of a single file, that of a listing becomes the area's status, and the
    // updates made before it stay counted.
    EXPECT_EQ(result.status.code, StatusCode::READ_FAILED) << c.failing_listing;
    EXPECT_STREQ(result.status.reason.text, "Input/output error") << c.failing_listing;
    EXPECT_EQ(result.updated, c.updated) << c.failing_listing;
  }
}

TEST(MsgArea, MemoryStaysFlatWhateverTheDirectoryHolds) {
  if (!allocation_counted()) GTEST_SKIP() << "allocations are not counted in this build";
  std::vector<size_t> peaks;
  for (uint64_t count : {1000, 100000}) {
    GeneratedArea files(count);
    reset_peak_allocation();
    // Taken after the area is built, so that its own message is not counted against the walk.
    size_t before = allocated_bytes();
    WalkResult result = repair_msg_area("netmail", &files, RepairOptions{}, nullptr);
    peaks.push_back(peak_allocated_bytes() - before);
    // Shows that the walk really visited every file, without which a low peak would mean nothing.
    EXPECT_EQ(result.updated, static_cast<long>(count));
  }
  // The status line hears how far the walk is, every 256 files.
  class Walked final : public RewriteObserver {
   public:
    void text_date_rewritten(const TextDateRewrite& /*rewrite*/) override {}
    void files_walked(uint64_t done, uint64_t found) override {
      said.push_back(std::to_string(done) + " of " + std::to_string(found));
    }
    std::vector<std::string> said;
  } walked;
  GeneratedArea files(1000);
  repair_msg_area("netmail", &files, RepairOptions{.mode = REPAIR_DRY_RUN}, &walked);
  // 1000 is 3 * 256 + 232; the last 232 files bring no report of their own.
  EXPECT_EQ(walked.said, (std::vector<std::string>{"256 of 1000", "512 of 1000", "768 of 1000"}));
  // One pass's files and a few names and files at a time: the same for
  // a directory a hundred times the size, which is read in four passes.
  EXPECT_LT(peaks[1], 1024u * 1024u);
  // A full pass holds 31768 files more than the small directory has, yet may cost only 4096 bytes
  // more. Room for a pass that grew with the files found would not stay within that.
  EXPECT_LT(peaks[1], peaks[0] + 4096u);
}

// The walk of "netmail" with the undo file "run.undo", in batches of
// `rewrites` rewrites and `bases` files at most, as a run with -u walks it.
WalkResult run_with_undo(MemoryFileSystem* files, size_t rewrites, size_t bases) {
  RunUndo undo(rewrites, bases);
  // Without an undo file the walk is not started, so no message is touched, and the caller gets an
  // empty result. The crash test relies on this when the crash comes during the creation.
  if (!create_undo_file(files, "run.undo", "velorund 0.10.0", &undo).ok()) return {};
  WalkResult result =
      repair_msg_area("netmail", files, RepairOptions{.journal = undo_journal(&undo)}, nullptr);
  // The result was taken before these two calls, so whatever happens in them shows only in the
  // state of the files.
  undo.settle();
  close_undo_file(&undo);
  return result;
}

// Hears an undo and keeps nothing of it.
class Unheard final : public UndoRunObserver {
 public:
  void tail_ignored(long /*lines*/) override {}
  void base_started(const char* /*path*/) override {}
  void field_changed(const TextDateRewrite& /*field*/, const uint8_t* /*now*/) override {}
  void base_restored(const RestoreResult& /*result*/) override {}
};

// Seven message files, five of them stale.
MemoryFileSystem netmail() {
  MemoryFileSystem files;
  for (int n = 1; n <= 7; ++n) {
    // 3 and 6 are fresh; 1, 2, 4, 5 and 7 are stale.
    files.add("netmail/" + std::to_string(n) + ".MSG", local_message(n % 3 == 0 ? FRESH : STALE));
  }
  return files;
}

// A copy of the messages alone, by name. The undo file is left out, so that an area can be
// compared before and after a run that creates one.
std::map<std::string, Bytes> messages_of(const MemoryFileSystem& files) {
  std::map<std::string, Bytes> messages;
  for (const auto& [name, entry] : files.entries) {
    if (name.rfind("netmail/", 0) == 0) messages[name] = entry.disk;
  }
  return messages;
}

TEST(MsgAreaUndo, EachFileIsABaseOfItsOwnRecordedBeforeItIsWritten) {
  // The same area repaired without a journal, as the measure: recording an undo must not change
  // what is written.
  MemoryFileSystem plain = netmail();
  repair_msg_area("netmail", &plain, RepairOptions{}, nullptr);
  MemoryFileSystem files = netmail();
  // 4096 rewrites are never reached here, so the limit of two files is what closes a batch.
  WalkResult result = run_with_undo(&files, 4096, 2);
  EXPECT_EQ(result.status.code, StatusCode::OK);
  EXPECT_EQ(result.updated, 5);
  EXPECT_EQ(messages_of(files), messages_of(plain));
  const Bytes& disk = files.entries.at("run.undo").disk;
  std::string text(disk.begin(), disk.end());
  // The area was given as "netmail", but the path is recorded in full, from the current directory
  // on.
  EXPECT_NE(text.find("/bbs/netmail/1.MSG"), std::string::npos);
  EXPECT_NE(text.find("/bbs/netmail/7.MSG"), std::string::npos);
  // 3.MSG was fresh already. A file that is not rewritten does not appear in the undo file.
  EXPECT_EQ(text.find("/bbs/netmail/3.MSG"), std::string::npos);
  // Header, three batches of two files (the last of one), the end.
  EXPECT_EQ(files.entries.at("run.undo").counters.syncs, 5);

  Unheard unheard;
  TakeBackResult undone = take_back_run(&files, "run.undo", REPAIR_WRITE, 0, &unheard);
  EXPECT_EQ(undone.status.code, StatusCode::OK);
  EXPECT_EQ(undone.bases, 5);
  EXPECT_EQ(undone.restored, 5);
  EXPECT_EQ(messages_of(files), messages_of(netmail()));
}

// The run's journal, before the first settle after a file was gathered
// another program writes `bytes` at `offset` into the message file
// `victim`, as a mail program may while the file waits for its batch.
class WrittenMeanwhile final : public RewriteJournal {
 public:
  WrittenMeanwhile(MemoryFileSystem* files, RunUndo* undo, const char* victim, uint64_t offset,
                   Bytes bytes)
      : files_(files), undo_(undo), victim_(victim), offset_(offset), bytes_(std::move(bytes)) {}
  Status base_opened(File* base) override { return undo_->base_opened(base); }
  // By now the waiting file has been read and its rewrite gathered, but not yet written. The other
  // program's bytes go in before the real settle, so the walk meets them when it comes to write.
  // `written_` keeps this to one time.
  Status settle() override {
    std::unique_ptr<File> other;
    if (gathered_ && !written_ && files_->open(victim_, OPEN_UPDATE, NAME_AS_GIVEN, &other).ok()) {
      written_ = true;
      other->write_at(offset_, bytes_.data(), bytes_.size());
      other->close();
    }
    return undo_->settle();
  }
  Status gather_file(const char* path, File* file, const TextDateRewrite& rewrite) override {
    gathered_ = true;
    return undo_->gather_file(path, file, rewrite);
  }
  // These calls, like base_opened, are passed on unchanged, so that batches fill and close just as
  // they do with the plain journal.
  size_t files_room() override { return undo_->files_room(); }
  TextDateRewrite* batch_room(size_t* room) override { return undo_->batch_room(room); }
  Status record(File* base, const TextDateRewrite* rewrites, size_t count) override {
    return undo_->record(base, rewrites, count);
  }
  Status take_pending(PendingBase* pending) override { return undo_->take_pending(pending); }

 private:
  // The file system, the undo and the name are borrowed and must outlive the walk.
  MemoryFileSystem* files_;
  RunUndo* undo_;
  const char* victim_;
  uint64_t offset_;
  Bytes bytes_;
  bool gathered_ = false;
  bool written_ = false;
};

TEST(MsgAreaUndo, AFileWrittenAnewWhileItsBatchWaitsIsLeftAsTheOtherProgramLeftIt) {
  // A text date's 20 bytes: the text, then NULs.
  auto field = [](const char* text) {
    // `text` may be 20 bytes at most; the 19-character dates used here leave one NUL.
    Bytes bytes(20, 0);
    std::memcpy(bytes.data(), text, std::strlen(text));
    return bytes;
  };
  struct Case {
    const char* what;
    uint64_t offset;
    Bytes bytes;
    const char* text_date_after;  // 1.MSG's
    // Both files start stale. The count is 1 where 1.MSG is left to the other program, and 2 where
    // its change touched nothing the rewrite depends on. That shows the text date, the attributes
    // and the packed date are looked at again before the write.
    long updated;
  } cases[] = {
      {"another stale text date", 144, field("17 Dec 126 09:00:00"), "17 Dec 126 09:00:00", 1},
      {"the text date made fresh", 144, field("16 Dec 26  08:30:04"), FRESH, 1},
      {"no longer Local", 186, Bytes{0x00, 0x00}, STALE, 1},
      {"a packed date naming no moment", 176, Bytes{0, 0, 0, 0}, STALE, 1},
      {"only its from name", 0, Bytes{'x'}, FRESH, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem files;
    files.add("netmail/1.MSG", local_message());
    files.add("netmail/2.MSG", local_message());
    // Room for two files, so that both messages wait in one batch when the other program writes.
    RunUndo undo(4096, 2);
    ASSERT_TRUE(create_undo_file(&files, "run.undo", "velorund 0.10.0", &undo).ok());
    WrittenMeanwhile journal(&files, &undo, "netmail/1.MSG", c.offset, c.bytes);
    WalkResult result =
        repair_msg_area("netmail", &files, RepairOptions{.journal = &journal}, nullptr);
    EXPECT_EQ(result.status.code, StatusCode::OK);
    // A file that changed while it waited is passed over, not counted as failed.
    EXPECT_EQ(result.files_failed, 0);
    EXPECT_EQ(result.updated, c.updated);
    const Bytes& after = files.entries.at("netmail/1.MSG").disk;
    EXPECT_EQ(text_date_of(after), c.text_date_after);
    // Holds for the from name too: 1.MSG is then rewritten, but only in its text date, so the
    // other program's byte at 0 stays.
    for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(after.at(c.offset + i), c.bytes[i]);
    // The other file of the same batch is still repaired.
    EXPECT_EQ(text_date_of(files.entries.at("netmail/2.MSG").disk), FRESH);
    close_undo_file(&undo);
  }
}

TEST(MsgAreaUndo, ABatchThatCannotBeRecordedWritesNoneOfItsFilesAndStopsTheWalk) {
  for (long failing_sync : {2, 3}) {
    MemoryFileSystem files = netmail();
    // The header's sync is the first; each batch's the next.
    files.create_faults = FaultPlan{.fail_at = failing_sync, .fail_kind = OPERATION_SYNC};
    WalkResult result = run_with_undo(&files, 4096, 2);
    EXPECT_EQ(result.status.code, StatusCode::UNDO_NOT_WRITTEN) << failing_sync;
    // The batches before the one that failed were written.
    EXPECT_EQ(result.updated, 2 * (failing_sync - 2)) << failing_sync;
    // Files 1 and 2 make the first batch, 4 and 5 the second.
    for (int n = 1; n <= 7; ++n) {
      // Only files 1 and 2, and only if their batch was synced. 7.MSG would be in a third batch,
      // which the walk never gets to.
      long written = failing_sync == 3 && n <= 2 ? 1 : 0;
      EXPECT_EQ(files.entries.at("netmail/" + std::to_string(n) + ".MSG").counters.writes, written)
          << failing_sync << " " << n;
    }
  }
}

TEST(MsgAreaUndo, AnUndoAfterACrashAtAnyPointPutsEveryFileBack) {
  const MemoryFileSystem area = netmail();
  const std::map<std::string, Bytes> before = messages_of(area);
  MemoryFileSystem whole = area;
  // A run without a crash, to learn how many operations there are to crash at.
  run_with_undo(&whole, 3, 2);
  const long operations = whole.operations;
  // Guards the loop below, which would pass without testing much if the run had done next to
  // nothing.
  ASSERT_GT(operations, 30);
  const CrashOutcome undo_outcomes[] = {
      {CRASH_KEEPS_NONE, 0, false},   {CRASH_KEEPS_NONE, 0, true},
      {CRASH_KEEPS_ALL, 0, true},     {CRASH_TEARS_LAST, 30, true},
      {CRASH_ZEROES_GROWTH, 0, true}, {CRASH_KEEPS_SECTORS, 1, true},
      {CRASH_KEEPS_SECTORS, 2, true}, {CRASH_KEEPS_SECTOR_SET, 0, true, 0b01, true},
  };
  // The undo file and the messages get their outcomes separately: 8 * 3 = 24 combinations for each
  // crash point, among them a message write that was kept whole beside an undo file that kept as
  // little as possible.
  const CrashOutcome file_outcomes[] = {
      {CRASH_KEEPS_NONE, 0, true}, {CRASH_KEEPS_ALL, 0, true}, {CRASH_TEARS_LAST, 7, true}};
  for (long crash_at = 1; crash_at <= operations; ++crash_at) {
    MemoryFileSystem crashed = area;
    crashed.crash_at = crash_at;
    run_with_undo(&crashed, 3, 2);
    // Each run repeats the same operations as the counted one, so every number up to the total
    // must be reached. If one is not, the states checked below are not those of a crash.
    ASSERT_TRUE(crashed.crashed) << crash_at;
    for (const CrashOutcome& undo_outcome : undo_outcomes) {
      for (const CrashOutcome& file_outcome : file_outcomes) {
        // survive_crash changes the files, so each combination starts from its own copy of the
        // crashed state.
        MemoryFileSystem files = crashed;
        files.survive_crash([&](const std::string& name) {
          return name == "run.undo" ? undo_outcome : file_outcome;
        });
        std::string trace = "crash at " + std::to_string(crash_at) + ", undo file keeps " +
                            std::to_string(undo_outcome.keeps) + ", files keep " +
                            std::to_string(file_outcome.keeps);
        // The creation itself may be lost. There is then nothing to undo, and the comparison at
        // the end requires that no message had changed.
        if (files.entries.count("run.undo") != 0) {
          Unheard unheard;
          TakeBackResult result = take_back_run(&files, "run.undo", REPAIR_WRITE, 0, &unheard);
          // NOT_UNDO_FILE is allowed for a crash that left no usable header. The messages must
          // then still be as they were, because the header is synced before any of them is
          // written.
          EXPECT_TRUE(result.status.ok() || result.status.code == StatusCode::NOT_UNDO_FILE)
              << trace;
          EXPECT_EQ(result.failed, 0) << trace;
        }
        EXPECT_EQ(messages_of(files), before) << trace;
      }
    }
  }
}

// Hands out the fields of a vector, in order.
class Fields final : public RecordedFields {
 public:
  explicit Fields(std::vector<TextDateRewrite> fields) : fields_(std::move(fields)) {}
  bool next_field(TextDateRewrite* field) override {
    // Once the fields are used up, every further call returns false again.
    if (next_ >= fields_.size()) return false;
    *field = fields_[next_++];
    return true;
  }

 private:
  std::vector<TextDateRewrite> fields_;
  size_t next_ = 0;
};

class Changes final : public RestoreObserver {
 public:
  void field_changed(const TextDateRewrite& /*field*/, const uint8_t* now) override {
    seen.push_back(now == nullptr ? "<none>" : std::string(reinterpret_cast<const char*>(now)));
  }
  std::vector<std::string> seen;
};

// The record of a rewrite from STALE to FRESH, as a run over local_message() would leave it.
TextDateRewrite recorded(uint64_t offset = 144) {
  TextDateRewrite field = {.field_offset = offset, .old_text = {}, .new_text = {}, .place = 0};
  // The temporary from text_field lives until the end of this statement, so its bytes have to be
  // copied here and no pointer to them kept.
  std::memcpy(field.old_text, text_field(STALE).data(), TEXT_DATE_SIZE);
  std::memcpy(field.new_text, text_field(FRESH).data(), TEXT_DATE_SIZE);
  return field;
}

struct RestoreCase {
  const char* what;
  Bytes file;
  uint64_t offset;  // of the field recorded
  long restored;
  long already;
  std::vector<std::string> changed;
  // Null where the file ends inside the field: text_date_of needs a NUL after 144 and must not be
  // called on it.
  const char* after;  // the text date at 144 after it
};

TEST(RestoreMessageFile, TheFieldIsPutBackOnlyWhereTheRunLeftIt) {
  Bytes torn = local_message(FRESH);
  // Gives "16 Dec 12  08:30:04": nine bytes of the old text, then the new one. It equals neither,
  // but each byte comes from one of them, as after a write that was cut off, so it counts as the
  // run's own work and is put back.
  std::memcpy(torn.data() + 144, "16 Dec 12", 9);  // the old text's first bytes
  Bytes short_file = local_message(FRESH);
  // The field runs from 144 to 163, so only its first 6 bytes are left.
  short_file.resize(150);
  const RestoreCase cases[] = {
      {"holds the new text", local_message(FRESH), 144, 1, 0, {}, STALE},
      {"holds the old text", local_message(STALE), 144, 0, 1, {}, STALE},
      {"a torn mix", torn, 144, 1, 0, {}, STALE},
      {"changed since",
       local_message("01 Jan 27  00:00:00"),
       144,
       0,
       0,
       {"01 Jan 27  00:00:00"},
       "01 Jan 27  00:00:00"},
      {"recorded elsewhere than 144", local_message(FRESH), 502, 0, 0, {"<none>"}, FRESH},
      {"cut short since", short_file, 144, 0, 0, {"<none>"}, nullptr},
  };
  for (const RestoreCase& c : cases) {
    MemoryFileSystem files;
    MemoryEntry* entry = files.add("netmail/1.MSG", c.file);
    FileIdentity identity = {0, entry->serial};
    // Taken from the file as it now stands, so that the identity matches and the outcome depends
    // on the field alone.
    ASSERT_EQ(files.identify("netmail/1.MSG", &identity).code, StatusCode::OK);
    Fields fields({recorded(c.offset)});
    Changes changes;
    RestoreResult result =
        restore_message_file("netmail/1.MSG", identity, REPAIR_WRITE, &files, &fields, &changes);
    // A field that is not put back is reported to the observer; it does not make the restore fail.
    EXPECT_EQ(result.status.code, StatusCode::OK) << c.what;
    EXPECT_EQ(result.restored, c.restored) << c.what;
    EXPECT_EQ(result.already, c.already) << c.what;
    EXPECT_EQ(changes.seen, c.changed) << c.what;
    if (c.after != nullptr) {
      EXPECT_EQ(text_date_of(files.entries.at("netmail/1.MSG").disk), c.after) << c.what;
    }
  }
}

TEST(RestoreMessageFile, AFileWrittenAnewSinceIsLeftAlone) {
  MemoryFileSystem files;
  files.add("netmail/1.MSG", local_message(FRESH));
  FileIdentity identity;
  ASSERT_EQ(files.identify("netmail/1.MSG", &identity).code, StatusCode::OK);
  // Adding the name again makes a new file with the same bytes. The identity noted before it is
  // the only thing that can tell the two apart, and the restore must refuse on that alone.
  files.add("netmail/1.MSG", local_message(FRESH));
  Fields fields({recorded()});
  RestoreResult result =
      restore_message_file("netmail/1.MSG", identity, REPAIR_WRITE, &files, &fields, nullptr);
  EXPECT_EQ(result.status.code, StatusCode::REPLACED);
  EXPECT_EQ(text_date_of(files.entries.at("netmail/1.MSG").disk), FRESH);
}

TEST(IsMessageFilePath, TellsMessageFilesFromDataFiles) {
  EXPECT_TRUE(is_message_file_path("/bbs/netmail/1.MSG"));
  EXPECT_TRUE(is_message_file_path("C:\\BBS\\NETMAIL\\12.msg"));
  EXPECT_FALSE(is_message_file_path("/bbs/msg/echo.sqd"));
  // Only the last extension counts, so ".msg" in the middle of a name does not make a message
  // file.
  EXPECT_FALSE(is_message_file_path("/bbs/msg/echo.msg.sqd"));
  // The extension's letters alone, with no number and no dot, are not enough.
  EXPECT_FALSE(is_message_file_path("MSG"));
}

}  // namespace
}  // namespace velorund
