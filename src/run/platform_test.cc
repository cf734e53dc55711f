// What differs between platforms, stated for each: the exit code a batch
// file sees, the line ends of the report, names in the system's own form,
// and bases past 2 GiB (32-bit systems need 64-bit file offsets).
#include "run/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "testing/builders.h"
#include "testing/program_test.h"
#include "testing/system_reasons.h"

namespace velorund {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr bool WINDOWS = true;
#else
constexpr bool WINDOWS = false;
#endif

class Platform : public ProgramTest {};

// The batch file README.md gives for after the toss, C:\BBS standing for
// the board's directory, each line ending in LF.
const std::string AFTER_THE_TOSS =
    "@echo off\n"
    "cd /d C:\\BBS\n"
    "call TOSS.BAT\n"
    "if not exist C:\\BBS\\ECHOTOSS.LOG goto SCAN\n"
    "velorund.exe -kqv C:\\BBS\\ECHOTOSS.LOG >> C:\\BBS\\LOGS\\VELORUND.LOG\n"
    "IF ERRORLEVEL 1 echo Velorund could not repair every base; see LOGS\\VELORUND.LOG\n"
    ":SCAN\n"
    "call SCAN.BAT\n";

// What README.md gave before: its IF ERRORLEVEL line also ran when the
// tosser wrote no log, and then saw the tosser's errorlevel.
const std::string AFTER_THE_TOSS_UNGUARDED =
    "@echo off\n"
    "cd /d C:\\BBS\n"
    "call TOSS.BAT\n"
    "if exist C:\\BBS\\ECHOTOSS.LOG velorund.exe -qv C:\\BBS\\ECHOTOSS.LOG >> "
    "C:\\BBS\\LOGS\\VELORUND.LOG\n"
    "IF ERRORLEVEL 1 echo Velorund could not repair every base; see LOGS\\VELORUND.LOG\n"
    "call SCAN.BAT\n";

// The ```bat block of README.md, each of its lines ending in LF; empty if
// there is none.
std::string readme_batch() {
  std::ifstream in(VELORUND_README, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::istringstream lines(without_cr(text.str()));
  std::string line;
  while (std::getline(lines, line) && line != "```bat") {
  }
  std::string block;
  while (std::getline(lines, line)) {
    if (line == "```") return block;
    block += line + "\n";
  }
  return "";  // none, or not closed
}

// `text` with every LF made CR LF, as a batch file's lines end.
Bytes batch_file(const std::string& text) {
  Bytes bytes;
  for (char c : text) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(static_cast<uint8_t>(c));
  }
  return bytes;
}

// A board in the scratch directory for the README's batch: velorund.exe,
// MAREA.DAT with ECHO1 (a base of two Local messages) and ECHO2 (no base),
// LOGS, and a SCAN.BAT that says it ran and deletes the log.
class TossBatch : public ProgramTest {
 protected:
  // The board's directory as the batch names it.
  std::string board() const { return fs::path(dir_).make_preferred().string(); }

  void set_up_board() {
    fs::copy_file(program(), dir_ / "velorund.exe");
    base_ = build_squish_base({MessageSpec{LOCAL, WRITTEN, text_field("stale"), 40},
                               MessageSpec{LOCAL, WRITTEN, text_field("16 Dec 26  08:30:05"), 40}});
    write("Msgs/Echo1.sqd", base_.bytes);
    write("marea.dat", make_area_file({make_area_record({"ECHO1", "Msgs\\Echo1"}),
                                       make_area_record({"ECHO2", "Msgs\\Missing"})}));
    fs::create_directories(dir_ / "LOGS");
    write("SCAN.BAT", batch_file("echo Scan: outbound mail packed\n"
                                 "if exist ECHOTOSS.LOG del ECHOTOSS.LOG\n"));
  }

  // Runs `batch` (LF line ends, C:\BBS for the board) under cmd.exe after
  // a TOSS.BAT of `toss`; what it printed, with LF line ends.
  std::string run_after_toss(const std::string& batch, const std::string& toss) const {
    std::string text = batch;
    const std::string bbs = "C:\\BBS";
    for (size_t at = text.find(bbs); at != std::string::npos; at = text.find(bbs, at)) {
      text.replace(at, bbs.size(), board());
      at += board().size();
    }
    write("TOSS.BAT", batch_file(toss));
    write("AFTER.BAT", batch_file(text));
    return without_cr(run_program("cmd.exe", {"/c", "AFTER.BAT"}).out);
  }

  // The text of LOGS\VELORUND.LOG, with LF line ends.
  std::string velorund_log() const {
    Bytes log = read_file(path("LOGS/VELORUND.LOG"));
    return without_cr(std::string(log.begin(), log.end()));
  }

  BuiltBase base_;
};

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

TEST(ReadmeBatch, IsTheOneTested) {
  // TossBatch runs AFTER_THE_TOSS: it must be what README.md shows.
  EXPECT_EQ(readme_batch(), AFTER_THE_TOSS) << "the ```bat block of " << VELORUND_README;
}

TEST_F(TossBatch, TestsTheErrorlevelOnlyAfterVelorundRan) {
  if (!WINDOWS) GTEST_SKIP() << "a batch file for Windows' cmd";
  if (board().find(' ') != std::string::npos) {
    GTEST_SKIP() << "the batch names its directory unquoted, and " << board() << " has a space";
  }
  set_up_board();

  // No mail: no log, and the tosser's errorlevel 1 is not Velorund's.
  EXPECT_EQ(run_after_toss(AFTER_THE_TOSS,
                           "echo Toss: no mail\n"
                           "exit /b 1\n"),
            "Toss: no mail\n"
            "Scan: outbound mail packed\n");
  EXPECT_FALSE(fs::exists(path("LOGS/VELORUND.LOG")));

  // All is well: the errorlevel is Velorund's 0, whatever the tosser's;
  // -k kept the text date that names the moment another way.
  EXPECT_EQ(run_after_toss(AFTER_THE_TOSS,
                           "echo Toss: ECHO1\n"
                           "echo ECHO1> ECHOTOSS.LOG\n"
                           "exit /b 1\n"),
            "Toss: ECHO1\n"
            "Scan: outbound mail packed\n");
  EXPECT_EQ(velorund_log(), "");
  Bytes repaired = read_file(path("Msgs/Echo1.sqd"));
  EXPECT_EQ(text_date_at(repaired, base_.frames[0]), std::string("16 Dec 26  08:30:04", 19) + '\0');
  EXPECT_EQ(text_date_at(repaired, base_.frames[1]), std::string("16 Dec 26  08:30:05", 19) + '\0');
  EXPECT_FALSE(fs::exists(path("ECHOTOSS.LOG")));

  // A base that does not open: the alarm, and the log says which.
  EXPECT_EQ(run_after_toss(AFTER_THE_TOSS,
                           "echo Toss: ECHO1 and ECHO2\n"
                           "echo ECHO1> ECHOTOSS.LOG\n"
                           "echo ECHO2>> ECHOTOSS.LOG\n"),
            "Toss: ECHO1 and ECHO2\n"
            "Velorund could not repair every base; see LOGS\\VELORUND.LOG\n"
            "Scan: outbound mail packed\n");
  const std::string log = velorund_log();
  EXPECT_EQ(log,
            with_reason(log, "Echotag: ECHO2\nProcessing Msgs\\Missing.sqd... could not open: ",
                        MISSING_REASONS, "\n\n"));
}

TEST_F(TossBatch, AnIfExistLineLeftTheTossersErrorlevelToTest) {
  // Why the README's batch goes to SCAN: its earlier text gave the alarm
  // after a toss that wrote no log and ended with errorlevel 1.
  if (!WINDOWS) GTEST_SKIP() << "a batch file for Windows' cmd";
  if (board().find(' ') != std::string::npos) {
    GTEST_SKIP() << "the batch names its directory unquoted, and " << board() << " has a space";
  }
  set_up_board();
  EXPECT_EQ(run_after_toss(AFTER_THE_TOSS_UNGUARDED,
                           "echo Toss: no mail\n"
                           "exit /b 1\n"),
            "Toss: no mail\n"
            "Velorund could not repair every base; see LOGS\\VELORUND.LOG\n"
            "Scan: outbound mail packed\n");
  EXPECT_FALSE(fs::exists(path("LOGS/VELORUND.LOG")));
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
