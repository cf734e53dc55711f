#include "run/options.h"

#include <cstring>
#include <utility>

#include "common/ascii.h"
#include "squish/squish_format.h"

namespace velorund {

namespace {

// Sets *seconds to the wait that `value` gives: decimal digits only, at
// most MAX_LOCK_WAIT_SECONDS; false if it gives none.
bool parse_wait(const char* value, long* seconds) {
  if (value == nullptr || *value == '\0') return false;
  long total = 0;
  for (const char* digit = value; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return false;
    total = total * 10 + (*digit - '0');
    if (total > MAX_LOCK_WAIT_SECONDS) return false;
  }
  *seconds = total;
  return true;
}

// Takes the wait `value` (null when the command line ended before it);
// false, saying why in *line, if it is none.
bool take_wait(const char* value, CommandLine* line) {
  if (parse_wait(value, &line->lock_wait_seconds)) return true;
  line->command = COMMAND_WRONG;
  line->fault = value == nullptr ? LINE_NO_WAIT : LINE_BAD_WAIT;
  line->value = value;
  return false;
}

// Takes the file name `value` of the option `shown` (-u, --undo-file or
// --undo) into *name (null when the command line ended before it); false,
// saying why in *line, if there is none.
bool take_file_name(const char* value, const char* shown, const char** name, CommandLine* line) {
  if (value != nullptr && *value != '\0') {
    *name = value;
    return true;
  }
  line->command = COMMAND_WRONG;
  line->fault = LINE_NO_FILE_NAME;
  line->argument = shown;
  return false;
}

// Marks the line wrong for `option` (--help, -h or --version) not alone,
// unless an earlier one did.
void mark_not_alone(const char* option, CommandLine* line) {
  if (line->fault != LINE_RIGHT) return;
  line->command = COMMAND_WRONG;
  line->fault = LINE_NOT_ALONE;
  line->argument = option;
}

// Marks the line wrong for the unknown option `arg` (`letter` of it in a
// group of short options, or 0).
bool unknown_option(const char* arg, char letter, CommandLine* line) {
  line->command = COMMAND_WRONG;
  line->fault = LINE_UNKNOWN_OPTION;
  line->argument = arg;
  line->letter = letter;
  return false;
}

// The option whose long name is `arg`, or whose letter is `letter` (not 0);
// null if none is.
const OptionName* find_option(const char* arg, char letter) {
  for (const OptionName& name : OPTION_NAMES) {
    if (letter != '\0' ? name.letter == letter : std::strcmp(name.long_name, arg) == 0) {
      return &name;
    }
  }
  return nullptr;
}

// Sets what the option `option` (not --wait) asks for; `shown` is how it
// was given, which --help, -h and --version not alone are named by.
void take_option(Option option, const char* shown, CommandLine* line) {
  line->given |= 1u << option;
  switch (option) {
    case OPTION_DRY_RUN:
      line->mode = REPAIR_DRY_RUN;
      break;
    case OPTION_LIST:
      line->list_rewrites = true;
      break;
    case OPTION_ALL:
      line->all = true;
      break;
    case OPTION_BASES:
      line->bases = true;
      break;
    case OPTION_MSG_AREAS:
      line->msg_areas = true;
      break;
    case OPTION_VERBOSE:
      line->verbose = true;
      break;
    case OPTION_QUIET:
      line->quiet = true;
      break;
    case OPTION_KEEP_AGREEING:
      line->rule = KEEP_AGREEING;
      break;
    case OPTION_PROGRESS:
      line->progress = PROGRESS_ON;
      break;
    case OPTION_NO_PROGRESS:
      line->progress = PROGRESS_OFF;
      break;
    case OPTION_NO_READ_AHEAD:
      line->no_read_ahead = true;
      break;
    case OPTION_HELP:
    case OPTION_VERSION:
      mark_not_alone(shown, line);
      break;
    case OPTION_WAIT:
    case OPTION_UNDO_FILE:
    case OPTION_UNDO:
      break;
  }
}

// Takes the value of an option that has one (--wait, -u, --undo) from
// `value`; false, saying why in *line, if it is wrong.
bool take_value(Option option, const char* shown, const char* value, CommandLine* line) {
  line->given |= 1u << option;
  if (option == OPTION_WAIT) return take_wait(value, line);
  if (option == OPTION_UNDO_FILE) return take_file_name(value, shown, &line->undo_file, line);
  return take_file_name(value, shown, &line->undo, line);
}

bool takes_value(Option option) {
  return option == OPTION_WAIT || option == OPTION_UNDO_FILE || option == OPTION_UNDO;
}

// Sets what a long option asks for, taking the wait from the option or
// from argv[*next + 1]; false, saying why in *line, if it names none or
// its wait is wrong.
bool take_long_option(const char* arg, int argc, const char* const* argv, int* next,
                      CommandLine* line) {
  const char* equals = std::strchr(arg, '=');
  for (const OptionName& name : OPTION_NAMES) {
    size_t length = std::strlen(name.long_name);
    if (equals != nullptr && takes_value(name.option) &&
        static_cast<size_t>(equals - arg) == length &&
        std::strncmp(arg, name.long_name, length) == 0) {
      return take_value(name.option, name.long_name, equals + 1, line);
    }
  }
  const OptionName* name = find_option(arg, '\0');
  if (name == nullptr) return unknown_option(arg, 0, line);
  if (!takes_value(name->option)) {
    take_option(name->option, arg, line);
    return true;
  }
  ++*next;
  return take_value(name->option, arg, *next < argc ? argv[*next] : nullptr, line);
}

// Checks the operands of --bases in `names` (a base, and no option the
// bases' form does not take: --all; each a data file or a base path) and
// takes them; false, saying why in *line, if they are wrong.
bool take_bases(std::vector<const char*>* names, CommandLine* line) {
  line->fault = first_option_not_taken(*line, FORM_BASES) != nullptr ? LINE_BASES_WITH_ALL
                : names->empty()                                     ? LINE_NO_BASE
                                                                     : LINE_RIGHT;
  for (size_t i = 0; line->fault == LINE_RIGHT && i < names->size(); ++i) {
    if (named_data_file((*names)[i]).empty()) {
      line->fault = LINE_NOT_DATA_FILE;
      line->argument = (*names)[i];
    }
  }
  if (line->fault != LINE_RIGHT) return false;
  line->base_names = std::move(*names);
  return true;
}

// Sets what a group of short options asks for ("-n", "-l", "-nl"; an 'h'
// marks the command line wrong, as -h counts only alone); a 'w' takes the
// rest of the group, or else argv[*next + 1], as its wait, and a 'u' its
// file name. False, saying why in *line, if a letter names no option or
// the value is wrong.
bool take_short_options(const char* arg, int argc, const char* const* argv, int* next,
                        CommandLine* line) {
  const char* letter = arg + 1;
  const OptionName* valued = nullptr;  // the first letter that takes a value
  for (; *letter != '\0'; ++letter) {
    const OptionName* name = find_option(arg, *letter);
    if (name == nullptr) return unknown_option(arg, *letter, line);
    if (takes_value(name->option)) {
      valued = name;
      break;
    }
  }
  for (const char* flag = arg + 1; flag != letter; ++flag) {
    const OptionName* name = find_option(arg, *flag);
    take_option(name->option, short_name(*name), line);
  }
  if (valued == nullptr) return true;
  const char* name = short_name(*valued);
  if (letter[1] != '\0') return take_value(valued->option, name, letter + 1, line);
  ++*next;
  return take_value(valued->option, name, *next < argc ? argv[*next] : nullptr, line);
}

// The form of the command line `argv`, from its options up to "--",
// whatever else is wrong with it: an option's value ("-w 5", "-u FILE",
// "--undo FILE") is passed over.
CommandForm command_form(int argc, const char* const* argv) {
  bool bases = false;
  for (int next = 1; next < argc; ++next) {
    const char* arg = argv[next];
    if (arg[0] != '-' || arg[1] == '\0') continue;
    if (std::strcmp(arg, "--") == 0) break;
    const OptionName* name = nullptr;
    if (arg[1] == '-') {
      const char* equals = std::strchr(arg, '=');
      size_t length = equals != nullptr ? static_cast<size_t>(equals - arg) : std::strlen(arg);
      for (const OptionName& option : OPTION_NAMES) {
        if (std::strlen(option.long_name) == length &&
            std::strncmp(option.long_name, arg, length) == 0) {
          name = &option;
        }
      }
      if (name == nullptr) continue;
      if (name->option == OPTION_UNDO) return FORM_UNDO;
      if (name->option == OPTION_BASES) bases = true;
      if (equals == nullptr && takes_value(name->option)) ++next;
      continue;
    }
    for (const char* letter = arg + 1; *letter != '\0'; ++letter) {
      name = find_option(arg, *letter);
      if (name == nullptr) break;
      if (name->option == OPTION_BASES) bases = true;
      if (takes_value(name->option)) {
        if (letter[1] == '\0') ++next;
        break;
      }
    }
  }
  return bases ? FORM_BASES : FORM_LOG;
}

// Appends `text` to `out` (`*length` bytes used of `size`), as far as it
// fits with a NUL after it.
void append(char* out, size_t size, size_t* length, const char* text) {
  for (; *text != '\0' && *length + 1 < size; ++text) out[(*length)++] = *text;
  out[*length] = '\0';
}

}  // namespace

const OptionName* first_option_not_taken(const CommandLine& line, CommandForm form) {
  for (const OptionName& name : OPTION_NAMES) {
    if ((line.given & (1u << name.option)) != 0 && (name.forms & (1u << form)) == 0) return &name;
  }
  return nullptr;
}

size_t options_taken_with(Option option, OptionSpelling spelling, char* out, size_t size) {
  const unsigned forms = option_name(option).forms;
  const char* names[std::size(OPTION_NAMES)];
  size_t count = 0;
  for (bool lettered : {true, false}) {
    if (!lettered && spelling == LETTERS_ONLY) break;
    for (const OptionName& name : OPTION_NAMES) {
      if (name.option == option || (name.forms & forms) != forms) continue;
      if ((name.letter != '\0') != lettered) continue;
      names[count++] = lettered ? short_name(name) : name.long_name;
    }
  }
  size_t length = 0;
  out[0] = '\0';
  for (size_t i = 0; i < count; ++i) {
    append(out, size, &length, i == 0 ? "" : i + 1 == count ? " and " : ", ");
    append(out, size, &length, names[i]);
  }
  return length;
}

std::string named_data_file(const char* name) {
  // A base's own three files: the data file, its index and its lastread
  // file, told apart by their extension in any letter case.
  size_t length = std::strlen(name);
  const char* extension = length >= 4 ? name + length - 4 : "";
  bool squish =
      extension[0] == '.' && fold_ascii(extension[1]) == 's' && fold_ascii(extension[2]) == 'q';
  if (squish && fold_ascii(extension[3]) == 'd') return std::string(name);
  if (squish && (fold_ascii(extension[3]) == 'i' || fold_ascii(extension[3]) == 'l')) return {};
  // Anything else is a base path, dots and all (echo tags such as
  // RU.LINUX name bases).
  return data_file_name(name);
}

CommandLine parse_command_line(int argc, const char* const* argv) {
  // The zero of every other field is its default: COMMAND_RUN,
  // REPAIR_WRITE, KEEP_IDENTICAL, PROGRESS_AUTO, LINE_RIGHT, no flag set
  // and no name.
  CommandLine line = {};
  line.lock_wait_seconds = DEFAULT_LOCK_WAIT_SECONDS;
  line.form = command_form(argc, argv);
  // --help, -h and --version count only as the one and only argument.
  const OptionName& help = option_name(OPTION_HELP);
  if (argc == 2 &&
      (std::strcmp(argv[1], help.long_name) == 0 || std::strcmp(argv[1], short_name(help)) == 0)) {
    line.command = COMMAND_HELP;
    return line;
  }
  if (argc == 2 && std::strcmp(argv[1], option_name(OPTION_VERSION).long_name) == 0) {
    line.command = COMMAND_VERSION;
    return line;
  }
  // Options and names in any order, as GNU getopt permutes them; after
  // "--" everything is a name.
  int names = 0;
  const char* second = nullptr;  // the second name, if any
  // Each name, for --bases.
  std::vector<const char*> every_name;
  bool options_ended = false;
  for (int next = 1; next < argc; ++next) {
    const char* arg = argv[next];
    if (options_ended || arg[0] != '-' || arg[1] == '\0') {  // the log, or "-"
      if (names == 0) line.log = arg;
      if (names == 1) second = arg;
      ++names;
      every_name.push_back(arg);
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      options_ended = true;
      continue;
    }
    bool taken = arg[1] == '-' ? take_long_option(arg, argc, argv, &next, &line)
                               : take_short_options(arg, argc, argv, &next, &line);
    if (!taken) {
      line.log = nullptr;
      return line;
    }
  }
  // --undo takes back a run: it takes no log, no base and no option that
  // its form does not take (one that shapes a run).
  if (line.undo != nullptr) {
    line.log = nullptr;
    const OptionName* refused = first_option_not_taken(line, FORM_UNDO);
    const char* with = names > 0            ? every_name[0]
                       : refused != nullptr ? refused->long_name
                                            : nullptr;
    if (line.fault == LINE_RIGHT && with != nullptr) {
      line.fault = LINE_UNDO_WITH_RUN;
      line.argument = with;
    }
    line.command = line.fault == LINE_RIGHT ? COMMAND_UNDO : COMMAND_WRONG;
    return line;
  }
  // A dry run writes nothing, an undo file neither.
  if (line.fault == LINE_RIGHT && line.undo_file != nullptr && line.mode == REPAIR_DRY_RUN) {
    line.fault = LINE_UNDO_FILE_IN_DRY_RUN;
    line.command = COMMAND_WRONG;
    line.log = nullptr;
    return line;
  }
  // With --bases every name is a base, and there is no log.
  if (line.bases) {
    line.log = nullptr;
    if (line.fault == LINE_RIGHT && !take_bases(&every_name, &line)) line.command = COMMAND_WRONG;
    return line;
  }
  // A log, or with --all none.
  if (line.fault == LINE_RIGHT && line.all && names > 0) line.fault = LINE_LOG_WITH_ALL;
  if (line.fault == LINE_RIGHT && !line.all && names == 0) line.fault = LINE_NO_LOG;
  if (line.fault == LINE_RIGHT && !line.all && names > 1) {
    line.fault = LINE_EXTRA_LOG;
    line.argument = second;
  }
  if (line.fault != LINE_RIGHT) {
    line.command = COMMAND_WRONG;
    line.log = nullptr;
  }
  return line;
}

}  // namespace velorund
