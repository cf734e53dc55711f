#include "run/options.h"

#include <cstring>

#ifndef VELORUND_VERSION
#error "VELORUND_VERSION (the project version) must be defined by the build"
#endif

namespace velorund {

namespace {

constexpr const char* HELP_TEXT =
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

constexpr const char* VERSION_TEXT =
    "velorund " VELORUND_VERSION
    "\n"
    "Copyright (c) 2026 The Velorund developers\n"
    "License MIT: the MIT License <https://opensource.org/license/mit>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

}  // namespace

InfoRequest find_info_request(int argc, const char* const* argv) {
  if (argc != 2) return NO_INFO_REQUEST;
  if (std::strcmp(argv[1], "--help") == 0) return HELP_REQUEST;
  if (std::strcmp(argv[1], "--version") == 0) return VERSION_REQUEST;
  return NO_INFO_REQUEST;
}

void print_info(InfoRequest request, std::FILE* out) {
  if (request == NO_INFO_REQUEST) return;
  std::fputs(request == VERSION_REQUEST ? VERSION_TEXT : HELP_TEXT, out);
}

}  // namespace velorund
