#include "run/options.h"

#include <cstring>

namespace velorund {

InfoRequest find_info_request(int argc, const char* const* argv) {
  if (argc != 2) return NO_INFO_REQUEST;
  if (std::strcmp(argv[1], "--help") == 0) return HELP_REQUEST;
  if (std::strcmp(argv[1], "--version") == 0) return VERSION_REQUEST;
  return NO_INFO_REQUEST;
}

}  // namespace velorund
