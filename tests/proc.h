// Runs one of the programs as a child process, the way a shell or a script would, and captures what
// it printed and how it ended; and says which facilities the host lacks, so that a test needing one
// skips there with the reason.
#ifndef TESTS_PROC_H
#define TESTS_PROC_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

enum class Stdout {
    capture,      // a file that the result carries back
    path,         // the file named by stdout_path, opened for writing
    append,       // the same file, opened to write at its end, as a shell's >>
    closed,       // descriptor 1 closed (POSIX hosts)
    broken_pipe,  // a pipe whose reader has gone
};

struct ProcSpec {
    std::vector<std::string> argv;  // empty: start it with no arguments at all, not even argv[0]
    std::string program;            // what to start; argv[0] when empty
    std::string cwd;                // empty: the test's own
    Stdout out = Stdout::capture;
    std::string stdout_path;
    // Standard input: the test's own, unless one of these is given.
    std::optional<std::string> stdin_pipe;  // these bytes, fed through a pipe that is then closed
    std::string stdin_path;                 // the file of this name
    bool stdin_closed = false;              // descriptor 0 closed (POSIX hosts)
    bool ignore_sigpipe = false;            // POSIX hosts
    long fsize_limit = -1;                  // with it, RLIMIT_FSIZE in bytes (POSIX hosts; SIGXFSZ at its default)
    long memory_limit_mib = -1;             // with it, RLIMIT_AS in MiB: what the program may map (POSIX hosts)
};

struct ProcResult {
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;   // the signal that ended it, or 0
    bool timed_out = false;
    std::string out;
    std::string err;
};

// Runs `spec` to its end, or kills it after `limit_s` seconds (a guard against a hang, not a timing).
// Where the programs are built for another machine, they run through the emulator that the build
// names.
ProcResult run_proc(const ProcSpec &spec, int limit_s = 60);

// The common case: these arguments, output captured.
ProcResult run_args(const std::vector<std::string> &argv);

// A fresh directory under the system's temporary folder (or under `base`), removed with its files by
// its destructor.
struct TempDir {
    TempDir() : TempDir(std::string()) {}
    explicit TempDir(const std::string &base);
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string file(const std::string &name) const { return path + "/" + name; }
    std::string path;
};

// A program left running with its standard output on a pipe, for a test that feeds its input by
// degrees and reads each answer as it comes: a process id and a descriptor on POSIX hosts, two
// handles on Windows.
struct LiveProc {
    std::intptr_t process = -1;
    std::intptr_t out = -1;
};
LiveProc start_live(const std::vector<std::string> &argv);

// The same with standard error on a terminal, the other end of which `out` reads (a pseudo-terminal
// in raw mode, POSIX hosts), and standard output discarded.
LiveProc start_live_terminal(const std::vector<std::string> &argv);

// What `p` writes until `want` bytes have come or `limit_ms` milliseconds have passed.
std::string read_live(const LiveProc &p, std::size_t want, int limit_ms);

// Waits for `p` to end, as run_proc does, with the rest of its output in `out`.
ProcResult end_live(LiveProc *p, int limit_s = 60);

// A pipe with a name that a program opens as its input file: a FIFO in `dir` on POSIX hosts, a named
// pipe on Windows, whose name lives outside the file system.
struct Fifo {
    std::string path;         // what the program is given to open
    std::intptr_t pipe = -1;  // Windows: the pipe's server end, until the writer takes it
};
Fifo make_fifo(const TempDir &dir, const std::string &name);

// An unbuffered stream that writes into `fifo` once a reader has opened it (nullptr if none has
// within `limit_ms`).
std::FILE *open_fifo_writer(Fifo *fifo, int limit_ms);

// What some hosts lack.
enum class Facility {
    dev_full_and_zero,  // /dev/full, which refuses every write, and the endless /dev/zero
    closed_stdio,       // starting a program with descriptor 0 or 1 closed
    sigpipe,            // a signal that ends a writer into a pipe whose reader has gone
    fsize_limit,        // a file size limit (setrlimit)
    no_argv,            // starting a program with no argv[0] at all
    directory_stream,   // a directory that opens as a stream, then fails to read
    terminal,           // a pseudo-terminal for a program's standard error
    memory_limit,       // a limit on what a program may map (setrlimit), with the program run natively
};

// SIGPIPE's number, 0 where there is no such signal.
extern const int sigpipe_signal;

// Why the host lacks `f`, or nullptr when it has it.
const char *lacking(Facility f);

#define SKIP_WITHOUT(facility)                    \
    do {                                          \
        if (const char *why_ = lacking(facility)) \
            GTEST_SKIP() << why_;                 \
    } while (0)

// Text as a program's standard output carries it on this host: on Windows each newline preceded by
// a carriage return, elsewhere unchanged.
std::string as_text(const std::string &lines);

// What a program prints for a bad option: the line saying what is wrong, the usage line for its
// `names` ("in_file_name out_file_name"), and the pointer to --help.
std::string bad_option_output(const std::string &message, const std::string &program, const std::string &names);

// The bytes of these words in a file, least significant byte first.
std::string packets(std::initializer_list<std::uint32_t> words);

// The words of `args`, split at blanks: a command line's options.
std::vector<std::string> split(const std::string &args);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
void append_file(const std::string &path, const std::string &bytes);  // past 4 GiB too

// A folder where the holes of a sparse file read at the speed of memory: a RAM file system where
// the host has one (/dev/shm; under wine, the same as Z:\dev\shm), since a disk's file system may
// fill a page of the cache with zeros for every page of hole read. "" where there is none.
std::string fast_sparse_base();
bool file_exists(const std::string &path);

#endif
