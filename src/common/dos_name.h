// DOS-era names in a directory tree whose names are case-sensitive.
//
// MAREA.DAT and the base paths it holds were written for MS-DOS, which
// matches names without regard to letter case and separates directories
// with a backslash. The rule here finds the file such a name means. It
// sees the tree only through a DirectoryTree, so it is the same on every
// platform: the POSIX file system (file_system_posix.cc) gives it the real
// directories, the tests' in-memory file system (testing/memory_file.h) its
// own. Windows needs no such rule: its names are the system's own.
#ifndef VELORUND_COMMON_DOS_NAME_H_
#define VELORUND_COMMON_DOS_NAME_H_

#include <string>
#include <vector>

namespace velorund {

// A directory tree as the rule sees it: the seam between the rule and a
// file system. A path is given as the rule builds it: "" is the current
// directory, "/" the root, and below them the names found so far joined by
// '/' ("Msg/Echo", "/bbs/Msg", "./Msg/.."), "." and ".." kept as they were
// asked for.
class DirectoryTree {
 public:
  virtual ~DirectoryTree() = default;
  // True when `path` is a directory.
  virtual bool is_directory(const std::string& path) const = 0;
  // The names of the entries of the directory `dir`, in any order, without
  // "." and ".."; none when it cannot be listed.
  virtual std::vector<std::string> list(const std::string& dir) const = 0;
};

// Finds the entry of `tree` that the DOS-era `name` means. `name` is split
// into components at '/' and '\' (empty ones are dropped; a separator at
// its start makes it absolute, from the root). Each component matches, in
// turn, the entry named exactly like it and then every other entry equal
// to it without regard to ASCII letter case, in byte order; "." and ".."
// match themselves. Every component but the last must be a directory. The
// first path in that order to exist whole wins, so a directory whose first
// match lacks the rest of the path gives way to its next. Returns true and
// sets *found to that path, built as DirectoryTree says; returns false when
// no path matches or `name` has no component.
bool find_dos_name(const std::string& name, const DirectoryTree& tree, std::string* found);

}  // namespace velorund

#endif  // VELORUND_COMMON_DOS_NAME_H_
