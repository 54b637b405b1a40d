// pktreport's run, apart from the command line and the file system, so that tests and fuzzers can
// drive it with any streams: one read of a selection gathers what the page shows (the summary, the
// count rates, what went wrong in time, the frames, the bin addresses), and the page is written
// from it.
#ifndef PKTREPORT_REPORT_H
#define PKTREPORT_REPORT_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "cli/output.h"
#include "packet/engine.h"

struct ReportJob {
    std::FILE *in;
    const char *in_name;
    PktInput input;
    PktSelection sel;          // with frames, its to_ms is PKT_NO_MS; from_ms is the first frame's start
    bool skip_given;           // the page's "selection" tells --skip=0 from none; the rest tell themselves
    const PktFrames *frames;   // or nullptr
    std::int64_t interval_ms;  // the rates' interval, or 0: the smallest of REPORT_INTERVALS that fits
    std::int64_t bins;         // the bin addresses counted, or -1: 1 + the largest ba selected
    std::int64_t width;        // the image's row of addresses, or 0: no image
};

// The intervals a page chooses from, and how many of one it draws at most over the selection's span.
constexpr std::int64_t REPORT_INTERVALS[] = {1, 10, 100, 1000, 10000, 60000, 600000, 3600000};
constexpr std::int64_t REPORT_MAX_INTERVALS = 10000;
// How many of an interval given with --interval the span may hold.
constexpr std::int64_t REPORT_MAX_GIVEN_INTERVALS = 1000000;
constexpr std::int64_t REPORT_MAX_GROUPS = 4096;  // bin-address groups of the chart
constexpr std::int64_t REPORT_MAX_ROWS = 2048;    // rows of the image
constexpr std::size_t REPORT_MAX_LISTED = 1000;   // steps back and jumps listed, of each

// A step of the time tags: the pkt_cnt of the later tag, and the ms of both.
struct ReportStep {
    std::int64_t pkt_cnt, from_ms, to_ms;
};

struct ReportFrame {
    std::int64_t frame, start_ms, end_ms, packets, prompts, delayeds, lost;
};

// What one read of the selection gathers.
struct Report {
    PktSummary summary;
    unsigned tail;  // bytes after the last whole packet, where the data ended inside the selection
    std::int64_t interval_ms;
    std::vector<PktRateRow> rates;
    std::vector<ReportStep> steps_back, jumps;  // the first REPORT_MAX_LISTED of each
    std::int64_t steps_back_total, jumps_total, events_before_first_time;
    std::vector<ReportFrame> frames;
    // The histogram: `bins` addresses in groups of `group`, prompts and delayeds per group.
    std::int64_t bins, group, outside;
    std::vector<std::uint64_t> group_prompts, group_delayeds;
    // The image (width 0: none): rows of `width` addresses, `row_group` of them summed into one.
    std::int64_t width, rows, row_group;
    bool wide;  // 2^32 events or more: its counts are 8 bytes on the page
    std::vector<std::uint64_t> image_prompts, image_delayeds;
    std::int64_t wanted_bins;  // where memory ran out: the addresses it was asked for
};

// Why reading failed.
enum ReportFault {
    REPORT_OK,
    REPORT_READ_ERROR,
    REPORT_NO_MEMORY,  // for the histogram of `bins`
    REPORT_TOO_MANY,   // --interval gives more than REPORT_MAX_GIVEN_INTERVALS over the span
};

// Reads the selection once into `*r`, telling `progress` (may be null) the bytes read now and then.
ReportFault report_read(const ReportJob &job, Report *r, void (*progress)(void *context, std::int64_t bytes),
                        void *context);

// Writes the page of `r` to `out`, its size into `*bytes`; false if `out` refuses. Its bytes depend
// on nothing but `r` and `job`: not the clock, the host or the build.
bool report_write(const ReportJob &job, const Report &r, std::FILE *out, std::int64_t *bytes);

// The run once the input is open: the page written to the single output, then on `report`
//    " file: %s packets: %lld intervals: %lld bytes: %lld"
// (the rows of the rates, the page's size). A failure ends the run with one line: "Read error
// NAME", "No file opened NAME", "Write error NAME" or "No memory for N bins", and status 1. Where
// --interval gives too many intervals, which only the read can tell, writes nothing, puts the bad
// option's line into `error` (`size` bytes) and returns -1. Otherwise the exit status, 0 or 1.
int report_run(const ReportJob &job, const Outputs &outputs, std::FILE *report, char *error, std::size_t size);

#endif
