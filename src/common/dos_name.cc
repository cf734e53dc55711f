// The DOS name rule over an abstract directory tree.
#include "common/dos_name.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/ascii.h"

namespace velorund {

namespace {

bool equal_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
  }
  return true;
}

// The entries of `dir` that `component` matches: the one named exactly
// like it first, when there is one, then every other one equal to it
// without regard to case, in byte order.
std::vector<std::string> matches(const DirectoryTree& tree, const std::string& dir,
                                 const std::string& component) {
  if (component == "." || component == "..") return {component};
  std::vector<std::string> exact;
  std::vector<std::string> others;
  for (std::string& entry : tree.list(dir)) {
    if (entry == component) {
      exact.push_back(std::move(entry));
    } else if (equal_ignoring_case(entry, component)) {
      others.push_back(std::move(entry));
    }
  }
  std::sort(others.begin(), others.end());
  exact.insert(exact.end(), others.begin(), others.end());
  return exact;
}

// Finds components[index..] below `dir`, trying each match in turn until
// the whole rest of the path exists.
bool find_below(const DirectoryTree& tree, const std::string& dir,
                const std::vector<std::string>& components, size_t index, std::string* found) {
  if (index == components.size()) {
    *found = dir;
    return true;
  }
  bool last = index + 1 == components.size();
  for (const std::string& entry : matches(tree, dir, components[index])) {
    std::string path = dir.empty() || dir == "/" ? dir + entry : dir + "/" + entry;
    if (!last && !tree.is_directory(path)) continue;
    if (find_below(tree, path, components, index + 1, found)) return true;
  }
  return false;
}

}  // namespace

bool find_dos_name(const std::string& name, const DirectoryTree& tree, std::string* found) {
  std::vector<std::string> components;
  size_t start = 0;
  while (start < name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (end > start) components.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  if (components.empty()) return false;
  bool absolute = name[0] == '/' || name[0] == '\\';
  return find_below(tree, absolute ? "/" : "", components, 0, found);
}

}  // namespace velorund
