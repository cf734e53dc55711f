#include "run/options.h"

#include <cstring>

namespace velorund {

namespace {

// Sets the flag a long option names; false if it names none.
bool take_long_option(const char* arg, CommandLine* line) {
  if (std::strcmp(arg, "--dry-run") == 0) {
    line->mode = REPAIR_DRY_RUN;
    return true;
  }
  if (std::strcmp(arg, "--list") == 0) {
    line->list = true;
    return true;
  }
  if (std::strcmp(arg, "--all") == 0) {
    line->all = true;
    return true;
  }
  if (std::strcmp(arg, "--verbose") == 0) {
    line->verbose = true;
    return true;
  }
  return false;
}

// Sets the flags of a group of short options ("-n", "-l", "-nl"); false,
// setting none, if a letter names no option.
bool take_short_options(const char* arg, CommandLine* line) {
  for (const char* letter = arg + 1; *letter != '\0'; ++letter) {
    if (std::strchr("nlav", *letter) == nullptr) return false;
  }
  for (const char* letter = arg + 1; *letter != '\0'; ++letter) {
    if (*letter == 'n') line->mode = REPAIR_DRY_RUN;
    if (*letter == 'l') line->list = true;
    if (*letter == 'a') line->all = true;
    if (*letter == 'v') line->verbose = true;
  }
  return true;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine line = {COMMAND_RUN, REPAIR_WRITE, false, false, false, nullptr, nullptr};
  // --help and --version count only as the one and only argument.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    line.command = COMMAND_HELP;
    return line;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    line.command = COMMAND_VERSION;
    return line;
  }
  int next = 1;
  for (; next < argc; ++next) {
    const char* arg = argv[next];
    if (arg[0] != '-' || arg[1] == '\0') break;  // the log, or "-"
    if (std::strcmp(arg, "--") == 0) {
      ++next;
      break;
    }
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "--version") == 0) {
      line.command = COMMAND_WRONG_COUNT;  // not alone
      continue;
    }
    bool known = arg[1] == '-' ? take_long_option(arg, &line) : take_short_options(arg, &line);
    if (!known) {
      line.command = COMMAND_UNKNOWN_OPTION;
      line.unknown_option = arg;
      return line;
    }
  }
  // A log, or with --all none.
  if (line.command == COMMAND_WRONG_COUNT || argc - next != (line.all ? 0 : 1)) {
    line.command = COMMAND_WRONG_COUNT;
    return line;
  }
  if (!line.all) line.log = argv[next];
  return line;
}

}  // namespace velorund
