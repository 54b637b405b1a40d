// The output files of the programs that write packets or arrays: each is written whole or not at
// all. A new or regular file is written under a temporary name, ".NAME.XXXXXX", in its own directory
// and renamed to NAME only once complete, so that a run that fails leaves the old NAME, or none,
// and no partial file. A name that exists and is no regular file (a device such as /dev/null, a
// FIFO) is written directly; "-" is standard output, in binary mode.
#ifndef CLI_OUTPUT_H
#define CLI_OUTPUT_H

#include <cstdint>
#include <cstdio>

#include "cli/cli.h"
#include "packet/engine.h"

struct Output {
    std::FILE *stream;  // where to write, once output_open has succeeded
    const char *name;   // as given
    char temp[4096];    // the temporary file, or "" when written directly
};

// Opens `name` for writing as above; false if it cannot be created or opened (a missing directory,
// no permission, a directory of that name).
bool output_open(Output *o, const char *name);

// Ends the output: with `complete`, flushes and closes it and puts it in place (renames the
// temporary file over NAME), and returns whether all of that worked; without, or if that failed,
// closes it and removes the temporary file, and returns false. Standard output is flushed, not
// closed.
bool output_close(Output *o, bool complete);

// Whether `name` is the file under `in` (the same file, by its device and number; for "-", standard
// output), so that writing it would destroy the input.
bool output_is_input(const char *name, std::FILE *in);

// Whether `name` is an existing directory.
bool output_is_directory(const char *name);

// Copies `bytes` bytes from byte `offset` of the file under `in` to `out` (flushed first) without
// going through the program where the system can (copy_file_range, sendfile), else through a
// buffer. A failure of a copy in the kernel is told as the output's, which is where it most often
// lies (a full disk, a size limit); a file shorter than `bytes` as the input's.
enum OutputCopy { COPY_DONE, COPY_READ_ERROR, COPY_WRITE_ERROR };
OutputCopy output_copy(std::FILE *in, std::int64_t offset, std::int64_t bytes, std::FILE *out);

// Where a run's outputs go, through the caller's functions: a program's are files written whole or
// not at all (OutputFiles below), a test's are streams over memory.
struct Outputs {
    // Opens the output of frame `frame` (0: the single output of a run without frames); nullptr if
    // it cannot be created.
    std::FILE *(*open)(void *context, std::int64_t frame);
    // Ends it, `complete` or not (a failure elsewhere); returns whether it is complete and in place.
    bool (*close)(void *context, std::FILE *out, bool complete);
    // Its name, for the report and the messages.
    const char *(*name)(void *context, std::int64_t frame);
    // Told the bytes of the input read so far, now and then; may be null.
    void (*progress)(void *context, std::int64_t bytes);
    void *context;
};

// A program's outputs as files: out_file_name, or with frames one name per frame made from its
// pattern, each written whole or not at all (output_open); and, where standard error is a terminal,
// one line of progress there, at most ten updates a second, erased before anything else is written
// there.
struct OutputFiles {
    const char *program;
    const char *name;
    const CliFramePattern *pattern;  // or nullptr: one output
    char frame_name[4096];
    Output out;
    bool progress;
    std::int64_t size;               // the input's, or -1
    std::int64_t started, shown_at;  // ms
    bool shown;
};

// Starts them for `program` (its name leads the progress line), `name` (a pattern where frames are
// given), and an input of `input_size` bytes (-1: unknown).
void output_files_start(OutputFiles *f, const char *program, const char *name, const CliFramePattern *pattern,
                        std::int64_t input_size);

// The functions that write them.
Outputs output_files(OutputFiles *f);

// The first output that would be the input itself, checked for each frame (gaps have none); or
// nullptr.
const char *output_files_same_as_input(OutputFiles *f, const PktFrames *frames, std::FILE *in);

// Takes the progress line off the terminal, if one stands there.
void output_files_end(OutputFiles *f);

// Makes the file size limit's signal a failed write, as other faults are, rather than the end of
// the process. Nothing where there is no such signal.
void output_size_limit_is_an_error();

#endif
