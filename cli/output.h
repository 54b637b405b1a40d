// The output files of the programs that write packets or arrays: each is written whole or not at
// all. A new or regular file is written under a temporary name, ".NAME.XXXXXX", in its own directory
// and renamed to NAME only once complete, so that a run that fails leaves the old NAME, or none,
// and no partial file. A name that exists and is no regular file (a device such as /dev/null, a
// FIFO) is written directly; "-" is standard output, in binary mode.
#ifndef CLI_OUTPUT_H
#define CLI_OUTPUT_H

#include <cstdint>
#include <cstdio>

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

// Makes the file size limit's signal a failed write, as other faults are, rather than the end of
// the process. Nothing where there is no such signal.
void output_size_limit_is_an_error();

#endif
