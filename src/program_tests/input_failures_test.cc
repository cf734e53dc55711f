// A base that exists but cannot be opened for writing, with real files and
// the built program: a run reports it as not opened and leaves it as it
// was, and a dry run says and counts the same. As root on
// POSIX the program runs as the user nobody, whom the file's permissions
// bind; on Windows the read-only attribute binds everyone but a user who
// may write it anyway (root under wine), so the test also holds the file
// open against writers there.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/builders.h"
#include "testing/process.h"
#include "testing/program_test.h"
#include "testing/system_reasons.h"

namespace velorund {

namespace fs = std::filesystem;

class InputFailures : public ProgramTest {
 protected:
  // A base with one stale Local message at 256 for ECHO1, read-only for
  // everyone, and a copy of the program that any user may run; returns
  // the base.
  BuiltBase write_read_only_base() {
    BuiltBase base = build_squish_base(
        {MessageSpec{LOCAL, pack_date(2026, 12, 16, 8, 30, 4), text_field("stale"), 100}});
    write("echo1.sqd", base.bytes);
    write("marea.dat", make_area_file({make_area_record({"ECHO1", "echo1"})}));
    write("echotoss.log", {'E', 'C', 'H', 'O', '1', '\n'});
    const fs::perms readable =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(path("echo1.sqd"), readable);
    fs::permissions(
        dir_, readable | fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    copy_ = path(fs::path(program()).filename().string());
    fs::copy_file(program(), copy_, fs::copy_options::overwrite_existing);
    return base;
  }
  void TearDown() override {
    std::error_code error;
    fs::permissions(path("echo1.sqd"), fs::perms::owner_write, fs::perm_options::add, error);
    ProgramTest::TearDown();
  }
  std::string copy_;
};

TEST_F(InputFailures, ABaseThatCannotBeOpenedForWritingIsNotOpened) {
  BuiltBase base = write_read_only_base();
  WriteBlocker blocker(path("echo1.sqd"));
  ProgramRun result = run_program_unprivileged(copy_, {"echotoss.log"});
  EXPECT_EQ(result.out, std::string(EXPECTED_BANNER) +
                            "Echotag: ECHO1\nProcessing echo1.sqd... could not open\n\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(read_file(path("echo1.sqd")), base.bytes);
}

TEST_F(InputFailures, VerboseSaysWhyTheBaseDidNotOpen) {
  BuiltBase base = write_read_only_base();
  WriteBlocker blocker(path("echo1.sqd"));
  // On Windows the read-only attribute, or for a user it does not bind,
  // the file held open against writers. A dry run gives the reason the
  // system gives for writing.
  struct Case {
    std::vector<std::string> args;
    std::string dry_run_line;
    std::string summary;
  } cases[] = {
      {{"-v", "echotoss.log"},
       "",
       "1 area selected, 0 messages updated, 1 base failed, 0 damaged\n"},
      {{"-v", "-n", "echotoss.log"},
       "Dry run: no base is written\n\n",
       "1 area selected, 0 messages to update, 1 base failed, 0 damaged\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    ProgramRun result = run_program_unprivileged(copy_, c.args);
    EXPECT_EQ(result.out,
              with_reason(result.out,
                          std::string(EXPECTED_BANNER) + c.dry_run_line +
                              "Echotag: ECHO1\nProcessing echo1.sqd... could not open: ",
                          UNWRITABLE_REASONS, "\n\n" + c.summary));
    EXPECT_EQ(result.status, 255);
  }
  EXPECT_EQ(read_file(path("echo1.sqd")), base.bytes);
}

TEST_F(InputFailures, ADryRunSaysAndCountsWhatTheRunWould) {
  // First as written; then, once every user may write the base, the dry
  // run reads it and lists what the run would change.
  BuiltBase base = write_read_only_base();
  struct Case {
    const char* name;
    std::string result;
    int status;
  } cases[] = {
      {"read-only", "could not open\n\n", 255},
      {"writable",
       "  message 1 (frame at 256): \"stale\" -> \"16 Dec 26  08:30:04\"\n"
       "1 message to update\n\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Held against writers only while it is read-only, for a user whom
    // the read-only attribute does not bind (root under wine).
    std::optional<WriteBlocker> blocker;
    if (c.status == 0) {
      fs::permissions(path("echo1.sqd"), fs::perms::owner_write | fs::perms::others_write,
                      fs::perm_options::add);
    } else {
      blocker.emplace(path("echo1.sqd"));
    }
    ProgramRun result = run_program_unprivileged(copy_, {"-n", "-l", "echotoss.log"});
    EXPECT_EQ(result.out, std::string(EXPECTED_BANNER) +
                              "Dry run: no base is written\n\n"
                              "Echotag: ECHO1\n"
                              "Processing echo1.sqd...\n" +
                              c.result);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(read_file(path("echo1.sqd")), base.bytes);
  }
}

}  // namespace velorund
