// --help and --version: the texts the built program prints, that only a
// lone argument spelled exactly so is taken as either, and what happens
// when the text cannot be written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "run/run.h"
#include "testing/builders.h"
#include "testing/program_test.h"
#include "testing/temp_stream.h"

namespace velorund {

namespace {

const std::string HELP_TEXT =
    "Usage: velorund ECHOTOSS.LOG\n"
    "Repairs the FTS-0001 text dates of Local messages in the Squish bases of the\n"
    "echo areas named in ECHOTOSS.LOG, found through MAREA.DAT in this directory.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Exit status:\n"
    "  0        every selected base was opened and worked on\n"
    "  255      wrong number of arguments, the log or MAREA.DAT could not be\n"
    "           opened, or one base could not be opened or failed\n"
    "  256 - N  N selected bases (N < 255) could not be opened or failed\n"
    "  1        255 or more bases could not be opened or failed\n"
    "\n"
    "Full documentation: man velorund\n";

const std::string VERSION_TEXT =
    "velorund 0.3.0\n"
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
  ProgramRun help = run_velorund("--help");
  EXPECT_EQ(help.out, HELP_TEXT);
  EXPECT_EQ(help.status, 0);
  ProgramRun version = run_velorund("--version");
  EXPECT_EQ(version.out, VERSION_TEXT);
  EXPECT_EQ(version.status, 0);
}

TEST_F(Options, AnyOtherLoneArgumentIsTheLogsName) {
  // A log that exists by an option's name is read through another spelling
  // of it: the run goes on to MAREA.DAT.
  ASSERT_TRUE(write_text(path("--help"), "ECHO1\n"));
  ProgramRun through_path = run_velorund("./--help");
  EXPECT_EQ(through_path.out, std::string(EXPECTED_BANNER) + "Could not open MAREA.DAT\n");
  EXPECT_EQ(through_path.status, 255);

  for (const char* arg : {"-h", "-v", "--HELP", "--hel", "--versions", "--version=1", "-help"}) {
    ProgramRun result = run_velorund(arg);
    // Where the file system ignores case (Windows), --HELP names the log
    // --help that is there.
    bool names_the_log = std::filesystem::exists(path(arg));
    EXPECT_EQ(result.out, std::string(EXPECTED_BANNER) +
                              (names_the_log ? std::string("Could not open MAREA.DAT\n")
                                             : "Could not open " + std::string(arg) + "\n"))
        << arg;
    EXPECT_EQ(result.status, 255) << arg;
  }
}

TEST_F(Options, OptionsAmongOtherArgumentsAreAWrongCount) {
  const std::string syntax_start = std::string(EXPECTED_BANNER) + "Syntax: ";
  const std::string syntax_end = " echotoss.log\n";
  for (const char* args : {"--help --version", "--version --help", "--help x.log",
                           "x.log --version", "--help --help"}) {
    ProgramRun result = run_velorund(args);
    EXPECT_EQ(result.out.substr(0, syntax_start.size()), syntax_start) << args;
    ASSERT_GE(result.out.size(), syntax_start.size() + syntax_end.size()) << args;
    EXPECT_EQ(result.out.substr(result.out.size() - syntax_end.size()), syntax_end) << args;
    EXPECT_EQ(result.out.find('\n', syntax_start.size()), result.out.size() - 1) << args;
    EXPECT_EQ(result.status, 255) << args;
  }
}

TEST_F(Options, ATextThatCannotBeWrittenFails) {
  // A stream open only for reading refuses every write: the failure is
  // said on the error stream and the status is that of one failure.
  const std::string cannot_write = "velorund: cannot write the report: ";
  ASSERT_TRUE(write_text(path("read-only"), ""));
  for (std::string option : {"--help", "--version"}) {
    std::FILE* unwritable = std::fopen(path("read-only").c_str(), "rb");
    ASSERT_NE(unwritable, nullptr);
    TempStream errors;
    std::string program = "velorund";
    char* argv[] = {program.data(), option.data(), nullptr};
    EXPECT_EQ(run_with_report(2, argv, unwritable, errors.get()), -1) << option;
    std::string said = errors.text();
    EXPECT_EQ(said.substr(0, cannot_write.size()), cannot_write) << option;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << option;
  }
}

}  // namespace velorund
