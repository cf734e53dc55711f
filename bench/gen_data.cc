// velorund-gen: writes input files for velorund, from a seed, so that the
// same command always gives the same bytes.
//
//   velorund-gen sample DIR
//       the small sample BBS bundled with the project
//   velorund-gen base FILE [--messages N] [--min-body B] [--max-body B]
//                          [--local F] [--stale F] [--order file|reversed|shuffled]
//                          [--seed S]
//       one Squish data file of N messages; F are fractions from 0 to 1:
//       the share of Local messages, and the share of those whose text
//       date is stale
//   velorund-gen areas DIR [--areas A] [--tags T] [--listed K] [--seed S]
//                          [--messages N [--min-body B] [--max-body B]
//                           [--local F] [--stale F] [--order O]]
//       DIR/marea.dat with A Squish areas and DIR/echotoss.log with T tags,
//       of which the first K name areas (the others name none); with
//       --messages, also each area's own base of N messages as base makes
//       them, DIR/bases/areaI.sqd, and DIR/bases.list naming those files
//       one a line, relative to DIR, in MAREA.DAT's order
//   velorund-gen msg-area DIR [--messages N] [--seed S]
//       DIR/marea.dat with one *.MSG area (base type 1), FIDO.MSG.AREA,
//       whose path is the directory msgarea, and in DIR/msgarea its N
//       messages, 1.MSG to N.MSG: each a 190-byte stored-message header,
//       Local, with a valid packed write date and the text date made from
//       it (nothing to update); about half of them with a few dozen bytes
//       of text after the header, the others with none (the NUL alone)
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "testing/builders.h"

using namespace velorund;  // NOLINT(google-build-using-namespace)

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: velorund-gen sample DIR\n"
               "       velorund-gen base FILE [--messages N] [--min-body B] [--max-body B]\n"
               "                    [--local F] [--stale F] [--order file|reversed|shuffled]"
               " [--seed S]\n"
               "       velorund-gen areas DIR [--areas A] [--tags T] [--listed K] [--seed S]\n"
               "                    [--messages N [--min-body B] [--max-body B] [--local F]\n"
               "                     [--stale F] [--order file|reversed|shuffled]]\n"
               "       velorund-gen msg-area DIR [--messages N] [--seed S]\n");
  return 2;
}

using Options = std::map<std::string, std::string>;

bool parse_options(int argc, char** argv, int first, Options* options) {
  for (int i = first; i < argc; i += 2) {
    if (std::strncmp(argv[i], "--", 2) != 0 || i + 1 >= argc) return false;
    (*options)[argv[i] + 2] = argv[i + 1];
  }
  return true;
}

double number(const Options& options, const char* name, double fallback) {
  auto it = options.find(name);
  return it == options.end() ? fallback : std::atof(it->second.c_str());
}

// A uniform draw from [low, high] that gives the same values everywhere.
uint32_t draw(std::mt19937* rng, uint32_t low, uint32_t high) {
  return low + static_cast<uint32_t>((*rng)() % (static_cast<uint64_t>(high) - low + 1));
}

bool chance(std::mt19937* rng, double fraction) { return draw(rng, 0, 999999) < fraction * 1e6; }

uint32_t random_date(std::mt19937* rng) {
  return pack_date(static_cast<int>(draw(rng, 2019, 2026)), static_cast<int>(draw(rng, 1, 12)),
                   static_cast<int>(draw(rng, 1, 28)), static_cast<int>(draw(rng, 0, 23)),
                   static_cast<int>(draw(rng, 0, 59)), static_cast<int>(draw(rng, 0, 59)));
}

// A stale text date of the kind a Y2K-broken editor writes: three-digit
// year, no room for the NUL.
std::string stale_text(uint32_t packed) {
  std::string text = expected_text(packed);
  int year = static_cast<int>((packed >> 9) & 0x7F) + 80;
  return text.substr(0, 7) + std::to_string(year) + text.substr(9, 1) + text.substr(11);
}

// The shape of a generated base: its messages, their bodies' lengths, and
// the shares of Local messages and of stale text dates among those.
struct BaseShape {
  uint32_t count;
  uint32_t min_body;
  uint32_t max_body;
  double local;
  double stale;
  std::string order;
};

bool read_shape(const Options& options, BaseShape* shape) {
  shape->count = static_cast<uint32_t>(number(options, "messages", 1000));
  shape->min_body = static_cast<uint32_t>(number(options, "min-body", 300));
  shape->max_body = static_cast<uint32_t>(number(options, "max-body", 3000));
  shape->local = number(options, "local", 0.5);
  shape->stale = number(options, "stale", 0.0);
  shape->order = options.count("order") ? options.at("order") : "file";
  return shape->max_body >= shape->min_body &&
         (shape->order == "file" || shape->order == "reversed" || shape->order == "shuffled");
}

// Writes one Squish data file of `shape`, drawing from *rng.
int write_base(const std::string& file_name, const BaseShape& shape, std::mt19937* rng) {
  uint32_t count = shape.count;
  std::vector<MessageSpec> messages(count);
  std::vector<uint32_t> offsets(count);
  uint64_t offset = 256;
  for (uint32_t i = 0; i < count; ++i) {
    MessageSpec& m = messages[i];
    m.date_written = random_date(rng);
    m.attributes = chance(rng, shape.local) ? LOCAL : 0;
    bool is_stale = m.attributes == LOCAL && chance(rng, shape.stale);
    m.text_date = text_field(is_stale ? stale_text(m.date_written) : expected_text(m.date_written));
    m.body_length = draw(rng, shape.min_body, shape.max_body);
    offsets[i] = static_cast<uint32_t>(offset);
    offset += 266 + m.body_length;
    if (offset > 0xFFFFFFFFu) {
      std::fprintf(stderr, "velorund-gen: base would pass 4 GiB\n");
      return 1;
    }
  }
  std::vector<uint32_t> chain(count);
  for (uint32_t i = 0; i < count; ++i) chain[i] = shape.order == "reversed" ? count - 1 - i : i;
  if (shape.order == "shuffled") {
    for (uint32_t i = count; i > 1; --i) std::swap(chain[i - 1], chain[draw(rng, 0, i - 1)]);
  }
  std::vector<uint32_t> next(count, 0), prev(count, 0);
  for (uint32_t i = 0; i < count; ++i) {
    if (i + 1 < count) next[chain[i]] = offsets[chain[i + 1]];
    if (i > 0) prev[chain[i]] = offsets[chain[i - 1]];
  }

  std::FILE* file = std::fopen(file_name.c_str(), "wb");
  if (file == nullptr) {
    std::perror(file_name.c_str());
    return 1;
  }
  Bytes header =
      make_base_header(count ? offsets[chain.front()] : 0, count ? offsets[chain.back()] : 0, count,
                       static_cast<uint32_t>(offset));
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  for (uint32_t i = 0; ok && i < count; ++i) {
    Bytes frame = make_frame(next[i], prev[i], messages[i]);
    ok = std::fwrite(frame.data(), 1, frame.size(), file) == frame.size();
  }
  if (std::fclose(file) != 0 || !ok) {
    std::perror(file_name.c_str());
    return 1;
  }
  return 0;
}

int make_base(const std::string& file_name, const Options& options) {
  BaseShape shape;
  if (!read_shape(options, &shape)) return usage();
  std::mt19937 rng(static_cast<uint32_t>(number(options, "seed", 1)));
  return write_base(file_name, shape, &rng);
}

int make_areas(const std::string& dir, const Options& options) {
  uint32_t areas = static_cast<uint32_t>(number(options, "areas", 100));
  uint32_t tags = static_cast<uint32_t>(number(options, "tags", 100));
  uint32_t listed = static_cast<uint32_t>(number(options, "listed", 0));
  std::mt19937 rng(static_cast<uint32_t>(number(options, "seed", 1)));
  std::filesystem::create_directories(dir);
  std::vector<Bytes> records;
  char tag[64];
  for (uint32_t i = 0; i < areas; ++i) {
    std::snprintf(tag, sizeof tag, "FIDO.AREA.%06u", i);
    std::string path = "bases/area" + std::to_string(i);
    records.push_back(make_area_record({tag, path, 2, static_cast<uint16_t>(draw(&rng, 0, 2))}));
  }
  std::string log;
  for (uint32_t i = 0; i < tags; ++i) {
    if (i < listed && i < areas) {
      std::snprintf(tag, sizeof tag, "FIDO.AREA.%06u", i);
    } else {
      std::snprintf(tag, sizeof tag, "OTHER.NET.%06u", i);
    }
    log += std::string(tag) + "\r\n";
  }
  if (!write_file(dir + "/marea.dat", make_area_file(records)) ||
      !write_text(dir + "/echotoss.log", log)) {
    std::perror(dir.c_str());
    return 1;
  }
  if (!options.count("messages")) return 0;
  // Each area's base, from the same generator after the areas' draws.
  BaseShape shape;
  if (!read_shape(options, &shape)) return usage();
  std::filesystem::create_directories(dir + "/bases");
  std::string list;
  for (uint32_t i = 0; i < areas; ++i) {
    std::string name = "bases/area" + std::to_string(i) + ".sqd";
    if (write_base(dir + "/" + name, shape, &rng) != 0) return 1;
    list += name + "\n";
  }
  if (!write_text(dir + "/bases.list", list)) {
    std::perror(dir.c_str());
    return 1;
  }
  return 0;
}

// One *.MSG file: the 190-byte stored-message header, Local, written on
// `date_written` with the text date made from it, then `body_length` bytes
// of text and the NUL that ends it. Every other field holds a value of its
// own, so that a read at the wrong offset shows.
Bytes make_msg_file(uint32_t number, uint32_t date_written, uint32_t body_length) {
  Bytes file(190 + body_length + 1, 0);
  uint8_t* h = file.data();
  std::memcpy(h + 0, "Sysop", 5);
  std::memcpy(h + 36, "All", 3);
  std::memcpy(h + 72, "Test", 4);
  std::array<uint8_t, 20> text_date = text_field(expected_text(date_written));
  std::memcpy(h + 144, text_date.data(), 20);
  put_le16(h + 164, 3);     // times read
  put_le16(h + 166, 100);   // dest node
  put_le16(h + 168, 200);   // orig node
  put_le16(h + 170, 7);     // cost
  put_le16(h + 172, 5020);  // orig net
  put_le16(h + 174, 1042);  // dest net
  // The packed dates as a Squish message's: the date word, then the time
  // word.
  put_le32(h + 176, date_written);
  put_le32(h + 180, arrival_date(date_written));
  put_le16(h + 184, number - 1);  // reply to
  put_le16(h + 186, LOCAL);       // attributes
  put_le16(h + 188, number + 1);  // next reply
  for (uint32_t i = 0; i < body_length; ++i) {
    h[190 + i] = static_cast<uint8_t>("The quick brown fox jumps over the lazy dog.\r"[i % 45]);
  }
  return file;
}

int make_msg_area(const std::string& dir, const Options& options) {
  uint32_t count = static_cast<uint32_t>(number(options, "messages", 1000));
  std::mt19937 rng(static_cast<uint32_t>(number(options, "seed", 1)));
  std::filesystem::create_directories(dir + "/msgarea");
  if (!write_file(dir + "/marea.dat",
                  make_area_file({make_area_record({"FIDO.MSG.AREA", "msgarea", 1})}))) {
    std::perror(dir.c_str());
    return 1;
  }
  for (uint32_t i = 1; i <= count; ++i) {
    uint32_t date_written = random_date(&rng);
    uint32_t body_length = chance(&rng, 0.5) ? draw(&rng, 24, 72) : 0;
    std::string name = dir + "/msgarea/" + std::to_string(i) + ".MSG";
    if (!write_file(name, make_msg_file(i, date_written, body_length))) {
      std::perror(name.c_str());
      return 1;
    }
  }
  return 0;
}

int make_sample(const std::string& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir + "/Msgs");
  std::mt19937 rng(1980);
  // A base as a Y2K-broken editor leaves it: some Local messages carry a
  // three-digit year, one has lost its NUL.
  std::vector<MessageSpec> general;
  for (int i = 0; i < 8; ++i) {
    MessageSpec m{i % 3 == 2 ? 0u : LOCAL, random_date(&rng), {}, draw(&rng, 120, 900)};
    m.text_date =
        text_field(i % 2 == 0 ? stale_text(m.date_written) : expected_text(m.date_written));
    general.push_back(m);
  }
  general[3].text_date[19] = '!';
  std::vector<MessageSpec> chat;
  for (int i = 0; i < 4; ++i) {
    MessageSpec m{LOCAL, random_date(&rng), {}, draw(&rng, 120, 900)};
    m.text_date = text_field(expected_text(m.date_written));
    chat.push_back(m);
  }
  std::vector<MessageSpec> unlisted;
  for (int i = 0; i < 3; ++i) {
    MessageSpec m{LOCAL, random_date(&rng), {}, draw(&rng, 120, 900)};
    m.text_date = text_field(stale_text(m.date_written));
    unlisted.push_back(m);
  }
  bool ok = write_file(dir + "/Msgs/FIDOGEN.SQD",
                       build_squish_base(general, {0, 2, 1, 3, 5, 4, 6, 7}).bytes) &&
            write_file(dir + "/Msgs/localchat.sqd", build_squish_base(chat).bytes) &&
            write_file(dir + "/Msgs/oldecho.sqd", build_squish_base(unlisted).bytes) &&
            write_file(dir + "/Msgs/empty.sqd", build_squish_base({}).bytes);
  ok = ok &&
       write_file(dir + "/MAREA.DAT", make_area_file({
                                          make_area_record({"NETMAIL", "Msgs\\Netmail", 1}),
                                          make_area_record({"FIDO.GENERAL", "Msgs\\FidoGen", 2, 1}),
                                          make_area_record({"LOCAL.CHAT", "Msgs/localchat"}),
                                          make_area_record({"OLD.ECHO", "Msgs/oldecho"}),
                                          make_area_record({"NEW.ECHO", "Msgs/empty"}),
                                      }));
  ok = ok &&
       write_text(dir + "/echotoss.log", "FIDO.GENERAL\r\nNETMAIL\r\nLOCAL.CHAT\r\nNEW.ECHO\r\n");
  if (!ok) {
    std::perror(dir.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string mode = argv[1];
  Options options;
  if (!parse_options(argc, argv, 3, &options)) return usage();
  if (mode == "sample" && argc == 3) return make_sample(argv[2]);
  if (mode == "base") return make_base(argv[2], options);
  if (mode == "areas") return make_areas(argv[2], options);
  if (mode == "msg-area") return make_msg_area(argv[2], options);
  return usage();
}
