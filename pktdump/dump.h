// The dumper's run, apart from the command line, so that tests and fuzzers can drive it with any
// streams.
#ifndef PKTDUMP_DUMP_H
#define PKTDUMP_DUMP_H

#include <cstdint>
#include <cstdio>

#include "packet/engine.h"
#include "packet/packet.h"

enum DumpResult {
    DUMP_OK,           // the end of the data, or a tail of 1 to 3 bytes after the last packet
    DUMP_READ_ERROR,   // `in` failed; the lines of the packets read before stand
    DUMP_WRITE_ERROR,  // `out` refused a write; nothing more was read
};

// Lists `in` on `out`: one line per packet of a known kind, numbered from 1 by position, packets of
// no known kind counted but silent, a trailing 1 to 3 bytes ignored. Lines are gathered in a buffer
// of fixed size and written in large blocks, so memory stays constant whatever the length of `in`;
// with PKT_LIVE they are also written and flushed whenever reading the next packet might wait.
// Flushes `out` but closes neither stream; prints nothing but listing lines, never exits.
DumpResult dump_packets(std::FILE *in, std::FILE *out, PktInput input);

// What a run shows of its input, and how: the options, as main fills them in. They apply in a fixed
// order: skip and count cut the file by position, the time window applies inside that range (the
// engine's PktSelection), and kinds choose what is shown of what remains; or, instead of the
// listing, a summary or a count-rate table of it. pkt_cnt stays each packet's position in the file.
struct DumpSelection {
    std::int64_t skip;      // packets passed over first: a seek in a regular file
    std::int64_t count;     // at most this many packets read after them (every kind counts), or PKT_NO_LIMIT
    std::int32_t from_ms;   // the window opens at the first elapsed-time tag with ms >= from_ms, which is
                            // its first packet; PKT_NO_MS: where the range starts
    std::int32_t to_ms;     // and ends before the first elapsed-time tag, from its start on, with ms > to_ms;
                            // reading stops there. PKT_NO_MS: at the end of the range
    unsigned kinds;         // the kinds shown, in the listing or the summary
    bool summary;           // a summary of the selection once the input has ended, instead of the listing
    bool bisect;            // the window's ends found by bisection (a regular file only)
    std::int64_t rates_ms;  // a count-rate table of intervals this wide instead of the listing; 0: none
};

// The whole file, listed: what a run without options shows.
constexpr DumpSelection DUMP_WHOLE_LISTING = {0, PKT_NO_LIMIT, -1, -1, PKT_KINDS_KNOWN, false, false, 0};

// The selection of `in` on `out`: the listing of the chosen packets, as dump_packets makes it with
// the same pkt_cnt, or their summary (see dump_run) under the file name `name`. A skip is a seek
// where the input is PKT_FILE and the stream allows it; otherwise, and for a count, the packets
// are read in blocks, and no further than the range or the window needs. Flushes `out` but closes
// neither stream; prints nothing but lines and the summary, never exits. Its buffers are static: one
// run at a time.
DumpResult dump_selected(std::FILE *in, const char *name, std::FILE *out, PktInput input,
                         const DumpSelection &selection);

// The whole run once `in` is open: the selection of `in` (by default the whole file, listed) on
// `out`, then "Read error NAME" there if reading failed; closes `out`, and if the listing or the
// summary could not be written says so on `err`. Returns the exit status, 0 or 1. A summary is
//    file: NAME
//    packets: P bytes: B tail bytes: T
//    EVENT: N prompt 0: N0 prompt 1: N1
//    TAG32_ElapsedTime: N first ms: F last ms: L steps back: S
//    TAG32_HorizBedPos: N first: F last: L min: MIN max: MAX
//    TAG32_LostEventTally: N first: F last: L max: MAX sum: SUM
//    TAG32_Other: N
// each line led by a space, a kind's line only for the kinds selected and stopping after its count
// when that is 0, T the 1 to 3 bytes after the last whole packet when the data ended inside the
// selection (else 0), and B = 4 P + T. A count-rate table is the header
//    start_ms,end_ms,packets,prompts,delayeds,lost,position
// then a row of the engine's PktRateRow each, "%lld,%lld,%lld,%lld,%lld,%lld,%d", the position
// empty where the row has none.
int dump_run(std::FILE *in, const char *name, std::FILE *out, std::FILE *err, PktInput input,
             const DumpSelection &selection = DUMP_WHOLE_LISTING);

#endif
