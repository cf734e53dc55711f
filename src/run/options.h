// The command line: velorund [OPTION]... ECHOTOSS.LOG
//              or: velorund [OPTION]... --all
//
//   -n, --dry-run  open no base for writing; report what a run would change
//   -l, --list     list each text date as it is rewritten
//   -a, --all      every Squish area of MAREA.DAT, and no log
//   -v, --verbose  say why a log tag selected no area and why a file did
//                  not open, and end with the run's totals
//   -q, --quiet    print only the areas that need the sysop (and, with -l,
//                  those with rewrites): no banner, no tag lines, no totals
//   -w, --wait=SECONDS  how long to wait for a base that another program
//                  has locked (0 to MAX_LOCK_WAIT_SECONDS; default
//                  DEFAULT_LOCK_WAIT_SECONDS); also "-w N", "-wN" and
//                  "--wait N"
//   --             ends the options: what follows is the log's name
//   -h, --help, --version  each alone as the only argument
//
// Options may stand before or after the log, as GNU getopt permutes them.
// Short options may be given together ("-nl", "-nw5"). "-" alone is a
// name, not an option. With --all a log is a wrong command line.
#ifndef VELORUND_RUN_OPTIONS_H_
#define VELORUND_RUN_OPTIONS_H_

#include "squish/repair.h"

namespace velorund {

// What the command line asks for.
enum Command {
  COMMAND_RUN,             // a run on the log
  COMMAND_HELP,            // --help or -h alone
  COMMAND_VERSION,         // --version alone
  COMMAND_UNKNOWN_OPTION,  // an option that is none of the above
  COMMAND_BAD_WAIT,        // --wait without a number of seconds in range
  COMMAND_WRONG_COUNT,     // not exactly one log among the arguments (with
                           // --all: any), or --help, -h or --version not
                           // alone
};

struct CommandLine {
  Command command;
  RepairMode mode;     // REPAIR_DRY_RUN with -n
  bool list_rewrites;  // -l
  bool all;            // -a: every Squish area, and no log
  bool verbose;
  bool quiet;                  // -q
  long lock_wait_seconds;      // -w
  const char* log;             // COMMAND_RUN: the log's name (null with --all)
  const char* unknown_option;  // COMMAND_UNKNOWN_OPTION: the argument as
                               // given; COMMAND_BAD_WAIT: the value as given,
                               // or null when there is none
};

// Reads the argument vector (argv[0], the program, is not looked at).
// The first unknown option wins over a wrong count of arguments.
CommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace velorund

#endif  // VELORUND_RUN_OPTIONS_H_
