#include "run/areas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testing/builders.h"
#include "testing/damaged_inputs.h"
#include "testing/memory_file.h"

namespace velorund {

namespace {

// One area as the reader yields it, its strings copied ("<none>" for a
// string the area record does not hold).
struct Yielded {
  std::string tag;
  std::string path;
  uint32_t base_type;
  uint64_t offset;
  bool operator==(const Yielded&) const = default;
};

void PrintTo(const Yielded& area, std::ostream* out) {
  *out << "{" << area.tag << ", " << area.path << ", " << area.base_type << ", " << area.offset
       << "}";
}

struct Scan {
  std::vector<Yielded> areas;
  ReadResult end;
};

// Reads every area of `file` (a whole MAREA.DAT), failing reads from byte
// `reads_fail_from` on.
Scan scan(const Bytes& file, uint64_t reads_fail_from = UINT64_MAX) {
  MemoryFileSystem files;
  files.add("MAREA.DAT", file)->faults.reads_fail_from = reads_fail_from;
  std::unique_ptr<File> area_file;
  EXPECT_EQ(files.open("MAREA.DAT", OPEN_READ, NAME_AS_GIVEN, &area_file).code, StatusCode::OK);
  AreaReader reader(area_file.get());
  Scan result;
  Area area;
  while ((result.end = reader.next_area(&area)).end == READ_MORE) {
    result.areas.push_back(Yielded{area.tag != nullptr ? area.tag : "<none>",
                                   area.path != nullptr ? area.path : "<none>", area.base_type,
                                   area.offset});
  }
  // Once ended, it stays so.
  ReadResult again = reader.next_area(&area);
  EXPECT_EQ(again.end, result.end.end);
  return result;
}

Bytes area(const std::string& tag, const std::string& path, uint16_t base_type = 2,
           uint16_t extra = 0) {
  return make_area_record({tag, path, base_type, extra});
}

}  // namespace

TEST(ReadAreas, YieldsTheAreaOfEveryRecordInFileOrder) {
  // A fixed part whose fields all differ, byte from byte too: 0x0102 extra
  // entries, a block of 0x0809 bytes holding the path at 0x0506 and the
  // tag at 0x0708, base type 0x090A.
  Bytes wide_block(0x0809, 0);
  std::memcpy(&wide_block[0x0506], "PATH", 5);
  std::memcpy(&wide_block[0x0708], "TAG", 4);
  const Bytes wide = make_raw_area_record(0x0102, 0x0809, 0x0506, 0x0708, 0x090A, wide_block);
  // A block of six bytes: "A" at 0, "BC" at 2, "" at 4, and a "D" that no
  // NUL ends at 5.
  const Bytes six = {'A', 0, 'B', 'C', 0, 'D'};
  struct Case {
    const char* name;
    Bytes file;
    std::vector<Yielded> areas;
    uint64_t end;  // the file's length
  } cases[] = {
      // Area records of 66 bytes, extra entries and a block (a 17-byte
      // description, the path and the tag) each: "NETMAIL" at 4 (66 + 37),
      // "ECHO2" at 107 (66 + 33), "ECHO1" with three extra entries at 206
      // (66 + 24 + 33), and "echo1" at 329.
      {"four areas",
       make_area_file({area("NETMAIL", "msg/netmail", 1), area("ECHO2", "msg/echo2"),
                       area("ECHO1", "msg/echo1", 0x82, 3), area("echo1", "msg/lower")}),
       {{"NETMAIL", "msg/netmail", 1, 4},
        {"ECHO2", "msg/echo2", 2, 107},
        {"ECHO1", "msg/echo1", 0x82, 206},
        {"echo1", "msg/lower", 2, 329}},
       428},
      // The next area record after 66 + 258 * 8 + 2057 bytes.
      {"every field of the fixed part",
       make_area_file({wide, area("B", "b")}),
       {{"TAG", "PATH", 0x090A, 4}, {"B", "b", 2, 4191}},
       4278},
      {"strings at the start of the block and inside it",
       make_area_file({make_raw_area_record(0, 6, 2, 0, 2, six)}),
       {{"A", "BC", 2, 4}},
       76},
      {"an empty string, and one that no NUL ends before the block does",
       make_area_file({make_raw_area_record(0, 6, 5, 4, 2, six)}),
       {{"", "<none>", 2, 4}},
       76},
      {"offsets at the end of the block and far past it",
       make_area_file({make_raw_area_record(0, 6, 65535, 6, 2, six)}),
       {{"<none>", "<none>", 2, 4}},
       76},
      {"a block of no bytes, after one that held strings",
       make_area_file(
           {make_raw_area_record(0, 6, 2, 0, 2, six), make_raw_area_record(0, 0, 0, 0, 2, {})}),
       {{"A", "BC", 2, 4}, {"<none>", "<none>", 2, 76}},
       142},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.file.size(), c.end);
    Scan result = scan(c.file);
    EXPECT_EQ(result.areas, c.areas);
    EXPECT_EQ(result.end.end, READ_END_OF_FILE);
    EXPECT_EQ(result.end.offset, c.end);
  }
}

TEST(ReadAreas, DamagedRecordsYieldNoUsableStrings) {
  // The run selects areas of type 2 whose tag and path both lie in the
  // block; what those are in each damaged file, in order.
  for (const DamagedAreaFile& c : damaged_area_files()) {
    SCOPED_TRACE(c.name);
    Scan result = scan(c.bytes);
    std::vector<std::string> usable;
    for (const Yielded& a : result.areas) {
      if (a.base_type == 2 && a.tag == DAMAGED_AREAS_TAG && a.path != "<none>") {
        usable.push_back(a.path);
      }
    }
    EXPECT_EQ(usable, c.selected);
    EXPECT_EQ(result.end.end, c.end);
    EXPECT_EQ(result.end.offset, c.offset);
  }
}

TEST(ReadAreas, HowTheScanEnds) {
  // Two area records of 66 + 21 bytes: at 4 and 91; the file is 178
  // bytes.
  const Bytes file = make_area_file({area("A", "a"), area("B", "b")});
  ASSERT_EQ(file.size(), 178u);
  Bytes cut_in_fixed = file;
  cut_in_fixed.resize(91 + 65);
  Bytes cut_in_block = file;
  cut_in_block.resize(177);
  struct Case {
    const char* name;
    Bytes bytes;
    uint64_t reads_fail_from;
    size_t areas;
    ReadEnd end;
    uint64_t offset;
  } cases[] = {
      {"empty file", {}, UINT64_MAX, 0, READ_CUT_SHORT, 0},
      {"cut in the prefix", Bytes{0x01, 0x02, 0x03}, UINT64_MAX, 0, READ_CUT_SHORT, 0},
      {"prefix only", make_area_file({}), UINT64_MAX, 0, READ_END_OF_FILE, 4},
      {"whole", file, UINT64_MAX, 2, READ_END_OF_FILE, 178},
      {"fixed part cut", cut_in_fixed, UINT64_MAX, 1, READ_CUT_SHORT, 91},
      {"block cut", cut_in_block, UINT64_MAX, 1, READ_CUT_SHORT, 91},
      {"read fails in the prefix", file, 0, 0, READ_FAILED, 0},
      {"read fails in the first record", file, 20, 0, READ_FAILED, 4},
      {"read fails in the second record", file, 100, 1, READ_FAILED, 91},
      {"read fails at the last byte", file, 177, 1, READ_FAILED, 91},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scan result = scan(c.bytes, c.reads_fail_from);
    EXPECT_EQ(result.areas.size(), c.areas);
    EXPECT_EQ(result.end.end, c.end);
    EXPECT_EQ(result.end.offset, c.offset);
  }
}

}  // namespace velorund
