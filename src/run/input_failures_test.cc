// A base that exists but cannot be opened for writing, with real files and
// the built program: it is reported as not opened and left as it was. As
// root on POSIX the program runs as the user nobody, whom the file's
// permissions bind; on Windows the read-only attribute binds everyone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/builders.h"
#include "testing/program_test.h"

namespace velorund {

namespace fs = std::filesystem;

class InputFailures : public ProgramTest {};

TEST_F(InputFailures, ABaseThatCannotBeOpenedForWritingIsNotOpened) {
  BuiltBase base = build_squish_base(
      {MessageSpec{LOCAL, pack_date(2026, 12, 16, 8, 30, 4), text_field("stale"), 100}});
  write("echo1.sqd", base.bytes);
  write("marea.dat", make_area_file({make_area_record({"ECHO1", "echo1"})}));
  write("echotoss.log", {'E', 'C', 'H', 'O', '1', '\n'});
  // Read-only for everyone (on Windows: the read-only attribute); the
  // directory and the program open to every user.
  const fs::perms readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(path("echo1.sqd"), readable);
  fs::permissions(dir_,
                  readable | fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  // The program, copied where any user may run it.
  const std::string copy = path(fs::path(program()).filename().string());
  fs::copy_file(program(), copy);
  ProgramRun result = run_program_unprivileged(copy, {"echotoss.log"});
  fs::permissions(path("echo1.sqd"), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(result.out, std::string(EXPECTED_BANNER) +
                            "Echotag: ECHO1\nProcessing echo1.sqd... could not open\n\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(read_file(path("echo1.sqd")), base.bytes);
}

}  // namespace velorund
