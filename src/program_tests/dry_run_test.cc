// --dry-run and --list in process, through an in-memory file system: a dry
// run opens nothing for update and changes no byte; the list shows each
// rewrite with its old text made safe to print; a dry run lists what the
// real run then does.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "run/run.h"
#include "testing/builders.h"
#include "testing/memory_file.h"
#include "testing/program_test.h"
#include "testing/report_capture.h"

namespace velorund {

namespace {

// Four Local messages with frames at 256, 622, 988 and 1354: a stale date,
// a right one, one of control bytes, quotes and a backslash, and one of 20
// bytes with no NUL; then a message that is not Local.
BuiltBase listed_base() {
  return build_squish_base({
      {LOCAL, WRITTEN, text_field("16 Dec 126 08:30:04"), 100},
      {LOCAL, WRITTEN, text_field(std::string("16 Dec 26  08:30:04")), 100},
      {LOCAL, WRITTEN, text_field(std::string("\x1B[2J\"q\\\x7F\xFF\t", 10)), 100},
      {LOCAL, WRITTEN, text_field("ABCDEFGHIJKLMNOPQRST"), 100},
      {0, WRITTEN, text_field("not local"), 100},
  });
}

const char* const LISTED_LINES =
    "  message 1 (frame at 256): \"16 Dec 126 08:30:04\" -> \"16 Dec 26  08:30:04\"\n"
    "  message 3 (frame at 988): \"\\x1B[2J\\\"q\\\\\\x7F\\xFF\\x09\" -> \"16 Dec 26  08:30:04\"\n"
    "  message 4 (frame at 1354): \"ABCDEFGHIJKLMNOPQRST\" -> \"16 Dec 26  08:30:04\"\n";

// A file system with echotoss.log listing ECHO1 and ECHO2, MAREA.DAT with
// their areas, the base of ECHO1 (listed_base) and none for ECHO2.
MemoryFileSystem listed_files() {
  MemoryFileSystem files;
  files.add("echotoss.log", {'E', 'C', 'H', 'O', '1', '\n', 'E', 'C', 'H', 'O', '2', '\n'});
  files.add("MAREA.DAT", make_area_file({make_area_record({"ECHO1", "msg/one"}),
                                         make_area_record({"ECHO2", "msg/gone"})}));
  files.add("MSG/ONE.SQD", listed_base().bytes);
  return files;
}

const std::string GONE = "Echotag: ECHO2\nProcessing msg/gone.sqd... could not open\n\n";
const std::string GONE_LISTED = "Echotag: ECHO2\nProcessing msg/gone.sqd...\ncould not open\n\n";

}  // namespace

TEST(DryRun, ReportsWhatARunWouldChangeAndWritesNothing) {
  for (const char* option : {"-n", "--dry-run"}) {
    SCOPED_TRACE(option);
    MemoryFileSystem files = listed_files();
    const Bytes before = files.entries["MSG/ONE.SQD"].disk;
    InProcessRun run = run_in_process(&files, {"velorund", option, "echotoss.log"});
    EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) +
                           "Dry run: no base is written\n"
                           "\n"
                           "Echotag: ECHO1\n"
                           "Processing msg/one.sqd... 3 messages to update\n"
                           "\n" +
                           GONE);
    EXPECT_EQ(run.status, -1);
    // The log and MAREA.DAT for reading, as in a run; each base for
    // reading, if it may be written.
    ASSERT_EQ(files.opens.size(), 4u);
    EXPECT_EQ(files.opens[0].mode, OPEN_READ);
    EXPECT_EQ(files.opens[1].mode, OPEN_READ);
    EXPECT_EQ(files.opens[2].mode, OPEN_READ_IF_WRITABLE);
    EXPECT_EQ(files.opens[3].mode, OPEN_READ_IF_WRITABLE);
    for (auto& [name, entry] : files.entries) EXPECT_EQ(entry.counters.writes, 0) << name;
    EXPECT_EQ(files.entries["MSG/ONE.SQD"].disk, before);
  }
}

TEST(DryRun, ABaseTheRunCouldNotOpenIsNotOpenedInTheDryRunEither) {
  // ECHO1's base may be read, not written; ECHO2's is not there. The dry
  // run says and counts what the run then says and counts.
  struct Case {
    std::vector<std::string> args;
    std::string out;  // after the banner
  } cases[] = {
      {{"velorund", "-n", "echotoss.log"},
       "Dry run: no base is written\n\n"
       "Echotag: ECHO1\nProcessing msg/one.sqd... could not open\n\n" +
           GONE},
      {{"velorund", "echotoss.log"},
       "Echotag: ECHO1\nProcessing msg/one.sqd... could not open\n\n" + GONE},
      {{"velorund", "-n", "-v", "echotoss.log"},
       "Dry run: no base is written\n\n"
       "Echotag: ECHO1\nProcessing msg/one.sqd... could not open: Permission denied\n\n"
       "Echotag: ECHO2\nProcessing msg/gone.sqd... could not open: No such file or directory\n\n"
       "2 areas selected, 0 messages to update, 2 bases failed, 0 damaged\n"},
      {{"velorund", "-v", "echotoss.log"},
       "Echotag: ECHO1\nProcessing msg/one.sqd... could not open: Permission denied\n\n"
       "Echotag: ECHO2\nProcessing msg/gone.sqd... could not open: No such file or directory\n\n"
       "2 areas selected, 0 messages updated, 2 bases failed, 0 damaged\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown_args(c.args));
    MemoryFileSystem files = listed_files();
    files.entries["MSG/ONE.SQD"].read_only = true;
    const Bytes before = files.entries["MSG/ONE.SQD"].disk;
    InProcessRun run = run_in_process(&files, c.args);
    EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) + c.out);
    EXPECT_EQ(run.status, -2);
    EXPECT_EQ(files.entries["MSG/ONE.SQD"].disk, before);
  }
}

TEST(DryRun, FailureAndDamageLinesSayToUpdate) {
  struct Case {
    const char* name;
    long fail_at;  // operation of the base: 1 open, 2 the read, 3 close
    std::string result;
  } cases[] = {
      {"read fails", 2, "failed: read error at offset 0, 0 messages to update before it\n\n"},
      {"close fails", 3, "failed: close error, 3 messages to update before it\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files = listed_files();
    files.entries["MSG/ONE.SQD"].faults.fail_at = c.fail_at;
    InProcessRun run = run_in_process(&files, {"velorund", "-n", "echotoss.log"});
    EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) +
                           "Dry run: no base is written\n\n"
                           "Echotag: ECHO1\n"
                           "Processing msg/one.sqd... " +
                           c.result + GONE);
    EXPECT_EQ(run.status, -2);
  }
  // A chain cut short after the first frame.
  MemoryFileSystem files = listed_files();
  Bytes& disk = files.entries["MSG/ONE.SQD"].disk;
  disk.resize(622 + 100);
  InProcessRun run = run_in_process(&files, {"velorund", "--dry-run", "echotoss.log"});
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) +
                         "Dry run: no base is written\n\n"
                         "Echotag: ECHO1\n"
                         "Processing msg/one.sqd... 1 message to update\n"
                         "Damaged frame chain at offset 622: frame cut short\n\n" +
                         GONE);
  EXPECT_EQ(run.status, -2);  // damage is a failure, as in a run
}

TEST(List, ShowsEachRewriteWithItsOldTextMadeSafe) {
  for (const char* option : {"-l", "--list"}) {
    SCOPED_TRACE(option);
    MemoryFileSystem files = listed_files();
    InProcessRun run = run_in_process(&files, {"velorund", option, "echotoss.log"});
    EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) +
                           "Echotag: ECHO1\n"
                           "Processing msg/one.sqd...\n" +
                           LISTED_LINES +
                           "3 messages updated\n"
                           "\n" +
                           GONE_LISTED);
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(text_date_at(files.entries["MSG/ONE.SQD"].disk, 1354),
              std::string("16 Dec 26  08:30:04") + std::string(1, '\0'));
  }
}

TEST(List, ADryRunListsWhatTheRunThenDoes) {
  MemoryFileSystem files = listed_files();
  const Bytes before = files.entries["MSG/ONE.SQD"].disk;
  for (std::vector<std::string> options :
       {std::vector<std::string>{"-n", "-l"}, std::vector<std::string>{"--dry-run", "--list"},
        std::vector<std::string>{"-nl"}, std::vector<std::string>{"-ln"}}) {
    SCOPED_TRACE(options[0]);
    options.insert(options.begin(), "velorund");
    options.push_back("echotoss.log");
    InProcessRun dry = run_in_process(&files, options);
    EXPECT_EQ(dry.out, std::string(EXPECTED_BANNER) +
                           "Dry run: no base is written\n\n"
                           "Echotag: ECHO1\n"
                           "Processing msg/one.sqd...\n" +
                           LISTED_LINES + "3 messages to update\n\n" + GONE_LISTED);
    EXPECT_EQ(files.entries["MSG/ONE.SQD"].disk, before);
  }
  InProcessRun real = run_in_process(&files, {"velorund", "--list", "echotoss.log"});
  EXPECT_EQ(real.out, std::string(EXPECTED_BANNER) +
                          "Echotag: ECHO1\n"
                          "Processing msg/one.sqd...\n" +
                          LISTED_LINES + "3 messages updated\n\n" + GONE_LISTED);
  // Then there is nothing left to list.
  InProcessRun again = run_in_process(&files, {"velorund", "-n", "-l", "echotoss.log"});
  EXPECT_EQ(again.out, std::string(EXPECTED_BANNER) +
                           "Dry run: no base is written\n\n"
                           "Echotag: ECHO1\n"
                           "Processing msg/one.sqd...\n"
                           "0 messages to update\n\n" +
                           GONE_LISTED);
}

}  // namespace velorund
