#include "common/reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "testing/builders.h"
#include "testing/memory_file.h"

namespace velorund {

namespace {

// One read_at call: where it started and how many bytes it asked for.
struct Read {
  uint64_t offset;
  size_t length;
  bool operator==(const Read&) const = default;
};

void PrintTo(const Read& read, std::ostream* out) {
  *out << "(" << read.offset << ", " << read.length << ")";
}

// A file of `size` bytes, each holding its offset (so size <= 256),
// that fails as `faults` says.
MemoryEntry offset_file(size_t size, const FaultPlan& faults = FaultPlan{}) {
  MemoryEntry entry;
  for (size_t i = 0; i < size; ++i) entry.disk.push_back(static_cast<uint8_t>(i));
  entry.faults = faults;
  return entry;
}

// The reads made of `entry`.
std::vector<Read> reads_of(const MemoryEntry& entry) {
  std::vector<Read> reads;
  for (const FileAccess& read : entry.counters.reads_made) {
    reads.push_back(Read{read.offset, read.length});
  }
  return reads;
}

// The bytes [first, first + count) of an offset_file.
Bytes offsets(uint8_t first, size_t count) {
  Bytes bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(first + i));
  return bytes;
}

// One step of reading front to back and what it must come to.
struct Step {
  enum Kind { READ, SKIP, PEEK } kind;
  size_t length;  // READ: bytes asked for; SKIP: bytes passed over
  ReadEnd end;
  uint64_t offset;
  Bytes bytes;        // READ: those handed out; PEEK: those held
  bool there = true;  // SKIP: the bytes passed over are in the file
};

// Reads an offset_file of `size` bytes front to back from `start`
// through a buffer of `buffer` bytes, step by step, and checks each step
// and then the reads made.
void expect_steps(size_t size, const FaultPlan& faults, uint64_t start, size_t buffer,
                  const std::vector<Step>& steps, const std::vector<Read>& reads) {
  MemoryEntry entry = offset_file(size, faults);
  MemoryFile file(&entry);
  Reader reader(&file, start, buffer);
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    const Step& step = steps[i];
    if (step.kind == Step::SKIP) {
      bool there = !step.there;
      ReadResult result = reader.skip(step.length, &there);
      EXPECT_EQ(result.end, step.end);
      EXPECT_EQ(result.offset, step.offset);
      EXPECT_EQ(there, step.there);
      continue;
    }
    Bytes handed;
    ReadResult result{};
    if (step.kind == Step::READ) {
      handed.assign(step.length, 0xEE);
      size_t got = 0;
      result = reader.read(handed.data(), step.length, &got);
      handed.resize(got);
    } else {
      const uint8_t* bytes = nullptr;
      size_t count = 0;
      result = reader.peek(&bytes, &count);
      handed.assign(bytes, bytes + count);
    }
    EXPECT_EQ(result.end, step.end);
    EXPECT_EQ(result.offset, step.offset);
    EXPECT_EQ(handed, step.bytes);
  }
  EXPECT_EQ(reads_of(entry), reads);
}

}  // namespace

TEST(Reader, ReadsFrontToBackAWholeBufferAtATime) {
  // A 20-byte file through an 8-byte buffer from offset 2: each read asks
  // for a whole buffer where the next byte is, once the bytes held are
  // used up; bytes skipped past the buffer are never read, but for the
  // last; the end of the file is found by a read that gets nothing.
  const Step::Kind READ = Step::READ;
  const Step::Kind SKIP = Step::SKIP;
  const Step::Kind PEEK = Step::PEEK;
  expect_steps(20, FaultPlan{}, 2, 8,
               {
                   {READ, 5, READ_MORE, 2, offsets(2, 5)},
                   {READ, 5, READ_MORE, 7, offsets(7, 5)},  // 7-9 held, 10-11 read
                   {PEEK, 0, READ_MORE, 12, offsets(12, 6)},
                   {SKIP, 3, READ_MORE, 12, {}},
                   {READ, 0, READ_MORE, 15, {}},
                   {READ, 4, READ_MORE, 15, offsets(15, 4)},
                   {PEEK, 0, READ_MORE, 19, offsets(19, 1)},  // held: no read
                   {READ, 4, READ_CUT_SHORT, 19, offsets(19, 1)},
                   {READ, 4, READ_END_OF_FILE, 20, {}},
                   {PEEK, 0, READ_END_OF_FILE, 20, {}},
               },
               {{2, 8}, {10, 8}, {18, 8}, {20, 8}, {20, 8}, {20, 8}});
  // Skipping past what is held reads on from the last byte skipped, which
  // must be there.
  expect_steps(100, FaultPlan{}, 0, 8,
               {
                   {READ, 1, READ_MORE, 0, offsets(0, 1)},
                   {SKIP, 30, READ_MORE, 1, {}},
                   {READ, 2, READ_MORE, 31, offsets(31, 2)},
                   {SKIP, 6, READ_MORE, 33, {}},
                   {PEEK, 0, READ_MORE, 39, offsets(39, 7)},
               },
               {{0, 8}, {30, 8}, {38, 8}});
  // A skip reads its last byte, unless held, to learn that the file holds
  // it: one past the end is no data, and the skip says how the file ends.
  expect_steps(20, FaultPlan{}, 0, 8,
               {
                   {SKIP, 0, READ_MORE, 0, {}},  // nothing to look for: no read
                   {SKIP, 19, READ_MORE, 0, {}},
                   {SKIP, 2, READ_CUT_SHORT, 19, {}, false},
                   {READ, 1, READ_END_OF_FILE, 21, {}},
               },
               {{18, 8}, {20, 8}, {19, 8}, {21, 8}});
  expect_steps(20, FaultPlan{}, 0, 8,
               {
                   {SKIP, 20, READ_MORE, 0, {}},
                   {SKIP, 1, READ_END_OF_FILE, 20, {}, false},
               },
               {{19, 8}, {20, 8}, {20, 8}});
  expect_steps(20, FaultPlan{}, 0, 8,
               {
                   {READ, 2, READ_MORE, 0, offsets(0, 2)},
                   {SKIP, 6, READ_MORE, 2, {}},  // held: no read
                   {SKIP, 13, READ_CUT_SHORT, 8, {}, false},
                   {SKIP, 100, READ_END_OF_FILE, 21, {}, false},
               },
               {{0, 8}, {20, 8}, {8, 8}, {120, 8}, {21, 8}});
}

TEST(Reader, AFailedReadHandsOutWhatArrivedAndNothingMoreIsRead) {
  // Reads fail from byte 13 on: the read at 8 gets bytes 8 to 12 and
  // fails. The request that made it gets what it asked for and is told of
  // the failure, as is every request after it; they get the bytes that
  // arrived, and no more reads are made.
  FaultPlan from_13;
  from_13.reads_fail_from = 13;
  const Step::Kind READ = Step::READ;
  const Step::Kind SKIP = Step::SKIP;
  const Step::Kind PEEK = Step::PEEK;
  expect_steps(20, from_13, 0, 8,
               {
                   {READ, 6, READ_MORE, 0, offsets(0, 6)},
                   {READ, 6, READ_FAILED, 6, offsets(6, 6)},
                   {PEEK, 0, READ_FAILED, 12, offsets(12, 1)},
                   {READ, 6, READ_FAILED, 12, offsets(12, 1)},
                   {READ, 6, READ_FAILED, 13, {}},
                   {PEEK, 0, READ_FAILED, 13, {}},
               },
               {{0, 8}, {8, 8}});
  // A skip over bytes that arrived from the failed read finds them there;
  // one past them does not, and reads nothing.
  expect_steps(20, from_13, 0, 8,
               {
                   {READ, 6, READ_MORE, 0, offsets(0, 6)},
                   {SKIP, 7, READ_FAILED, 6, {}},
                   {SKIP, 1, READ_FAILED, 13, {}, false},
                   {SKIP, 0, READ_FAILED, 14, {}},
               },
               {{0, 8}, {12, 8}});
  // A read that fails at once: nothing arrives.
  FaultPlan first_fails;
  first_fails.fail_at = 1;
  expect_steps(20, first_fails, 0, 8,
               {
                   {READ, 6, READ_FAILED, 0, {}},
                   {READ, 6, READ_FAILED, 0, {}},
               },
               {{0, 8}});
}

TEST(Reader, AWindowKeepsWhatItHoldsOnForwardStepsAndReadsLittleOnJumps) {
  // A 200-byte file through a 32-byte window, forward reads on multiples
  // of 8, jumps of 16 bytes.
  struct Case {
    uint64_t offset;
    size_t need;
    ReadEnd end;
    std::vector<Read> reads;  // made by this fetch
  } cases[] = {
      {0, 10, READ_MORE, {{0, 32}}},
      {20, 10, READ_MORE, {}},            // held
      {28, 10, READ_MORE, {{32, 24}}},    // 24-31 kept, the rest of a window read
      {60, 4, READ_MORE, {{56, 32}}},     // a step past the end: from 56
      {150, 10, READ_MORE, {{150, 16}}},  // far ahead: a jump
      {152, 14, READ_MORE, {}},
      {10, 10, READ_MORE, {{10, 16}}},  // backwards: a jump
      {12, 20, READ_MORE, {{26, 16}}},  // 10-25 kept: none before them
      {195, 10, READ_CUT_SHORT, {{195, 16}}},
      {200, 1, READ_END_OF_FILE, {{200, 32}}},
      {250, 1, READ_END_OF_FILE, {{250, 16}}},
  };
  MemoryEntry entry = offset_file(200);
  MemoryFile file(&entry);
  Reader window(&file, 0, 32, 8, 16);
  for (const Case& c : cases) {
    SCOPED_TRACE("fetch at " + std::to_string(c.offset));
    entry.counters.reads_made.clear();
    uint8_t* at = nullptr;
    ReadResult result = window.fetch(c.offset, c.need, &at);
    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.offset, c.offset);
    EXPECT_EQ(reads_of(entry), c.reads);
    if (c.end == READ_MORE) {
      ASSERT_NE(at, nullptr);
      EXPECT_EQ(Bytes(at, at + c.need), offsets(static_cast<uint8_t>(c.offset), c.need));
    }
  }
}

TEST(Reader, AWindowStopsAtAFailedReadThoughItsBytesArrived) {
  // The first read fails after 31 of its 32 bytes: the fetch that made it,
  // and every one after it, is told of the failure, though the bytes it
  // asked for are there; no more reads are made.
  FaultPlan plan;
  plan.fail_at = 1;
  plan.first_bytes = 31;
  struct Case {
    uint64_t offset;
    size_t need;
    Bytes bytes;  // pointed to, all that was asked for having arrived
  } cases[] = {
      {0, 10, offsets(0, 10)},
      {5, 10, offsets(5, 10)},
      {28, 10, {}},
      {100, 4, {}},
  };
  MemoryEntry entry = offset_file(200, plan);
  MemoryFile file(&entry);
  Reader window(&file, 0, 32, 8, 16);
  for (const Case& c : cases) {
    SCOPED_TRACE("fetch at " + std::to_string(c.offset));
    uint8_t* at = nullptr;
    ReadResult result = window.fetch(c.offset, c.need, &at);
    EXPECT_EQ(result.end, READ_FAILED);
    EXPECT_EQ(result.offset, c.offset);
    EXPECT_EQ(at == nullptr ? Bytes{} : Bytes(at, at + c.need), c.bytes);
  }
  EXPECT_EQ(reads_of(entry), (std::vector<Read>{{0, 32}}));
}

TEST(Reader, TheBufferStartsOnAPageBoundary) {
  for (size_t size : {size_t{1}, size_t{1000}, size_t{4096}, size_t{65536}}) {
    SCOPED_TRACE("buffer of " + std::to_string(size));
    MemoryEntry entry = offset_file(200);
    MemoryFile file(&entry);
    Reader reader(&file, 0, size);
    uint8_t* at = nullptr;
    ASSERT_EQ(reader.fetch(0, 1, &at).end, READ_MORE);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % 4096, 0u);
  }
}

}  // namespace velorund
