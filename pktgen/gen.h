// The pattern writer's run, apart from the command line, so that it can be driven with any streams.
#ifndef PKTGEN_GEN_H
#define PKTGEN_GEN_H

#include <cstdint>
#include <cstdio>

// Writes the 41-packet test pattern to `file` and returns the number of packets written, or -1 at
// the first write the stream refuses (it then writes no more). Neither flushes nor closes `file`.
std::int64_t gen_pattern(std::FILE *file);

// A realistic acquisition: the model is pktgen(1)'s. Every value comes from the program's own
// generator and integer arithmetic, so the same arguments give the same bytes on every host.
struct GenAcquisition {
    std::uint32_t seconds;    // its length, 1 to GEN_MAX_SECONDS
    std::uint32_t rate;       // events per second at its start, 0 to GEN_MAX_RATE
    std::uint32_t half_life;  // seconds in which the rate halves, 1 to GEN_MAX_HALF_LIFE; 0: it stays
    std::uint64_t seed;
};
constexpr std::uint32_t GEN_MAX_SECONDS = 536870;  // its last ms, 536869999, fits a time tag
constexpr std::uint32_t GEN_MAX_RATE = 1000000000;
constexpr std::uint32_t GEN_MAX_HALF_LIFE = 1000000;
constexpr std::uint32_t GEN_DEFAULT_RATE = 1000000;
constexpr std::uint64_t GEN_DEFAULT_SEED = 1;

// Writes the acquisition to `file`; returns the number of packets written, or -1 at the first write
// the stream refuses (it then writes no more). Neither flushes nor closes `file`.
std::int64_t gen_acquisition(std::FILE *file, const GenAcquisition &a);

// What a run writes into `file`: the pattern or, unless `acquisition` is null, that acquisition.
// Returns the packets written, or -1 at the first write the stream refuses. Neither flushes nor
// closes `file`.
std::int64_t gen_write(std::FILE *file, const GenAcquisition *acquisition);

// The end of a run: prints the summary line of `packets` written on `out`, or "Write error NAME"
// where `packets` is -1 (a write, the close, or putting the file in place failed), then closes
// `out`; a failure of `out` is reported on `err`. Returns the exit status, 0 or 1.
int gen_report(std::int64_t packets, const char *name, std::FILE *out, std::FILE *err);

// The whole run on a stream the caller opened: gen_write, closes `file` (the buffered bytes reach
// it only then), then gen_report.
int gen_run(std::FILE *file, const char *name, std::FILE *out, std::FILE *err,
            const GenAcquisition *acquisition = nullptr);

#endif
