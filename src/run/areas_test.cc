#include "run/areas.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/builders.h"
#include "testing/damaged_inputs.h"
#include "testing/memory_file.h"
#include "testing/report_capture.h"
#include "testing/temp_stream.h"

namespace velorund {

namespace {

struct Scan {
  std::string printed;
  ScanResult result;
};

// Scans the records of `file` (a whole MAREA.DAT) against `tags`.
Scan scan(const Bytes& file, const std::vector<std::string>& tags, RecordingFiles* files) {
  EchoTagList list;
  for (const std::string& tag : tags) add_echo_tag(&list, tag.c_str());
  FaultPlan input;
  input.disk = file;
  MemoryFile area_file(&input);
  TempStream out;
  Scan result;
  result.result = scan_and_print(&area_file, list, files, out.get());
  result.printed = out.text();
  return result;
}

Bytes area(const std::string& tag, const std::string& path, uint16_t base_type = 2,
           uint16_t extra = 0) {
  return make_area_record({tag, path, base_type, extra});
}

}  // namespace

TEST(AreaRecord, DecodesTheInterpretedFields) {
  Bytes record = make_raw_area_record(0x0102, 0x0304, 0x0506, 0x0708, 0x090A, {});
  AreaRecord decoded = decode_area_record(record.data());
  EXPECT_EQ(decoded.extra_entry_count, 0x0102u);
  EXPECT_EQ(decoded.block_length, 0x0304u);
  EXPECT_EQ(decoded.path_offset, 0x0506u);
  EXPECT_EQ(decoded.tag_offset, 0x0708u);
  EXPECT_EQ(decoded.base_type, 0x090Au);
}

TEST(AreaRecord, StringsMustLieInsideTheBlock) {
  const uint8_t block[] = {'A', 0, 'B', 'C', 0, 'D'};
  EXPECT_STREQ(block_string(block, 6, 0), "A");
  EXPECT_STREQ(block_string(block, 6, 2), "BC");
  EXPECT_STREQ(block_string(block, 6, 4), "");
  EXPECT_EQ(block_string(block, 6, 5), nullptr);  // no NUL before the end
  EXPECT_EQ(block_string(block, 6, 6), nullptr);  // at the end
  EXPECT_EQ(block_string(block, 6, 65535), nullptr);
  EXPECT_EQ(block_string(block, 0, 0), nullptr);
}

TEST(ScanAreas, SelectsListedSquishAreasInFileOrder) {
  const std::string long_tag = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  Bytes file = make_area_file({
      area("NETMAIL", "msg/netmail", 1),                             // not Squish: no output
      area("ECHO2", "msg/echo2"), area("ECHO1", "msg/echo1", 2, 3),  // extra entries skipped
      area("ECHO3", "msg/echo3"),                                    // not listed
      area("echo1", "msg/lower"),                                    // case differs
      area(long_tag, "msg/long"),                                    // 20-character list entry
      area("ECHO1", "msg/again"),                                    // a second area, same tag
  });
  RecordingFiles recorder;
  Scan result =
      scan(file, {"ECHO1", "NETMAIL", "ECHO2", "ECHO1", long_tag.substr(0, 20)}, &recorder);
  EXPECT_EQ(result.printed,
            "Echotag: ECHO2\nProcessing msg/echo2.sqd... 0 messages updated\n\n"
            "Echotag: ECHO1\nProcessing msg/echo1.sqd... 0 messages updated\n\n"
            "Echotag: " +
                long_tag +
                "\nProcessing msg/long.sqd... 0 messages updated\n\n"
                "Echotag: ECHO1\nProcessing msg/again.sqd... 0 messages updated\n\n");
  EXPECT_EQ(result.result.sum, 0);
  EXPECT_EQ(result.result.end, SCAN_COMPLETE);
}

TEST(ScanAreas, SumsRepairResults) {
  RecordingFiles recorder(OPEN_NONE);
  Scan result =
      scan(make_area_file({area("A", "a"), area("B", "b"), area("C", "c")}), {"A", "C"}, &recorder);
  EXPECT_EQ(result.result.sum, -2);
}

TEST(ScanAreas, DamagedRecordsSelectNothing) {
  for (const DamagedAreaFile& c : damaged_area_files()) {
    SCOPED_TRACE(c.name);
    RecordingFiles recorder;
    std::string printed;
    std::vector<std::string> names;
    for (const std::string& selected : c.selected) {
      printed += std::string("Echotag: ") + DAMAGED_AREAS_TAG + "\nProcessing " + selected +
                 ".sqd... 0 messages updated\n\n";
      names.push_back(selected + ".sqd");
    }
    Scan result = scan(c.bytes, {DAMAGED_AREAS_TAG}, &recorder);
    EXPECT_EQ(result.printed, printed);
    EXPECT_EQ(recorder.names, names);
    EXPECT_EQ(result.result.sum, 0);
    EXPECT_EQ(result.result.end, SCAN_COMPLETE);
  }
}

TEST(ScanAreas, LastRecordIsExaminedOnce) {
  RecordingFiles recorder;
  Scan result = scan(make_area_file({area("A", "a"), area("B", "b")}), {"B"}, &recorder);
  EXPECT_EQ(recorder.names, std::vector<std::string>{"b.sqd"});
}

}  // namespace velorund
