// The property of pktreport's read that its fuzzer checks: what it gathers, against the oracles of
// the cut, the frames and the count rates, and against the definitions worked out packet by packet.
#ifndef FUZZ_REPORT_PROPERTIES_H
#define FUZZ_REPORT_PROPERTIES_H

#include <cstddef>
#include <cstdint>
#include <string>

// A report from the fuzzer's bytes (the first 16 choose the selection, the frames, the interval,
// the bins and the image, the rest are the file), read from a stream over memory: the summary's
// counts, the rates, the steps back and jumps with their totals, the default interval's rule, the
// events before the first time tag, the frames, the groups of bin addresses and the image, each as
// the oracles have them. Returns "" or what failed.
std::string check_report(const std::uint8_t *data, std::size_t size);

#endif
