// The dumper's run, apart from the command line, so that tests and fuzzers can drive it with any
// streams.
#ifndef PKTDUMP_DUMP_H
#define PKTDUMP_DUMP_H

#include <cstdint>
#include <cstdio>

#include "packet/packet.h"

enum DumpResult {
    DUMP_OK,           // the end of the data, or a tail of 1 to 3 bytes after the last packet
    DUMP_READ_ERROR,   // `in` failed; the lines of the packets read before stand
    DUMP_WRITE_ERROR,  // `out` refused a write; nothing more was read
};

// How the input's data arrive, which decides when the listing leaves.
enum DumpInput {
    DUMP_FILE,  // all there (a regular file): the listing leaves in large blocks, a skip is a seek
    DUMP_LIVE,  // perhaps still coming (a pipe, a FIFO, a terminal): each line leaves before any wait
};

// Lists `in` on `out`: one line per packet of a known kind, numbered from 1 by position, packets of
// no known kind counted but silent, a trailing 1 to 3 bytes ignored. Lines are gathered in a buffer
// of fixed size and written in large blocks, so memory stays constant whatever the length of `in`;
// with DUMP_LIVE they are also written and flushed whenever reading the next packet might wait.
// Flushes `out` but closes neither stream; prints nothing but listing lines, never exits.
DumpResult dump_packets(std::FILE *in, std::FILE *out, DumpInput input);

// The kinds a run shows, one bit per PacketKind.
constexpr unsigned dump_kind_bit(PacketKind k)
{
    return 1u << static_cast<unsigned>(k);
}
// What the listing shows unless told otherwise: every kind but the tags of no known kind.
constexpr unsigned DUMP_KINDS_KNOWN = dump_kind_bit(EVENT) | dump_kind_bit(TAG32_ElapsedTime) |
                                      dump_kind_bit(TAG32_HorizBedPos) | dump_kind_bit(TAG32_LostEventTally);
constexpr unsigned DUMP_KINDS_ALL = DUMP_KINDS_KNOWN | dump_kind_bit(TAG32_Other);

constexpr std::int64_t DUMP_NO_LIMIT = -1;
constexpr std::int32_t DUMP_NO_MS = -1;

// What a run shows of its input, and how: the options, as main fills them in. They apply in a fixed
// order: skip and count cut the file by position, the time window applies inside that range, and
// kinds choose what is shown of what remains. pkt_cnt stays each packet's position in the file.
struct DumpSelection {
    std::int64_t skip;     // packets passed over first: a seek in a regular file
    std::int64_t count;    // at most this many packets read after them (every kind counts), or DUMP_NO_LIMIT
    std::int32_t from_ms;  // the window opens at the first elapsed-time tag with ms >= from_ms, which is
                           // its first packet; DUMP_NO_MS: where the range starts
    std::int32_t to_ms;    // and ends before the first elapsed-time tag, from its start on, with ms > to_ms;
                           // reading stops there. DUMP_NO_MS: at the end of the range
    unsigned kinds;        // the kinds shown, in the listing or the summary
    bool summary;          // a summary of the selection once the input has ended, instead of the listing
};

// The whole file, listed: what a run without options shows.
constexpr DumpSelection DUMP_WHOLE_LISTING = {0, DUMP_NO_LIMIT, DUMP_NO_MS, DUMP_NO_MS, DUMP_KINDS_KNOWN, false};

// The selection of `in` on `out`: the listing of the chosen packets, as dump_packets makes it with
// the same pkt_cnt, or their summary (see dump_run) under the file name `name`. A skip is a seek
// where the input is DUMP_FILE and the stream allows it; otherwise, and for a count, the packets
// are read in blocks, and no further than the range or the window needs. Flushes `out` but closes
// neither stream; prints nothing but lines and the summary, never exits. Its buffers are static: one
// run at a time.
DumpResult dump_selected(std::FILE *in, const char *name, std::FILE *out, DumpInput input,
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
// selection (else 0), and B = 4 P + T.
int dump_run(std::FILE *in, const char *name, std::FILE *out, std::FILE *err, DumpInput input,
             const DumpSelection &selection = DUMP_WHOLE_LISTING);

#endif
