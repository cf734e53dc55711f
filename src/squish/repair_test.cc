#include "squish/repair.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/builders.h"
#include "testing/damaged_bases.h"
#include "testing/memory_file.h"
#include "testing/scratch_dir_test.h"

namespace velorund {

namespace {

const char* const FRESH = "16 Dec 26  08:30:04";

MessageSpec message(uint32_t attributes, const std::string& text, uint32_t body = 100) {
  return MessageSpec{.attributes = attributes,
                     .date_written = WRITTEN,
                     .text_date = text_field(text),
                     .body_length = body};
}

// Repairs the data file "msg/echo1.sqd" of `files` by `mode` and `rule`,
// waiting 10 s for its lock.
WalkResult repair(MemoryFileSystem* files, size_t window = FRAME_WINDOW_SIZE,
                  RepairMode mode = REPAIR_WRITE, TextDateRule rule = KEEP_IDENTICAL) {
  return repair_base(
      "msg/echo1.sqd", files,
      RepairOptions{.mode = mode, .lock_wait_seconds = 10, .window_size = window, .rule = rule},
      nullptr);
}

// A file system holding `bytes` as the data file "msg/echo1.sqd".
MemoryFileSystem one_base(const Bytes& bytes) {
  MemoryFileSystem files;
  files.add("msg/echo1.sqd", bytes);
  return files;
}

// The parts of a result the tests state: what stopped the walk (OK:
// nothing), the damage it ended in, where (the failure's offset, or the
// damage's) and its count.
void expect_result(const WalkResult& result, StatusCode code, WalkDamage damage, uint64_t offset,
                   long updated) {
  EXPECT_EQ(result.status.code, code);
  EXPECT_EQ(result.damage.kind, damage);
  EXPECT_EQ(result.status.offset, code == StatusCode::OK ? 0 : offset);
  EXPECT_EQ(result.damage.offset, damage == DAMAGE_NONE ? 0 : offset);
  EXPECT_EQ(result.updated, updated);
}

std::string with_nul(const char* text) { return std::string(text) + std::string(1, '\0'); }

}  // namespace

TEST(RepairBase, RewritesStaleLocalDatesOnly) {
  std::string almost = with_nul(FRESH);
  almost[19] = 'X';  // right text, but no NUL in the last byte
  std::vector<MessageSpec> messages = {
      message(LOCAL, "16 Dec 126 08:30:04"),             // three-digit year: stale
      message(LOCAL, FRESH),                             // already right
      message(LOCAL, almost),                            // last byte not NUL: stale
      message(0, "01 Jan 80  00:00:00"),                 // not Local: left alone
      message(LOCAL | 0xFFFF0000u, "garbage"),           // upper bits play no part
      message(0xFFFFFEFFu, "not local either"),          // every bit but Local
      {LOCAL, pack_date(2026, 1, 1, 0, 0, 0) & ~0x1E0u,  // month 0: left alone
       text_field("keep"), 10},
  };
  BuiltBase base = build_squish_base(messages);
  MemoryFileSystem files = one_base(base.bytes);
  MemoryEntry& entry = files.entries["msg/echo1.sqd"];
  WalkResult result = repair(&files);
  expect_result(result, StatusCode::OK, DAMAGE_NONE, 0, 3);
  EXPECT_EQ(result.visited, 7);
  EXPECT_EQ(entry.counters.writes, 3);
  const Bytes& disk = entry.disk;
  EXPECT_EQ(text_date_at(disk, base.frames[0]), with_nul(FRESH));
  EXPECT_EQ(text_date_at(disk, base.frames[1]), with_nul(FRESH));
  EXPECT_EQ(text_date_at(disk, base.frames[2]), with_nul(FRESH));
  EXPECT_EQ(text_date_at(disk, base.frames[3]), text_date_at(base.bytes, base.frames[3]));
  EXPECT_EQ(text_date_at(disk, base.frames[4]), with_nul(FRESH));
  EXPECT_EQ(text_date_at(disk, base.frames[5]), text_date_at(base.bytes, base.frames[5]));
  EXPECT_EQ(text_date_at(disk, base.frames[6]), text_date_at(base.bytes, base.frames[6]));
  EXPECT_TRUE(only_text_fields_differ(base.bytes, disk, base.frames));

  // A second run finds nothing left to do and writes nothing.
  Bytes repaired = entry.disk;
  entry.counters = FileCounters{};
  expect_result(repair(&files), StatusCode::OK, DAMAGE_NONE, 0, 0);
  EXPECT_EQ(entry.counters.writes, 0);
  EXPECT_EQ(entry.disk, repaired);
}

TEST(RepairBase, EmptyAndMissingBases) {
  MemoryFileSystem empty = one_base(build_squish_base({}).bytes);
  WalkResult result = repair(&empty);
  expect_result(result, StatusCode::OK, DAMAGE_NONE, 0, 0);
  EXPECT_EQ(result.visited, 0);

  MemoryFileSystem missing;
  expect_result(repair(&missing), StatusCode::NOT_OPENED, DAMAGE_NONE, 0, 0);
  // A run opens for update; a dry run for reading only, if the file may
  // be written too: a base that may only be read opens for neither.
  MemoryFileSystem read_only = one_base(build_squish_base({}).bytes);
  read_only.entries["msg/echo1.sqd"].read_only = true;
  EXPECT_EQ(repair(&read_only).status.code, StatusCode::NOT_OPENED);
  WalkResult predicted =
      repair_base("msg/echo1.sqd", &read_only, RepairOptions{.mode = REPAIR_DRY_RUN}, nullptr);
  EXPECT_EQ(predicted.status.code, StatusCode::NOT_OPENED);
  EXPECT_STREQ(predicted.status.reason.text, "Permission denied");
  ASSERT_EQ(read_only.opens.size(), 2u);
  EXPECT_EQ(read_only.opens[0].mode, OPEN_UPDATE);
  EXPECT_EQ(read_only.opens[1].mode, OPEN_READ_IF_WRITABLE);
  EXPECT_EQ(read_only.opens[1].lookup, NAME_IGNORING_CASE);
}

TEST(RepairBase, KeepAgreeingLeavesTextsThatNameTheSameMoment) {
  // Each stored field (20 bytes as written here, NUL-padded) against its
  // message's packed date: rewritten by a run without -k, and with it.
  const uint32_t SUNDAY = pack_date(2022, 9, 4, 8, 0, 52);
  const uint32_t LAST_SECOND = pack_date(1999, 12, 31, 23, 59, 58);
  struct Case {
    std::string stored;
    uint32_t written;
    bool rewritten;
    bool rewritten_keeping;
    uint32_t attributes = LOCAL;
  } cases[] = {
      {"04 Sep 22  08:00:52", SUNDAY, false, false},
      // Velorund's form: the packed seconds, or one more.
      {"04 Sep 22  08:00:53", SUNDAY, true, false},
      {"04 Sep 22  08:00:54", SUNDAY, true, true},
      {"04 Sep 22  08:00:51", SUNDAY, true, true},
      {"31 Dec 99  23:59:59", LAST_SECOND, true, false},
      {"31 Dec 99  23:59:57", LAST_SECOND, true, true},
      {"01 Jan 00  00:00:00", LAST_SECOND, true, true},
      {"04 Sep 22  08:01:53", SUNDAY, true, true},
      {"05 Sep 22  08:00:53", SUNDAY, true, true},
      {"04 Sep 122 08:00:53", SUNDAY, true, true},
      {std::string("04 Sep 22  08:00:53X", 20), SUNDAY, true, true},  // no NUL
      {"04 Sep 22  08:00:5 ", SUNDAY, true, true},
      {std::string("04 Sep 22  08:00\0:53", 20), SUNDAY, true, true},  // bytes after the NUL
      // The weekday form: weekday, day padded by a blank, hours and minutes.
      {"Sun  4 Sep 22 08:00", SUNDAY, true, false},
      {"Mon  4 Sep 22 08:00", SUNDAY, true, true},
      {"Sun 04 Sep 22 08:00", SUNDAY, true, true},
      {"Sun  4 Sep 22  8:00", SUNDAY, true, true},
      {"Sun  4 Sep 22 08:01", SUNDAY, true, true},
      {"Sun  4 Oct 22 08:00", SUNDAY, true, true},
      {"Sun  4 Sep 21 08:00", SUNDAY, true, true},
      {"Sun  4 Sep 122 08:00", SUNDAY, true, true},
      {std::string("Sun  4 Sep 22 08:00X", 20), SUNDAY, true, true},  // no NUL
      {"Fri 31 Dec 99 23:59", LAST_SECOND, true, false},
      {"Thu 29 Feb 24 12:00", pack_date(2024, 2, 29, 12, 0, 0), true, false},
      {"Wed 29 Feb 23 12:00", pack_date(2023, 2, 29, 12, 0, 0), true, true},  // no such day
      {"Sat  1 Jan 00 00:00", pack_date(2000, 1, 1, 0, 0, 0), true, false},
      {"Thu 31 Dec 99 00:00", pack_date(2099, 12, 31, 0, 0, 0), true, false},
      // Weekdays across a century: 1 Jan 2000 was a Saturday, 2100's a
      // Friday, and both texts say "00".
      {"Fri  1 Jan 00 00:00", pack_date(2100, 1, 1, 0, 0, 0), true, false},
      {"Sat  1 Jan 00 00:00", pack_date(2100, 1, 1, 0, 0, 0), true, true},
      {"Fri  1 Jan 00 00:00", pack_date(2000, 1, 1, 0, 0, 0), true, true},
      // A message that is not Local is never touched.
      {"04 Sep 122 08:00:53", SUNDAY, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::array<uint8_t, 20> field{};
    std::memcpy(field.data(), c.stored.data(), std::min<size_t>(c.stored.size(), 20));
    BuiltBase base = build_squish_base({MessageSpec{.attributes = c.attributes,
                                                    .date_written = c.written,
                                                    .text_date = field,
                                                    .body_length = 40}});
    for (TextDateRule rule : {KEEP_IDENTICAL, KEEP_AGREEING}) {
      bool rewritten = rule == KEEP_AGREEING ? c.rewritten_keeping : c.rewritten;
      for (RepairMode mode : {REPAIR_WRITE, REPAIR_DRY_RUN}) {
        MemoryFileSystem files = one_base(base.bytes);
        const MemoryEntry& plan = files.entries["msg/echo1.sqd"];
        WalkResult result = repair(&files, FRAME_WINDOW_SIZE, mode, rule);
        EXPECT_EQ(result.status.code, StatusCode::OK);
        EXPECT_EQ(result.updated, rewritten ? 1 : 0) << rule << " " << mode;
        EXPECT_EQ(result.kept, rule == KEEP_AGREEING && c.rewritten && !rewritten ? 1 : 0);
        bool written = mode == REPAIR_WRITE && rewritten;
        EXPECT_EQ(plan.disk == base.bytes, !written) << rule << " " << mode;
      }
    }
  }
}

TEST(RepairBase, FollowsTheChainInAnyOrderAndAnyWindow) {
  // Bodies larger than the smallest window, chained out of file order.
  std::vector<MessageSpec> messages;
  for (int i = 0; i < 12; ++i) {
    messages.push_back(message(LOCAL, i % 3 == 0 ? FRESH : "stale", i % 4 == 0 ? 5000 : 40));
  }
  std::vector<std::vector<size_t>> chains = {
      {},                                      // file order
      {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},  // reversed
      {5, 0, 11, 3, 8, 1, 10, 2, 7, 4, 9, 6},  // shuffled
      {7, 3},                                  // only part of the frames
  };
  for (const std::vector<size_t>& chain : chains) {
    // Windows under 1 KiB are taken as 1 KiB.
    for (size_t window : {size_t{0}, size_t{300}, size_t{1024}, size_t{4096}, FRAME_WINDOW_SIZE}) {
      SCOPED_TRACE("window " + std::to_string(window));
      BuiltBase base = build_squish_base(messages, chain);
      MemoryFileSystem files = one_base(base.bytes);
      const MemoryEntry& plan = files.entries["msg/echo1.sqd"];
      WalkResult result = repair(&files, window);
      size_t chained = chain.empty() ? messages.size() : chain.size();
      long stale = 0;
      std::vector<uint32_t> visited;
      for (size_t i = 0; i < messages.size(); ++i) {
        bool on_chain = chain.empty();
        for (size_t c : chain) on_chain |= c == i;
        if (!on_chain) continue;
        visited.push_back(base.frames[i]);
        if (i % 3 != 0) ++stale;
        EXPECT_EQ(text_date_at(plan.disk, base.frames[i]), with_nul(FRESH));
      }
      EXPECT_EQ(result.status.code, StatusCode::OK);
      EXPECT_EQ(result.visited, static_cast<long>(chained));
      EXPECT_EQ(result.updated, stale);
      EXPECT_TRUE(only_text_fields_differ(base.bytes, plan.disk, visited));
    }
  }
}

namespace {

// What the reads of a file came to: how many, the bytes they got, and the
// most times one byte was read.
struct ReadTally {
  long reads = 0;
  size_t bytes = 0;
  int most_reads_of_a_byte = 0;
};

ReadTally tally(const FileCounters& counters) {
  ReadTally tally;
  std::vector<int> times_read;  // by file offset
  for (const FileAccess& read : counters.reads_made) {
    ++tally.reads;
    tally.bytes += read.done;
    for (size_t i = 0; i < read.done; ++i) {
      if (read.offset + i >= times_read.size()) times_read.resize(read.offset + i + 1, 0);
      tally.most_reads_of_a_byte =
          std::max(tally.most_reads_of_a_byte, ++times_read[read.offset + i]);
    }
  }
  return tally;
}

}  // namespace

TEST(RepairBase, ReadsEachFrameOnce) {
  // A chain in file order is read in one pass, no byte twice; one in
  // reverse order takes one read per frame. Neither goes back over the
  // frames it has visited, also where frames touch (empty bodies) after
  // the first few.
  std::vector<MessageSpec> messages;
  for (int i = 0; i < 12; ++i) {
    messages.push_back(message(LOCAL, "stale", i == 2 || i == 5 || i == 9 ? 0 : 3000));
  }
  const std::vector<size_t> reversed = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  for (size_t window : {size_t{1024}, size_t{4096}, FRAME_WINDOW_SIZE}) {
    SCOPED_TRACE("window " + std::to_string(window));
    MemoryFileSystem in_order = one_base(build_squish_base(messages).bytes);
    EXPECT_EQ(repair(&in_order, window).visited, 12);
    ReadTally file = tally(in_order.entries["msg/echo1.sqd"].counters);
    EXPECT_EQ(file.most_reads_of_a_byte, 1);
    EXPECT_LE(file.reads, 13);

    MemoryFileSystem backwards = one_base(build_squish_base(messages, reversed).bytes);
    EXPECT_EQ(repair(&backwards, window).visited, 12);
    EXPECT_LE(tally(backwards.entries["msg/echo1.sqd"].counters).reads, 13);
  }
}

TEST(RepairBase, ForwardReadsStartAndEndOnAlignedOffsets) {
  // A chain in file order, its frames closer than a window, across several
  // windows: each read starts and ends on a multiple of the alignment, a
  // page (4096 bytes) or a sixteenth of a small window, so that the system
  // copies whole pages.
  struct Case {
    size_t window;
    uint32_t body;
    uint64_t alignment;
  } cases[] = {
      {FRAME_WINDOW_SIZE, 100000, 4096},
      {4096, 1000, 256},
      {1024, 300, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("window " + std::to_string(c.window));
    BuiltBase base =
        build_squish_base(std::vector<MessageSpec>(12, message(LOCAL, "stale", c.body)));
    MemoryFileSystem files = one_base(base.bytes);
    EXPECT_EQ(repair(&files, c.window).visited, 12);
    const std::vector<FileAccess>& reads = files.entries["msg/echo1.sqd"].counters.reads_made;
    EXPECT_GE(reads.size(), 4u);
    for (const FileAccess& read : reads) {
      EXPECT_EQ(read.offset % c.alignment, 0u) << read.offset;
      EXPECT_EQ((read.offset + read.length) % c.alignment, 0u)
          << read.offset << " + " << read.length;
    }
  }
}

TEST(RepairBase, AJumpReadsLittleMoreThanTheHeaders) {
  // Frames 300,000 bytes apart, chained out of order: every step is a jump
  // beyond the window, which reads 4 KiB from the frame rather than a
  // whole window. Besides the first window, each frame is read at most
  // twice: on the way, and once more when the chain turns back into the
  // visited span and the walk notes the frames it has seen.
  std::vector<MessageSpec> messages(8, message(LOCAL, "stale", 300000));
  BuiltBase base = build_squish_base(messages, {5, 0, 7, 3, 1, 6, 2, 4});
  MemoryFileSystem files = one_base(base.bytes);
  EXPECT_EQ(repair(&files).visited, 8);
  EXPECT_LE(tally(files.entries["msg/echo1.sqd"].counters).bytes, FRAME_WINDOW_SIZE + 2 * 8 * 4096);
}

TEST(RepairBase, EndsDamagedChainsWhereTheDamageIs) {
  for (const DamagedBase& c : damaged_bases()) {
    for (size_t window : {size_t{1024}, FRAME_WINDOW_SIZE}) {
      SCOPED_TRACE(std::string(c.name) + ", window " + std::to_string(window));
      MemoryFileSystem files = one_base(c.base.bytes);
      MemoryEntry& entry = files.entries["msg/echo1.sqd"];
      WalkResult result = repair(&files, window);
      expect_result(result, StatusCode::OK, c.damage, c.offset, c.updated);
      EXPECT_EQ(result.damage.frame_type, c.frame_type);
      EXPECT_EQ(result.damage.header_value, c.header_value);
      EXPECT_TRUE(only_text_fields_differ(c.base.bytes, entry.disk, c.base.frames));
      // A second run changes nothing more and ends in the same place.
      Bytes after = entry.disk;
      entry.counters = FileCounters{};
      expect_result(repair(&files, window), StatusCode::OK, c.damage, c.offset, 0);
      EXPECT_EQ(entry.disk, after);
      EXPECT_EQ(entry.counters.writes, 0);
    }
  }
}

namespace {

// Walks `bytes` on a thread of its own and waits for it at most `limit`,
// a guard against a hang only. Returns false if the walk had not ended by
// then; the thread is then left to run on its own copy of everything it
// uses. Sets *bytes_read to the bytes the walk read.
bool walk_within(const Bytes& bytes, std::chrono::seconds limit, WalkResult* result,
                 size_t* bytes_read) {
  struct Walk {
    MemoryFileSystem files;
    WalkResult result;
    size_t bytes_read = 0;
    std::promise<void> done;
  };
  auto walk = std::make_shared<Walk>();
  walk->files.add("msg/echo1.sqd", bytes);
  std::future<void> done = walk->done.get_future();
  std::thread([walk] {
    walk->result = repair(&walk->files);
    walk->bytes_read = tally(walk->files.entries["msg/echo1.sqd"].counters).bytes;
    walk->done.set_value();
  }).detach();
  if (done.wait_for(limit) != std::future_status::ready) return false;
  *result = walk->result;
  *bytes_read = walk->bytes_read;
  return true;
}

const DamagedBase& damaged_base_named(const std::vector<DamagedBase>& cases, const char* name) {
  for (const DamagedBase& c : cases) {
    if (std::string(c.name) == name) return c;
  }
  ADD_FAILURE() << "no damaged base named " << name;
  return cases.front();
}

}  // namespace

TEST(RepairBase, FindsALongLoopWithBoundedWork) {
  // 3000 frames, the last leading back to the 1001st: the walk must see the
  // loop having read the file at most twice (once along the chain, once to
  // note the frames it visited) and a window more. The time limit only
  // guards against a hang, loosely enough for any emulator.
  std::vector<DamagedBase> cases = damaged_bases();
  const DamagedBase& c = damaged_base_named(cases, "long-loop");
  WalkResult result = {};
  size_t bytes_read = 0;
  ASSERT_TRUE(walk_within(c.base.bytes, std::chrono::seconds(240), &result, &bytes_read))
      << "the walk did not end within 240 seconds";
  EXPECT_LE(bytes_read, 2 * c.base.bytes.size() + FRAME_WINDOW_SIZE);
  EXPECT_EQ(result.status.code, StatusCode::OK);
  EXPECT_EQ(result.damage.kind, DAMAGE_LOOP);
  EXPECT_EQ(result.damage.offset, 266256u);
  EXPECT_EQ(result.visited, 3000);
  EXPECT_EQ(result.updated, 3000);
}

TEST(RepairBase, FailuresSayWhatFailedAndWhere) {
  // Operations: 1 open, 2 read (the whole file), 3 and 4 the writes at 502
  // and 868, then 5 close; a torn write stores the first 7 bytes of the new
  // text, and putting the old one back stores 3 bytes before it fails.
  std::vector<MessageSpec> messages = {message(LOCAL, "stale"), message(LOCAL, "stale")};
  BuiltBase base = build_squish_base(messages);
  const std::string old_field = std::string("stale") + std::string(15, '\0');
  struct Case {
    long fail_at;
    long fail_count;
    StatusCode code;
    uint64_t offset;
    long updated;
    std::string second_field;  // the text date at 868 afterwards
  } cases[] = {
      {2, 1, StatusCode::READ_FAILED, 0, 0, old_field},
      {4, 1, StatusCode::WRITE_FAILED, 868, 1, old_field},
      {4, 2, StatusCode::WRITE_TORN, 868, 1, std::string("staDec ") + std::string(13, '\0')},
      {5, 1, StatusCode::CLOSE_FAILED, 0, 2, with_nul(FRESH)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("operation " + std::to_string(c.fail_at) + " fails");
    MemoryFileSystem files = one_base(base.bytes);
    MemoryEntry& entry = files.entries["msg/echo1.sqd"];
    entry.faults.fail_at = c.fail_at;
    entry.faults.fail_count = c.fail_count;
    entry.faults.first_bytes = 7;
    entry.faults.later_bytes = 3;
    WalkResult result = repair(&files);
    expect_result(result, c.code, DAMAGE_NONE, c.offset, c.updated);
    EXPECT_STREQ(result.status.reason.text, IO_FAILURE);
    EXPECT_EQ(text_date_at(entry.disk, 622), c.second_field);
  }
  // A failing open opens nothing.
  MemoryFileSystem files = one_base(base.bytes);
  files.entries["msg/echo1.sqd"].faults.fail_at = 1;
  expect_result(repair(&files), StatusCode::NOT_OPENED, DAMAGE_NONE, 0, 0);
}

using RepairRealBase = ScratchDirTest;

TEST_F(RepairRealBase, AFailedPositionedReadIsAReadErrorAtTheBaseHeader) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs are POSIX files";
#else
  // A FIFO opens for reading and writing but cannot be read at an offset
  // (common/file_system_posix_test.cc): the walk ends on it as a read
  // error at the base header.
  // A dry run opens it for reading only, which does not wait for a writer.
  ASSERT_EQ(mkfifo(path("fifo.sqd").c_str(), 0600), 0);
  SystemFileSystem files;
  for (RepairMode mode : {REPAIR_WRITE, REPAIR_DRY_RUN}) {
    WalkResult result =
        repair_base(path("fifo.sqd").c_str(), &files, RepairOptions{.mode = mode}, nullptr);
    EXPECT_EQ(result.status.code, StatusCode::READ_FAILED);
    EXPECT_EQ(result.status.offset, 0u);
    EXPECT_STREQ(result.status.reason.text, "Illegal seek");
    EXPECT_EQ(result.updated, 0);
  }
#endif
}

TEST(RepairBase, AReadThatFailsWhileTheChainIsReadAgainNamesItsOffset) {
  // Frames at 256, 5522 and 10788, chained 256, 10788, 5522, read through
  // a 1 KiB window: 1 open, 2 the first window, 3 the jump to 10788; the
  // turn back to 5522 reads the chain again from 256, operation 4.
  BuiltBase base =
      build_squish_base(std::vector<MessageSpec>(3, message(LOCAL, FRESH, 5000)), {0, 2, 1});
  MemoryFileSystem files = one_base(base.bytes);
  files.entries["msg/echo1.sqd"].faults.fail_at = 4;
  WalkResult result = repair(&files, 1024);
  expect_result(result, StatusCode::READ_FAILED, DAMAGE_NONE, 256, 0);
  EXPECT_EQ(result.visited, 2);
}

TEST(RepairBase, AsksTheFileLengthOnlyOfABaseLargerThanItsFirstRead) {
  // Two messages of 5,266 bytes each after the base header.
  const Bytes bytes =
      build_squish_base(std::vector<MessageSpec>(2, message(LOCAL, "stale", 5000))).bytes;
  struct Case {
    const char* name;
    size_t window;
    bool size_fails;
    StatusCode code;
    long updated;
    long asks;
  } cases[] = {
      {"fits in the first read", FRAME_WINDOW_SIZE, false, StatusCode::OK, 2, 0},
      {"larger than the window", 1024, false, StatusCode::OK, 2, 1},
      {"its length cannot be found", 1024, true, StatusCode::LENGTH_FAILED, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files = one_base(bytes);
    MemoryEntry& entry = files.entries["msg/echo1.sqd"];
    entry.faults.size_fails = c.size_fails;
    WalkResult result = repair(&files, c.window);
    expect_result(result, c.code, DAMAGE_NONE, 0, c.updated);
    EXPECT_EQ(entry.counters.size_asks, c.asks);
    EXPECT_EQ(entry.counters.writes, c.updated);
    EXPECT_STREQ(result.status.reason.text, c.size_fails ? IO_FAILURE : "");
  }
  // A base that holds no messages needs no length.
  MemoryFileSystem files = one_base(build_squish_base({}).bytes);
  files.entries["msg/echo1.sqd"].faults.size_fails = true;
  expect_result(repair(&files, 0), StatusCode::OK, DAMAGE_NONE, 0, 0);
}

TEST(RepairBase, HoldsTheBaseLockFromBeforeTheFirstReadToAfterTheLastWrite) {
  for (RepairMode mode : {REPAIR_WRITE, REPAIR_DRY_RUN}) {
    MemoryFileSystem files = one_base(build_squish_base({message(LOCAL, "stale")}).bytes);
    MemoryEntry& entry = files.entries["msg/echo1.sqd"];
    EXPECT_EQ(repair_base("msg/echo1.sqd", &files, RepairOptions{.mode = mode}, nullptr).updated,
              1);
    EXPECT_EQ(entry.counters.lock_tries, 1);
    EXPECT_EQ(entry.counters.unlocked_accesses, 0);
    EXPECT_EQ(entry.counters.locked_closes, 0);  // released before the close
    EXPECT_FALSE(entry.locked);
    EXPECT_EQ(files.paused_milliseconds, 0);
  }
  // An unlock that fails loses nothing: closing the file releases the lock.
  MemoryFileSystem files = one_base(build_squish_base({message(LOCAL, "stale")}).bytes);
  MemoryEntry& entry = files.entries["msg/echo1.sqd"];
  entry.faults.unlock_fails = true;
  expect_result(repair(&files), StatusCode::OK, DAMAGE_NONE, 0, 1);
  EXPECT_EQ(entry.counters.trace.back(), OPERATION_CLOSE);
  EXPECT_EQ(entry.counters.locked_closes, 1);
  EXPECT_FALSE(entry.locked);
}

TEST(RepairBase, WaitsForALockAnotherProgramHolds) {
  // Tried every 100 ms: once, then ten times a second of the wait.
  const Bytes bytes = build_squish_base({message(LOCAL, "stale")}).bytes;
  struct Case {
    const char* name;
    long held_for;  // tries that find the lock held
    bool fails;     // the system refuses the lock
    long wait;      // seconds
    RepairMode mode;
    StatusCode code;  // what became of the lock
    long tries;
    long paused;  // milliseconds
    const char* reason;
  } cases[] = {
      {"free", 0, false, 10, REPAIR_WRITE, StatusCode::OK, 1, 0, ""},
      {"released after 5 tries", 5, false, 10, REPAIR_WRITE, StatusCode::OK, 6, 500, ""},
      {"released on the last try", 100, false, 10, REPAIR_WRITE, StatusCode::OK, 101, 10000, ""},
      {"never released", LASTING, false, 10, REPAIR_WRITE, StatusCode::LOCK_HELD, 101, 10000, ""},
      {"never released, dry run", LASTING, false, 10, REPAIR_DRY_RUN, StatusCode::LOCK_HELD, 101,
       10000, ""},
      {"wait 0 tries once", 1, false, 0, REPAIR_WRITE, StatusCode::LOCK_HELD, 1, 0, ""},
      {"wait 1", LASTING, false, 1, REPAIR_WRITE, StatusCode::LOCK_HELD, 11, 1000, ""},
      {"refused", 0, true, 10, REPAIR_WRITE, StatusCode::LOCK_REFUSED, 1, 0, "Input/output error"},
      {"held 3 tries, then refused", 3, true, 10, REPAIR_WRITE, StatusCode::LOCK_REFUSED, 4, 300,
       "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files = one_base(bytes);
    MemoryEntry& entry = files.entries["msg/echo1.sqd"];
    entry.lock_held_for = c.held_for;
    entry.faults.lock_fails = c.fails;
    WalkResult result =
        repair_base("msg/echo1.sqd", &files,
                    RepairOptions{.mode = c.mode, .lock_wait_seconds = c.wait}, nullptr);
    EXPECT_EQ(result.status.code, c.code);
    EXPECT_EQ(entry.counters.lock_tries, c.tries);
    EXPECT_EQ(files.paused_milliseconds, c.paused);
    EXPECT_STREQ(result.status.reason.text, c.reason);
    if (c.code != StatusCode::OK) {
      // Nothing of the base was read or written; the file was closed.
      EXPECT_EQ(entry.counters.trace,
                std::vector<FileOperation>({OPERATION_OPEN, OPERATION_CLOSE}));
      EXPECT_EQ(result.updated, 0);
      EXPECT_EQ(entry.disk, bytes);
    } else {
      EXPECT_EQ(result.updated, 1);
    }
  }
}

// The fault sweep of the walk: for every file operation of a run (open, each
// read, each write, close), a run in which that operation fails as a file
// system makes it fail, on in-memory files, with each window size, on bases
// whose chains run in file order, jump about, or loop back; the runs on a
// healthy file system that go with them are made on in-memory files, or on
// real files, so that real files are seen to hold what memory does at every
// step.
//
// A failing write stores any prefix of its 20 bytes (0 to 19) and then
// fails; putting the old text back can fail too, storing its own prefix; a
// failing read returns some bytes and then the error; a failing close comes
// after every write reached the file. Each faulted run must end in its
// failure; each text date field must hold its old bytes, its new bytes, or
// (only when the restore failed too, and then the result says the field
// may be torn) a mix of the two; nothing else may change; and running
// again on the healthy file must give exactly the bytes an unfaulted run
// gives. Each run is judged by its result (how, where, how many) and the
// file's bytes.

namespace {

namespace fs = std::filesystem;

const std::string SWEEP_FRESH_FIELD = std::string("16 Dec 26  08:30:04") + std::string(1, '\0');
// Differs from SWEEP_FRESH_FIELD in every byte, so that any mix of the two shows.
const std::string SWEEP_STALE_FIELD = "99-Zzz-999-99.99.99Z";

enum Backend { IN_MEMORY, REAL_FILE };

struct SweepParam {
  Backend backend;
  size_t window;
};

MessageSpec sweep_message(bool fresh, uint32_t body) {
  return MessageSpec{.attributes = LOCAL,
                     .date_written = WRITTEN,
                     .text_date = text_field(fresh ? SWEEP_FRESH_FIELD : SWEEP_STALE_FIELD),
                     .body_length = body};
}

// A base to sweep over and how an unfaulted run ends on it.
struct SweepBase {
  const char* name;
  BuiltBase base;
  long updated;       // the count of an unfaulted run
  WalkDamage damage;  // where the chain is damaged, the walk ends at
  uint64_t offset;    // this offset for this damage
};

// The bases swept with a window of `window` bytes.
std::vector<SweepBase> sweep_bases(size_t window) {
  std::vector<SweepBase> bases;
  // Six messages in file order, every other one stale; frames at 256, 622,
  // 988, 1354, 1720 and 2086.
  std::vector<MessageSpec> in_order;
  for (int i = 0; i < 6; ++i) in_order.push_back(sweep_message(i % 2 == 1, 100));
  bases.push_back({.name = "in order",
                   .base = build_squish_base(in_order),
                   .updated = 3,
                   .damage = DAMAGE_NONE,
                   .offset = 0});
  // Four large messages (each a third of a window or more) and eight small
  // ones, every other one stale, chained out of file order so that the walk
  // reads forwards, jumps and turns back in a file of several windows.
  const auto large = static_cast<uint32_t>(window / 3 + 2000);
  std::vector<MessageSpec> jumping;
  for (int i = 0; i < 12; ++i) {
    jumping.push_back(sweep_message(i % 2 == 0, i % 3 == 0 ? large : 30));
  }
  bases.push_back({.name = "jumping chain",
                   .base = build_squish_base(jumping, {5, 0, 11, 3, 8, 1, 10, 2, 7, 4, 9, 6}),
                   .updated = 6,
                   .damage = DAMAGE_NONE,
                   .offset = 0});
  // Forty messages 466 bytes apart, every fourth one stale; the chain runs
  // to the end, then turns back to the 18th frame (offset 8178): the walk
  // reads the visited frames again to find the loop.
  std::vector<MessageSpec> looping_messages;
  for (int i = 0; i < 40; ++i) looping_messages.push_back(sweep_message(i % 4 != 0, 200));
  BuiltBase looping = build_squish_base(looping_messages);
  put_le32(&looping.bytes[looping.frames[39] + 4], looping.frames[17]);
  bases.push_back({.name = "looping chain",
                   .base = looping,
                   .updated = 10,
                   .damage = DAMAGE_LOOP,
                   .offset = 8178});
  return bases;
}

// One run of repair_base: its result and the data file's bytes after it.
struct Outcome {
  WalkResult result;
  Bytes after;
};

// One way a run is faulted.
struct Scenario {
  long fail_count;
  size_t first_bytes;
  size_t later_bytes;
};

// The ways operation `operation` is made to fail, once (only it fails) and
// lasting (every operation after it fails too): a read returns nothing,
// 100 bytes or all but one before the error; a write stores each prefix of
// its 20 bytes, then putting the old text back works (once) or stores a
// prefix of its own and fails (lasting: 19 bytes after 0, 18 after 1, ...,
// so shorter, as long and longer than the first); open and close just fail.
std::vector<Scenario> scenarios_for(FileOperation operation) {
  std::vector<Scenario> scenarios;
  switch (operation) {
    case OPERATION_OPEN:
    case OPERATION_CLOSE:
      scenarios = {{.fail_count = 1, .first_bytes = 0, .later_bytes = 0},
                   {.fail_count = LASTING, .first_bytes = 0, .later_bytes = 0}};
      break;
    case OPERATION_READ:
      for (size_t bytes : {size_t{0}, size_t{100}, SIZE_MAX}) {
        scenarios.push_back({.fail_count = 1, .first_bytes = bytes, .later_bytes = bytes});
        scenarios.push_back({.fail_count = LASTING, .first_bytes = bytes, .later_bytes = bytes});
      }
      break;
    case OPERATION_WRITE:
      scenarios.push_back({.fail_count = LASTING, .first_bytes = 0, .later_bytes = 0});
      for (size_t stored = 0; stored < 20; ++stored) {
        scenarios.push_back({.fail_count = 1, .first_bytes = stored, .later_bytes = 0});
        scenarios.push_back(
            {.fail_count = LASTING, .first_bytes = stored, .later_bytes = 19 - stored});
      }
      break;
    default:
      ADD_FAILURE() << "a repair makes no operation " << operation;
      break;
  }
  return scenarios;
}

const char* operation_name(FileOperation operation) {
  switch (operation) {
    case OPERATION_OPEN:
      return "open";
    case OPERATION_READ:
      return "read";
    case OPERATION_WRITE:
      return "write";
    case OPERATION_CLOSE:
      return "close";
    default:
      return "?";
  }
}

// Checks that `after` is `before` with nothing changed but text date
// fields of `frames`, each holding its old bytes or the fresh text, but for
// the field at `torn_at` (0: none), which may hold any byte-wise mix of the
// two. Returns how many fields other than that one now hold the fresh text
// and did not before.
long check_fields(const Bytes& before, const Bytes& after, const std::vector<uint32_t>& frames,
                  uint64_t torn_at) {
  EXPECT_EQ(after.size(), before.size());
  if (after.size() != before.size()) return -1;
  Bytes expected = before;
  long rewritten = 0;
  for (uint32_t frame : frames) {
    std::string old_text = text_date_at(before, frame);
    std::string text = text_date_at(after, frame);
    std::copy(after.begin() + frame + 246, after.begin() + frame + 266,
              expected.begin() + frame + 246);
    if (text == old_text) continue;
    if (frame + 246 == torn_at) {
      for (size_t i = 0; i < 20; ++i) {
        EXPECT_TRUE(text[i] == old_text[i] || text[i] == SWEEP_FRESH_FIELD[i])
            << "foreign byte " << i << " in the torn field at frame " << frame;
      }
      continue;
    }
    EXPECT_EQ(text, SWEEP_FRESH_FIELD) << "torn field at frame " << frame;
    ++rewritten;
  }
  EXPECT_TRUE(after == expected) << "bytes changed outside the text date fields";
  return rewritten;
}

long count_differing_fields(const Bytes& a, const Bytes& b, const std::vector<uint32_t>& frames) {
  long count = 0;
  for (uint32_t frame : frames) count += text_date_at(a, frame) != text_date_at(b, frame);
  return count;
}

void PrintTo(const SweepParam& param, std::ostream* out) {
  *out << (param.backend == IN_MEMORY ? "in memory" : "real file") << ", window " << param.window;
}

class FaultSweep : public ::testing::TestWithParam<SweepParam> {
 protected:
  void SetUp() override {
    const SweepParam& param = GetParam();
    if (param.backend == REAL_FILE) {
      dir_ = fs::temp_directory_path() /
             ("velorund-FaultSweep-" + std::to_string(param.window) + "-" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      base_path_ = (dir_ / "echo1").string();
    } else {
      base_path_ = "msg/echo1";
    }
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs repair_base on an in-memory data file holding `start`, failing
  // as `plan` says, and counts its operations in *counters.
  Outcome faulted_run(const Bytes& start, const FaultPlan& plan, FileCounters* counters) {
    MemoryFileSystem files;
    MemoryEntry* entry = files.add("msg/echo1.sqd", start);
    entry->faults = plan;
    Outcome outcome;
    outcome.result = repair_base("msg/echo1.sqd", &files,
                                 RepairOptions{.window_size = GetParam().window}, nullptr);
    outcome.after = entry->disk;
    *counters = entry->counters;
    return outcome;
  }

  // Runs repair_base on a healthy data file of the backend holding
  // `start`.
  Outcome healthy_run(const Bytes& start) {
    const SweepParam& param = GetParam();
    if (param.backend == IN_MEMORY) {
      FileCounters counters;
      return faulted_run(start, FaultPlan{}, &counters);
    }
    // Written over in place: the file keeps its length from run to run,
    // and making files anew is slow on some file systems.
    const std::string data_file = base_path_ + ".sqd";
    EXPECT_TRUE(overwrite_file(data_file, start));
    SystemFileSystem files;
    Outcome outcome;
    outcome.result =
        repair_base(data_file.c_str(), &files, RepairOptions{.window_size = param.window}, nullptr);
    outcome.after = read_file(data_file);
    return outcome;
  }

  // Makes the file at `path` hold `bytes`, writing over it where it exists.
  static bool overwrite_file(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) return write_file(path, bytes);
    bool same_size =
        std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) == static_cast<long>(bytes.size());
    bool written = same_size && std::fseek(file, 0, SEEK_SET) == 0 &&
                   std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    bool closed = std::fclose(file) == 0;
    return written && closed ? true : write_file(path, bytes);
  }

  fs::path dir_;
  std::string base_path_;
};

}  // namespace

TEST_P(FaultSweep, EveryFailingOperationIsToldAndLeavesWholeOrToldFields) {
  for (const SweepBase& sweep : sweep_bases(GetParam().window)) {
    SCOPED_TRACE(sweep.name);
    const BuiltBase& base = sweep.base;
    for (uint32_t frame : base.frames) {
      std::string old_text = text_date_at(base.bytes, frame);
      if (old_text == SWEEP_FRESH_FIELD) continue;
      for (size_t i = 0; i < 20; ++i) ASSERT_NE(old_text[i], SWEEP_FRESH_FIELD[i]) << i;
    }

    // The unfaulted run: its result, its bytes and its operations.
    FileCounters clean_counters;
    Outcome clean = faulted_run(base.bytes, FaultPlan{}, &clean_counters);
    Outcome backend_clean = healthy_run(base.bytes);
    EXPECT_EQ(backend_clean.after, clean.after);
    EXPECT_EQ(backend_clean.result.status.code, StatusCode::OK);
    EXPECT_EQ(backend_clean.result.damage.kind, sweep.damage);
    EXPECT_EQ(backend_clean.result.updated, sweep.updated);
    ASSERT_EQ(clean.result.status.code, StatusCode::OK);
    ASSERT_EQ(clean.result.damage.kind, sweep.damage);
    ASSERT_EQ(clean.result.damage.offset, sweep.offset);
    ASSERT_EQ(clean.result.updated, sweep.updated);
    ASSERT_EQ(check_fields(base.bytes, clean.after, base.frames, 0), sweep.updated);
    // Opened first, closed last, one write per field rewritten.
    const std::vector<FileOperation> trace = clean_counters.trace;
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace.front(), OPERATION_OPEN);
    EXPECT_EQ(trace.back(), OPERATION_CLOSE);
    EXPECT_EQ(clean_counters.writes, sweep.updated);

    for (long n = 1; n <= static_cast<long>(trace.size()); ++n) {
      FileOperation operation = trace[n - 1];
      for (const Scenario& scenario : scenarios_for(operation)) {
        SCOPED_TRACE(std::string(operation_name(operation)) + " at operation " + std::to_string(n) +
                     (scenario.fail_count == 1 ? " fails" : " fails lasting") + " after " +
                     std::to_string(scenario.first_bytes) + " bytes, then " +
                     std::to_string(scenario.later_bytes));
        FaultPlan plan;
        plan.fail_at = n;
        plan.fail_count = scenario.fail_count;
        plan.first_bytes = scenario.first_bytes;
        plan.later_bytes = scenario.later_bytes;
        FileCounters counters;
        Outcome faulted = faulted_run(base.bytes, plan, &counters);
        const WalkResult& result = faulted.result;
        // Only a close comes after the walk found where the chain ends.
        EXPECT_EQ(result.damage.kind, operation == OPERATION_CLOSE ? sweep.damage : DAMAGE_NONE);

        uint64_t torn_at = 0;
        const uint64_t at = result.status.offset;
        switch (operation) {
          case OPERATION_OPEN:
            EXPECT_EQ(result.status.code, StatusCode::NOT_OPENED);
            EXPECT_EQ(result.updated, 0);
            break;
          case OPERATION_READ: {
            EXPECT_EQ(result.status.code, StatusCode::READ_FAILED);
            bool known = at == 0;
            for (uint32_t frame : base.frames) known |= at == frame;
            EXPECT_TRUE(known) << "read error at offset " << at;
            break;
          }
          case OPERATION_WRITE: {
            bool stale_field = false;
            for (uint32_t frame : base.frames) {
              stale_field |= at == frame + 246u &&
                             text_date_at(base.bytes, frame) != text_date_at(clean.after, frame);
            }
            EXPECT_TRUE(stale_field) << "write error at offset " << at;
            // The restore is the next operation: it fails exactly when the
            // fault lasts, and only then may the field be torn.
            bool restore_failed = scenario.fail_count > 1;
            EXPECT_EQ(result.status.code,
                      restore_failed ? StatusCode::WRITE_TORN : StatusCode::WRITE_FAILED);
            if (restore_failed) torn_at = at;
            break;
          }
          case OPERATION_CLOSE:
            EXPECT_EQ(result.status.code, StatusCode::CLOSE_FAILED);
            EXPECT_EQ(result.updated, sweep.updated);
            EXPECT_EQ(faulted.after, clean.after);
            break;
          default:
            ADD_FAILURE() << "a repair makes no operation " << operation;
            break;
        }
        EXPECT_EQ(check_fields(base.bytes, faulted.after, base.frames, torn_at), result.updated);

        // Once the file system is healthy again, a run puts right whatever
        // the faulted run left and ends where the unfaulted one did.
        Outcome rerun = healthy_run(faulted.after);
        EXPECT_EQ(rerun.after, clean.after);
        EXPECT_EQ(rerun.result.status.code, StatusCode::OK);
        EXPECT_EQ(rerun.result.damage.kind, sweep.damage);
        EXPECT_EQ(rerun.result.damage.offset, sweep.offset);
        EXPECT_EQ(rerun.result.updated,
                  count_differing_fields(faulted.after, clean.after, base.frames));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    BackendsAndWindows, FaultSweep,
    ::testing::Values(SweepParam{.backend = IN_MEMORY, .window = 1024},
                      SweepParam{.backend = IN_MEMORY, .window = 4096},
                      SweepParam{.backend = IN_MEMORY, .window = 100000},
                      SweepParam{.backend = IN_MEMORY, .window = FRAME_WINDOW_SIZE},
                      SweepParam{.backend = REAL_FILE, .window = 1024},
                      SweepParam{.backend = REAL_FILE, .window = 4096},
                      SweepParam{.backend = REAL_FILE, .window = 100000},
                      SweepParam{.backend = REAL_FILE, .window = FRAME_WINDOW_SIZE}),
    [](const ::testing::TestParamInfo<SweepParam>& info) {
      return std::string(info.param.backend == IN_MEMORY ? "InMemory" : "RealFile") + "Window" +
             std::to_string(info.param.window);
    });

}  // namespace velorund
