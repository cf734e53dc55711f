// The command line: why a wrong one is wrong, as the parse tells it; and
// --help, --version and the banner, the texts the built program prints
// (the only place their words are written out), that only a lone argument
// spelled exactly so is taken as --help or --version, and that the help
// names every option and the wait's bounds as the command line takes them
// (what a wrong command line prints is in run_test.cc, a text that cannot
// be written in report_test.cc).
#include "run/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/builders.h"
#include "testing/memory_file.h"
#include "testing/program_test.h"
#include "testing/report_capture.h"

namespace velorund {

namespace {

// On Windows the help points to what the zip holds.
#ifdef _WIN32
const char* const DOCUMENTATION =
    "Full documentation: velorund.txt and README.md, beside velorund.exe\n";
#else
const char* const DOCUMENTATION = "Full documentation: man velorund\n";
#endif

const std::string HELP_TEXT =
    std::string(
        "Usage: velorund [OPTION]... ECHOTOSS.LOG\n"
        "  or:  velorund [OPTION]... --all\n"
        "  or:  velorund [OPTION]... --bases BASE...\n"
        "  or:  velorund [OPTION]... --undo FILE\n"
        "Repairs the FTS-0001 text dates of Local messages in the Squish bases of the\n"
        "echo areas named in ECHOTOSS.LOG (with --all: of every Squish area), found\n"
        "through MAREA.DAT in this directory; with --bases, in the bases named.\n"
        "\n"
        "  -n, --dry-run  open no base for writing, change nothing, and report what\n"
        "                 a run would update, and which bases it could not open\n"
        "  -l, --list     list each text date as it is rewritten (with -n: as it\n"
        "                 would be), with its old and new text\n"
        "  -a, --all      every Squish area of MAREA.DAT, without a log\n"
        "  -m, --msg-areas  the *.MSG areas of MAREA.DAT too (a directory of N.MSG\n"
        "                 files each): their Local messages with a packed date\n"
        "  -b, --bases    each operand is a base, PATH.sqd or PATH without extension\n"
        "                 (msgs/ru.linux), or a *.MSG area's directory, without a\n"
        "                 log or MAREA.DAT: velorund -b archive/*.[sS][qQ][dD]\n"
        "  -v, --verbose  say why a tag of the log selected no area, and why a base\n"
        "                 could not be opened, locked, read or written; end with\n"
        "                 the totals\n"
        "  -q, --quiet    print only the areas that need the sysop (and, with -l,\n"
        "                 those with rewrites); alone, nothing when all is well\n"
        "  -k, --keep-agreeing  keep a text date that names the packed date's moment\n"
        "                 another way: odd seconds (\"08:00:53\" for the packed\n"
        "                 08:00:52) or the form \"Sun  4 Sep 22 08:00\"\n"
        "  -w, --wait=SECONDS  wait up to SECONDS (0 to 3600, default 10) for a base\n"
        "                 that another program has locked; 0 tries once\n"
        "  -u, --undo-file=FILE  record each text date in FILE, a new file, before it\n"
        "                 is written, so that --undo FILE can take the run back\n"
        "      --undo FILE  put back the text dates FILE recorded where nothing has\n"
        "                 changed since; with -n, -v, -q and -w only\n"
        "      --progress, --no-progress  show how the run goes on standard error, or\n"
        "                 never (by default on a terminal, not with -q or into a pipe)\n"
        "      --no-read-ahead  read no base ahead of the run, one request at a time,\n"
        "                 for a slow shared disk (by default, while the cache is cold,\n"
        "                 the bases of the next areas are read ahead in parallel)\n"
        "      --         end of options: the log's name (or the bases') follows\n"
        "  -h, --help     display this help and exit\n"
        "      --version  output version information and exit\n"
        "\n"
        "The first time, see what the backlog holds, then repair it, recording\n"
        "what it rewrites so that it can be taken back (-m: the *.MSG areas too):\n"
        "  velorund -m -k -n -l --all\n"
        "  velorund -m -k -u first-day.undo --all\n"
        "  velorund --undo first-day.undo      (only to take it back)\n"
        "After each toss, in the toss script or from cron, silent unless a base\n"
        "needs you, with the first day's -k (or without it, if the first day had\n"
        "none), so that no text date it kept is rewritten later:\n"
        "  velorund -kqv echotoss.log\n"
        "\n"
        "Exit status:\n"
        "  0        every selected base was opened, locked and walked to its end\n"
        "  255      a wrong command line, the log or MAREA.DAT could not be\n"
        "           opened, or one failure\n"
        "  256 - N  N failures (N < 255): a base not opened, not locked, damaged or\n"
        "           failed; MAREA.DAT not read to its end; the report not written;\n"
        "           with --undo, a base replaced or a text date changed since\n"
        "  1        255 or more failures\n"
        "\n") +
    DOCUMENTATION;

const std::string VERSION_TEXT =
    "velorund " VELORUND_VERSION
    "\n"
    "Copyright (c) 2026 The Velorund developers\n"
    "License MIT: the MIT License <https://opensource.org/license/mit>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

using Options = ProgramTest;

}  // namespace

TEST(ParseCommandLine, AWrongLineSaysWhyAndWhatItNames) {
  struct Case {
    std::vector<const char*> argv;
    LineFault fault;
    const char* argument;  // null: names none
    char letter;
    const char* value = nullptr;  // a bad wait as given
  } cases[] = {
      {{}, LINE_NO_LOG, nullptr, 0},
      {{"velorund"}, LINE_NO_LOG, nullptr, 0},
      {{"velorund", "-n", "--"}, LINE_NO_LOG, nullptr, 0},
      {{"velorund", "--all", "a.log"}, LINE_LOG_WITH_ALL, nullptr, 0},
      {{"velorund", "a.log", "b.log", "-a"}, LINE_LOG_WITH_ALL, nullptr, 0},
      // The second log is named, however many follow.
      {{"velorund", "a.log", "b.log", "c.log"}, LINE_EXTRA_LOG, "b.log", 0},
      {{"velorund", "--", "a.log", "-n"}, LINE_EXTRA_LOG, "-n", 0},
      // A long option as given; in a group of short ones, the letter too.
      {{"velorund", "--foo", "a.log"}, LINE_UNKNOWN_OPTION, "--foo", 0},
      {{"velorund", "--quiet=yes", "a.log"}, LINE_UNKNOWN_OPTION, "--quiet=yes", 0},
      {{"velorund", "-x", "a.log"}, LINE_UNKNOWN_OPTION, "-x", 'x'},
      {{"velorund", "-nx", "a.log"}, LINE_UNKNOWN_OPTION, "-nx", 'x'},
      {{"velorund", "-help"}, LINE_UNKNOWN_OPTION, "-help", 'e'},
      // The first unknown option wins over everything after or before it.
      {{"velorund", "a.log", "b.log", "--bogus", "-y"}, LINE_UNKNOWN_OPTION, "--bogus", 0},
      {{"velorund", "--help", "-x"}, LINE_UNKNOWN_OPTION, "-x", 'x'},
      {{"velorund", "a.log", "-w"}, LINE_NO_WAIT, nullptr, 0},
      {{"velorund", "-n", "--wait"}, LINE_NO_WAIT, nullptr, 0},
      {{"velorund", "--wait=abc", "a.log"}, LINE_BAD_WAIT, nullptr, 0, "abc"},
      {{"velorund", "--wait=", "a.log"}, LINE_BAD_WAIT, nullptr, 0, ""},
      {{"velorund", "-w3601", "a.log"}, LINE_BAD_WAIT, nullptr, 0, "3601"},
      {{"velorund", "-w", "a.log"}, LINE_BAD_WAIT, nullptr, 0, "a.log"},
      // --help, -h and --version not alone: the first of them, over a
      // wrong count of logs.
      {{"velorund", "--help", "a.log"}, LINE_NOT_ALONE, "--help", 0},
      {{"velorund", "a.log", "--version"}, LINE_NOT_ALONE, "--version", 0},
      {{"velorund", "--version", "--help"}, LINE_NOT_ALONE, "--version", 0},
      {{"velorund", "-h", "a.log", "b.log"}, LINE_NOT_ALONE, "-h", 0},
      {{"velorund", "-nh"}, LINE_NOT_ALONE, "-h", 0},
      {{"velorund", "--all", "-h"}, LINE_NOT_ALONE, "-h", 0},
      // Right.
      {{"velorund", "a.log"}, LINE_RIGHT, nullptr, 0},
      {{"velorund", "-a"}, LINE_RIGHT, nullptr, 0},
      {{"velorund", "-h"}, LINE_RIGHT, nullptr, 0},
      {{"velorund", "--", "--help"}, LINE_RIGHT, nullptr, 0},
      {{"velorund", "-k", "a.log"}, LINE_RIGHT, nullptr, 0},
      {{"velorund", "--progress", "--no-progress", "a.log"}, LINE_RIGHT, nullptr, 0},
      {{"velorund", "--keep-agreeing=yes", "a.log"}, LINE_UNKNOWN_OPTION, "--keep-agreeing=yes", 0},
      // --bases: at least one base, no --all, and each operand a data file
      // or a base path; the first one that is neither is named.
      {{"velorund", "-b"}, LINE_NO_BASE, nullptr, 0},
      {{"velorund", "-n", "--bases", "--"}, LINE_NO_BASE, nullptr, 0},
      {{"velorund", "-b", "-a", "a.sqd"}, LINE_BASES_WITH_ALL, nullptr, 0},
      {{"velorund", "--all", "--bases"}, LINE_BASES_WITH_ALL, nullptr, 0},
      {{"velorund", "-ab"}, LINE_BASES_WITH_ALL, nullptr, 0},
      {{"velorund", "-b", "a.sqd", "BASE.sqi", "c.SQL"}, LINE_NOT_DATA_FILE, "BASE.sqi", 0},
      {{"velorund", "old/a.SQI", "-b"}, LINE_NOT_DATA_FILE, "old/a.SQI", 0},
      {{"velorund", "-b", "--", "a.sqd.bak", "x.Sql"}, LINE_NOT_DATA_FILE, "x.Sql", 0},
      {{"velorund", "-b", "a.", "ru.linux", "b"}, LINE_RIGHT, nullptr, 0},
      {{"velorund", "-b", "a.sqd", "-x"}, LINE_UNKNOWN_OPTION, "-x", 'x'},
      {{"velorund", "-b", "a.sqi", "--help"}, LINE_NOT_ALONE, "--help", 0},
      {{"velorund", "-bw", "a.sqd"}, LINE_BAD_WAIT, nullptr, 0, "a.sqd"},
      {{"velorund", "-b", "a.sqd"}, LINE_RIGHT, nullptr, 0},
      {{"velorund", "a", "b.SQD", "c.Sqd", "-nlb"}, LINE_RIGHT, nullptr, 0},
      {{"velorund", "--bases", "--", "-n", "a.b/c"}, LINE_RIGHT, nullptr, 0},
      // -u FILE: a file name, and no dry run.
      {{"velorund", "a.log", "-u"}, LINE_NO_FILE_NAME, "-u", 0},
      {{"velorund", "-nu"}, LINE_NO_FILE_NAME, "-u", 0},
      {{"velorund", "--undo-file=", "a.log"}, LINE_NO_FILE_NAME, "--undo-file", 0},
      {{"velorund", "a.log", "--undo-file"}, LINE_NO_FILE_NAME, "--undo-file", 0},
      {{"velorund", "-n", "-u", "x.undo", "a.log"}, LINE_UNDO_FILE_IN_DRY_RUN, nullptr, 0},
      {{"velorund", "-uu.undo", "--dry-run", "-a"}, LINE_UNDO_FILE_IN_DRY_RUN, nullptr, 0},
      {{"velorund", "-u", "x.undo", "a.log", "b.log"}, LINE_EXTRA_LOG, "b.log", 0},
      {{"velorund", "-u", "x.undo", "-x"}, LINE_UNKNOWN_OPTION, "-x", 'x'},
      {{"velorund", "-u", "x.undo", "a.log"}, LINE_RIGHT, nullptr, 0},
      {{"velorund", "-lux.undo", "-a"}, LINE_RIGHT, nullptr, 0},
      {{"velorund", "--undo-file=x.undo", "-b", "a.sqd"}, LINE_RIGHT, nullptr, 0},
      // --undo FILE: no log, no base and no option that shapes a run.
      {{"velorund", "--undo"}, LINE_NO_FILE_NAME, "--undo", 0},
      {{"velorund", "--undo="}, LINE_NO_FILE_NAME, "--undo", 0},
      {{"velorund", "--undo", "x.undo", "a.log"}, LINE_UNDO_WITH_RUN, "a.log", 0},
      {{"velorund", "--undo", "x.undo", "-a"}, LINE_UNDO_WITH_RUN, "--all", 0},
      {{"velorund", "-b", "--undo", "x.undo"}, LINE_UNDO_WITH_RUN, "--bases", 0},
      {{"velorund", "--undo", "x.undo", "-l"}, LINE_UNDO_WITH_RUN, "--list", 0},
      {{"velorund", "-k", "--undo=x.undo"}, LINE_UNDO_WITH_RUN, "--keep-agreeing", 0},
      {{"velorund", "--undo", "x.undo", "-u", "y.undo"}, LINE_UNDO_WITH_RUN, "--undo-file", 0},
      {{"velorund", "--undo", "x.undo", "--wait=x"}, LINE_BAD_WAIT, nullptr, 0, "x"},
      {{"velorund", "--undo", "x.undo", "-nvq", "-w", "5"}, LINE_RIGHT, nullptr, 0},
      {{"velorund", "--undo=x.undo", "--progress"}, LINE_RIGHT, nullptr, 0},
      {{"velorund", "--no-progress", "--undo", "x.undo"}, LINE_RIGHT, nullptr, 0},
      {{"velorund", "--undo", "x.undo", "--no-read-ahead"}, LINE_RIGHT, nullptr, 0},
      // Of several options of a run, the first in the table's order is
      // named, wherever it stands.
      {{"velorund", "--undo", "x.undo", "-l", "-a"}, LINE_UNDO_WITH_RUN, "--all", 0},
      {{"velorund", "-k", "-u", "y.undo", "-b", "--undo", "x"}, LINE_UNDO_WITH_RUN, "--bases", 0},
      {{"velorund", "--undo", "x.undo", "-uy.undo", "-kl"}, LINE_UNDO_WITH_RUN, "--list", 0},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* arg : c.argv) shown += std::string("[") + arg + "]";
    SCOPED_TRACE(shown);
    CommandLine line = parse_command_line(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(line.fault, c.fault);
    EXPECT_EQ(line.command == COMMAND_WRONG, c.fault != LINE_RIGHT);
    EXPECT_EQ(line.argument == nullptr ? "<null>" : std::string(line.argument),
              c.argument == nullptr ? "<null>" : std::string(c.argument));
    EXPECT_EQ(line.letter, c.letter);
    EXPECT_EQ(line.value == nullptr ? "<null>" : std::string(line.value),
              c.value == nullptr ? "<null>" : std::string(c.value));
    if (c.fault != LINE_RIGHT) {
      EXPECT_EQ(line.log, nullptr);
    }
  }
}

TEST(ParseCommandLine, AnUndoTakesTheOptionsItsWordsNameAndNoOther) {
  // What the error of a wrong undo line lists, and the help's line of
  // --undo of those with a letter.
  char taken[OPTION_LIST_SIZE];
  options_taken_with(OPTION_UNDO, EVERY_OPTION, taken, sizeof taken);
  EXPECT_STREQ(taken, "-n, -v, -q, -w, --progress, --no-progress and --no-read-ahead");
  options_taken_with(OPTION_UNDO, LETTERS_ONLY, taken, sizeof taken);
  EXPECT_STREQ(taken, "-n, -v, -q and -w");
  // Each option named there is taken with --undo, each other one is not.
  const std::string listed = ", -n, -v, -q, -w, --progress, --no-progress, --no-read-ahead,";
  for (const OptionName& name : OPTION_NAMES) {
    if (name.option == OPTION_UNDO || name.option == OPTION_HELP || name.option == OPTION_VERSION) {
      continue;
    }
    const std::string spelling =
        name.letter != '\0' ? std::string("-") + name.letter : std::string(name.long_name);
    SCOPED_TRACE(spelling);
    std::vector<const char*> argv = {"velorund", "--undo", "x.undo", spelling.c_str()};
    if (name.option == OPTION_WAIT || name.option == OPTION_UNDO_FILE) argv.push_back("5");
    CommandLine line = parse_command_line(static_cast<int>(argv.size()), argv.data());
    bool named = listed.find(", " + spelling + ",") != std::string::npos;
    EXPECT_EQ(line.fault, named ? LINE_RIGHT : LINE_UNDO_WITH_RUN);
  }
}

TEST(OptionsTakenWith, EveryOptionOfItsFormsButItselfLettersFirst) {
  struct Case {
    Option option;
    OptionSpelling spelling;
    size_t size;
    const char* list;
  } cases[] = {
      {OPTION_BASES, EVERY_OPTION, OPTION_LIST_SIZE,
       "-n, -m, -l, -v, -q, -k, -w, -u, --progress, --no-progress and --no-read-ahead"},
      {OPTION_ALL, LETTERS_ONLY, OPTION_LIST_SIZE, "-n, -m, -l, -v, -q, -k, -w and -u"},
      // Taken in both forms -l is taken in: neither -a nor -b.
      {OPTION_LIST, LETTERS_ONLY, OPTION_LIST_SIZE, "-n, -m, -v, -q, -k, -w and -u"},
      // A buffer too short for the list keeps its start.
      {OPTION_ALL, LETTERS_ONLY, 8, "-n, -m,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    char list[OPTION_LIST_SIZE];
    EXPECT_EQ(options_taken_with(c.option, c.spelling, list, c.size), std::strlen(c.list));
    EXPECT_STREQ(list, c.list);
  }
}

TEST(ParseCommandLine, AnUndoFileIsNamedAsTheLineGivesIt) {
  struct Case {
    std::vector<const char*> argv;
    Command command;
    const char* undo_file;  // -u
    const char* undo;       // --undo
  } cases[] = {
      {{"velorund", "-u", "first.undo", "a.log"}, COMMAND_RUN, "first.undo", nullptr},
      {{"velorund", "-ufirst.undo", "a.log"}, COMMAND_RUN, "first.undo", nullptr},
      {{"velorund", "-lufirst.undo", "-a"}, COMMAND_RUN, "first.undo", nullptr},
      {{"velorund", "--undo-file", "first.undo", "-a"}, COMMAND_RUN, "first.undo", nullptr},
      {{"velorund", "--undo-file=first.undo", "-a"}, COMMAND_RUN, "first.undo", nullptr},
      {{"velorund", "--undo-file=a=b", "-a"}, COMMAND_RUN, "a=b", nullptr},
      {{"velorund", "-u", "-n", "-a"}, COMMAND_RUN, "-n", nullptr},
      {{"velorund", "--undo", "first.undo"}, COMMAND_UNDO, nullptr, "first.undo"},
      {{"velorund", "-v", "--undo=first.undo", "-q"}, COMMAND_UNDO, nullptr, "first.undo"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* arg : c.argv) shown += std::string("[") + arg + "]";
    SCOPED_TRACE(shown);
    CommandLine line = parse_command_line(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(line.command, c.command);
    EXPECT_EQ(line.undo_file == nullptr ? "<null>" : std::string(line.undo_file),
              c.undo_file == nullptr ? "<null>" : std::string(c.undo_file));
    EXPECT_EQ(line.undo == nullptr ? "<null>" : std::string(line.undo),
              c.undo == nullptr ? "<null>" : std::string(c.undo));
    EXPECT_EQ(line.log == nullptr, c.command == COMMAND_UNDO || line.all);
  }
}

TEST(ParseCommandLine, BasesAreEveryOperandInTheirOrder) {
  const std::vector<const char*> argv = {"velorund", "b.sqd", "-b", "a", "--", "-n", "b.sqd"};
  CommandLine line = parse_command_line(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(line.command, COMMAND_RUN);
  EXPECT_TRUE(line.bases);
  EXPECT_EQ(line.log, nullptr);
  std::vector<std::string> names(line.base_names.begin(), line.base_names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b.sqd", "a", "-n", "b.sqd"}));
  // Without -b the same names are logs, one too many.
  const std::vector<const char*> logs = {"velorund", "b.sqd", "a"};
  line = parse_command_line(static_cast<int>(logs.size()), logs.data());
  EXPECT_EQ(line.fault, LINE_EXTRA_LOG);
  EXPECT_TRUE(line.base_names.empty());
}

TEST(NamedDataFile, ASqdFileAsGivenNoIndexOrLastreadFileAnyOtherNameAsMareaDatsPaths) {
  struct Case {
    const char* name;
    const char* data_file;  // "": not a data file
  } cases[] = {
      {"a.sqd", "a.sqd"},
      {"old/FIDOGEN.SQD", "old/FIDOGEN.SQD"},
      {"Msgs/FidoGen.Sqd", "Msgs/FidoGen.Sqd"},
      {".sqd", ".sqd"},
      {"Msgs/FidoGen", "Msgs/FidoGen.sqd"},
      {"/bbs/msgs/fidogen", "/bbs/msgs/fidogen.sqd"},
      // Only the last path component's dots count, after '/' or '\'.
      {"old.v2/fidogen", "old.v2/fidogen.sqd"},
      {"C:\\MAX.2\\MSGS\\FIDOGEN", "C:\\MAX.2\\MSGS\\FIDOGEN.sqd"},
      // A dotted base path, as an echo tag names a base: ".sqd" added.
      {"ru.linux", "ru.linux.sqd"},
      {"msgs/RU.LINUX", "msgs/RU.LINUX.sqd"},
      {"RU.LINUX.SQD", "RU.LINUX.SQD"},
      {"a.b.c", "a.b.c.sqd"},
      {"a.", "a..sqd"},
      {"a.sq", "a.sq.sqd"},
      {"a.sqdx", "a.sqdx.sqd"},
      {"a.sqd.bak", "a.sqd.bak.sqd"},
      // A base's index and lastread file, in any case, are no base.
      {"x.sqi", ""},
      {"x.SQL", ""},
      {"old/a.SqI", ""},
      {"a.sql", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(named_data_file(c.name), c.data_file);
  }
}

TEST_F(Options, HelpVersionAndBannerPrintTheirText) {
  // A log named like the option is there and MAREA.DAT is not: neither is
  // looked at.
  ASSERT_TRUE(write_text(path("--help"), "ECHO1\n"));
  ASSERT_TRUE(write_text(path("--version"), "ECHO1\n"));
  ASSERT_TRUE(write_text(path("-h"), "ECHO1\n"));
  for (const char* option : {"--help", "-h"}) {
    ProgramRun help = run_built_program(option);
    EXPECT_EQ(help.out, HELP_TEXT) << option;
    EXPECT_EQ(help.status, 0) << option;
  }
  ProgramRun version = run_built_program("--version");
  EXPECT_EQ(version.out, VERSION_TEXT);
  EXPECT_EQ(version.status, 0);
  // Every run starts with the banner; the other tests take it from
  // EXPECTED_BANNER.
  SplitRun run = run_built_program_split({});
  EXPECT_EQ(without_cr(run.out),
            "Velorund v" VELORUND_SHORT_VERSION
            "\n"
            "Text date repair for Squish message bases, by the Velorund developers\n"
            "\n"
            "Syntax: " +
                program() + " echotoss.log\n");
  EXPECT_EQ(run.status, 255);
}

TEST(Help, NamesEveryOptionThereIs) {
  MemoryFileSystem files;
  const std::string help = run_in_process(&files, {"velorund", "--help"}).out;
  for (const OptionName& name : OPTION_NAMES) {
    // As an option line starts ("  -n, --dry-run"), or after another long
    // name ("      --progress, --no-progress").
    std::string shown = name.letter != '\0'
                            ? std::string("  -") + name.letter + ", " + name.long_name
                            : std::string(" ") + name.long_name;
    EXPECT_NE(help.find(shown), std::string::npos) << shown;
    // The command line takes it by each of its names.
    std::vector<std::string> spellings = {name.long_name};
    if (name.letter != '\0') spellings.push_back(std::string("-") + name.letter);
    for (const std::string& spelling : spellings) {
      const char* argv[] = {"velorund", spelling.c_str(), "a.log"};
      EXPECT_NE(parse_command_line(3, argv).fault, LINE_UNKNOWN_OPTION) << spelling;
    }
  }
}

TEST(Manual, TheSynopsisNamesEveryLongOption) {
  std::ifstream in(VELORUND_MANUAL_SOURCE, std::ios::binary);
  std::ostringstream source;
  source << in.rdbuf();
  const std::string page = without_cr(source.str());
  const size_t start = page.find("\n.SH SYNOPSIS\n");
  ASSERT_NE(start, std::string::npos) << "no SYNOPSIS in " << VELORUND_MANUAL_SOURCE;
  const size_t end = page.find("\n.SH ", start + 1);
  ASSERT_NE(end, std::string::npos);
  const std::string synopsis = page.substr(start, end + 1 - start);
  for (const OptionName& name : OPTION_NAMES) {
    // In roff, each '-' as "\-": "--dry-run" as "\-\-dry\-run".
    std::string roff;
    for (const char* c = name.long_name; *c != '\0'; ++c) {
      if (*c == '-') roff += '\\';
      roff += *c;
    }
    // As a whole word: after a blank, and before a blank or the '=' of its
    // argument ("\-\-undo" is not found in "\-\-undo\-file").
    bool found = false;
    for (size_t at = synopsis.find(roff); at != std::string::npos && !found;
         at = synopsis.find(roff, at + 1)) {
      const char after = synopsis[at + roff.size()];
      found = (synopsis[at - 1] == ' ' || synopsis[at - 1] == '\n') &&
              (after == ' ' || after == '\n' || after == '=');
    }
    EXPECT_TRUE(found) << roff;
  }
}

TEST(Help, TheWaitsBoundsAreTheCommandLines) {
  MemoryFileSystem files;
  const std::string help = run_in_process(&files, {"velorund", "--help"}).out;
  size_t at = help.find("(0 to ");
  ASSERT_NE(at, std::string::npos);
  long lowest = -1;
  long highest = -1;
  long standard = -1;
  ASSERT_EQ(
      std::sscanf(help.c_str() + at, "(%ld to %ld, default %ld)", &lowest, &highest, &standard), 3);
  struct Case {
    long seconds;
    bool taken;
  } cases[] = {
      {lowest, true}, {lowest - 1, false}, {highest, true}, {highest + 1, false}, {standard, true}};
  for (const Case& c : cases) {
    const std::string wait = "--wait=" + std::to_string(c.seconds);
    SCOPED_TRACE(wait);
    const char* argv[] = {"velorund", wait.c_str(), "a.log"};
    CommandLine line = parse_command_line(3, argv);
    EXPECT_EQ(line.fault, c.taken ? LINE_RIGHT : LINE_BAD_WAIT);
    if (c.taken) {
      EXPECT_EQ(line.lock_wait_seconds, c.seconds);
    }
  }
  // Without --wait, the default.
  const char* argv[] = {"velorund", "a.log"};
  EXPECT_EQ(parse_command_line(2, argv).lock_wait_seconds, standard);
}

TEST_F(Options, ALogNamedLikeAnOptionIsReachedByPathOrAfterTheirEnd) {
  // The run goes on to MAREA.DAT, which is not there. Every other spelling
  // of an option is in run_test.cc's table.
  ASSERT_TRUE(write_text(path("--help"), "ECHO1\n"));
  for (const char* args : {"./--help", "-- --help"}) {
    ProgramRun run = run_built_program(args);
    EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) + "Could not open MAREA.DAT\n") << args;
    EXPECT_EQ(run.status, 255) << args;
  }
}

}  // namespace velorund
