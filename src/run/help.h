// The program's own texts, not a run's: the banner every run starts with,
// the --help and --version texts, and the program and version an undo
// file's first line names. Their words are all here; the version is the
// build's (VELORUND_VERSION, VELORUND_SHORT_VERSION), the wait's bounds in
// --help the command line's.
#ifndef VELORUND_RUN_HELP_H_
#define VELORUND_RUN_HELP_H_

#include <cstddef>

namespace velorund {

// The program and its version, "velorund 0.8.0", as the undo file's
// first line names them.
extern const char PROGRAM_AND_VERSION[];

// The banner: the three lines every run starts with.
extern const char BANNER[];

// Room for the whole --help text.
constexpr size_t HELP_TEXT_SIZE = 8192;

// Writes the --help text into `out` (`size` bytes, HELP_TEXT_SIZE for all
// of it) with a NUL after it, as snprintf does; returns its length.
size_t help_text(char* out, size_t size);

// The --version text.
const char* version_text();

}  // namespace velorund

#endif  // VELORUND_RUN_HELP_H_
