// pktcut's run, apart from the command line and the file system, so that tests and fuzzers can drive
// it with any streams: the selection of a packet file written as a packet file of its own, or as
// one file per time frame.
#ifndef PKTCUT_CUT_H
#define PKTCUT_CUT_H

#include <cstdint>
#include <cstdio>

#include "cli/output.h"
#include "packet/engine.h"

struct CutJob {
    std::FILE *in;
    const char *in_name;
    PktInput input;
    PktSelection sel;         // with frames, its to_ms is PKT_NO_MS; from_ms is the first frame's start
    unsigned kinds;           // what is written, as bits of pkt_kind_bit
    const PktFrames *frames;  // or nullptr: one output
};

// The run once the input is open: writes the selected packets, unchanged and in file order, the
// tail of 1 to 3 bytes never, to each output, and a line for each output once it is complete, on
// `report`:
//    " file: %s packets: %lld bytes: %lld"
//    " frame: %d start ms: %lld end ms: %lld file: %s packets: %lld bytes: %lld"
// each ended as the host's text lines are. Every frame, an empty one too, gets its output and its
// line. A failure ends the run with one line on `report`: "No file opened NAME" (an output that
// cannot be created), "Read error NAME" (the input), "Write error NAME" (an output): the outputs
// completed before it stay, the one in hand is ended incomplete. Returns the exit status, 0 or 1;
// `report` is flushed, not closed, and a failure of it makes the status 1 too.
int cut_run(const CutJob &job, const Outputs &outputs, std::FILE *report);

#endif
