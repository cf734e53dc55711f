#include "testing/damaged_inputs.h"

#include <algorithm>

namespace velorund {

namespace {

constexpr ReadEnd END = READ_END_OF_FILE;
constexpr ReadEnd CUT = READ_CUT_SHORT;

}  // namespace

std::vector<DamagedAreaFile> damaged_area_files() {
  // Path "P" at 0 and tag "ECHO1" at 2.
  const Bytes block = {'P', 0, 'E', 'C', 'H', 'O', '1', 0};
  const Bytes good = make_area_record({DAMAGED_AREAS_TAG, "good"});
  const Bytes tag_unterminated = {'P', 0, 'E', 'C', 'H', 'O', '1'};
  const Bytes path_unterminated = {'E', 'C', 'H', 'O', '1', 0, 'P', 'A', 'T', 'H'};
  Bytes first_then_cut = make_area_file({make_area_record({DAMAGED_AREAS_TAG, "first"}), good});
  first_then_cut.resize(first_then_cut.size() - good.size() + 65);
  Bytes block_cut = make_area_file({make_raw_area_record(0, 8, 0, 2, 2, block)});
  block_cut.pop_back();
  Bytes second_block_cut = make_area_file({good, good});
  second_block_cut.resize(second_block_cut.size() - 3);
  // A good record, then one of 66 + 16 + 30 bytes at 98 with two extra
  // entries, its path "second" and tag at 17 and 24, or one of 66 + 16
  // with two extra entries and an empty block; each cut at some byte.
  const Bytes second = make_area_record({DAMAGED_AREAS_TAG, "second", 2, 2});
  const Bytes empty_second = make_raw_area_record(2, 0, 0, 0, 2, {});
  auto good_then = [&good](const Bytes& record, size_t kept) {
    Bytes file = make_area_file({good, record});
    file.resize(4 + 94 + kept);
    return file;
  };
  // The largest block there is: 65,535 bytes, the tag in its last 6.
  Bytes largest(65535, 'x');
  largest[1] = 0;  // path "x" at 0
  const Bytes tag_at_end = {'E', 'C', 'H', 'O', '1', 0};
  std::copy(tag_at_end.begin(), tag_at_end.end(), largest.end() - 6);
  // Each good record is 94 bytes.
  return {
      // A file that ends inside its prefix was never whole.
      {"empty", {}, {}, CUT, 0},
      {"cut-in-the-prefix", Bytes{0x00, 0x00}, {}, CUT, 0},
      {"prefix-only", make_area_file({}), {}, END, 4},
      {"good-record", make_area_file({make_raw_area_record(0, 8, 0, 2, 2, block)}), {"P"}, END, 78},
      {"tag-offset-at-block-end",
       make_area_file({make_raw_area_record(0, 8, 0, 8, 2, block), good}),
       {"good"},
       END,
       172},
      {"tag-offset-past-block",
       make_area_file({make_raw_area_record(0, 8, 0, 65535, 2, block), good}),
       {"good"},
       END,
       172},
      {"path-offset-past-block",
       make_area_file({make_raw_area_record(0, 8, 900, 2, 2, block), good}),
       {"good"},
       END,
       172},
      {"path-offset-65535",
       make_area_file({make_raw_area_record(0, 8, 65535, 2, 2, block), good}),
       {"good"},
       END,
       172},
      {"tag-without-nul",
       make_area_file({make_raw_area_record(0, 7, 0, 2, 2, tag_unterminated), good}),
       {"good"},
       END,
       171},
      {"path-without-nul",
       make_area_file({make_raw_area_record(0, 10, 6, 0, 2, path_unterminated), good}),
       {"good"},
       END,
       174},
      {"empty-block",
       make_area_file({make_raw_area_record(0, 0, 0, 0, 2, {}), good}),
       {"good"},
       END,
       164},
      {"fixed-part-cut", first_then_cut, {"first"}, CUT, 99},
      {"block-cut-by-end", block_cut, {}, CUT, 4},
      {"second-block-cut-by-end", second_block_cut, {"good"}, CUT, 98},
      // Cut inside the extra entries, at their end, inside the block.
      {"extra-entries-cut", good_then(second, 66 + 10), {"good"}, CUT, 98},
      {"extra-entries-cut-before-empty-block", good_then(empty_second, 66 + 10), {"good"}, CUT, 98},
      {"extra-entries-missing-before-empty-block", good_then(empty_second, 66), {"good"}, CUT, 98},
      {"cut-after-extra-entries", good_then(second, 66 + 16), {"good"}, CUT, 98},
      {"cut-inside-block-after-extra-entries", good_then(second, 66 + 16 + 29), {"good"}, CUT, 98},
      // Whole: the record with extra entries, and one with an empty block
      // that ends the file.
      {"second-whole", good_then(second, 66 + 16 + 30), {"good", "second"}, END, 210},
      {"empty-block-ends-file",
       good_then(make_raw_area_record(0, 0, 0, 0, 2, {}), 66),
       {"good"},
       END,
       164},
      {"empty-block-after-extra-entries-ends-file",
       good_then(empty_second, 66 + 16),
       {"good"},
       END,
       180},
      {"extra-entries-then-no-block",
       make_area_file({make_raw_area_record(65535, 8, 0, 2, 2, {})}),
       {},
       CUT,
       4},
      {"largest-block",
       make_area_file({make_raw_area_record(0, 65535, 0, 65529, 2, largest), good}),
       {"x", "good"},
       END,
       65699},
      {"extra-entries-before-good-block",
       make_area_file({make_area_record({DAMAGED_AREAS_TAG, "good", 2, 65535})}),
       {"good"},
       END,
       524378},
  };
}

}  // namespace velorund
