// stdio streams over memory that fail on demand: the fault injection of the tests and the input of
// the fuzzers. Made with glibc's fopencookie or the BSDs' funopen; other C libraries have neither.
#ifndef FUZZ_STREAMS_H
#define FUZZ_STREAMS_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

constexpr std::size_t NEVER = static_cast<std::size_t>(-1);

// Whether this host can make them; where it cannot, the two functions below throw.
extern const bool memory_streams_available;

// Reads `bytes`, and seeks in them as in a file; a read that reaches offset `fail_at`, or starts past
// it, fails with an I/O error instead (NEVER: the data just ends). Closing frees everything.
std::FILE *memory_reader(std::string bytes, std::size_t fail_at = NEVER);

// Reads `bytes` as memory_reader does, but a read that starts before offset `fail_below` fails with
// an I/O error: a medium whose start cannot be read, which only a seek past that part gets over.
std::FILE *damaged_start_reader(std::string bytes, unsigned long long fail_below);

// Reads `bytes`, but the read that would reach offset `at` fails once, with EAGAIN (a descriptor
// that would have had to wait); the reads after it go on from where that one started.
std::FILE *stuttering_reader(std::string bytes, std::size_t at);

// Reads `bytes` at most `chunk` at a time, as a pipe hands out what has arrived, and records in
// `*seen` the size of `*watched` at each read, so that a test can tell what had been written by
// then. Closing frees everything but `*seen`.
std::FILE *trickle_reader(std::string bytes, std::size_t chunk, const std::string *watched,
                          std::vector<std::size_t> *seen);

// Appends what is written to `*sink` until `fail_at` bytes have been taken, then refuses the rest
// with an error (NEVER: takes everything). `*sink` must outlive the stream.
std::FILE *memory_writer(std::string *sink, std::size_t fail_at = NEVER);

#endif
