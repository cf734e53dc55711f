// The words the system gives when a file does not open, as the report
// shows them: strerror's on POSIX, FormatMessage's on Windows, where
// Windows itself and wine word them differently and either is the
// system's.
#ifndef VELORUND_TESTING_SYSTEM_REASONS_H_
#define VELORUND_TESTING_SYSTEM_REASONS_H_

#include <string>
#include <vector>

namespace velorund {

#ifdef _WIN32
// No such file.
inline const std::vector<std::string> MISSING_REASONS = {
    "The system cannot find the file specified", "File not found"};
// A directory opened as a file.
inline const std::vector<std::string> DIRECTORY_REASONS = {"Access is denied", "Access denied"};
// A file that may not be written, or is held open against writers.
inline const std::vector<std::string> UNWRITABLE_REASONS = {
    "Access is denied", "Access denied",
    "The process cannot access the file because it is being used by another process",
    "Sharing violation"};
#else
inline const std::vector<std::string> MISSING_REASONS = {"No such file or directory"};
inline const std::vector<std::string> DIRECTORY_REASONS = {"Is a directory"};
inline const std::vector<std::string> UNWRITABLE_REASONS = {"Permission denied"};
#endif

// `before` + reason + `after` for the reason of `reasons` that makes
// `actual`, or with the first reason if none does, to compare `actual` with.
inline std::string with_reason(const std::string& actual, const std::string& before,
                               const std::vector<std::string>& reasons, const std::string& after) {
  for (const std::string& reason : reasons) {
    if (actual == before + reason + after) return actual;
  }
  return before + reasons.front() + after;
}

}  // namespace velorund

#endif  // VELORUND_TESTING_SYSTEM_REASONS_H_
