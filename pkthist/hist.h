// pkthist's run, apart from the command line and the file system, so that tests and fuzzers can drive
// it with any streams: the events of a selection, or of each time frame, counted per bin address
// into NumPy arrays.
#ifndef PKTHIST_HIST_H
#define PKTHIST_HIST_H

#include <cstdint>
#include <cstdio>

#include "cli/output.h"
#include "packet/engine.h"

struct HistJob {
    std::FILE *in;
    const char *in_name;
    PktInput input;
    PktSelection sel;         // with frames, its to_ms is PKT_NO_MS; from_ms is the first frame's start
    const PktFrames *frames;  // or nullptr: one output
    std::int64_t bins;        // or -1: 1 + the largest ba of the selected events, found by a first pass
                              // over the selection (of every frame), which needs an input that seeks
    bool net;                 // one row of prompts minus delayeds instead of a row of each
};

// The run once the input is open. For each output (one, or one per frame, an empty frame too): the
// events counted per ba, written as a .npy array, shape (2, bins) of <u4 (<u8 for 2^32 events or
// more), row 0 the prompts and row 1 the delayeds; or with `net`, shape (bins,) of <i4 (<i8 for 2^31
// events or more). Then its line on `report`:
//    " file: %s events: %lld prompts: %lld delayeds: %lld outside: %lld"
//    " frame: %d start ms: %lld end ms: %lld file: %s events: %lld prompts: %lld delayeds: %lld outside: %lld"
// (outside: the events whose ba is `bins` or more, counted in the others but in no bin). A failure
// ends the run with one line: "No file opened NAME", "Read error NAME", "Write error NAME", or
// "No memory for N bins", the outputs completed before it staying. Returns the exit status, 0 or 1.
int hist_run(const HistJob &job, const Outputs &outputs, std::FILE *report);

#endif
