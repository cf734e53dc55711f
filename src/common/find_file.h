// Finding files named by DOS-era configuration on a case-sensitive file
// system.
//
// MAREA.DAT and the base paths it holds were written for MS-DOS, which
// matches names without regard to letter case and separates directories
// with a backslash. These helpers are used only when a name, taken exactly
// as given, does not exist, and only where names are case-sensitive: they
// belong to the POSIX file system (file_system_posix.cc).
#ifndef VELORUND_COMMON_FIND_FILE_H_
#define VELORUND_COMMON_FIND_FILE_H_

#include <string>

namespace velorund {

// Resolves `name` one path component at a time, accepting '/' and '\' as
// separators and matching each component exactly or, failing that, without
// regard to ASCII letter case (the first such name in byte order wins).
// Returns true and sets *found to an existing path; returns false otherwise.
bool find_file_ignoring_case(const std::string& name, std::string* found);

// Returns true when the two names are equal without regard to ASCII case.
bool names_equal_ignoring_case(const std::string& a, const std::string& b);

}  // namespace velorund

#endif  // VELORUND_COMMON_FIND_FILE_H_
