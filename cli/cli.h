// What the two programs share on their command line and at the end of a run: the program's name,
// the usage line, --help and --version, the walk over the options, whole numbers, and the status
// once standard output is closed. It belongs to the programs and is not installed: it prints, and
// the library never does.
//
// The command line of every program: each option has a long form (--skip=N or --skip N) and some a
// short one (-s N, -sN, or in a cluster, -Ss N). An argument that starts with '-' (other than "-"
// alone) is an option wherever it stands, before or after the file name, up to "--", after which
// nothing is. The file name is the first argument that is no option; further ones are ignored. A
// file whose name starts with '-' is reached as ./-name or after "--".
#ifndef CLI_CLI_H
#define CLI_CLI_H

#include <cstddef>
#include <cstdint>

#include "packet/engine.h"

// A program as its usage line and its --help name it.
struct CliProgram {
    const char *name;      // its own name, for the usage line when argv[0] is missing or empty
    const char *argument;  // what the usage line calls the file: "in_file_name"
    const char *help;      // what --help prints after the usage line
};

// One option: its long name without "--", its short letter or 0, and whether it takes a value.
struct CliOption {
    const char *name;
    char letter;
    bool takes_value;
};

// The walk over argv, from cli_start to the file name.
struct CliArgs {
    int argc;
    char **argv;
    int next;             // the element of argv to look at next
    const char *cluster;  // the letters still to read of a cluster of short options, or nullptr
    bool options_ended;   // "--" has been read: what follows is no option
    int names;            // the file names the program takes, 1 or 2
    const char *file;     // the first argument that is no option, once there is one
    const char *second;   // the second, where the program takes two names, once there is one
    char spelled[48];     // the option last returned, as written: "-s" or "--skip"
    char error[200];      // what is wrong, once cli_next or cli_number has said so
};

constexpr int CLI_FILE = -1;     // the arguments have ended, and the file names were among them
constexpr int CLI_NO_FILE = -2;  // the arguments have ended without them
constexpr int CLI_BAD = -3;      // a bad option; `error` says what is wrong and names it

// Starts the walk over argv for a program that takes `names` file names, 1 or 2.
void cli_start(CliArgs *a, int argc, char **argv, int names = 1);

// The next option, as its index in `options` with its value in `*value` (nullptr for an option
// that takes none); or, once every argument is read, CLI_FILE or CLI_NO_FILE; or CLI_BAD.
int cli_next(CliArgs *a, const CliOption *options, std::size_t count, const char **value);

// Reads `text`, the value of the option last returned, as a whole decimal number from 0 to `max`:
// digits only, no sign, no blank. Otherwise says why in `error`, naming the option, and returns
// false.
bool cli_number(CliArgs *a, const char *text, std::uint64_t max, std::uint64_t *n);
// The same, from `min` to `max`.
bool cli_number_from(CliArgs *a, const char *text, std::uint64_t min, std::uint64_t max, std::uint64_t *n);

// Adds the kinds of `text`, a comma-separated list of kinds each by its name in a listing or its
// short one, to `*kinds` (bits of pkt_kind_bit); or says which is none in `error`, and returns false.
bool cli_kinds(CliArgs *a, const char *text, unsigned *kinds);

// Reads `text` as a duration, a whole number with its unit, ms or s ("100ms", "1s"), of `min_ms` to
// `max_ms` milliseconds; or says why not in `error`, and returns false.
bool cli_duration(CliArgs *a, const char *text, std::int64_t min_ms, std::int64_t max_ms, std::int64_t *ms);

// An output name that holds a frame's number, as exactly one %d or %0Nd (N 1 to 9; %% is a '%').
struct CliFramePattern {
    const char *name;
    std::size_t at, len;  // where the conversion stands in it, and its length
    int width;            // N, or 0
};

// Reads `name` as such a pattern; or says what is wrong in `error`, naming --frames, and returns
// false.
bool cli_frame_pattern(CliArgs *a, const char *name, CliFramePattern *p);

// The name of frame `frame` (from 1), in `buf` of `size` bytes; false if it does not fit.
bool cli_frame_name(const CliFramePattern &p, std::int64_t frame, char *buf, std::size_t size);

// The frames of --frames=SPEC for the outputs named `name`, which must be a pattern (and not "-"),
// or nullptr for a program whose frames have no output of their own, in a run without --to-ms (`to_ms_given`); or says
// what is wrong in `error` and returns false, with nothing to free.
bool cli_frames(CliArgs *a, const char *spec, const char *name, bool to_ms_given, CliFramePattern *p,
                PktFrames *frames);

// False, with `error` naming --from-ms, where both ends of the window are given (not PKT_NO_MS) and
// the first is past the second.
bool cli_window_order(CliArgs *a, std::int64_t from_ms, std::int64_t to_ms);

// Opens the input `name` ("-": standard input, in binary mode) to be read in blocks of 256 KiB, into
// `*input` how its data arrive (a regular file is all there; anything else is live input, whose
// pipe is asked for 1 MiB). Prints "No file opened NAME" on standard output and returns nullptr
// where it cannot be opened or is a directory, which is no file to read even where it opens as a
// stream. One input per run: the buffer is static.
std::FILE *cli_open_input(const char *name, PktInput *input);

// False, with `error` naming --bisect, where `bisect` is asked for and the input `name` is no
// regular file: bisection jumps about in a file, and nothing else has a place to jump to.
bool cli_bisect_input(CliArgs *a, bool bisect, PktInput input, const char *name);

// ---- A selection of a packet file, as every program that reads one takes it ------------------------

// The options of a selection, first in the table of each program that reads packets, so that their
// indices are these everywhere; the programs that cut time frames add CLI_FRAMES_OPTION next, and
// take its value into `frames_spec` themselves (for the others, that index is their own).
#define CLI_SELECTION_OPTIONS                                                            \
    {"skip", 's', true}, {"count", 'n', true}, {"from-ms", 0, true}, {"to-ms", 0, true}, \
    {                                                                                    \
        "bisect", 0, false                                                               \
    }
#define CLI_FRAMES_OPTION \
    {                     \
        "frames", 0, true \
    }
enum { CLI_SKIP, CLI_COUNT, CLI_FROM_MS, CLI_TO_MS, CLI_BISECT, CLI_FRAMES, CLI_SELECTION_END };

// What those options chose.
struct CliSelection {
    PktSelection sel;
    const char *frames_spec;  // the SPEC of --frames, or nullptr
};
constexpr CliSelection CLI_WHOLE_FILE = {PKT_WHOLE_FILE, nullptr};

// Takes `opt`, an answer of cli_next, into `*s` where it is one of the five before CLI_FRAMES; any
// other is left for the program. False, with `error` saying why, where its value is bad.
bool cli_selection_option(CliArgs *a, int opt, const char *value, CliSelection *s);

// The input of a selection, once open.
struct CliInput {
    std::FILE *in;
    PktInput input;
    std::int64_t size;        // a regular file's size, or -1
    CliFramePattern pattern;  // with --frames: the outputs' names
    PktFrames frames;         // with --frames; none otherwise
};

// Once the options are read: checks the window's order and --frames (whose outputs `out_name`
// names; nullptr where the frames have none of their own), opens the file the arguments name
// (cli_open_input) and checks --bisect against it. Returns -1 with `*input` open; or having said
// why (a bad option, or "No file opened NAME"), the run's exit status, with nothing to close.
int cli_open_selection(const char *prog, const CliProgram &p, CliArgs *a, const CliSelection &s, const char *out_name,
                       CliInput *input);

// Closes the input and frees the frames; returns `status`.
int cli_close_selection(CliInput *input, int status);

// The name to print in the usage line: argv[0] as invoked or, where there is none (or an empty one,
// which Linux now puts in its place), the program's own.
const char *cli_program_name(int argc, char **argv, const CliProgram &p);

// Each prints on standard output, closes it, and returns the run's exit status (1 if standard
// output failed, which it says on standard error):
int cli_usage(const char *prog, const CliProgram &p);  // the usage line; 1
// The error, the usage line, and "Try 'PROG --help' for more information."; 1
int cli_bad_option(const char *prog, const CliProgram &p, const char *error);
int cli_help(const char *prog, const CliProgram &p);  // usage and help; 0
int cli_version(const CliProgram &p);                 // "NAME VERSION"; 0

// What ends the run at an answer of cli_next, and how: no file name (the usage line), a bad option,
// or the options `help` and `version` (their indices) answered; the exit status, or -1 when the run
// goes on (CLI_FILE, or another option for the program to take).
int cli_finish(const char *prog, const CliProgram &p, const CliArgs &a, int option, int help, int version);

// `status`, once standard output is closed; 1 if that failed, which only standard error can tell.
int cli_ended(int status);

#endif
