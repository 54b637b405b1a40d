// The oracles of the cut, the frames, the bisection and the count rates, worked out packet by
// packet from the options' definitions, and the properties that the fuzzers check with them.
#ifndef FUZZ_CUT_PROPERTIES_H
#define FUZZ_CUT_PROPERTIES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "packet/engine.h"

// The words of a file's bytes, least significant byte first; a tail is left out.
std::vector<PacketWord> words_of(const std::string &bytes);

// One output of a cut: the frame's number (0 without frames), its time, and its packets.
struct ReferenceOutput {
    std::int64_t frame, start_ms, end_ms;
    std::vector<PacketWord> words;
};

// The window of a selection without frames, [first, end) in positions (its bisect ignored).
std::pair<std::size_t, std::size_t> reference_window(const std::vector<PacketWord> &words, const PktSelection &sel);

// The outputs of a cut of `words` with `sel` (its bisect ignored), writing the kinds of `kinds`:
// one, or with `groups` one per frame, gaps left out.
std::vector<ReferenceOutput> reference_cut(const std::vector<PacketWord> &words, const PktSelection &sel,
                                           unsigned kinds, const std::vector<PktFrameGroup> *groups);

// The count-rate table of the selection, as pktdump --rates prints it, with the host's line ends.
std::string reference_rates(const std::vector<PacketWord> &words, const PktSelection &sel, std::int64_t width_ms);

// The selections that --bisect may make of `words` where the time tags in its range step back: each
// window [start, end) in positions that starts at a tag with ms >= from_ms whose previous time tag
// in the range, if any, is below it, and ends likewise at a tag with ms > to_ms (or the range's
// end); and the empty one. Where no time tag of the range steps back, the one window of the plain
// reading.
std::vector<std::pair<std::int64_t, std::int64_t>> bisect_windows(const std::vector<PacketWord> &words,
                                                                  const PktSelection &sel);

// Whether the time tags of the range of `sel` never step back.
bool times_never_step_back(const std::vector<PacketWord> &words, const PktSelection &sel);

// What the first 16 bytes of a cut's or a report's fuzz input choose: the selection's range and
// window (o[0]'s bits 2, 4, 8 and 16, o[1] to o[4]) and the frame groups (bit 1, o[6] to o[14]),
// with --to-ms left out where there are frames and the window's ends in order. The rest of the
// input is the file. The bisection and the other options are each fuzzer's own, from `o`.
struct FuzzChoice {
    std::uint8_t o[16];
    std::string bytes;
    PktSelection sel;
    std::vector<PktFrameGroup> groups;  // empty without frames, or where they hold none
    std::int64_t total;                 // their frames
};
FuzzChoice fuzz_choice_of(const std::uint8_t *data, std::size_t size);

// A cut from the fuzzer's bytes (the first 16 choose the options and the frames, the rest are the
// file), run as a file and as live input into streams over memory: each output and the report
// exactly as the oracle says, or with --bisect on a file whose time steps back, one of the windows
// the rule allows; then pkthist over the same selection, each array as the oracle's cut counts it.
// Returns "" or what failed.
std::string check_cut(const std::uint8_t *data, std::size_t size);

#endif
