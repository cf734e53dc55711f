// A report that cannot be written: the run still does all its work, then
// says so on standard error and counts one more failure. Streams whose
// writes fail: one opened for reading only (everywhere) and /dev/full
// (where it exists); in process and end to end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run/run.h"
#include "testing/builders.h"
#include "testing/program_test.h"
#include "testing/temp_stream.h"

namespace velorund {

namespace fs = std::filesystem;

namespace {

const char* const CANNOT_WRITE = "velorund: cannot write the report: ";
const uint32_t WRITTEN = pack_date(2026, 12, 16, 23, 59, 58);
const std::string FRESH_FIELD = std::string("16 Dec 26  23:59:58") + std::string(1, '\0');

// /dev/full, where every write fails with "no space left": Linux, the BSDs.
bool have_dev_full() {
  std::error_code error;
  return fs::exists("/dev/full", error) && !fs::is_regular_file("/dev/full", error);
}

// The one line `errors` holds after a failed report: the fixed start, a
// reason of its own and a line end, nothing else.
void expect_one_cannot_write_line(const std::string& errors) {
  ASSERT_GT(errors.size(), std::string(CANNOT_WRITE).size() + 1) << errors;
  EXPECT_EQ(errors.substr(0, std::string(CANNOT_WRITE).size()), CANNOT_WRITE);
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
}

class Report : public ProgramTest {
 protected:
  // A stream on a scratch file, opened for reading only: every write to
  // it fails.
  std::FILE* read_only_stream() const {
    EXPECT_TRUE(write_text(path("readonly.txt"), "x"));
    return std::fopen(path("readonly.txt").c_str(), "rb");
  }
};

// Runs the whole program in the scratch directory (the run looks for
// MAREA.DAT in the current directory) and goes back afterwards.
class ReportRun : public Report {
 protected:
  void SetUp() override {
    Report::SetUp();
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    Report::TearDown();
  }

  // One stale base, listed and repaired; with `missing`, a second listed
  // area whose base does not exist.
  BuiltBase write_inputs(bool missing) const {
    BuiltBase base =
        build_squish_base({MessageSpec{LOCAL, WRITTEN, text_field("16 Dec 126 23:59:58"), 100}});
    EXPECT_TRUE(write_file(path("echo1.sqd"), base.bytes));
    EXPECT_TRUE(
        write_file(path("marea.dat"), make_area_file({make_area_record({"ECHO1", "echo1"}),
                                                      make_area_record({"ECHO2", "missing"})})));
    EXPECT_TRUE(write_text(path("echotoss.log"), missing ? "ECHO1\nECHO2\n" : "ECHO1\n"));
    return base;
  }

  fs::path previous_;
};

}  // namespace

TEST_F(Report, AWrittenReportLeavesTheStatusAlone) {
  std::FILE* report = std::fopen(path("report.txt").c_str(), "wb");
  ASSERT_NE(report, nullptr);
  std::fputs("Velorund v0.3\n", report);
  TempStream errors;
  EXPECT_EQ(close_report(report, errors.get(), -3), -3);
  EXPECT_EQ(errors.text(), "");
  Bytes written = read_file(path("report.txt"));
  EXPECT_EQ(std::string(written.begin(), written.end()), "Velorund v0.3\n");
}

TEST_F(Report, AReportThatCannotBeWrittenIsOneMoreFailure) {
  struct Case {
    int status;    // the run's own
    int returned;  // with the report's failure
  } cases[] = {{0, -1}, {-1, -2}, {-254, -255}, {-255, -255}};
  for (const Case& c : cases) {
    SCOPED_TRACE("run status " + std::to_string(c.status));
    std::FILE* report = read_only_stream();
    ASSERT_NE(report, nullptr);
    std::fputs("Velorund v0.3\n", report);
    TempStream errors;
    EXPECT_EQ(close_report(report, errors.get(), c.status), c.returned);
    expect_one_cannot_write_line(errors.text());
  }
}

TEST_F(Report, AFullDeviceIsReportedWithItsReason) {
  if (!have_dev_full()) GTEST_SKIP() << "no /dev/full on this system";
  // A short report fails at the final flush; a long one already while the
  // run writes it, and again at the flush.
  for (size_t lines : {size_t{1}, size_t{5000}}) {
    SCOPED_TRACE(std::to_string(lines) + " lines");
    std::FILE* report = std::fopen("/dev/full", "w");
    ASSERT_NE(report, nullptr);
    for (size_t i = 0; i < lines; ++i) std::fputs("Echotag: ECHO1\n", report);
    TempStream errors;
    EXPECT_EQ(close_report(report, errors.get(), 0), -1);
    EXPECT_EQ(errors.text(), "velorund: cannot write the report: No space left on device\n");
  }
}

TEST_F(ReportRun, TheRunDoesAllItsWorkThenCountsTheLostReport) {
  for (bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "one base missing" : "every base there");
    BuiltBase base = write_inputs(missing);
    std::string program = "velorund";
    std::string log = "echotoss.log";
    std::vector<char*> argv = {program.data(), log.data(), nullptr};
    std::FILE* report = read_only_stream();
    ASSERT_NE(report, nullptr);
    TempStream errors;
    EXPECT_EQ(run_with_report(2, argv.data(), report, errors.get()), missing ? -2 : -1);
    expect_one_cannot_write_line(errors.text());
    Bytes after = read_file(path("echo1.sqd"));
    EXPECT_EQ(text_date_at(after, base.frames[0]), FRESH_FIELD);
  }
}

TEST_F(ReportRun, AWrittenReportIsTheRunsOwn) {
  write_inputs(false);
  std::string program = "velorund";
  std::string log = "echotoss.log";
  std::vector<char*> argv = {program.data(), log.data(), nullptr};
  std::FILE* report = std::fopen(path("report.txt").c_str(), "wb");
  ASSERT_NE(report, nullptr);
  TempStream errors;
  EXPECT_EQ(run_with_report(2, argv.data(), report, errors.get()), 0);
  EXPECT_EQ(errors.text(), "");
  Bytes written = read_file(path("report.txt"));
  EXPECT_EQ(std::string(written.begin(), written.end()),
            "Velorund v0.3\n"
            "Text date repair for Squish message bases, by the Velorund developers\n"
            "\n"
            "Echotag: ECHO1\n"
            "Processing echo1.sqd... 1 messages updated\n"
            "\n");
}

TEST_F(ReportRun, EndToEndAReportToAFullDeviceExitsWith255) {
  if (!have_dev_full()) GTEST_SKIP() << "no /dev/full on this system";
  struct Case {
    bool missing;
    int exit_status;
  } cases[] = {{false, 255}, {true, 254}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing ? "one base missing" : "every base there");
    BuiltBase base = write_inputs(c.missing);
    ProcessResult run = run_velorund_into({"echotoss.log"}, "/dev/full", path("errors.txt"));
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, c.exit_status);
    Bytes errors = read_file(path("errors.txt"));
    EXPECT_EQ(std::string(errors.begin(), errors.end()),
              "velorund: cannot write the report: No space left on device\n");
    EXPECT_EQ(text_date_at(read_file(path("echo1.sqd")), base.frames[0]), FRESH_FIELD);
  }
}

}  // namespace velorund
