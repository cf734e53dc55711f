// The two informational options, each given alone as the only argument:
// --help (usage, description, exit statuses, where the manual is) and
// --version (version, copyright and licence), both on standard output.
#ifndef VELORUND_RUN_OPTIONS_H_
#define VELORUND_RUN_OPTIONS_H_

#include <cstdio>

namespace velorund {

// What the command line asks for besides a run.
enum InfoRequest { NO_INFO_REQUEST, HELP_REQUEST, VERSION_REQUEST };

// The request made by a command line that is exactly "--help" or exactly
// "--version"; NO_INFO_REQUEST for any other argument or count of them.
InfoRequest find_info_request(int argc, const char* const* argv);

// Prints the text `request` asks for to `out` (nothing for
// NO_INFO_REQUEST). A failed write is left to close_report (run.h).
void print_info(InfoRequest request, std::FILE* out);

}  // namespace velorund

#endif  // VELORUND_RUN_OPTIONS_H_
