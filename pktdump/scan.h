// The loop over long runs of packets that a selection or a summary of a large file spends its time
// in, over an array of words in memory. In real files nearly every packet is an event and tags are
// rare, so the events are passed over sixteen at a time, their prompts counted in bulk, and only the
// places of the tags are kept, for the caller to take them one by one. On x86 it runs in SSE2's
// registers, or AVX2's where the processor has them; elsewhere in plain 64-bit words.
#ifndef PKTDUMP_SCAN_H
#define PKTDUMP_SCAN_H

#include <cstddef>
#include <cstdint>

#include "packet/packet.h"

// Writes the index of each tag (bit 31 set) among words[from..n) to `tags`, in order, and returns
// how many there are; `tags` must have room for n - from. Unless `prompt1` is null, adds to it the
// number of events with prompt 1 (bits 31..30 equal to 01) among them. n must be below 2^32.
std::size_t scan_tags(const PacketWord *words, std::size_t from, std::size_t n, std::uint32_t *tags,
                      std::uint64_t *prompt1);

// The ways the loop can run, for the tests, which compare them all: scan_tags takes the fastest
// that the build and the processor have.
enum ScanKernel {
    SCAN_PLAIN,  // any processor
    SCAN_SSE2,   // x86 with SSE2 (every x86-64)
    SCAN_AVX2,   // x86 with AVX2
};

// Whether this build, on this processor, can run `kernel`.
bool scan_kernel_available(ScanKernel kernel);

// scan_tags run by `kernel`, which must be available.
std::size_t scan_tags_using(ScanKernel kernel, const PacketWord *words, std::size_t from, std::size_t n,
                            std::uint32_t *tags, std::uint64_t *prompt1);

#endif
