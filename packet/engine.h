// The engine of the programs, over the packets of a file: a selection of them (a range of
// positions, a time window, time frames one after another), found by reading or by bisection, and
// what the programs make of it: a summary, a table of count rates, histograms of bin addresses.
//
// A selection applies in a fixed order: the range cuts the file by position (skip packets, then at
// most count), the time window applies inside the range, and the caller chooses what to do with
// each kind of what remains. A packet's position is its place in the file from 0 (pkt_cnt - 1).
//
// Nothing here prints or exits: each function returns what happened, and its caller tells it.
// Nothing allocates but pkt_frames_parse. The reader and the counters are plain structs that the
// caller owns; one of each per run, used from one thread at a time.
#ifndef PACKET_ENGINE_H
#define PACKET_ENGINE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "packet/packet.h"

// Kinds as bits of a set, one per PacketKind.
constexpr unsigned pkt_kind_bit(PacketKind k)
{
    return 1u << static_cast<unsigned>(k);
}
constexpr unsigned PKT_KINDS_KNOWN = pkt_kind_bit(EVENT) | pkt_kind_bit(TAG32_ElapsedTime) |
                                     pkt_kind_bit(TAG32_HorizBedPos) | pkt_kind_bit(TAG32_LostEventTally);
constexpr unsigned PKT_KINDS_ALL = PKT_KINDS_KNOWN | pkt_kind_bit(TAG32_Other);

// The kind that `name` (`len` characters, not necessarily ended by a NUL) names: its name in a
// listing ("TAG32_ElapsedTime") or its short name (event, time, position, tally, other). False if
// it names none.
bool pkt_kind_named(const char *name, std::size_t len, PacketKind *kind);

// A kind's name in a listing: "EVENT", "TAG32_ElapsedTime", ...
const char *pkt_kind_name(PacketKind kind);

constexpr std::int64_t PKT_NO_LIMIT = -1;  // a count that runs to the end of the data
constexpr std::int64_t PKT_NO_MS = -1;     // a window without this end; no time tag
constexpr std::int64_t PKT_UNKNOWN_MS = -2;

// Words read at once: 256 KiB of a file.
constexpr std::size_t PKT_BLOCK = 65536;

// ---- Scanning -----------------------------------------------------------------------------------
// The loop that long runs of packets spend their time in. In real files nearly every packet is an
// event and tags are rare, so events are passed over sixteen at a time, their prompts counted in
// bulk, and only the places of the tags are kept, for the caller to take them one by one. On x86 it
// runs in SSE2's registers, or AVX2's where the processor has them; elsewhere in 64-bit words.

// Writes the index of each tag (bit 31 set) among words[from..n) to `tags`, in order, and returns
// how many there are; `tags` must have room for n - from. Unless `prompt1` is null, adds to it the
// number of events with prompt 1 among them. n must be below 2^32.
std::size_t pkt_scan_tags(const PacketWord *words, std::size_t from, std::size_t n, std::uint32_t *tags,
                          std::uint64_t *prompt1);

// The ways the loop can run, which the tests compare: pkt_scan_tags takes the fastest there is.
enum PktScanKernel {
    PKT_SCAN_PLAIN,  // any processor
    PKT_SCAN_SSE2,   // x86 with SSE2 (every x86-64)
    PKT_SCAN_AVX2,   // x86 with AVX2
};
bool pkt_scan_kernel_available(PktScanKernel kernel);  // in this build, on this processor
std::size_t pkt_scan_tags_using(PktScanKernel kernel, const PacketWord *words, std::size_t from, std::size_t n,
                                std::uint32_t *tags, std::uint64_t *prompt1);

// The words of `n` packets as their bytes lie in a file, least significant first, in place: nothing
// to do on a little-endian host. For a caller that reads a file's bytes itself.
void pkt_words_from_file(PacketWord *words, std::size_t n);

// ---- Reading a selection ------------------------------------------------------------------------

struct PktSelection {
    std::int64_t skip;     // packets passed over first: a seek in a file
    std::int64_t count;    // at most this many packets read after them (every kind counts), or PKT_NO_LIMIT
    std::int64_t from_ms;  // the window opens at the first TAG32_ElapsedTime in the range with ms >= from_ms,
                           // its first packet; PKT_NO_MS: where the range starts
    std::int64_t to_ms;    // and ends before the first TAG32_ElapsedTime, from its start on, with ms > to_ms;
                           // PKT_NO_MS: with the range
    bool bisect;           // the window's start and end found by bisection: a file (PKT_FILE) only
};

// The whole file.
constexpr PktSelection PKT_WHOLE_FILE = {0, PKT_NO_LIMIT, PKT_NO_MS, PKT_NO_MS, false};

// How the input's data arrive.
enum PktInput {
    PKT_FILE,  // all there, a regular file: read in whole blocks; a skip is a seek where the stream allows
    PKT_LIVE,  // perhaps still coming (a pipe, a terminal): a read hands out what has come, at least a packet
};

// Why reading has ended.
enum PktEnd {
    PKT_READING,     // it has not
    PKT_END_DATA,    // the data ended; `tail` tells the bytes after the last whole packet
    PKT_END_RANGE,   // the count was read
    PKT_END_WINDOW,  // a TAG32_ElapsedTime ended the window: it is the next packet, not read yet
    PKT_END_ERROR,   // a read failed (ferror tells the stream's own word)
};

// A run of consecutive packets of the selection, words[0..n), the first at position `pos`.
struct PktSpan {
    const PacketWord *words;
    std::size_t n;
    std::int64_t pos;
};

// The state of a reading: start it with pkt_reader_start, then take the selection run by run with
// pkt_reader_next. The fields before `in` tell where it stands; the rest are its own. Its buffers
// are inside (about 512 KiB): give it static storage or the heap, not a small stack.
struct PktReader {
    PktEnd end;            // why reading has ended, once pkt_reader_next has said it has
    bool opened;           // the window has opened: a packet of it was handed out, or is next
    unsigned tail;         // with PKT_END_DATA inside an open window: the 0 to 3 bytes after the last whole
                           // packet (they are no packet); otherwise 0
    std::int64_t next;     // the position of the next packet to read or hand out
    std::int64_t last_ms;  // the ms of the last TAG32_ElapsedTime before the first packet handed out: PKT_NO_MS
                           // if there is none, PKT_UNKNOWN_MS if a seek passed over packets (pkt_ms_before)

    std::FILE *in;
    bool live;
    PktSelection sel;
    bool started;
    std::int64_t left;         // of the range's count, or PKT_NO_LIMIT
    std::int64_t window_left;  // packets to the window's end where bisection found it, or PKT_NO_LIMIT
    std::int64_t from_ms, to_ms;
    std::size_t n, at;  // words[at..n) are still to be handed out; words[0] is at block_pos
    std::int64_t block_pos;
    PktEnd block_end;  // how the data stood after the block was read: PKT_READING, or why it ended
    unsigned block_tail;
    alignas(4096) PacketWord words[PKT_BLOCK];  // page-aligned: the kernel copies a file into it fastest
    std::uint32_t tags[PKT_BLOCK];
};

// Starts reading `in` (a stream opened for binary reading by the caller, at its start) through
// `sel`. Reads nothing yet.
void pkt_reader_start(PktReader *r, std::FILE *in, PktInput input, const PktSelection &sel);

// The next run of the selection, in file order, into `*span`: true while there is one; false once
// reading has ended, and `r->end` says why. Packets of every kind are handed out. A span stays valid
// until the next call. With PKT_LIVE a call may wait for input: write out what the caller holds
// before it. Once it has returned false, it keeps returning false, until pkt_reader_window.
bool pkt_reader_next(PktReader *r, PktSpan *span);

// Sets a new window, for frames taken one after another: it opens at the first TAG32_ElapsedTime
// with ms >= from_ms from where reading stands (the tag that ended the last window included), and
// ends before the first from its start on with ms > to_ms (either PKT_NO_MS). Reading goes on if it
// stopped at a window's end; if it ended otherwise, it stays ended.
void pkt_reader_window(PktReader *r, std::int64_t from_ms, std::int64_t to_ms);

// Where the rest of the selection lies, for a caller that copies it without reading it: once the
// window has opened and no end of it is left to look for (no to_ms, or one found by bisection),
// gives the positions [*from, *to) of the packets still to come, to the range's end or to the last
// whole packet of the file as its size now stands, and ends reading as if they had been handed out.
// Otherwise (live input, or the window's end still to find) returns false and changes nothing.
bool pkt_reader_rest(PktReader *r, std::int64_t *from, std::int64_t *to);

// The ms of the last TAG32_ElapsedTime before position `pos` of a file (a stream that seeks), found
// by reading backwards from there a block at a time, or PKT_NO_MS if there is none. Moves the
// stream's position; false if a read failed.
bool pkt_ms_before(std::FILE *in, std::int64_t pos, std::int64_t *ms);

// ---- What is made of a selection ----------------------------------------------------------------

// The counts of a summary: of every packet added, by kind, with the values of each in file order.
// Start from PktSummary{}. The events are the packets that are no tag.
struct PktSummary {
    std::int64_t packets;
    std::int64_t prompts;            // events with prompt 1
    std::int64_t times, steps_back;  // TAG32_ElapsedTime, and those whose ms is below the one's before
    std::int32_t first_ms, last_ms;
    std::int64_t positions;  // TAG32_HorizBedPos, by hbp_se
    std::int32_t first_position, last_position, min_position, max_position;
    std::int64_t tallies, lost;  // TAG32_LostEventTally, and their sum
    std::int32_t first_tally, last_tally, max_tally;
    std::int64_t others;  // TAG32_Other
};

// The events of a summary: its packets that are no tag.
inline std::int64_t pkt_summary_events(const PktSummary &s)
{
    return s.packets - s.times - s.positions - s.tallies - s.others;
}

// Adds the packets of `span` to `*s`. `scratch` has room for PKT_BLOCK indices.
void pkt_summary_add(PktSummary *s, const PktSpan &span, std::uint32_t *scratch);

// One row of a count-rate table: the packets of a stretch of the selection that lies in one
// interval [start_ms, end_ms) of the table's width, by the ms of the last TAG32_ElapsedTime at or
// before each packet (a time tag is in its own interval); before the first time tag, -1 and -1.
struct PktRateRow {
    std::int64_t start_ms, end_ms;
    std::int64_t packets;   // of every kind
    std::int64_t prompts;   // events with prompt 1
    std::int64_t delayeds;  // events with prompt 0
    std::int64_t lost;      // the sum of its TAG32_LostEventTally
    bool has_position;      // a TAG32_HorizBedPos came at or before its last packet, in the selection
    std::int32_t position;  // and the hbp_se of the last of them
};

// A count-rate table being made: a new row starts wherever the interval changes (time stepping back
// shows an earlier interval again, as a new row); intervals without a packet have no row.
struct PktRates {
    std::int64_t width_ms;  // from 1
    PktRateRow row;         // the row being summed, while `in_row`
    bool in_row;
    bool has_position;
    std::int32_t position;
};

// Starts a table of intervals `width_ms` wide.
void pkt_rates_start(PktRates *t, std::int64_t width_ms);

// Adds the packets of `span`, calling `row(context, r)` for each row that they complete, in order.
// `scratch` has room for PKT_BLOCK indices.
void pkt_rates_add(PktRates *t, const PktSpan &span, std::uint32_t *scratch,
                   void (*row)(void *context, const PktRateRow &r), void *context);

// Ends the table: calls `row` for its last row, if any.
void pkt_rates_end(PktRates *t, void (*row)(void *context, const PktRateRow &r), void *context);

// ---- Histograms ---------------------------------------------------------------------------------

// The events of a selection counted per bin address (ba): a row of the events with prompt 1, then a
// row of those with prompt 0, each `bins` long; or with `net`, one row of prompts minus delayeds.
// Events whose ba is `bins` or more are counted apart, as outside. The counts are the caller's
// array, zeroed, of 32-bit counts (net: signed), and of 64-bit ones once widened: no count can
// overflow 32 bits before 2^32 events have been added (net: 2^31).
struct PktHistogram {
    std::int64_t bins;  // 0 to 2^30
    bool net;
    bool wide;  // 64-bit counts
    void *counts;
    std::int64_t events, prompts, outside;  // of every event added, those outside included
};

// The bytes that the counts take (more than a 32-bit host can hold, for many bins).
std::uint64_t pkt_histogram_bytes(std::int64_t bins, bool net, bool wide);

// Whether the counts must be widened before `more` packets are added (they might hold enough events
// for a count to overflow 32 bits).
bool pkt_histogram_must_widen(const PktHistogram &h, std::int64_t more);

// Copies the 32-bit counts into `wide`, room of pkt_histogram_bytes(bins, net, true), as 64-bit
// counts; h->counts becomes it.
void pkt_histogram_widen(PktHistogram *h, void *wide);

// Adds the events of `span`; its tags are passed over. The counts must be wide where
// pkt_histogram_must_widen says so. `scratch` has room for PKT_BLOCK indices.
void pkt_histogram_add(PktHistogram *h, const PktSpan &span, std::uint32_t *scratch);

// The largest ba among the events of `span`, or -1 if it holds none.
std::int64_t pkt_largest_ba(const PktSpan &span, std::uint32_t *scratch);

// The most bins there can be: one for every ba a packet can carry.
constexpr std::int64_t PKT_MAX_BINS = std::int64_t{1} << 30;

// ---- Frames -------------------------------------------------------------------------------------

// A frame definition: groups of `frames` frames of `ms` milliseconds each; a group of 0 frames is a
// gap of `ms`. The first frame starts at the first window's from_ms, each frame or gap where the one
// before ended. Frame k (from 1) covers [start, end) and holds the packets of the window
// from_ms = start, to_ms = end - 1, the windows taken one after another (pkt_reader_window).
struct PktFrameGroup {
    std::int64_t frames;
    std::int64_t ms;
};
struct PktFrames {
    PktFrameGroup *groups;  // on the heap: pkt_frames_free
    std::size_t count;
    std::int64_t total;  // frames in all
};
constexpr std::int64_t PKT_MAX_FRAMES = 1000000;

// Reads a frame definition: a comma-separated list of groups NxD, N frames (0 to 1,000,000; "Nx" may
// be left out for one) of a whole duration D with its unit, ms or s ("6x10s,4x60s,1x500ms", "0x30s"
// a gap); or "@FILE", whose lines hold a group each as "N D", D in seconds, whole or with up to three
// decimals, '#' starting a comment and blank lines ignored. At most PKT_MAX_FRAMES frames, no
// duration of 0. Returns true with `*f` filled; or false with `error` (of `size` bytes) saying what
// is wrong and where (the group, or FILE and the line), and nothing to free.
bool pkt_frames_parse(const char *spec, PktFrames *f, char *error, std::size_t size);

void pkt_frames_free(PktFrames *f);

// The frames one after another, gaps passed over: start with PktFrameCursor{} and `origin`, the
// first frame's start. pkt_frames_next gives the next frame or gap and false after the last.
struct PktFrameCursor {
    std::size_t group;
    std::int64_t done;   // of the group
    std::int64_t frame;  // the last frame's number, from 1
    std::int64_t start;  // where the next begins
};
struct PktFrameStep {
    bool gap;
    std::int64_t frame;  // its number, from 1 (for a gap, the frame's before it)
    std::int64_t start_ms, end_ms;
};
void pkt_frames_begin(PktFrameCursor *c, std::int64_t origin);
bool pkt_frames_next(const PktFrames &f, PktFrameCursor *c, PktFrameStep *step);

#endif
