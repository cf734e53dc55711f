/*
 * Finds an existing path for a name whose letter case may differ from that on disk. The name is
 * split at either slash, then a depth-first search lists one directory per component, tries the
 * matching entries in order and backs out of those that lack the rest.
 */
#include "common/find_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace velorund {

namespace fs = std::filesystem;

namespace {

char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The entries of `dir` called `component`: the exact name first when it
// exists, then every other entry equal to it without regard to case, in
// byte order.
std::vector<std::string> candidates(const fs::path& dir, const std::string& component) {
  std::vector<std::string> exact;
  std::vector<std::string> others;
  // A directory listing leaves these two out, so they are passed on unlisted.
  if (component == "." || component == "..") return {component};
  std::error_code error;
  fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, error);
  // A directory that cannot be listed ends the loop without an exception and yields no further
  // names.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::string entry = it->path().filename().string();
    if (entry == component) {
      exact.push_back(entry);
    } else if (names_equal_ignoring_case(entry, component)) {
      others.push_back(entry);
    }
  }
  std::sort(others.begin(), others.end());
  exact.insert(exact.end(), others.begin(), others.end());
  return exact;
}

// Resolves components[index..] below `dir`, trying each candidate in turn
// until the whole rest of the path exists.
bool resolve(const fs::path& dir, const std::string& shown,
             const std::vector<std::string>& components, size_t index, std::string* found) {
  // *found is set only here, so a failed search leaves it untouched.
  if (index == components.size()) {
    *found = shown;
    return true;
  }
  bool last = index + 1 == components.size();
  // For "msg/echo" with MSG empty and Msg/Echo present, MSG is tried first ('S' sorts before 's'),
  // yields nothing, and the loop goes on to Msg.
  for (const std::string& entry : candidates(dir, components[index])) {
    fs::path next = dir / entry;
    std::error_code error;
    // A plain file cannot hold the remaining components; the last one may be of either kind.
    if (!last && !fs::is_directory(next, error)) continue;
    std::string next_shown = shown.empty() || shown == "/" ? shown + entry : shown + "/" + entry;
    if (resolve(next, next_shown, components, index + 1, found)) return true;
  }
  return false;
}

}  // namespace

bool names_equal_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
  }
  return true;
}

bool find_file_ignoring_case(const std::string& name, std::string* found) {
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    // Empty pieces are dropped, so doubled and trailing slashes do not count: "msg\\\\echo/" gives
    // msg and echo.
    if (end > start) components.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  // Also keeps name[0] below from being read on an empty name.
  if (components.empty()) return false;
  bool absolute = name[0] == '/' || name[0] == '\\';
  return resolve(absolute ? fs::path("/") : fs::path(), absolute ? "/" : "", components, 0, found);
}

}  // namespace velorund
