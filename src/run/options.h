// The two informational options, each given alone as the only argument:
// --help and --version (their texts are the report's).
#ifndef VELORUND_RUN_OPTIONS_H_
#define VELORUND_RUN_OPTIONS_H_

namespace velorund {

// What the command line asks for besides a run.
enum InfoRequest { NO_INFO_REQUEST, HELP_REQUEST, VERSION_REQUEST };

// The request made by a command line that is exactly "--help" or exactly
// "--version"; NO_INFO_REQUEST for any other argument or count of them.
InfoRequest find_info_request(int argc, const char* const* argv);

}  // namespace velorund

#endif  // VELORUND_RUN_OPTIONS_H_
