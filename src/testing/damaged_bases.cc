#include "testing/damaged_bases.h"

#include <cstring>

namespace velorund {

namespace {

constexpr WalkDamage LOOP = DAMAGE_LOOP;
constexpr WalkDamage OVERLAP = DAMAGE_OVERLAP;
constexpr WalkDamage SHORT = DAMAGE_FRAME_SHORT;
constexpr WalkDamage HEADER_SHORT = DAMAGE_BASE_HEADER_SHORT;
constexpr WalkDamage IN_HEADER = DAMAGE_FRAME_IN_HEADER;
constexpr WalkDamage NO_SIGNATURE = DAMAGE_NO_SIGNATURE;
constexpr WalkDamage NOT_MESSAGE = DAMAGE_NOT_MESSAGE;
constexpr WalkDamage TOO_SHORT = DAMAGE_FRAME_TOO_SHORT;
constexpr WalkDamage BACK_LINK = DAMAGE_BACK_LINK;
constexpr WalkDamage PAST_END = DAMAGE_PAST_END;
constexpr WalkDamage COUNT = DAMAGE_MESSAGE_COUNT;
constexpr WalkDamage LAST_FRAME = DAMAGE_LAST_FRAME;

MessageSpec stale(uint32_t body) {
  return MessageSpec{LOCAL, pack_date(2026, 12, 16, 8, 30, 4), text_field("stale"), body};
}

// Four frames 566 bytes apart (256, 822, 1388, 1954), so that an offset can
// touch one visited frame by a single byte and keep clear of its neighbour.
BuiltBase spaced_frames() { return build_squish_base(std::vector<MessageSpec>(4, stale(300))); }

// Five frames at 256, 622, 988, 1354 and 1720, chained 256, 988, 622 (a
// turn back into the visited span), then 1354 and 1720 beyond it.
BuiltBase turn_back_then_on() {
  return build_squish_base(std::vector<MessageSpec>(5, stale(100)), {0, 2, 1, 3, 4});
}

BuiltBase with_next(BuiltBase base, size_t frame, uint32_t next) {
  put_le32(&base.bytes[base.frames[frame] + 4], next);
  return base;
}

BuiltBase cut_to(BuiltBase base, size_t size) {
  base.bytes.resize(size);
  return base;
}

BuiltBase long_loop() {
  BuiltBase base = build_squish_base(std::vector<MessageSpec>(3000, stale(0)));
  return with_next(base, 2999, base.frames[1000]);
}

BuiltBase first_frame_at(BuiltBase base, uint32_t first) {
  put_le32(&base.bytes[104], first);
  return base;
}

// `base` with the 32-bit field at `field` of the frame header of frame
// `frame` set to `value` (the 16-bit one, frame_type, at 24).
BuiltBase with_frame_field(BuiltBase base, size_t frame, size_t field, uint32_t value) {
  if (field == 24) {
    put_le16(&base.bytes[base.frames[frame] + field], value);
  } else {
    put_le32(&base.bytes[base.frames[frame] + field], value);
  }
  return base;
}

// Frame 0's next_frame points 10 bytes into message 1's body (frames at
// 256, 622 and 1488), at text that holds the Local bit and a packed date
// where a message header would: all that tells it from a frame is its
// header.
BuiltBase next_into_body() {
  BuiltBase base = build_squish_base({stale(100), stale(600), stale(100)});
  uint32_t fake = base.frames[1] + 266 + 10;
  put_le32(&base.bytes[base.frames[0] + 4], fake);
  put_le32(&base.bytes[fake + 28], LOCAL);
  put_le32(&base.bytes[fake + 28 + 164], pack_date(2023, 4, 12, 8, 26, 24));
  return base;
}

// `base` with the 32-bit field at `field` of its base header set to
// `value`.
BuiltBase with_header_field(BuiltBase base, size_t field, uint32_t value) {
  put_le32(&base.bytes[field], value);
  return base;
}

// Writes at `at` of `base` what a frame header and message header look
// like: the signature, type 0, lengths that fit, `prev` as its back link,
// `next` as its next_frame, the Local bit and a packed date, as leftover
// bytes of merged or reused frames can. Its text date is stale.
void forge_frame(BuiltBase* base, uint32_t at, uint32_t next, uint32_t prev) {
  uint8_t* f = &base->bytes[at];
  put_le32(f + 0, 0xAFAE4453);
  put_le32(f + 4, next);
  put_le32(f + 8, prev);
  put_le32(f + 12, 238 + 20);  // frame_length
  put_le32(f + 16, 238);       // msg_length
  put_le16(f + 24, 0);         // frame_type
  put_le32(f + 28, LOCAL);
  put_le32(f + 28 + 164, pack_date(2024, 2, 2, 10, 0, 0));
  std::memcpy(f + 246, "02 Feb 124 10:00:00", 20);
}

// Frames at 256, 1122 and 1488 (the first with a 600-byte body); frame 1
// points into frame 0's body, already visited, where a frame header is
// forged, even with frame 1 as its back link.
BuiltBase forged_in_visited_body() {
  BuiltBase base = build_squish_base({stale(600), stale(100), stale(100)});
  uint32_t forged = base.frames[0] + 266 + 10;
  forge_frame(&base, forged, base.frames[2], base.frames[1]);
  put_le32(&base.bytes[base.frames[1] + 4], forged);
  return base;
}

// Frames at 256, 622 and 988 (the last with a 600-byte body); frame 0
// points into frame 2's body, not visited yet, where a frame header is
// forged whose back link is not frame 0.
BuiltBase forged_ahead_with_wrong_back_link() {
  BuiltBase base = build_squish_base({stale(100), stale(100), stale(600)});
  uint32_t forged = base.frames[2] + 266 + 10;
  forge_frame(&base, forged, base.frames[1], base.frames[1]);
  put_le32(&base.bytes[base.frames[0] + 4], forged);
  return base;
}

}  // namespace

BuiltBase three_stale_frames() { return build_squish_base({stale(100), stale(100), stale(100)}); }

std::vector<DamagedBase> damaged_bases() {
  return {
      {"self-loop", with_next(three_stale_frames(), 0, 256), 1, 256, LOOP},
      {"two-frame-loop", with_next(three_stale_frames(), 1, 256), 2, 256, LOOP},
      {"loop-to-the-middle", with_next(three_stale_frames(), 2, 622), 3, 622, LOOP},
      {"long-loop", long_loop(), 3000, 256 + 1000 * 266, LOOP},
      {"loop-after-turn-back", with_next(turn_back_then_on(), 4, 1354), 5, 1354, LOOP},
      {"next-at-end-of-file", with_next(three_stale_frames(), 1, 1354), 2, 1354, SHORT},
      {"next-one-byte-short-of-end", with_next(three_stale_frames(), 1, 1353), 2, 1353, SHORT},
      {"next-beyond-end", with_next(three_stale_frames(), 0, 0xFFFFFFFFu), 1, 4294967295u, SHORT},
      {"frame-header-cut", cut_to(three_stale_frames(), 988 + 14), 2, 988, SHORT},
      {"message-header-cut", cut_to(three_stale_frames(), 988 + 265), 2, 988, SHORT},
      {"empty-file", cut_to(three_stale_frames(), 0), 0, 0, HEADER_SHORT},
      {"base-header-255", cut_to(three_stale_frames(), 255), 0, 0, HEADER_SHORT},
      {"first-frame-in-base-header", first_frame_at(three_stale_frames(), 10), 0, 10, IN_HEADER},
      {"next-in-base-header", with_next(three_stale_frames(), 1, 255), 2, 255, IN_HEADER},
      {"next-is-1", with_next(three_stale_frames(), 1, 1), 2, 1, IN_HEADER},
      {"next-overlaps-visited", with_next(three_stale_frames(), 1, 256 + 100), 2, 356, OVERLAP},
      {"next-overlaps-own-last-byte", with_next(three_stale_frames(), 0, 256 + 265), 1, 521,
       OVERLAP},
      {"overlap-after-turn-back", with_next(turn_back_then_on(), 4, 1354 + 265), 5, 1619, OVERLAP},
      {"turn-back-overlaps-by-one-byte", with_next(spaced_frames(), 3, 1388 - 265), 4, 1123,
       OVERLAP},
      {"turn-back-overlaps-last-byte", with_next(spaced_frames(), 3, 822 + 265), 4, 1087, OVERLAP},
      // Clear of both neighbours' headers, but inside the body of the
      // frame at 822: the whole frame counts.
      {"turn-back-between-frames", with_next(spaced_frames(), 3, 1388 - 266), 4, 1122, OVERLAP},
      {"forged-in-visited-body", forged_in_visited_body(), 2, 532, OVERLAP},
      {"forged-ahead-wrong-back-link", forged_ahead_with_wrong_back_link(), 1, 1264, BACK_LINK},
      // A frame's body that runs into the next frame of the chain, in
      // file order and in reverse.
      {"body-into-next-frame", with_frame_field(three_stale_frames(), 1, 12, 338 + 1), 2, 988,
       OVERLAP},
      {"body-into-frame-before",
       with_frame_field(build_squish_base({stale(100), stale(100), stale(100)}, {2, 1, 0}), 1, 12,
                        338 + 1),
       1, 622, OVERLAP},
      // The back link: the frame the walk came from, 0 for the first.
      {"back-link-wrong", with_frame_field(three_stale_frames(), 1, 8, 988), 1, 622, BACK_LINK},
      {"back-link-of-first-not-0", with_frame_field(three_stale_frames(), 0, 8, 622), 0, 256,
       BACK_LINK},
      {"back-link-off-by-one", with_frame_field(three_stale_frames(), 2, 8, 623), 2, 988,
       BACK_LINK},
      // The whole frame inside the file (1354 bytes).
      {"last-frame-one-byte-past-end", with_frame_field(three_stale_frames(), 2, 12, 338 + 1), 2,
       988, PAST_END},
      {"frame-length-4-gib", with_frame_field(three_stale_frames(), 1, 12, 0xFFFFFFFFu), 1, 622,
       PAST_END},
      // The whole chain against the base header.
      {"chain-stops-early", with_next(three_stale_frames(), 1, 0), 2, 0, COUNT, 0, 3},
      {"first-frame-0-of-3", first_frame_at(three_stale_frames(), 0), 0, 0, COUNT, 0, 3},
      {"chain-longer-than-count", with_header_field(three_stale_frames(), 4, 2), 3, 0, COUNT, 0, 2},
      {"last-frame-elsewhere", with_header_field(three_stale_frames(), 108, 622), 3, 988,
       LAST_FRAME, 0, 622},
      {"empty-base-with-last-frame",
       with_header_field(with_header_field(first_frame_at(three_stale_frames(), 0), 4, 0), 108,
                         988),
       0, 0, LAST_FRAME, 0, 988},
      // Frames that are not trusted as messages: nothing in them is read
      // as a message header or written.
      {"next-into-body", next_into_body(), 1, 898, NO_SIGNATURE},
      {"first-frame-without-signature", with_frame_field(three_stale_frames(), 0, 0, 0xAFAE4454), 0,
       256, NO_SIGNATURE},
      {"signature-byte-swapped", with_frame_field(three_stale_frames(), 1, 0, 0x5344AEAF), 1, 622,
       NO_SIGNATURE},
      {"free-frame", with_frame_field(three_stale_frames(), 1, 24, 1), 1, 622, NOT_MESSAGE, 1},
      {"compressed-frame", with_frame_field(three_stale_frames(), 2, 24, 2), 2, 988, NOT_MESSAGE,
       2},
      {"frame-being-updated", with_frame_field(three_stale_frames(), 0, 24, 3), 0, 256, NOT_MESSAGE,
       3},
      {"frame-type-65535", with_frame_field(three_stale_frames(), 1, 24, 65535), 1, 622,
       NOT_MESSAGE, 65535},
      {"msg-length-237", with_frame_field(three_stale_frames(), 1, 16, 237), 1, 622, TOO_SHORT},
      {"msg-length-0", with_frame_field(three_stale_frames(), 0, 16, 0), 0, 256, TOO_SHORT},
      {"frame-length-below-msg-length",
       with_frame_field(three_stale_frames(), 2, 12, 238 + 100 - 12 - 1), 2, 988, TOO_SHORT},
      {"frame-length-0", with_frame_field(three_stale_frames(), 1, 12, 0), 1, 622, TOO_SHORT},
      // The least a message frame may hold: both lengths 238.
      {"lengths-238",
       with_frame_field(with_frame_field(three_stale_frames(), 1, 16, 238), 1, 12, 238), 3, 0,
       DAMAGE_NONE},
  };
}

}  // namespace velorund
