// Which areas a run selects, in process: only Squish bases, and an empty
// log still reads MAREA.DAT.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "testing/builders.h"
#include "testing/memory_file.h"
#include "testing/report_capture.h"
#include "testing/three_areas.h"

namespace velorund {

TEST(Selection, OnlySquishAreasAreSelected) {
  // One listed area whose base exists, of each base type: only type 2 is a
  // Squish base; the others are passed over without a word.
  struct Case {
    uint16_t base_type;
    bool selected;
  } cases[] = {{2, true},  {0, false},    {1, false},     {3, false},
               {6, false}, {0x82, false}, {0x102, false}, {0xFFFF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("base type " + std::to_string(c.base_type));
    MemoryFileSystem files = three_areas();
    files.add("MAREA.DAT", make_area_file({make_area_record({"ECHO1", "msg/one", c.base_type})}));
    InProcessRun run = run_in_process(&files, {"velorund", "echotoss.log"});
    EXPECT_EQ(run.out, banner_and(c.selected ? ONE : ""));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(files.opens.size(), c.selected ? 3u : 2u);
  }
}

TEST(Selection, AnEmptyLogStillOpensTheAreaFile) {
  for (const char* log : {"", "\n", "\r\n\r\n",
                          "\x1a"
                          "ECHO1\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(log)));
    MemoryFileSystem files = three_areas();
    files.add("echotoss.log", Bytes(log, log + std::strlen(log)));
    InProcessRun run = run_in_process(&files, {"velorund", "echotoss.log"});
    EXPECT_EQ(run.out, banner_and(""));
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(files.opens.size(), 2u);
    EXPECT_EQ(files.opens[1].name, "marea.dat");

    files.entries.erase("MAREA.DAT");
    run = run_in_process(&files, {"velorund", "echotoss.log"});
    EXPECT_EQ(run.out, banner_and("Could not open MAREA.DAT\n"));
    EXPECT_EQ(run.status, -1);
  }
}

}  // namespace velorund
