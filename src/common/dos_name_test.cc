// The DOS name rule over directory trees written out in each case.
#include "common/dos_name.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace velorund {

namespace {

// A tree: each directory, by the path the rule asks for it by, and the
// names of its entries in the order a listing gives them. Any other path
// is no directory.
using Listings = std::map<std::string, std::vector<std::string>>;

// The tree `listings` write out.
class ListedTree final : public DirectoryTree {
 public:
  explicit ListedTree(const Listings& listings) : listings_(listings) {}

  // Only a key of the map is a directory. A name that is listed but has no key of its own acts as
  // a file.
  bool is_directory(const std::string& path) const override { return listings_.count(path) != 0; }

  std::vector<std::string> list(const std::string& dir) const override {
    auto it = listings_.find(dir);
    // The entries keep the order the case wrote them in, so a case can show that the result does
    // not depend on it.
    return it == listings_.end() ? std::vector<std::string>{} : it->second;
  }

 private:
  // Held by reference: the listings must outlive the tree, as they do within one call of find().
  const Listings& listings_;
};

// What the rule finds for `name` in `listings`, or "<none>".
std::string find(const Listings& listings, const std::string& name) {
  const ListedTree tree(listings);
  std::string found;
  return find_dos_name(name, tree, &found) ? found : "<none>";
}

}  // namespace

TEST(DosName, FindsTheEntryANameMeans) {
  // Keys are spelled as the rule joins paths: "Msg" and "Echo" give "Msg/Echo", while below the
  // root "/" and "bbs" give "/bbs" with no second slash.
  const Listings bases = {{"", {"Msg"}}, {"Msg", {"Echo"}}, {"Msg/Echo", {"Echo1.SQD"}}};
  const Listings root = {{"/", {"bbs"}}, {"/bbs", {"MAREA.DAT"}}};
  // In "back two levels", A is tried first as the exact name and A/b is a directory, but it is
  // empty; the search returns to the top, takes a, then a/B, and finds a/B/c. In "a file is no
  // directory", msg has no key and is skipped, so MSG is used, and the final ".." matches itself
  // without being listed.
  struct Case {
    const char* what;
    Listings tree;
    const char* name;
    const char* found;
  } cases[] = {
      {"the name as given", {{"", {"MAREA.DAT"}}}, "MAREA.DAT", "MAREA.DAT"},
      {"another case", {{"", {"MAREA.DAT"}}}, "marea.dat", "MAREA.DAT"},
      {"every letter, either way",
       {{"", {"ABCDEFGHIJKLM.nopqrstuvwxyz"}}},
       "abcdefghijklm.NOPQRSTUVWXYZ",
       "ABCDEFGHIJKLM.nopqrstuvwxyz"},
      {"the exact name first, though another case sorts before it",
       {{"", {"echo1.sqd", "ECHO1.SQD", "Echo1.sqd"}}},
       "Echo1.sqd",
       "Echo1.sqd"},
      {"the other cases in byte order, not the listing's",
       {{"", {"abc", "aBc", "ABc", "Abc", "AbC"}}},
       "ABC",
       "ABc"},
      {"backslashes", bases, "MSG\\ECHO\\echo1.sqd", "Msg/Echo/Echo1.SQD"},
      {"separators doubled, mixed and trailing", bases, "msg\\/echo//echo1.sqd/",
       "Msg/Echo/Echo1.SQD"},
      {"a directory in another case, the file as given",
       {{"", {"Msg"}}, {"Msg", {"One.sqd"}}},
       "MSG/One.sqd",
       "Msg/One.sqd"},
      {"the first directory in byte order lacks the file: the next has it",
       {{"", {"Msg", "MSG"}}, {"MSG", {"Two.sqd"}}, {"Msg", {"One.sqd"}}},
       "msg/one.sqd",
       "Msg/One.sqd"},
      {"the exact directory lacks the file: another case has it",
       {{"", {"msg", "Msg"}}, {"msg", {}}, {"Msg", {"one.sqd"}}},
       "msg/one.sqd",
       "Msg/one.sqd"},
      {"back two levels",
       {{"", {"A", "a"}}, {"A", {"b"}}, {"A/b", {}}, {"a", {"B"}}, {"a/B", {"c"}}},
       "A/B/C",
       "a/B/c"},
      {"a file is no directory, even by its exact name",
       {{"", {"msg", "MSG"}}, {"MSG", {}}},
       "msg/..",
       "MSG/.."},
      {"'.' and '..' as they are",
       {{".", {"Msg"}}, {"./Msg", {}}, {"./Msg/..", {"Msg", "MAREA.DAT"}}},
       "./msg/../marea.dat",
       "./Msg/../MAREA.DAT"},
      {"an absolute name, from the root", root, "/BBS/marea.dat", "/bbs/MAREA.DAT"},
      {"an absolute DOS name", root, "\\BBS\\marea.dat", "/bbs/MAREA.DAT"},
      {"a relative name, not from the root", root, "BBS/marea.dat", "<none>"},
      {"a drive letter is a name like any other",
       {{"", {"MSG"}}, {"MSG", {"ONE.SQD"}}},
       "C:\\MSG\\ONE.SQD",
       "<none>"},
      {"an empty name", {{"", {"MAREA.DAT"}}}, "", "<none>"},
      {"separators only", root, "\\/", "<none>"},
      {"no such file", bases, "msg/echo/echo2.sqd", "<none>"},
      {"no such directory", bases, "msg/net/echo1.sqd", "<none>"},
      {"names one longer or shorter", {{"", {"MAREA.DA", "MAREA.DATA"}}}, "marea.dat", "<none>"},
  };
  for (const Case& c : cases) {
    // find() returns a std::string, so this compares the text, not the pointers.
    EXPECT_EQ(find(c.tree, c.name), c.found) << c.what;
  }
}

// Apart from the last two pairs, the characters are 0x20 apart, the same distance as between 'A'
// and 'a': '@' is 0x40 and '`' 0x60, '0' is 0x30 and 'P' 0x50. A fold that shifted or masked
// without checking for the letter range would wrongly match such pairs. The backslash appears only
// as an entry, because in a name it is a separator.
TEST(DosName, FoldsAsciiLettersOnly) {
  // The characters just outside the letter ranges, and other letters, are
  // no other case of each other.
  struct Case {
    const char* entry;
    const char* name;
  } cases[] = {{"@", "`"},       {"`", "@"},       {"[", "{"},       {"{", "["},
               {"\\", "|"},      {"]", "}"},       {"}", "]"},       {"^", "~"},
               {"~", "^"},       {"_", "\x7F"},    {"\x7F", "_"},    {"\xC4", "\xE4"},
               {"\xE4", "\xC4"}, {"\xC0", "\xE0"}, {"\xE0", "\xC0"}, {"0", "P"},
               {"P", "0"},       {"A", "b"},       {"Z", "y"}};
  for (const Case& c : cases) {
    EXPECT_EQ(find({{"", {c.entry}}}, c.name), "<none>") << c.entry << " / " << c.name;
  }
}

}  // namespace velorund
