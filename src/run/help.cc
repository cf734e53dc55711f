/*
 * Holds the program's fixed texts and assembles the help from them. The version strings, the
 * banner and the pointer to the documentation are joined at compile time from adjacent literals,
 * so they need no setup. The help alone is finished at run time, because the bounds of the lock
 * wait and the options an undo takes come from the option code. help_text formats those between
 * three constant pieces into the caller's buffer and keeps no state between calls.
 */
#include "run/help.h"

#include <cstddef>
#include <cstdio>

#include "run/options.h"

#if !defined(VELORUND_VERSION) || !defined(VELORUND_SHORT_VERSION)
#error "VELORUND_VERSION and VELORUND_SHORT_VERSION (the project version) must be set by the build"
#endif

namespace velorund {

// The macro must expand to a quoted string, since it is joined to the literal before it; the check
// above tests only that it is defined.
const char PROGRAM_AND_VERSION[] = "velorund " VELORUND_VERSION;

const char BANNER[] = "Velorund v" VELORUND_SHORT_VERSION
                      "\n"
                      "Text date repair for Squish message bases, by the Velorund developers\n"
                      "\n";

namespace {

// Where the full documentation is: the manual page, or in the Windows zip
// the same as plain text beside the program.
#ifdef _WIN32
#define VELORUND_DOCUMENTATION "velorund.txt and README.md, beside velorund.exe"
#else
// A macro and not a constant, so that it can be joined into the literal that ends the help.
#define VELORUND_DOCUMENTATION "man velorund"
#endif

// The --help text: what comes before the line of --wait, what comes after
// it up to the options --undo takes, and what comes after those; the
// line's bounds and the options are the command line's, filled in by
// help_text.
constexpr const char* HELP_BEFORE_WAIT =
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
    "";
// Continues the sentence that the --wait line in help_text's format begins, and stops after "with
// " without a newline so that the option list lands on the same line. The pieces are passed as %s
// arguments, so a percent sign in them prints as it is; in the format itself it would have to be
// doubled.
constexpr const char* HELP_AFTER_WAIT =
    "                 that another program has locked; 0 tries once\n"
    "  -u, --undo-file=FILE  record each text date in FILE, a new file, before it\n"
    "                 is written, so that --undo FILE can take the run back\n"
    "      --undo FILE  put back the text dates FILE recorded where nothing has\n"
    "                 changed since; with ";
// The options --undo takes go here, then:
constexpr const char* HELP_AFTER_UNDO_OPTIONS =
    " only\n"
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
    "\n"
    "Full documentation: " VELORUND_DOCUMENTATION "\n";

// Spells out the program name and version again because PROGRAM_AND_VERSION, an array, cannot be
// joined to literals; a change of the name belongs in both.
constexpr const char* VERSION_TEXT =
    "velorund " VELORUND_VERSION
    "\n"
    "Copyright (c) 2026 The Velorund developers\n"
    "License MIT: the MIT License <https://opensource.org/license/mit>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

}  // namespace

// Returns the length of the whole text without its NUL, even when `size` is too small for it. A
// result of `size` or more therefore means the text was cut: 5000 bytes of help in a 4096-byte
// buffer return 5000 and leave 4095 bytes and a NUL.
size_t help_text(char* out, size_t size) {
  // The line of --undo names the options with a letter that it takes;
  // those without one change nothing in an undo.
  char undo_options[OPTION_LIST_SIZE];
  options_taken_with(OPTION_UNDO, LETTERS_ONLY, undo_options, sizeof undo_options);
  // The arguments follow the order of the conversions: one %s, two %ld, three %s. Both wait
  // constants have to be of type long, because variadic arguments are not converted to match the
  // format.
  int length =
      std::snprintf(out, size,
                    "%s"
                    "  -w, --wait=SECONDS  wait up to SECONDS (0 to %ld, default %ld) for a base\n"
                    "%s%s%s",
                    HELP_BEFORE_WAIT, MAX_LOCK_WAIT_SECONDS, DEFAULT_LOCK_WAIT_SECONDS,
                    HELP_AFTER_WAIT, undo_options, HELP_AFTER_UNDO_OPTIONS);
  // snprintf reports an error as a negative number; cast directly, -1 would become the largest
  // size_t and pass for an enormous length.
  return length < 0 ? 0 : static_cast<size_t>(length);
}

// Points to static storage, so the text stays valid for the whole run and the caller must not free
// it.
const char* version_text() { return VERSION_TEXT; }

}  // namespace velorund
