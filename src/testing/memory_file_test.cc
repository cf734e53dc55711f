// The in-memory file double: what it notes, the faults of its plan, its
// full disk, new files, what a crash leaves of them, and its directories
// listed.
#include "testing/memory_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace velorund {

namespace {

// Builds the bytes from the string's own length, so zeros inside the text are kept. Expected disks
// with a gap, such as one of 14 bytes with three zeros in it, rely on this.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Hands over the characters without a terminating zero, so "XY" is a write of 2 bytes. The status
// goes back unchecked, because many callers expect the write to fail.
Status write_text(File* file, uint64_t offset, const std::string& text) {
  return file->write_at(offset, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The file `name` of `files`, opened in `mode`; null when it does not open.
std::unique_ptr<File> open_file(MemoryFileSystem* files, const char* name, OpenMode mode) {
  std::unique_ptr<File> file;
  Status status = files->open(name, mode, NAME_AS_GIVEN, &file);
  // A file handed out and an OK status must come together. The check does not end the test, so a
  // caller that may meet a failed open has to test for null itself.
  EXPECT_EQ(file == nullptr, !status.ok());
  return file;
}

// On "a", which holds "abcdefgh": open (operation 1), write "XY" at 0 (2),
// sync (3), write "12" at 2 (4), "345" at 6 (5), "ZW" at 12 (6), and close
// (7). What fails once the machine has stopped is left as it is.
void write_and_sync(MemoryFileSystem* files) {
  std::unique_ptr<File> file = open_file(files, "a", OPEN_UPDATE);
  // A machine stopped at operation 1 opens nothing, and the run ends here with one operation
  // counted instead of seven.
  if (file == nullptr) return;
  write_text(file.get(), 0, "XY");
  file->sync();
  write_text(file.get(), 2, "12");
  // Overwrites "gh" and extends the file from 8 to 9 bytes, so this write both changes old bytes
  // and grows the file.
  write_text(file.get(), 6, "345");
  // Starts 3 bytes past the end at 9. The gap at 9 to 11 reads as zeros, and the file ends at 14
  // bytes.
  write_text(file.get(), 12, "ZW");
  file->close();
}

// One write of `count` times `byte` at `offset`.
struct Write {
  uint64_t offset;
  char byte;
  size_t count;
};

// An append of three sectors' worth, written out of file order: sector
// 5, the rest of sector 3, then sector 4; and an overwrite within the
// synced bytes, across sectors 0 and 1 and in 3.
const std::vector<Write> APPEND = {{2560, 'D', 300}, {1636, 'B', 412}, {2048, 'C', 512}};
// The write at 500 covers 500 to 523: 12 bytes in sector 0 and 12 in sector 1. The one at 1600
// lies 64 bytes into sector 3 and ends at 1610, below the synced 1636, so the overwrite never
// changes the length.
const std::vector<Write> OVERWRITE = {{500, 'X', 24}, {1600, 'Y', 10}};

// Bytes of runs, each `count` times `byte`.
struct ByteRun {
  char byte;
  size_t count;
};
// Joins the runs in the order given, so expected disks can be written as sector-sized pieces whose
// counts add up to the file's length. No runs give no bytes.
Bytes runs_of(const std::vector<ByteRun>& runs) {
  Bytes bytes;
  for (const ByteRun& run : runs)
    bytes.insert(bytes.end(), run.count, static_cast<uint8_t>(run.byte));
  return bytes;
}

// "a" of a MemoryFileSystem, synced as a sector each of 'a', 'b' and 'c'
// and 100 'd' (1636 bytes), locked, then `writes` made to it, none synced.
MemoryEntry* written_after_sync(MemoryFileSystem* files, const std::vector<Write>& writes) {
  // Three sectors of 512 and 100 bytes make 1636, so the synced end falls inside sector 3. An
  // append then has to share that sector with synced bytes.
  MemoryEntry* entry = files->add("a", runs_of({{'a', 512}, {'b', 512}, {'c', 512}, {'d', 100}}));
  std::unique_ptr<File> file = open_file(files, "a", OPEN_UPDATE);
  // The lock is taken so that the tests can see a crash release it.
  EXPECT_EQ(file->try_lock(LOCK_FOR_UPDATE).code, StatusCode::OK);
  for (const Write& write : writes) {
    EXPECT_EQ(write_text(file.get(), write.offset, std::string(write.count, write.byte)).code,
              StatusCode::OK);
  }
  // The file goes out of scope here without a call to sync or close, which leaves the writes for
  // the crash to decide on. The entry belongs to `files`, so the caller must keep `files` alive
  // while it uses the pointer.
  return entry;
}

// What `files` lists for `name` by `lookup`: the path that reached it, a
// colon and the names of its entries in the order handed out, each with
// a blank before it; or the reason it did not open.
std::string listed(MemoryFileSystem* files, const char* name, NameLookup lookup) {
  std::unique_ptr<DirectoryListing> listing;
  // A successful listing that forgot to set the path would show this text in the result and fail
  // the comparison.
  std::string found = "<unset>";
  Status status = files->list_directory(name, lookup, &listing, &found);
  EXPECT_EQ(listing == nullptr, !status.ok());
  if (listing == nullptr) {
    EXPECT_EQ(status.code, StatusCode::NOT_OPENED);
    return std::string("not opened: ") + status.reason.text;
  }
  std::string text = found + ":";
  bool more = true;
  while (more) {
    std::string entry;
    Status next = listing->next(&entry, &more);
    EXPECT_EQ(next.code, StatusCode::OK);
    // Leaves the loop on a failure whatever `more` holds; otherwise a call that fails without
    // clearing it would be repeated forever.
    if (!next.ok()) break;
    // The call that reports the end hands out no name, so `entry` counts only while `more` is
    // still true.
    if (more) text += " " + entry;
  }
  return text;
}

}  // namespace

TEST(MemoryFile, ListsTheEntriesOfADirectoryItsNameReaches) {
  MemoryFileSystem files;
  files.add("MAREA.DAT", bytes_of("areas"));
  files.add("Msg/Echo/a.sqd", bytes_of("a"));
  files.add("Msg/Echo/b.sqd", bytes_of("b"));
  files.add("Msg/Net/n.sqd", bytes_of("n"));
  // The other directories exist through the names of the files below them. One without files needs
  // an entry of its own, marked as a directory.
  files.add("Empty", {})->directory = true;
  files.add("/etc/hosts", bytes_of("hosts"));
  // `lists` is the whole text that listed() gives, so a row checks the path found, the entries and
  // their order at once. The rows also fix how names resolve: "/bbs/Msg" reaches the same
  // directory as "Msg", so relative names lie below "/bbs", and "." does not show "etc", which
  // lies below the root.
  struct Case {
    const char* name;
    NameLookup lookup;
    const char* lists;
  } cases[] = {
      // Each entry once, a directory too that holds more than one.
      {"Msg", NAME_AS_GIVEN, "Msg: Echo Net"},
      {"Msg/Echo", NAME_AS_GIVEN, "Msg/Echo: a.sqd b.sqd"},
      {".", NAME_AS_GIVEN, ".: Empty MAREA.DAT Msg"},
      {"/", NAME_AS_GIVEN, "/: etc"},
      {"Empty", NAME_AS_GIVEN, "Empty:"},
      {"./Msg/../Msg/Echo", NAME_AS_GIVEN, "./Msg/../Msg/Echo: a.sqd b.sqd"},
      {"/bbs/Msg", NAME_AS_GIVEN, "/bbs/Msg: Echo Net"},
      // A separator at the end does not count in the name. the root keeps it.
      {"Msg/", NAME_AS_GIVEN, "Msg: Echo Net"},
      {"Msg\\", NAME_AS_GIVEN, "Msg: Echo Net"},
      {"Msg/Echo//", NAME_AS_GIVEN, "Msg/Echo: a.sqd b.sqd"},
      {"//", NAME_AS_GIVEN, "/: etc"},
      // Another case only by the lookup, and *found is the path it found.
      {"msg/ECHO", NAME_AS_GIVEN, "not opened: No such file or directory"},
      {"msg/ECHO", NAME_IGNORING_CASE, "Msg/Echo: a.sqd b.sqd"},
      {"MSG\\echo\\", NAME_IGNORING_CASE, "Msg/Echo: a.sqd b.sqd"},
      {"MAREA.DAT", NAME_AS_GIVEN, "not opened: Not a directory"},
      {"MAREA.DAT/", NAME_AS_GIVEN, "not opened: Not a directory"},
      {"marea.dat", NAME_IGNORING_CASE, "not opened: Not a directory"},
      {"Msg/Echo/a.sqd", NAME_IGNORING_CASE, "not opened: Not a directory"},
      {"Missing", NAME_IGNORING_CASE, "not opened: No such file or directory"},
      {"MAREA.DAT/Msg", NAME_IGNORING_CASE, "not opened: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listed(&files, c.name, c.lookup), c.lists);
  }
  // Each name asked is noted as given; a listing is no operation of the
  // machine.
  ASSERT_EQ(files.listings.size(), std::size(cases));
  // The size check before this ends the test on a mismatch, so front() and back() are not called
  // on an empty list. The last name asked did not open, which shows that failed listings are noted
  // too.
  EXPECT_EQ(files.listings.front(), "Msg");
  EXPECT_EQ(files.listings.back(), "MAREA.DAT/Msg");
  EXPECT_EQ(files.operations, 0);
  EXPECT_TRUE(files.opens.empty());
  // A crash starts the notes anew.
  files.survive_crash(CrashOutcome{});
  EXPECT_TRUE(files.listings.empty());
}

TEST(MemoryFile, AListingFailsFromTheCallItsPlanNames) {
  // Three calls on a directory of two entries, and one more: each name
  // handed out, '.' for the end, 'x' for a failure.
  struct Case {
    // Counts calls of next() from 1, and 0 plans no failure. Once reached, the failure lasts: with
    // 2, the first call hands out "a" and the remaining three fail. With 3, both names come out
    // and the call that would report the end fails instead.
    long fails_at;
    const char* outcomes;
  } cases[] = {
      {0, "ab.."},
      {1, "xxxx"},
      {2, "axxx"},
      {3, "abxx"},
      // The listing ended before the call it names.
      {4, "ab.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("fails at " + std::to_string(c.fails_at));
    MemoryFileSystem files;
    files.add("dir/a", bytes_of("a"));
    files.add("dir/b", bytes_of("b"));
    files.listing_fails_at = c.fails_at;
    std::unique_ptr<DirectoryListing> listing;
    std::string found;
    ASSERT_EQ(files.list_directory("dir", NAME_AS_GIVEN, &listing, &found).code, StatusCode::OK);
    ASSERT_NE(listing, nullptr);
    std::string outcomes;
    for (int call = 0; call < 4; ++call) {
      // A value that is no entry's name shows whether the call wrote to `name`. It must stay as it
      // is both at the end and on a failure.
      std::string name = "-";
      // Set to true before each call, so that finding it false proves this call cleared it. A
      // caller that loops on `more` alone therefore also stops on a failure.
      bool more = true;
      Status status = listing->next(&name, &more);
      if (!status.ok()) {
        EXPECT_EQ(status.code, StatusCode::READ_FAILED);
        EXPECT_STREQ(status.reason.text, "Input/output error");
        EXPECT_FALSE(more);
        EXPECT_EQ(name, "-");
        outcomes += 'x';
      } else if (!more) {
        EXPECT_EQ(name, "-");
        outcomes += '.';
      } else {
        outcomes += name;
      }
    }
    EXPECT_EQ(outcomes, c.outcomes);
  }
}

TEST(MemoryFile, ACrashKeepsEachTouchedSectorAsSyncedOrAsWritten) {
  // The touched sectors are numbered in file order: the append's 3, 4, 5;
  // the overwrite's 0, 1 and 3.
  struct Case {
    const char* name;
    const std::vector<Write>& writes;
    // The fourth value is a set of bits, the lowest for the first touched sector, and the fifth
    // chooses the written length over the synced one. For the overwrite, 0b101 takes the first and
    // third touched sectors, which are 0 and 3, and leaves sector 1 as synced.
    CrashOutcome outcome;
    // A sector not kept falls back to its synced bytes, and to zeros past the synced end. With
    // 0b100 on the append, sector 3 keeps its 100 'd' followed by 412 zeros, sector 4 is 512 zeros
    // and sector 5 has its 300 'D', 2860 bytes in all. With the synced length the file is cut at
    // 1636, whatever sectors were kept.
    std::vector<ByteRun> survives;
  } cases[] = {
      {"the last appended sector new",
       APPEND,
       {CRASH_KEEPS_SECTOR_SET, 0, false, 0b100, true},
       {{'a', 512}, {'b', 512}, {'c', 512}, {'d', 100}, {'\0', 412}, {'\0', 512}, {'D', 300}}},
      {"the first appended sector new",
       APPEND,
       {CRASH_KEEPS_SECTOR_SET, 0, false, 0b001, true},
       {{'a', 512}, {'b', 512}, {'c', 512}, {'d', 100}, {'B', 412}, {'\0', 512}, {'\0', 300}}},
      {"every appended sector new",
       APPEND,
       {CRASH_KEEPS_SECTOR_SET, 0, false, 0b111, true},
       {{'a', 512}, {'b', 512}, {'c', 512}, {'d', 100}, {'B', 412}, {'C', 512}, {'D', 300}}},
      {"no appended sector new, the length as written",
       APPEND,
       {CRASH_KEEPS_SECTOR_SET, 0, false, 0, true},
       {{'a', 512}, {'b', 512}, {'c', 512}, {'d', 100}, {'\0', 1224}}},
      {"every appended sector new, the length as synced",
       APPEND,
       {CRASH_KEEPS_SECTOR_SET, 0, false, 0b111, false},
       {{'a', 512}, {'b', 512}, {'c', 512}, {'d', 100}}},
      {"the overwrite's second sector new",
       OVERWRITE,
       {CRASH_KEEPS_SECTOR_SET, 0, false, 0b010, false},
       {{'a', 512}, {'X', 12}, {'b', 500}, {'c', 512}, {'d', 100}}},
      {"the overwrite's first and third sectors new",
       OVERWRITE,
       {CRASH_KEEPS_SECTOR_SET, 0, false, 0b101, true},
       {{'a', 500}, {'X', 12}, {'b', 512}, {'c', 512}, {'d', 64}, {'Y', 10}, {'d', 26}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    // The entry is still read through this pointer after the crash, so survive_crash has to change
    // the entry in place.
    MemoryEntry* entry = written_after_sync(&files, c.writes);
    files.survive_crash(c.outcome);
    EXPECT_EQ(entry->disk, runs_of(c.survives));
    // What survived becomes the new synced state, so a second crash would start from these bytes
    // and not from those before the first.
    EXPECT_EQ(entry->synced, runs_of(c.survives));
    EXPECT_TRUE(entry->unsynced.empty());
    EXPECT_EQ(entry->counters.operations, 0);
    EXPECT_FALSE(entry->locked);
  }
}

TEST(MemoryFile, ASeededCrashKeepsTheTouchedSectorsInAnyOrder) {
  // The append's sectors 3, 4 and 5 as synced and as written.
  const Bytes old_bytes = runs_of({{'a', 512}, {'b', 512}, {'c', 512}, {'d', 100}, {'\0', 1224}});
  // Has the same 2860 bytes in length as `old_bytes`, so any sector of a surviving disk can be
  // compared with both at the same offset. The two differ from byte 1636 on.
  const Bytes new_bytes =
      runs_of({{'a', 512}, {'b', 512}, {'c', 512}, {'d', 100}, {'B', 412}, {'C', 512}, {'D', 300}});
  // These four gather over all seeds what was seen at least once. A single seed need not show any
  // particular mix, so they are checked after the loop.
  bool later_new_earlier_old = false;
  bool earlier_new_later_old = false;
  bool synced_length = false;
  bool written_length = false;
  for (size_t seed = 1; seed <= 64; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    MemoryFileSystem files;
    MemoryEntry* entry = written_after_sync(&files, APPEND);
    files.survive_crash(CrashOutcome{CRASH_KEEPS_SECTORS, seed, false});
    // A copy, so that the second machine's disk can be compared with it further down.
    const Bytes kept = entry->disk;
    EXPECT_EQ(entry->synced, kept);
    EXPECT_TRUE(entry->unsynced.empty());
    EXPECT_FALSE(entry->locked);
    // Ends the test on any other length. The loop over the sectors depends on this: 2860 bytes
    // reach into sector 5 at most, which keeps the index within `is_new` and the comparisons
    // within both expected disks.
    ASSERT_TRUE(kept.size() == 1636 || kept.size() == 2860) << kept.size();
    synced_length = synced_length || kept.size() == 1636;
    written_length = written_length || kept.size() == 2860;
    // Each sector wholly as synced or as written; those not touched as
    // synced.
    bool is_new[6] = {};
    for (size_t sector = 0; sector * 512 < kept.size(); ++sector) {
      SCOPED_TRACE("sector " + std::to_string(sector));
      size_t begin = sector * 512;
      // The last sector is partial: it ends at 1636 or 2860, so 100 or 300 bytes are compared
      // instead of 512.
      size_t end = std::min(begin + 512, kept.size());
      bool as_old = std::memcmp(kept.data() + begin, old_bytes.data() + begin, end - begin) == 0;
      bool as_new = std::memcmp(kept.data() + begin, new_bytes.data() + begin, end - begin) == 0;
      EXPECT_TRUE(sector >= 3 ? as_old || as_new : as_old);
      // A sector that is the same in both states counts as old. With the synced length, sector 3
      // holds just its 100 'd', equal in both, so such a disk adds nothing to the evidence of
      // mixed sectors.
      is_new[sector] = as_new && !as_old;
    }
    for (size_t earlier = 3; earlier < 6; ++earlier) {
      for (size_t later = earlier + 1; later < 6; ++later) {
        // Takes the pairs 3 and 4, 3 and 5, and 4 and 5. Seeing both directions over the seeds
        // shows that sectors survive without regard to their order in the file.
        later_new_earlier_old = later_new_earlier_old || (!is_new[earlier] && is_new[later]);
        earlier_new_later_old = earlier_new_later_old || (is_new[earlier] && !is_new[later]);
      }
    }
    // The same seed, the same disk.
    MemoryFileSystem again;
    MemoryEntry* other = written_after_sync(&again, APPEND);
    again.survive_crash(CrashOutcome{CRASH_KEEPS_SECTORS, seed, false});
    EXPECT_EQ(other->disk, kept);
  }
  EXPECT_TRUE(later_new_earlier_old);
  EXPECT_TRUE(earlier_new_later_old);
  EXPECT_TRUE(synced_length);
  EXPECT_TRUE(written_length);
}

TEST(MemoryFile, ACrashKeepsWhatWasSyncedAndAnyPartOfTheRest) {
  struct Case {
    const char* name;
    // The operation at which the machine stops, counted from 1 as in write_and_sync; 0 lets all
    // seven run.
    long crash_at;
    CrashOutcome outcome;
    // The synced bytes are "XYcdefgh". Keeping one later write gives "XY12efgh", two give
    // "XY12ef345", and three add three zeros and "ZW". A number above the three writes there are
    // keeps them all. Zeroed growth keeps the synced 8 bytes and the written length of 14, so the
    // overwrite "12" is lost as well. Texts with zeros in them are given their length, since a
    // plain literal would end at the first zero.
    std::string survives;
    // Stays 7 for a machine stopped midway, because the operations tried after the stop are still
    // counted. The stop at the open is the exception, as nothing is tried after it.
    long operations = 7;
  } cases[] = {
      {"none unsynced", 0, {CRASH_KEEPS_NONE, 0}, "XYcdefgh"},
      {"all unsynced", 0, {CRASH_KEEPS_ALL, 0}, std::string("XY12ef345\0\0\0ZW", 14)},
      {"the first one", 0, {CRASH_KEEPS_FIRST, 1}, "XY12efgh"},
      {"the first two", 0, {CRASH_KEEPS_FIRST, 2}, "XY12ef345"},
      {"the first nine", 0, {CRASH_KEEPS_FIRST, 9}, std::string("XY12ef345\0\0\0ZW", 14)},
      {"the last torn after 1 byte", 0, {CRASH_TEARS_LAST, 1}, std::string("XY12ef345\0\0\0Z", 13)},
      {"the last torn before its first byte", 0, {CRASH_TEARS_LAST, 0}, "XY12ef345"},
      {"growth left as zeros",
       0,
       {CRASH_ZEROES_GROWTH, 0},
       std::string("XYcdefgh\0\0\0\0\0\0", 14)},
      // The machine stops at the sync: it makes nothing durable.
      {"stopped at the sync, none", 3, {CRASH_KEEPS_NONE, 0}, "abcdefgh"},
      {"stopped at the sync, all", 3, {CRASH_KEEPS_ALL, 0}, "XYcdefgh"},
      // At the write of "345": it and the later writes never happened.
      {"stopped at the second write after the sync, all", 5, {CRASH_KEEPS_ALL, 0}, "XY12efgh"},
      {"stopped at the second write after the sync, none", 5, {CRASH_KEEPS_NONE, 0}, "XYcdefgh"},
      {"stopped at the open", 1, {CRASH_KEEPS_ALL, 0}, "abcdefgh", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    MemoryEntry* entry = files.add("a", bytes_of("abcdefgh"));
    files.crash_at = c.crash_at;
    write_and_sync(&files);
    // Must be checked before survive_crash, which clears the flag.
    EXPECT_EQ(files.crashed, c.crash_at != 0);
    EXPECT_EQ(files.operations, c.operations);
    files.survive_crash(c.outcome);
    ASSERT_EQ(files.entries.size(), 1u);
    EXPECT_EQ(entry->disk, bytes_of(c.survives));
    EXPECT_EQ(entry->synced, bytes_of(c.survives));
    EXPECT_TRUE(entry->unsynced.empty());
    // The machine runs again, its counts from 0.
    EXPECT_FALSE(files.crashed);
    EXPECT_EQ(files.operations, 0);
    EXPECT_TRUE(files.steps.empty());
    EXPECT_EQ(entry->counters.operations, 0);
    // Shows that a crash leaves a usable machine: the plan to stop must no longer apply, or this
    // open or the write after it could fail again.
    std::unique_ptr<File> file = open_file(&files, "a", OPEN_UPDATE);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(write_text(file.get(), 0, "Q").code, StatusCode::OK);
    EXPECT_EQ(file->close().code, StatusCode::OK);
    EXPECT_EQ(entry->disk[0], 'Q');
  }
}

TEST(MemoryFile, AStoppedMachineDoesNothing) {
  // Operations 1 open, 2 lock, 3 read, 4 write: the machine stops at the
  // write, and the eight operations after it are counted but fail.
  MemoryFileSystem files;
  MemoryEntry* entry = files.add("a", bytes_of("abcdefgh"));
  files.crash_at = 4;
  std::unique_ptr<File> file = open_file(&files, "a", OPEN_UPDATE);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->try_lock(LOCK_FOR_UPDATE).code, StatusCode::OK);
  uint8_t buffer[4];
  size_t got = 0;
  EXPECT_EQ(file->read_at(0, buffer, 4, &got).code, StatusCode::OK);
  EXPECT_FALSE(files.crashed);
  // The operation at which the machine stops fails itself and leaves no byte behind, as the check
  // of the disk further down shows.
  Status written = write_text(file.get(), 0, "XY");
  EXPECT_EQ(written.code, StatusCode::WRITE_FAILED);
  EXPECT_TRUE(files.crashed);
  EXPECT_STREQ(written.reason.text, "Input/output error");
  Status read = file->read_at(2, buffer, 4, &got);
  EXPECT_EQ(read.code, StatusCode::READ_FAILED);
  EXPECT_EQ(read.offset, 2u);
  EXPECT_STREQ(read.reason.text, "Input/output error");
  // The read before the stop set `got` to 4, so a 0 here proves that a failed read resets it.
  EXPECT_EQ(got, 0u);
  uint64_t size = 0;
  EXPECT_EQ(file->size(&size).code, StatusCode::LENGTH_FAILED);
  EXPECT_EQ(file->sync().code, StatusCode::SYNC_FAILED);
  EXPECT_EQ(file->try_lock(LOCK_FOR_UPDATE).code, StatusCode::LOCK_REFUSED);
  EXPECT_EQ(file->unlock().code, StatusCode::UNLOCK_FAILED);
  EXPECT_EQ(file->close().code, StatusCode::CLOSE_FAILED);
  std::unique_ptr<File> other;
  Status status = files.open("a", OPEN_READ, NAME_AS_GIVEN, &other);
  EXPECT_EQ(status.code, StatusCode::NOT_OPENED);
  EXPECT_EQ(other, nullptr);
  EXPECT_STREQ(status.reason.text, "Input/output error");
  EXPECT_EQ(files.create("b", &other).code, StatusCode::NOT_OPENED);
  EXPECT_EQ(other, nullptr);
  status = files.sync_directory("a");
  EXPECT_EQ(status.code, StatusCode::SYNC_FAILED);
  EXPECT_STREQ(status.reason.text, "Input/output error");
  EXPECT_EQ(entry->disk, bytes_of("abcdefgh"));
  // Asks with count() because indexing the map would add the very entry whose absence is checked.
  EXPECT_EQ(files.entries.count("b"), 0u);
  // Only the operations before the stop reached the entry.
  EXPECT_EQ(entry->counters.trace, (std::vector<FileOperation>{OPERATION_OPEN, OPERATION_READ}));
  // Lock tries have their own counter and do not appear in the trace. The try after the stop did
  // not reach the entry, so one remains.
  EXPECT_EQ(entry->counters.lock_tries, 1);
  // Four operations up to the stop and eight after it. Nine calls follow the stopped write, so one
  // of them does not enter this count.
  EXPECT_EQ(files.operations, 12);
  ASSERT_GE(files.steps.size(), 5u);
  // Steps are indexed from 0, so operation 2 is steps[1] and operation 4 is steps[3]. The steps of
  // the machine include the write that failed, unlike the trace of the entry.
  EXPECT_EQ(files.steps[1].operation, OPERATION_LOCK);
  EXPECT_EQ(files.steps[3].operation, OPERATION_WRITE);
  EXPECT_EQ(files.steps[3].name, "a");
}

TEST(MemoryFile, ANewFileVanishesInACrashUntilItsDirectoryIsSynced) {
  struct Case {
    const char* name;
    bool file_synced;
    bool directory_synced;
    // The third value says whether a name not yet synced survives anyway. It is separate from the
    // fate of the bytes: keeping all unsynced writes does not save a file whose name is lost.
    CrashOutcome outcome;
    bool survives;
    // A file whose name was synced but whose bytes were not survives empty, since nothing was in
    // it when its name became durable. With its growth zeroed it has the written length of 3 and
    // no content.
    std::string holds;
  } cases[] = {
      {"synced, its name not", true, false, {CRASH_KEEPS_ALL, 0, false}, false, ""},
      {"synced, its name not but kept", true, false, {CRASH_KEEPS_NONE, 0, true}, true, "abc"},
      {"synced with its name", true, true, {CRASH_KEEPS_NONE, 0, false}, true, "abc"},
      {"its name synced, not its bytes", false, true, {CRASH_KEEPS_NONE, 0, false}, true, ""},
      {"its name synced, not its bytes, kept",
       false,
       true,
       {CRASH_KEEPS_ALL, 0, false},
       true,
       "abc"},
      {"its name synced, its growth zeros",
       false,
       true,
       {CRASH_ZEROES_GROWTH, 0, false},
       true,
       std::string(3, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    files.add("msg/a.sqd", bytes_of("base"));
    std::unique_ptr<File> file;
    ASSERT_EQ(files.create("msg/a.undo", &file).code, StatusCode::OK);
    ASSERT_NE(file, nullptr);
    // Writes at the end extend it.
    EXPECT_EQ(write_text(file.get(), 0, "ab").code, StatusCode::OK);
    EXPECT_EQ(write_text(file.get(), 2, "c").code, StatusCode::OK);
    if (c.file_synced) {
      EXPECT_EQ(file->sync().code, StatusCode::OK);
    }
    if (c.directory_synced) {
      // Takes the path of the file and not that of the directory, here "msg/a.undo" to make the
      // names in "msg" durable.
      EXPECT_EQ(files.sync_directory("msg/a.undo").code, StatusCode::OK);
    }
    EXPECT_EQ(file->close().code, StatusCode::OK);
    EXPECT_EQ(files.entries["msg/a.undo"].disk, bytes_of("abc"));
    files.survive_crash(c.outcome);
    // Has to come before the map is indexed, which would add a missing entry, and it ends the test
    // on a mismatch.
    ASSERT_EQ(files.entries.count("msg/a.undo"), c.survives ? 1u : 0u);
    if (c.survives) {
      EXPECT_EQ(files.entries["msg/a.undo"].disk, bytes_of(c.holds));
    }
    EXPECT_EQ(files.entries["msg/a.sqd"].disk, bytes_of("base"));
  }
}

TEST(MemoryFile, CreatesOnlyWhatIsNotThere) {
  struct Case {
    const char* name;
    // The reason expected of a failed create; an empty one marks a row where the create succeeds.
    const char* reason;
  } cases[] = {
      {"msg/a.sqd", "File exists"},
      {"msg", "File exists"},
      {"./msg/../msg/a.sqd", "File exists"},
      {"missing/a.undo", "No such file or directory"},
      {"msg/a.sqd/b", "Not a directory"},
      {"msg/b.undo", ""},
      {"b.undo", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    files.add("msg/a.sqd", bytes_of("base"));
    std::unique_ptr<File> file;
    Status status = files.create(c.name, &file);
    EXPECT_EQ(status.code, std::string(c.reason).empty() ? StatusCode::OK : StatusCode::NOT_OPENED);
    EXPECT_EQ(file != nullptr, std::string(c.reason).empty());
    EXPECT_STREQ(status.reason.text, c.reason);
    EXPECT_EQ(files.entries["msg/a.sqd"].disk, bytes_of("base"));
    // A failed create must leave no entry behind. Indexing "msg/a.sqd" just before does not
    // disturb the count, since that entry is there already.
    EXPECT_EQ(files.entries.size(), file != nullptr ? 2u : 1u);
  }
  // A directory sync needs the directory; a failing one says so.
  MemoryFileSystem files;
  files.add("msg/a.sqd", bytes_of("base"));
  Status status = files.sync_directory("missing/a.sqd");
  EXPECT_EQ(status.code, StatusCode::SYNC_FAILED);
  EXPECT_STREQ(status.reason.text, "No such file or directory");
  // The directory of the next call exists, so its failure comes from this plan alone and carries
  // another reason than the missing directory.
  files.directory_sync_fails = true;
  status = files.sync_directory("msg/a.sqd");
  EXPECT_EQ(status.code, StatusCode::SYNC_FAILED);
  EXPECT_STREQ(status.reason.text, "Input/output error");
  // Failed directory syncs are not counted.
  EXPECT_EQ(files.directory_syncs, 0);
}

TEST(MemoryFile, AFullDiskWritesUpToItsLimit) {
  // "abcdefgh" on a disk that holds 10 bytes of the file.
  struct Case {
    uint64_t offset;
    std::string text;
    StatusCode code;
    // The part that fits is written even though the write fails: of "UVWXYZ" at 6, four bytes
    // reach the limit of 10 and "YZ" is dropped. At 10 and 12 nothing fits, and the file must not
    // be extended with zeros up to the offset either.
    std::string after;
  } cases[] = {
      {0, "XY", StatusCode::OK, "XYcdefgh"},
      {6, "WXYZ", StatusCode::OK, "abcdefWXYZ"},
      {6, "UVWXYZ", StatusCode::WRITE_FAILED, "abcdefUVWX"},
      {10, "Z", StatusCode::WRITE_FAILED, "abcdefgh"},
      {12, "Z", StatusCode::WRITE_FAILED, "abcdefgh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.offset));
    MemoryEntry entry;
    entry.disk = bytes_of("abcdefgh");
    entry.faults.length_limit = 10;
    // Works on the entry directly, without a file system or an open. The entry is declared first
    // and so outlives the file that points to it.
    MemoryFile file(&entry);
    Status status = write_text(&file, c.offset, c.text);
    EXPECT_EQ(status.code, c.code);
    if (!status.ok()) {
      // The offset reported is where the write began, not where the space ran out: 6 for "UVWXYZ",
      // although the bytes up to 10 were written.
      EXPECT_EQ(status.offset, c.offset);
      EXPECT_STREQ(status.reason.text, "No space left on device");
    }
    EXPECT_EQ(entry.disk, bytes_of(c.after));
  }
}

TEST(MemoryFile, FailsTheOperationsItsPlanNames) {
  // Open, write, sync, write, write, sync, read, close: each 'o' went
  // well, each 'x' failed.
  struct Case {
    FileOperation kind;
    // Counted from 1 among the operations of `kind`, with 0 for no failure; `count` is how many
    // fail in a row. Writes are the 2nd, 4th and 5th operations here, so two failing from the
    // second write give "oooxxooo". Operations after a failure run on normally unless the plan
    // covers them too.
    long at;
    long count;
    const char* outcomes;
  } cases[] = {
      {OPERATION_ANY, 0, 1, "oooooooo"},   {OPERATION_ANY, 2, 1, "oxoooooo"},
      {OPERATION_ANY, 3, 2, "ooxxoooo"},   {OPERATION_ANY, 4, LASTING, "oooxxxxx"},
      {OPERATION_WRITE, 2, 1, "oooxoooo"}, {OPERATION_WRITE, 2, 2, "oooxxooo"},
      {OPERATION_SYNC, 1, 1, "ooxooooo"},  {OPERATION_SYNC, 2, 1, "oooooxoo"},
      {OPERATION_SYNC, 3, 1, "oooooooo"},  {OPERATION_READ, 1, 1, "ooooooxo"},
      {OPERATION_CLOSE, 1, 1, "ooooooox"}, {OPERATION_OPEN, 1, 1, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("kind ") + std::to_string(c.kind) + ", from " + std::to_string(c.at));
    MemoryFileSystem files;
    MemoryEntry* entry = files.add("a", bytes_of("abcdefgh"));
    entry->faults.fail_kind = c.kind;
    entry->faults.fail_at = c.at;
    entry->faults.fail_count = c.count;
    std::string outcomes;
    auto note = [&outcomes](bool ok) { outcomes += ok ? 'o' : 'x'; };
    std::unique_ptr<File> file = open_file(&files, "a", OPEN_UPDATE);
    note(file != nullptr);
    // A failed open leaves nothing to operate on, so the outcome is a single 'x'.
    if (file != nullptr) {
      uint8_t buffer[4];
      size_t got = 0;
      note(write_text(file.get(), 0, "1").ok());
      note(file->sync().ok());
      note(write_text(file.get(), 1, "2").ok());
      note(write_text(file.get(), 2, "3").ok());
      note(file->sync().ok());
      note(file->read_at(0, buffer, 4, &got).ok());
      note(file->close().ok());
    }
    EXPECT_EQ(outcomes, c.outcomes);
  }
}

TEST(MemoryFile, FailsTheAsksForTheIdentityOnlyByAPlanOfTheirKind) {
  // Identify, read, identify, identify: each 'o' went well, each 'x'
  // failed. The asks are no operations: a plan of every kind counts the
  // read alone.
  struct Case {
    FileOperation kind;
    long at;
    long count;
    const char* outcomes;
  } cases[] = {
      {OPERATION_IDENTIFY, 1, 1, "xooo"},
      {OPERATION_IDENTIFY, 2, LASTING, "ooxx"},
      {OPERATION_ANY, 1, LASTING, "oxoo"},
      {OPERATION_READ, 1, 1, "oxoo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("kind ") + std::to_string(c.kind) + ", from " + std::to_string(c.at));
    MemoryEntry entry;
    entry.disk = bytes_of("abcdefgh");
    entry.serial = 7;
    entry.faults.fail_kind = c.kind;
    entry.faults.fail_at = c.at;
    entry.faults.fail_count = c.count;
    MemoryFile file(&entry);
    std::string outcomes;
    auto identify = [&]() {
      // Starts with values that differ from the entry's serial of 7. An index of 7 afterwards
      // proves that the call filled it in, and a 9 that a failed one left it alone.
      FileIdentity identity = {.volume = 9, .index = 9};
      Status status = file.identify(&identity);
      bool ok = status.ok();
      outcomes += ok ? 'o' : 'x';
      EXPECT_EQ(identity.index, ok ? 7u : 9u);
      if (!ok) {
        EXPECT_EQ(status.code, StatusCode::IDENTIFY_FAILED);
        EXPECT_STREQ(status.reason.text, "Input/output error");
      }
    };
    identify();
    uint8_t buffer[4];
    size_t got = 0;
    outcomes += file.read_at(0, buffer, 4, &got).ok() ? 'o' : 'x';
    identify();
    identify();
    EXPECT_EQ(outcomes, c.outcomes);
    // The read counts as an operation even in the rows where it fails.
    EXPECT_EQ(entry.counters.operations, 1);
    // Asks are counted apart from operations, and the failed ones are included.
    EXPECT_EQ(entry.counters.identify_asks, 3);
  }
}

TEST(MemoryFile, NotesEveryReadWriteSyncAndLockTry) {
  // The second write is cut short after 2 bytes; the read of 6 bytes at 5
  // finds 3.
  MemoryEntry entry;
  entry.disk = bytes_of("abcdefgh");
  entry.faults.fail_kind = OPERATION_WRITE;
  entry.faults.fail_at = 2;
  entry.faults.first_bytes = 2;
  // The first try finds the lock held, and the second one gets it.
  entry.lock_held_for = 1;
  MemoryFile file(&entry);
  Status held = file.try_lock(LOCK_FOR_UPDATE);
  // A lock held elsewhere has a code of its own and an empty reason, which tells it apart from a
  // try that fails with an error.
  EXPECT_EQ(held.code, StatusCode::LOCK_HELD);
  EXPECT_STREQ(held.reason.text, "");
  EXPECT_EQ(file.try_lock(LOCK_FOR_UPDATE).code, StatusCode::OK);
  uint8_t buffer[8];
  size_t got = 0;
  EXPECT_EQ(file.read_at(0, buffer, 4, &got).code, StatusCode::OK);
  EXPECT_EQ(write_text(&file, 1, "XY").code, StatusCode::OK);
  // The disk holds "aXYdefgh" at this point. The plan lets 2 of the 4 bytes through, so "PQ"
  // replaces "ef" and the disk becomes "aXYdPQgh", while the status reports the start of the
  // write.
  Status torn = write_text(&file, 4, "PQRS");
  EXPECT_EQ(torn.code, StatusCode::WRITE_FAILED);
  EXPECT_EQ(torn.offset, 4u);
  EXPECT_STREQ(torn.reason.text, "Input/output error");
  EXPECT_EQ(file.sync().code, StatusCode::OK);
  // Reading past the end is no failure: bytes 5 to 7 are there, and `got` tells how many came.
  EXPECT_EQ(file.read_at(5, buffer, 6, &got).code, StatusCode::OK);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(file.unlock().code, StatusCode::OK);
  EXPECT_EQ(file.close().code, StatusCode::OK);
  EXPECT_EQ(entry.disk, bytes_of("aXYdPQgh"));
  // An access holds the offset, the bytes asked for and the bytes moved, so a short read or a torn
  // write shows as a smaller third number.
  EXPECT_EQ(entry.counters.reads_made, (std::vector<FileAccess>{{0, 4, 4}, {5, 6, 3}}));
  EXPECT_EQ(entry.counters.writes_made, (std::vector<FileAccess>{{1, 2, 2}, {4, 4, 2}}));
  EXPECT_EQ(entry.counters.writes, 2);
  EXPECT_EQ(entry.counters.syncs, 1);
  EXPECT_EQ(entry.counters.lock_tries, 2);
  EXPECT_EQ(entry.counters.unlocks, 1);
  // Has no open, because the file was made directly on the entry, and no lock or unlock, which are
  // counted separately. The torn write is in it like the whole one.
  EXPECT_EQ(entry.counters.trace,
            (std::vector<FileOperation>{OPERATION_READ, OPERATION_WRITE, OPERATION_WRITE,
                                        OPERATION_SYNC, OPERATION_READ, OPERATION_CLOSE}));
  // The sync makes the two bytes of the torn write durable along with the rest.
  EXPECT_EQ(entry.synced, bytes_of("aXYdPQgh"));
}

}  // namespace velorund
