// What differs between platforms, stated for each: the exit code a batch
// file sees, the line ends of the report, names in the system's own form,
// and bases past 2 GiB (32-bit systems need 64-bit file offsets).
#include "run/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "testing/builders.h"
#include "testing/program_test.h"

namespace velorund {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr bool WINDOWS = true;
#else
constexpr bool WINDOWS = false;
#endif

class Platform : public ProgramTest {};

}  // namespace

TEST(ProcessExitCode, IsWhatABatchFileSees) {
  // POSIX systems keep the low 8 bits themselves; Windows passes the whole
  // code on, so the program keeps the low 8 bits itself, as a DOS errorlevel.
  struct Case {
    int status;
    int posix;
    int windows;
  } cases[] = {{0, 0, 0}, {-1, -1, 255}, {-2, -2, 254}, {-254, -254, 2}, {-255, -255, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(process_exit_code(c.status), WINDOWS ? c.windows : c.posix) << c.status;
  }
}

TEST_F(Platform, ReportLinesEndAsThePlatformsText) {
  // Standard output and standard error alike.
  SplitRun run = run_built_program_split({});
  const std::string eol = WINDOWS ? "\r\n" : "\n";
  std::string banner;
  for (const char* c = EXPECTED_BANNER; *c != '\0'; ++c)
    banner += *c == '\n' ? eol : std::string(1, *c);
  EXPECT_EQ(run.out, banner + "Syntax: " + program() + " echotoss.log" + eol);
  EXPECT_EQ(run.errors, "velorund: missing echo tag log" + eol +
                            "Try 'velorund --help' for more information." + eol);
  EXPECT_EQ(run.status, 255);
}

TEST_F(Platform, BatchFilesSeeEveryFailure) {
  if (!WINDOWS) GTEST_SKIP() << "IF ERRORLEVEL is Windows' cmd; POSIX shells see the status as is";
  write("marea.dat", make_area_file({make_area_record({"ECHO1", "msg\\missing"})}));
  write("echotoss.log", Bytes{'E', 'C', 'H', 'O', '1', '\r', '\n'});
  const std::string batch =
      "@echo off\r\n"
      "\"" +
      program() +
      "\" echotoss.log > report.txt\r\n"
      "IF ERRORLEVEL 255 echo errorlevel 255\r\n"
      "IF ERRORLEVEL 1 echo errorlevel 1\r\n"
      "IF NOT ERRORLEVEL 1 echo success\r\n";
  write("check.bat", Bytes(batch.begin(), batch.end()));
  ProgramRun run = run_program("cmd.exe", {"/c", "check.bat"});
  EXPECT_EQ(without_cr(run.out), "errorlevel 255\nerrorlevel 1\n");
  Bytes report = read_file(path("report.txt"));
  EXPECT_NE(std::string(report.begin(), report.end()).find("msg\\missing.sqd... could not open"),
            std::string::npos);
}

TEST_F(Platform, BasePathsInTheSystemsOwnForm) {
  // An absolute path as this system writes it: a drive letter and '\' on
  // Windows, '/' elsewhere.
  const uint32_t written = pack_date(2025, 3, 9, 7, 5, 6);
  BuiltBase base = build_squish_base({MessageSpec{LOCAL, written, text_field("stale"), 40}});
  write("Msg/Echo1.sqd", base.bytes);
  const std::string native = (dir_ / "Msg" / "Echo1").make_preferred().string();
  write("marea.dat", make_area_file({make_area_record({"ECHO1", native})}));
  write("echotoss.log", Bytes{'E', 'C', 'H', 'O', '1', '\n'});
  ProgramRun run = run_built_program("echotoss.log");
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) + "Echotag: ECHO1\nProcessing " + native +
                         ".sqd... 1 messages updated\n\n");
  EXPECT_EQ(text_date_at(read_file(path("Msg/Echo1.sqd")), base.frames[0]),
            std::string("09 Mar 25  07:05:06", 19) + '\0');
}

}  // namespace velorund
