// What must hold for any input, checked by the fuzzers and, on saved inputs, by the test suite.
#ifndef FUZZ_PROPERTIES_H
#define FUZZ_PROPERTIES_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "packet/packet.h"
#include "pktdump/dump.h"

// The oracle of the listing: a packet's line as printf makes it from the formats, with the 64-bit
// count spelled portably, each decimal field read as a signed 32-bit number and the newline as the
// host's text lines end ("" for no line).
std::string printf_line(std::int64_t pkt_cnt, const PacketFields &f);

// The word in the first 4 bytes (missing bytes are 0): its kind and fields agree with the format,
// re-encoding its fields gives it back, and its line is printf's. Returns "" or what failed.
std::string check_word(const std::uint8_t *data, std::size_t size);

// The whole run of the dumper over these bytes, read as a file and as live input: status 0, nothing
// on the error stream, and exactly printf's line for each whole packet of a known kind, numbered by
// position; the tail ignored. Returns "" or what failed.
std::string check_dump(const std::uint8_t *data, std::size_t size);

// The oracle of a selection: what the run with `selection` prints for a file of `bytes` named `name`,
// worked out from the options' definitions packet by packet, with printf_line for the listing's
// lines and printf for the summary's.
std::string reference_selection(const std::string &bytes, const DumpSelection &selection, const char *name);

// A selection and a file, both from the fuzzer's bytes (the first six choose the options, the rest
// are the file): the run lists, sums up or counts in a table of rates exactly what the oracle says,
// read as a file (where a skip is a seek, and --bisect bisects: on a file whose time steps back,
// any window the rule allows) and as live input (where it is read), with status 0. Returns "" or
// what failed.
std::string check_selection(const std::uint8_t *data, std::size_t size);

// The selection that check_selection makes of its first six bytes (fewer: zeros).
DumpSelection selection_of(const std::uint8_t *data, std::size_t size);

// For a fuzzer: returns 0 when `why` is empty, else prints it and aborts, which libFuzzer reports as
// a crash and saves the input.
int fuzz_verdict(const std::string &why);

#endif
