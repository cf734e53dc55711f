// The command line: velorund [OPTION]... ECHOTOSS.LOG
//              or: velorund [OPTION]... --all
//              or: velorund [OPTION]... --bases BASE...
//              or: velorund [OPTION]... --undo FILE
//
//   -n, --dry-run  open no base for writing; report what a run would change
//   -l, --list     list each text date as it is rewritten
//   -a, --all      every Squish area of MAREA.DAT, and no log
//   -m, --msg-areas  the *.MSG areas of MAREA.DAT (base type 1) too
//   -b, --bases    the operands are bases, not a log: each a data file
//                  (".sqd" in any case), a *.MSG area's directory, or a
//                  base path without extension, ".sqd" then added;
//                  ".sqi" and ".sql" are wrong
//   -v, --verbose  say why a log tag selected no area and why a file did
//                  not open, and end with the run's totals
//   -q, --quiet    print only the areas that need the sysop (and, with -l,
//                  those with rewrites): no banner, no tag lines, no totals
//   -k, --keep-agreeing  leave alone a text date that names the moment of
//                  the packed date in another way (odd seconds, the
//                  weekday form)
//   --progress, --no-progress  draw the status line on standard error
//                  always, or never (by default, when it is a terminal
//                  and -q is not given)
//   -w, --wait=SECONDS  how long to wait for a base that another program
//                  has locked (0 to MAX_LOCK_WAIT_SECONDS; default
//                  DEFAULT_LOCK_WAIT_SECONDS, both below); also "-w N",
//                  "-wN" and "--wait N"
//   --no-read-ahead  read no base ahead of the run, one request at a time
//   -u, --undo-file=FILE  record each text date in FILE, which must not
//                  exist, before it is written; also "-u FILE", "-uFILE"
//                  and "--undo-file FILE"; not with -n
//   --undo FILE    put back what the run that recorded FILE rewrote; also
//                  "--undo=FILE"; with -n, -v, -q, -w, --progress,
//                  --no-progress and --no-read-ahead only (the last three
//                  change nothing in an undo, so --help and the error
//                  name the first four, those with a letter)
//   --             ends the options: what follows is the log's name (with
//                  --bases, the bases')
//   -h, --help, --version  each alone as the only argument
//
// Options may stand before or after the log, as GNU getopt permutes them.
// Short options may be given together ("-nl", "-nw5"). "-" alone is a
// name, not an option. With --all a log is a wrong command line; so are
// --bases with --all, --bases without a base, and a base named by its index
// or lastread file (BASE.sqi, BASE.sql, caught by a glob).
#ifndef VELORUND_RUN_OPTIONS_H_
#define VELORUND_RUN_OPTIONS_H_

#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "squish/repair.h"

namespace velorund {

// How long a run waits for a base that another program has locked unless
// -w says otherwise, and the longest wait -w may ask for.
constexpr long DEFAULT_LOCK_WAIT_SECONDS = 10;
constexpr long MAX_LOCK_WAIT_SECONDS = 3600;

// Which of the command line's forms it is, as its usage line names it:
// the first, on a log (or --all), is the one a wrong line falls back to.
enum CommandForm {
  FORM_LOG,    // velorund [OPTION]... ECHOTOSS.LOG, or --all
  FORM_BASES,  // velorund [OPTION]... --bases BASE...
  FORM_UNDO,   // velorund [OPTION]... --undo FILE
};

// The forms an option is taken in, as bits: 1 << CommandForm.
constexpr unsigned IN_LOG = 1u << FORM_LOG;
constexpr unsigned IN_BASES = 1u << FORM_BASES;
constexpr unsigned IN_UNDO = 1u << FORM_UNDO;
constexpr unsigned IN_RUNS = IN_LOG | IN_BASES;
constexpr unsigned IN_EVERY_FORM = IN_LOG | IN_BASES | IN_UNDO;

// Each option the command line knows.
enum Option {
  OPTION_DRY_RUN,
  OPTION_ALL,
  OPTION_MSG_AREAS,
  OPTION_BASES,
  OPTION_LIST,
  OPTION_VERBOSE,
  OPTION_QUIET,
  OPTION_KEEP_AGREEING,
  OPTION_PROGRESS,
  OPTION_NO_PROGRESS,
  OPTION_NO_READ_AHEAD,
  OPTION_WAIT,
  OPTION_UNDO_FILE,
  OPTION_UNDO,
  OPTION_HELP,
  OPTION_VERSION,
};

// An option's names: its letter as a short option (0: it has none) and its
// long name; and the forms of the command line that take it (IN_LOG...):
// a line of another form that gives it is wrong. --bases and --undo make
// the line of their form; --help, -h and --version count only alone, in
// no form.
struct OptionName {
  Option option;
  char letter;
  const char* long_name;
  unsigned forms;
};

// Every option, by every name the command line takes it by. In this order
// a line of the wrong form names the first option it gives that its form
// does not take (after a log or a base).
inline constexpr OptionName OPTION_NAMES[] = {
    {OPTION_DRY_RUN, 'n', "--dry-run", IN_EVERY_FORM},
    {OPTION_ALL, 'a', "--all", IN_LOG},
    {OPTION_MSG_AREAS, 'm', "--msg-areas", IN_RUNS},
    {OPTION_BASES, 'b', "--bases", IN_BASES},
    {OPTION_LIST, 'l', "--list", IN_RUNS},
    {OPTION_VERBOSE, 'v', "--verbose", IN_EVERY_FORM},
    {OPTION_QUIET, 'q', "--quiet", IN_EVERY_FORM},
    {OPTION_KEEP_AGREEING, 'k', "--keep-agreeing", IN_RUNS},
    {OPTION_PROGRESS, 0, "--progress", IN_EVERY_FORM},
    {OPTION_NO_PROGRESS, 0, "--no-progress", IN_EVERY_FORM},
    {OPTION_NO_READ_AHEAD, 0, "--no-read-ahead", IN_EVERY_FORM},
    {OPTION_WAIT, 'w', "--wait", IN_EVERY_FORM},
    {OPTION_UNDO_FILE, 'u', "--undo-file", IN_RUNS},
    {OPTION_UNDO, 0, "--undo", IN_UNDO},
    {OPTION_HELP, 'h', "--help", 0},
    {OPTION_VERSION, 0, "--version", 0},
};

// The entry of OPTION_NAMES for `option`.
constexpr const OptionName& option_name(Option option) {
  size_t i = 0;
  while (OPTION_NAMES[i].option != option) ++i;
  return OPTION_NAMES[i];
}

// Each option's short name as a string, "-n" ("" for one without a
// letter), in the order of OPTION_NAMES.
struct ShortName {
  char text[3];
};
inline constexpr auto SHORT_NAMES = [] {
  std::array<ShortName, std::size(OPTION_NAMES)> names = {};
  for (size_t i = 0; i < names.size(); ++i) {
    if (OPTION_NAMES[i].letter != '\0') names[i] = {{'-', OPTION_NAMES[i].letter, '\0'}};
  }
  return names;
}();

// The short name of `name`, an entry of OPTION_NAMES: "-n"; "" for an
// option without a letter.
constexpr const char* short_name(const OptionName& name) {
  return SHORT_NAMES[static_cast<size_t>(&name - OPTION_NAMES)].text;
}

// What the command line asks for.
enum Command {
  COMMAND_RUN,      // a run on the log
  COMMAND_UNDO,     // --undo: the undo of a run
  COMMAND_HELP,     // --help or -h alone
  COMMAND_VERSION,  // --version alone
  COMMAND_WRONG,    // nothing: the line is wrong, for its LineFault
};

// Why a command line is wrong.
enum LineFault {
  LINE_RIGHT,                 // it is not
  LINE_NO_LOG,                // no log, and no --all
  LINE_LOG_WITH_ALL,          // --all and a log
  LINE_EXTRA_LOG,             // a second log: `argument`
  LINE_UNKNOWN_OPTION,        // an option that names none: `argument` (and
                              // `letter` in a group of short options)
  LINE_NO_WAIT,               // --wait at the end of the line, without its value
  LINE_BAD_WAIT,              // --wait with `value`, no number of seconds in
                              // range
  LINE_NOT_ALONE,             // --help, -h or --version (`argument`) among other
                              // arguments
  LINE_BASES_WITH_ALL,        // --bases and an option the bases' form does
                              // not take (OPTION_NAMES): --all
  LINE_NO_BASE,               // --bases without a base
  LINE_NOT_DATA_FILE,         // --bases, and `argument` ends in ".sqi" or
                              // ".sql", a base's index or lastread file
  LINE_NO_FILE_NAME,          // -u, --undo-file or --undo (`argument`) at the end
                              // of the line, or with an empty name
  LINE_UNDO_FILE_IN_DRY_RUN,  // -u and -n: a dry run writes nothing
  LINE_UNDO_WITH_RUN,         // --undo and `argument`: a log, a base or an
                              // option the undo's form does not take (its
                              // long name)
};

// Whether the run draws its status line on standard error.
enum ProgressChoice {
  PROGRESS_AUTO,  // when standard error is a terminal, and not with -q
  PROGRESS_ON,    // --progress: always
  PROGRESS_OFF,   // --no-progress: never
};

struct CommandLine {
  Command command;
  RepairMode mode;          // REPAIR_DRY_RUN with -n
  TextDateRule rule;        // KEEP_AGREEING with -k
  ProgressChoice progress;  // --progress, --no-progress
  bool list_rewrites;       // -l
  bool all;                 // -a: every Squish area, and no log
  bool verbose;
  bool quiet;              // -q
  long lock_wait_seconds;  // -w
  const char* log;         // COMMAND_RUN: the log's name (null with --all)
  LineFault fault;         // COMMAND_WRONG: why
  const char* argument;    // what the fault names, as given (null when it
                           // names nothing): for an unknown option the
                           // whole argument ("-nx"), for -h in a group "-h"
  char letter;             // LINE_UNKNOWN_OPTION in a group of short
                           // options: the letter that names none; else 0
  const char* value;       // LINE_BAD_WAIT: the value of --wait as given
  // -b: the operands are bases, and there is no log.
  bool bases = false;
  // COMMAND_RUN with --bases: each operand as given, in order.
  std::vector<const char*> base_names = {};
  // -m: the *.MSG areas of MAREA.DAT are selected as Squish areas are.
  bool msg_areas = false;
  // --no-read-ahead: the bases of the areas to come are not read ahead.
  bool no_read_ahead = false;
  // -u: the undo file to record the run in (null: none).
  const char* undo_file = nullptr;
  // COMMAND_UNDO: the undo file of the run to take back.
  const char* undo = nullptr;
  // The form the line is of, wrong or right: --undo anywhere among the
  // options makes it the undo's, else -b the bases', else the log's.
  CommandForm form = FORM_LOG;
  // Each option the line gives, up to the first that is wrong: the bits
  // 1 << Option.
  unsigned given = 0;
};

// Reads the argument vector (argv[0], the program, is not looked at).
// The first unknown option or wrong wait wins over --help, -h or
// --version not alone, and that over a wrong count of logs or of bases
// (--bases with --all, then without a base, then the first operand that
// is no data file).
CommandLine parse_command_line(int argc, const char* const* argv);

// The first option `line` gives, in the order of OPTION_NAMES, that the
// form `form` does not take; null if there is none.
const OptionName* first_option_not_taken(const CommandLine& line, CommandForm form);

// How a list of options names them.
enum OptionSpelling {
  EVERY_OPTION,  // "-n" for one with a letter, else "--progress"
  LETTERS_ONLY,  // only those with a letter, "-n"
};

// Room for any list of options_taken_with.
constexpr size_t OPTION_LIST_SIZE = 256;

// Writes into `out` (`size` bytes, OPTION_LIST_SIZE for all of it) the
// options a line that gives `option` may give with it, by OPTION_NAMES:
// those taken in every form `option` is taken in, but `option` itself; as
// `spelling` says, those with a letter first, in the table's order, as a
// list: "-n, -v, -q, -w, --progress, --no-progress and --no-read-ahead".
// Returns its length.
size_t options_taken_with(Option option, OptionSpelling spelling, char* out, size_t size);

// The data file that the --bases operand `name` names: `name` itself when
// it ends in ".sqd" in any case; empty when it ends in ".sqi" or ".sql" in
// any case (a base's index or lastread file, as a glob such as archive/*
// catches them); else `name` and ".sqd", as MAREA.DAT's paths are made
// data file names, whatever dots it holds ("msgs/ru.linux").
std::string named_data_file(const char* name);

}  // namespace velorund

#endif  // VELORUND_RUN_OPTIONS_H_
