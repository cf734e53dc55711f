// End-to-end runs of the built program in a scratch directory: the whole
// report, the exit status, and every byte of every base before and after.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run/run.h"
#include "testing/builders.h"
#include "testing/program_test.h"
#include "testing/system_reasons.h"

namespace velorund {

namespace fs = std::filesystem;

namespace {

// Starts the real executable on files laid out by each test and compares its output, its status
// and the bases on disk with what is expected. A typical test writes MAREA.DAT, the log and bases
// from the builders, then calls run, or run_built_program_split where standard output and standard
// error are checked apart. Files stay in place between the runs of one test, so later steps build
// on earlier ones and their order matters. FRESH is the date text a repaired message ends up with;
// the helpers below derive their messages and comparisons from it.
const std::string FRESH = "16 Dec 26  23:59:58";

class Velorund : public ProgramTest {
 protected:
  ProgramRun run(const std::string& args) const { return run_built_program(args); }

  // Returns void because ASSERT_TRUE needs that. A failed write ends this helper but not the test
  // that called it, which goes on to its next line.
  void write_log(const std::string& text) const {
    ASSERT_TRUE(write_text(path("echotoss.log"), text));
  }
};

// A message the program may update, since it carries LOCAL. Whether it needs an update depends on
// `text`: with FRESH it is already right and is not counted, with anything else used here it is.
MessageSpec local(const std::string& text) {
  return MessageSpec{LOCAL, WRITTEN_BEFORE_MIDNIGHT, text_field(text), 200};
}

// FRESH has 19 characters, and the NUL makes the 20 bytes that the date field takes up in a
// message. The NUL is added as a counted string because appending the literal "\0" would add
// nothing.
const std::string FRESH_FIELD = FRESH + std::string(1, '\0');

// The fenced block that follows the line `intro` in README.md, each of its
// lines ending in LF; empty if there is none.
std::string readme_block_after(const std::string& intro) {
  std::ifstream in(VELORUND_README, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // The CRs must go before the split: getline cuts at LF alone, so a README with CRLF line ends
  // would never yield a line equal to `intro`.
  std::istringstream lines(without_cr(text.str()));
  std::string line;
  while (std::getline(lines, line) && line != intro) {
  }
  // Blank lines between `intro` and the fence are passed over. If `intro` was not found the stream
  // is used up, so this loop and the one below stop at once and the result is empty.
  while (std::getline(lines, line) && line.empty()) {
  }
  // Looks at position 0 only, so an opening fence may name a language after the backquotes. The
  // closing fence has to be exactly three backquotes.
  if (line.rfind("```", 0) != 0) return "";
  std::string block;
  while (std::getline(lines, line)) {
    if (line == "```") return block;
    block += line + "\n";
  }
  return "";  // not closed
}

}  // namespace

TEST_F(Velorund, TheSyntaxLineNamesTheProgramAsStarted) {
  // Every wrong command line is in run_test.cc; here, argv[0] as the
  // system gives it on standard output. Standard error says why, with the
  // program's own name.
  SplitRun run = run_built_program_split({"a.log", "b.log"});
  EXPECT_EQ(without_cr(run.out),
            std::string(EXPECTED_BANNER) + "Syntax: " + program() + " echotoss.log\n");
  EXPECT_EQ(without_cr(run.errors),
            "velorund: extra operand 'b.log'\n"
            "Try 'velorund --help' for more information.\n");
  EXPECT_EQ(run.status, 255);
}

TEST_F(Velorund, InputFailuresEndTheRun) {
  // The log is read before MAREA.DAT is looked for: with neither present,
  // only the log is reported.
  ProgramRun result = run("missing.log");
  EXPECT_EQ(result.out, std::string(EXPECTED_BANNER) + "Could not open missing.log\n");
  EXPECT_EQ(result.status, 255);

  fs::create_directories(path("logdir"));
  result = run("logdir");
  EXPECT_EQ(result.out, std::string(EXPECTED_BANNER) + "Could not open logdir\n");
  EXPECT_EQ(result.status, 255);

  write_log("ECHO1\n");
  result = run("echotoss.log");
  EXPECT_EQ(result.out, std::string(EXPECTED_BANNER) + "Could not open MAREA.DAT\n");
  EXPECT_EQ(result.status, 255);

  // The log from the step above is still there, so the run gets as far as MAREA.DAT again. Without
  // -v the message is the same as for a missing file; the verbose test below tells the two apart.
  fs::create_directories(path("marea.dat"));
  result = run("echotoss.log");
  EXPECT_EQ(result.out, std::string(EXPECTED_BANNER) + "Could not open MAREA.DAT\n");
  EXPECT_EQ(result.status, 255);
}

TEST_F(Velorund, VerboseSaysWhyAFileDidNotOpen) {
  // The system's own words, on one line without a full stop; MAREA.DAT
  // with the directory it was looked for in, as the system names it.
  const std::string banner = EXPECTED_BANNER;
  // The expected text needs the resolved path: were the scratch directory reached through a
  // symbolic link, dir_ itself would not match the name the program prints.
  const std::string here = fs::canonical(dir_).string();
  ProgramRun result = run("-v missing.log");
  // The wording of a reason depends on the system, so with_reason gets the actual output and a
  // list of accepted reasons, along with the fixed text before and after them.
  EXPECT_EQ(
      result.out,
      with_reason(result.out, banner + "Could not open missing.log: ", MISSING_REASONS, "\n"));
  EXPECT_EQ(result.status, 255);

  fs::create_directories(path("logdir"));
  result = run("-v logdir");
  EXPECT_EQ(result.out,
            with_reason(result.out, banner + "Could not open logdir: ", DIRECTORY_REASONS, "\n"));
  EXPECT_EQ(result.status, 255);

  write_log("ECHO1\n");
  result = run("--verbose echotoss.log");
  EXPECT_EQ(result.out,
            with_reason(result.out, banner + "Could not open MAREA.DAT in " + here + ": ",
                        MISSING_REASONS, "\n"));
  EXPECT_EQ(result.status, 255);

  fs::create_directories(path("marea.dat"));
  result = run("-v --all");
  EXPECT_EQ(result.out,
            with_reason(result.out, banner + "Could not open MAREA.DAT in " + here + ": ",
                        DIRECTORY_REASONS, "\n"));
  EXPECT_EQ(result.status, 255);

  // The directory has to go before a file of the same name can be written. It is empty, so remove
  // is enough.
  fs::remove(path("marea.dat"));
  write("marea.dat", make_area_file({make_area_record({"ECHO1", "msg/echo1"})}));
  fs::create_directories(path("msg/echo1.sqd"));
  result = run("-v echotoss.log");
  EXPECT_EQ(result.out,
            with_reason(result.out,
                        banner + "Echotag: ECHO1\nProcessing msg/echo1.sqd... could not open: ",
                        DIRECTORY_REASONS,
                        "\n\n1 area selected, 0 messages updated, 1 base failed, 0 damaged\n"));
  // Here 255 means one failed base, 256 - 1, and not a run that stopped early: the report goes on
  // to its summary line.
  EXPECT_EQ(result.status, 255);
}

TEST_F(Velorund, RepairsListedBasesAndReportsEachArea) {
  const std::string twenty = "TWENTY.CHARACTERS.AB";
  // Messages 0 and 3 are due for repair, one with a three-digit year and one with no date at all.
  // Message 1 is already right and message 2 is not LOCAL, so the report counts 2 updates.
  BuiltBase echo1 = build_squish_base(
      {local("16 Dec 126 23:59:58"), local(FRESH),
       MessageSpec{0, WRITTEN_BEFORE_MIDNIGHT, text_field("old"), 10}, local("")});
  BuiltBase echo3 = build_squish_base({local("not listed")});
  BuiltBase longer = build_squish_base({local("x")});
  BuiltBase damaged = build_squish_base({local("x"), local("y")});
  // Points the second frame's link back at the first, so the chain never ends by itself. Both
  // messages are updated before the loop is noticed, which is why the report shows 2 updates and
  // then the damage.
  put_le32(&damaged.bytes[damaged.frames[1] + 4], damaged.frames[0]);
  // Names on disk differ in case from what MAREA.DAT says.
  write("MSG/Echo1.sqd", echo1.bytes);
  // This makes a second directory where names are case-sensitive. The path msg\echo1 must then
  // lead to MSG/Echo1.sqd although a "msg" without that base exists too.
  write("msg/echo3.sqd", echo3.bytes);
  write("msg/long.sqd", longer.bytes);
  write("msg/damaged.sqd", damaged.bytes);
  fs::create_directories(path("msg/isdir.sqd"));
  write("MAREA.DAT", make_area_file({
                         make_area_record({"NETMAIL", "msg/net", 1}),
                         make_area_record({"ECHO1", "msg\\echo1", 2, 2}),
                         make_area_record({"ECHO2", "msg/missing"}),
                         make_area_record({"ECHO3", "msg/echo3"}),
                         make_area_record({twenty + "-LONGER", "msg/long"}),
                         make_area_record({"DAMAGED", "msg/damaged"}),
                         make_area_record({"ISDIR", "msg/isdir"}),
                     }));
  // Neither " ECHO3" with its leading space nor "echo3" in lower case selects ECHO3, and NETMAIL
  // is passed over for its base type 1. ECHO1 is listed twice but processed once. The 20-character
  // line selects the longer tag that starts with it, and ISDIR counts without a line end.
  write_log("NETMAIL\r\n ECHO3\r\necho3\r\nECHO2\r\nECHO1\r\nECHO1\r\n" + twenty +
            "\r\nDAMAGED\r\nISDIR");

  ProgramRun result = run("echotoss.log");
  // Areas are reported in the order of MAREA.DAT, not of the log: ECHO1 comes before ECHO2 here,
  // though the log names ECHO2 first.
  EXPECT_EQ(result.out, std::string(EXPECTED_BANNER) +
                            "Echotag: ECHO1\n"
                            "Processing msg\\echo1.sqd... 2 messages updated\n\n"
                            "Echotag: ECHO2\n"
                            "Processing msg/missing.sqd... could not open\n\n"
                            "Echotag: " +
                            twenty +
                            "-LONGER\n"
                            "Processing msg/long.sqd... 1 messages updated\n\n"
                            "Echotag: DAMAGED\n"
                            "Processing msg/damaged.sqd... 2 messages updated\n"
                            "Damaged frame chain at offset 256: chain loops back to a frame "
                            "already visited\n\n"
                            "Echotag: ISDIR\n"
                            "Processing msg/isdir.sqd... could not open\n\n");
  EXPECT_EQ(result.status, 253);  // two bases not opened, one damaged

  Bytes after = read_file(path("MSG/Echo1.sqd"));
  ASSERT_EQ(after.size(), echo1.bytes.size());
  for (size_t i = 0; i < after.size(); ++i) {
    // The 20-byte date field starts 246 bytes into a frame, so bytes 246 to 265 of frames 0 and 3
    // may differ. Any other change, such as one in frames 1 and 2, fails the test.
    bool in_rewritten = (i >= echo1.frames[0] + 246 && i < echo1.frames[0] + 266) ||
                        (i >= echo1.frames[3] + 246 && i < echo1.frames[3] + 266);
    if (!in_rewritten) {
      EXPECT_EQ(after[i], echo1.bytes[i]) << "offset " << i;
    }
  }
  EXPECT_EQ(text_date_at(after, echo1.frames[0]), FRESH_FIELD);
  EXPECT_EQ(text_date_at(after, echo1.frames[3]), FRESH_FIELD);
  EXPECT_EQ(read_file(path("msg/echo3.sqd")), echo3.bytes);

  // Run again: nothing is left to update and no byte changes.
  Bytes first_pass = read_file(path("MSG/Echo1.sqd"));
  result = run("echotoss.log");
  EXPECT_NE(result.out.find("Processing msg\\echo1.sqd... 0 messages updated\n\n"),
            std::string::npos);
  EXPECT_EQ(read_file(path("MSG/Echo1.sqd")), first_pass);
}

TEST_F(Velorund, FindsABaseBehindAFileNamedLikeItsDirectory) {
#ifdef _WIN32
  GTEST_SKIP() << "names differing only in case cannot live side by side on Windows";
#else
  // "msg" is a file, so "msg/echo1.sqd" fails with "not a directory"
  // rather than "no such file"; the base is in "MSG".
  BuiltBase base = build_squish_base({local("stale")});
  write("msg", Bytes{'x'});
  write("MSG/echo1.sqd", base.bytes);
  write("marea.dat", make_area_file({make_area_record({"ECHO1", "msg/echo1"})}));
  write_log("ECHO1\n");
  ProgramRun result = run("echotoss.log");
  EXPECT_EQ(result.out, std::string(EXPECTED_BANNER) +
                            "Echotag: ECHO1\nProcessing msg/echo1.sqd... 1 messages updated\n\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(text_date_at(read_file(path("MSG/echo1.sqd")), base.frames[0]), FRESH_FIELD);
#endif
}

TEST_F(Velorund, EmptyLogSelectsNothing) {
  write("marea.dat", make_area_file({make_area_record({"ECHO1", "msg/echo1"})}));
  // Line ends alone name no area, so both logs give a bare banner and status 0.
  for (const char* log : {"", "\r\n\n\n"}) {
    write_log(log);
    ProgramRun result = run("echotoss.log");
    EXPECT_EQ(result.out, EXPECTED_BANNER);
    EXPECT_EQ(result.status, 0);
  }
  // A file of just the prefix is whole: AreaReader ends with READ_END_OF_FILE at offset 4, not
  // READ_CUT_SHORT, so the run succeeds with nothing selected.
  write("marea.dat", make_area_file({}));
  write_log("ECHO1\n");
  ProgramRun result = run("echotoss.log");
  EXPECT_EQ(result.out, EXPECTED_BANNER);
  EXPECT_EQ(result.status, 0);
  // An empty log still needs MAREA.DAT.
  std::filesystem::remove(path("marea.dat"));
  write_log("");
  result = run("echotoss.log");
  EXPECT_EQ(result.out, std::string(EXPECTED_BANNER) + "Could not open MAREA.DAT\n");
  EXPECT_EQ(result.status, 255);
}

TEST_F(Velorund, ExitStatusCountsUnopenableBasesButNeverReachesZero) {
  struct Case {
    int missing;
    // The status is 256 less the number of failures, and at least 1. Without that limit 256
    // failures would wrap to 0 and look like success, and 300 would give 212.
    int status;
  } cases[] = {{0, 0}, {1, 255}, {2, 254}, {254, 2}, {255, 1}, {256, 1}, {300, 1}};
  // A base without messages opens and adds nothing to the count, so the case with 0 missing ends
  // with status 0.
  write("present.sqd", build_squish_base({}).bytes);
  for (const Case& c : cases) {
    std::vector<Bytes> records = {make_area_record({"PRESENT", "present"})};
    for (int i = 0; i < c.missing; ++i) {
      // The tags differ but share one path, so failures are counted by area and not by distinct
      // file.
      records.push_back(make_area_record({"MISSING" + std::to_string(i), "nobase"}));
    }
    write("marea.dat", make_area_file(records));
    std::string log = "PRESENT\n";
    for (int i = 0; i < c.missing; ++i) log += "MISSING" + std::to_string(i) + "\n";
    write_log(log);
    EXPECT_EQ(run("echotoss.log").status, c.status) << c.missing << " missing";
  }
}

TEST_F(Velorund, RepairsTheBundledSample) {
  // Works on a copy because the run rewrites bases in place; the bundled sample has to stay
  // unrepaired for later runs.
  fs::copy(VELORUND_SAMPLE_DIR, dir_, fs::copy_options::recursive);
  ProgramRun first = run("echotoss.log");
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find("FidoGen.sqd... 4 messages updated\n"), std::string::npos) << first.out;
  // The second run finds every base repaired.
  ProgramRun second = run("echotoss.log");
  EXPECT_EQ(second.status, 0);
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // Without -v there is no summary line, so "messages updated" occurs once for each base
  // processed. Equal counts mean that each of those bases reports 0 the second time.
  EXPECT_EQ(count(second.out, "... 0 messages updated\n"), count(first.out, "messages updated"));
}

TEST_F(Velorund, TheReadmesSampleRunIsWhatTheProgramPrints) {
  // README.md shows the report of a dry run with -l on the bundled sample;
  // when the report changes, copy this run's output into it.
  const std::string shown =
      readme_block_after("On the bundled sample, `velorund -n -l echotoss.log` prints:");
  // Stops here if the introducing line was reworded or the fence is missing, so that the failure
  // names the cause instead of showing a mismatch with an empty text.
  ASSERT_FALSE(shown.empty()) << "no fenced block after the line in " << VELORUND_README;
  fs::copy(VELORUND_SAMPLE_DIR, dir_, fs::copy_options::recursive);
  SplitRun run = run_built_program_split({"-n", "-l", "echotoss.log"});
  EXPECT_EQ(without_cr(run.out), shown);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.status, 0);
}

}  // namespace velorund
