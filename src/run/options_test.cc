// --help and --version: the texts the built program prints, and that only
// a lone argument spelled exactly so is taken as either (the command lines
// that are wrong are in run_test.cc, a text that cannot be written in
// report_test.cc).
#include <gtest/gtest.h>

#include <string>

#include "testing/builders.h"
#include "testing/program_test.h"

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
        "Repairs the FTS-0001 text dates of Local messages in the Squish bases of the\n"
        "echo areas named in ECHOTOSS.LOG (with --all: of every Squish area), found\n"
        "through MAREA.DAT in this directory.\n"
        "\n"
        "  -n, --dry-run  open no base for writing, change nothing, and report what\n"
        "                 a run would update, and which bases it could not open\n"
        "  -l, --list     list each text date as it is rewritten (with -n: as it\n"
        "                 would be), with its old and new text\n"
        "  -a, --all      every Squish area of MAREA.DAT, without a log\n"
        "  -v, --verbose  say why a tag of the log selected no area, and why a base\n"
        "                 could not be opened or locked; end with the totals\n"
        "  -q, --quiet    print only the areas that need the sysop (and, with -l,\n"
        "                 those with rewrites); alone, nothing when all is well\n"
        "  -w, --wait=SECONDS  wait up to SECONDS (0 to 3600, default 10) for a base\n"
        "                 that another program has locked; 0 tries once\n"
        "      --         end of options: the log's name follows\n"
        "  -h, --help     display this help and exit\n"
        "      --version  output version information and exit\n"
        "\n"
        "The first time, see what the backlog holds, then repair it:\n"
        "  velorund -n -l --all\n"
        "  velorund --all\n"
        "After each toss, in the toss script or from cron, silent unless a base\n"
        "needs you:\n"
        "  velorund -q echotoss.log\n"
        "\n"
        "Exit status:\n"
        "  0        every selected base was opened, locked and walked to its end\n"
        "  255      a wrong command line, the log or MAREA.DAT could not be\n"
        "           opened, or one failure\n"
        "  256 - N  N failures (N < 255): a base not opened, not locked, damaged or\n"
        "           failed; MAREA.DAT not read to its end; the report not written\n"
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

TEST_F(Options, HelpAndVersionPrintTheirTextAndSucceed) {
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
