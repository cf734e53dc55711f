// --verbose in process: the file system's reason after each file that did
// not open.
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

// Breaks one file at a time in an in-memory set of three areas and checks the whole verbose
// report. A failing log or MAREA.DAT ends the run with one line, while a failing base gets its
// reason within its own area and the areas around it are still processed. Each case takes a fresh
// file system from three_areas, applies its failure to one entry and then runs the program.
TEST(VerboseReasons, EachFileThatDidNotOpenGetsTheFileSystemsReason) {
  // A run that reached the areas ends with its summary.
  const std::string SUMMARY = "3 areas selected, 2 messages updated, 1 base failed, 0 damaged\n";
  struct Case {
    const char* name;
    const char* file;  // the file that fails
    // The first three change what the entry is or whether it exists; the last two leave it an
    // ordinary file and inject a fault.
    enum { MISSING, DIRECTORY, READ_ONLY, OPEN_FAILS, READ_FAILS } failure;
    std::string out;  // after the banner
  } cases[] = {
      {"no log", "echotoss.log", Case::MISSING,
       "Could not open echotoss.log: No such file or directory\n"},
      {"a log that is a directory", "echotoss.log", Case::DIRECTORY,
       "Could not open echotoss.log: Is a directory\n"},
      {"a log that cannot be read", "echotoss.log", Case::READ_FAILS,
       "Could not open echotoss.log: Input/output error\n"},
      {"no MAREA.DAT", "MAREA.DAT", Case::MISSING,
       "Could not open MAREA.DAT in /bbs: No such file or directory\n"},
      {"a MAREA.DAT that is a directory", "MAREA.DAT", Case::DIRECTORY,
       "Could not open MAREA.DAT in /bbs: Is a directory\n"},
      {"a MAREA.DAT that fails to open", "MAREA.DAT", Case::OPEN_FAILS,
       "Could not open MAREA.DAT in /bbs: Input/output error\n"},
      {"a base that may only be read", "msg/two.sqd", Case::READ_ONLY,
       ONE + "Echotag: ECHO2\nProcessing msg/two.sqd... could not open: Permission denied\n\n" +
           THREE + SUMMARY},
      {"no base", "msg/two.sqd", Case::MISSING,
       ONE +
           "Echotag: ECHO2\nProcessing msg/two.sqd... could not open: No such file or "
           "directory\n\n" +
           THREE + SUMMARY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files = three_areas();
    MemoryEntry& entry = files.entries[c.file];
    entry.directory = c.failure == Case::DIRECTORY;
    entry.read_only = c.failure == Case::READ_ONLY;
    if (c.failure == Case::OPEN_FAILS) entry.faults.fail_at = 1;
    // The open succeeds and bytes 0 to 2 can be read; the failure comes at byte 3. The report
    // still says "Could not open".
    if (c.failure == Case::READ_FAILS) entry.faults.reads_fail_from = 3;
    // Comes after the last use of `entry`, since erasing removes the element it refers to.
    if (c.failure == Case::MISSING) files.entries.erase(c.file);
    InProcessRun run = run_in_process(&files, {"velorund", "-v", "echotoss.log"});
    EXPECT_EQ(run.out, banner_and(c.out));
    EXPECT_NE(run.status, 0);
  }
}

}  // namespace velorund
