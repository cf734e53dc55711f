// The in-memory BBS the in-process runs share: three listed areas with a
// stale message each, and the lines a run gives them.
#ifndef VELORUND_TESTING_THREE_AREAS_H_
#define VELORUND_TESTING_THREE_AREAS_H_

#include <cstdint>
#include <string>

#include "testing/builders.h"
#include "testing/memory_file.h"
#include "testing/program_test.h"

namespace velorund {

inline const std::string STALE_FIELD = "16 Dec 126 08:30:04";
inline const std::string FRESH_FIELD = std::string("16 Dec 26  08:30:04") + std::string(1, '\0');

// One stale Local message at 256.
inline BuiltBase one_stale_message() {
  return build_squish_base({MessageSpec{LOCAL, WRITTEN, text_field(STALE_FIELD), 40}});
}

// A file system with echotoss.log listing ECHO1 to ECHO3, MAREA.DAT with
// their three areas (the second with two extra entries), and their three
// bases, each with one stale message.
inline MemoryFileSystem three_areas() {
  MemoryFileSystem files;
  files.add("echotoss.log", {'E', 'C', 'H', 'O', '1', '\n', 'E', 'C', 'H', 'O', '2', '\n', 'E', 'C',
                             'H', 'O', '3', '\n'});
  files.add("MAREA.DAT", make_area_file({make_area_record({"ECHO1", "msg/one"}),
                                         make_area_record({"ECHO2", "msg/two", 2, 2}),
                                         make_area_record({"ECHO3", "msg/three"})}));
  for (const char* name : {"msg/one.sqd", "msg/two.sqd", "msg/three.sqd"}) {
    files.add(name, one_stale_message().bytes);
  }
  return files;
}

inline std::string banner_and(const std::string& text) {
  return std::string(EXPECTED_BANNER) + text;
}

inline const std::string ONE = "Echotag: ECHO1\nProcessing msg/one.sqd... 1 messages updated\n\n";
inline const std::string TWO = "Echotag: ECHO2\nProcessing msg/two.sqd... 1 messages updated\n\n";
inline const std::string THREE =
    "Echotag: ECHO3\nProcessing msg/three.sqd... 1 messages updated\n\n";

}  // namespace velorund

#endif  // VELORUND_TESTING_THREE_AREAS_H_
