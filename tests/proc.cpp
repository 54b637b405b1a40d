// The portable half of the test harness: temporary folders, files, and the host's facilities.
#include "proc.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "emulator.h"

namespace fs = std::filesystem;

#if defined(SIGPIPE)
const int sigpipe_signal = SIGPIPE;
#else
const int sigpipe_signal = 0;
#endif

#if !defined(_WIN32)
// Whether these tests, and so the programs built with them, carry AddressSanitizer's shadow memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool built_with_a_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool built_with_a_sanitizer = true;
#else
constexpr bool built_with_a_sanitizer = false;
#endif
#else
constexpr bool built_with_a_sanitizer = false;
#endif
#endif

// Gives the reason a host lacks `f`, or nullptr. On Windows each enumerator has a fixed reason.
// Elsewhere only no_argv and memory_limit can be lacking: under an emulator, or, for memory_limit,
// in a sanitizer build. Any other facility falls through to nullptr, so SKIP_WITHOUT lets the test
// run.
const char *lacking(Facility f)
{
#if defined(_WIN32)
    switch (f) {
    case Facility::dev_full_and_zero:
        return "Windows has no /dev/full and no /dev/zero";
    case Facility::closed_stdio:
        return "a Windows program cannot be started with a standard stream closed";
    case Facility::sigpipe:
        return "Windows has no SIGPIPE: a write into a pipe whose reader has gone just fails";
    case Facility::fsize_limit:
        return "Windows has no file size limit to set for a process";
    case Facility::no_argv:
        return "a Windows command line always names the program";
    case Facility::directory_stream:
        return "on Windows a directory does not open as a stream";
    case Facility::terminal:
        return "a Windows console is no terminal that a test can read";
    case Facility::memory_limit:
        return "Windows has no limit on what a process may map to set";
    }
#else
    // PROGRAM_EMULATOR expands to a list of zero or more strings, so an empty vector means the
    // programs run natively.
    if (f == Facility::no_argv && !std::vector<std::string>{PROGRAM_EMULATOR}.empty())
        return "an emulated program always has an argv[0]";
    if (f == Facility::memory_limit && !std::vector<std::string>{PROGRAM_EMULATOR}.empty())
        return "an emulator maps the whole of its guest's memory, past any small limit";
    if (f == Facility::memory_limit && built_with_a_sanitizer)
        return "a sanitizer's shadow memory is mapped past any small limit";
#endif
    (void)f;
    return nullptr;
}

std::string bad_option_output(const std::string &message, const std::string &program, const std::string &names)
{
    // For "Unknown option -x", program p and names "in out" this gives "Unknown option -x\nusage:
    // p in out\nTry 'p --help' for more information.\n".
    return message + "\nusage: " + program + " " + names + "\nTry '" + program + " --help' for more information.\n";
}

std::string as_text(const std::string &lines)
{
#if defined(_WIN32)
    std::string crlf;
    // Each '\n' gains a '\r' before it, so "a\nb\n" becomes "a\r\nb\r\n".
    for (const char c : lines) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
#else
    return lines;
#endif
}

TempDir::TempDir(const std::string &base)
{
    const fs::path parent = base.empty() ? fs::temp_directory_path() : fs::path(base);
    // The clock is mixed into the seed so that a random_device that keeps returning one value
    // still yields different names from run to run.
    std::mt19937_64 rng(std::random_device{}() ^
                        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    // create_directory returns false when the name already exists, and another random name is then
    // tried. If the parent is missing, all 100 tries fail and the constructor throws.
    for (int tries = 0; tries < 100; ++tries) {
        const fs::path p = parent / ("pkttest-" + std::to_string(rng() % 1000000000));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            path = p.string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir()
{
    // The error_code form keeps the destructor from throwing; a folder that cannot be removed is
    // simply left behind.
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string packets(std::initializer_list<std::uint32_t> words)
{
    std::string bytes;
    for (const std::uint32_t w : words)
        for (unsigned i = 0; i < 4; ++i)
            bytes += static_cast<char>((w >> (8 * i)) & 0xFF);
    return bytes;
}

std::vector<std::string> split(const std::string &args)
{
    std::istringstream in(args);
    std::vector<std::string> words;
    // Extraction skips runs of blanks, so "" gives no words and "-s 3" gives two, and no word can
    // itself hold a blank.
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened inserts nothing, so it reads as "".
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &bytes)
{
    // trunc makes this replace any existing content, as the tests rely on when they write "old".
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void append_file(const std::string &path, const std::string &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "ab");
    // `ok` is taken before closing. The stream is closed even after a short write, and a failing
    // fclose also throws, since buffered bytes reach the file only then.
    const bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f == nullptr || std::fclose(f) != 0 || !ok)
        throw std::runtime_error("cannot append to " + path);
}

std::string fast_sparse_base()
{
#if defined(_WIN32)
    const char *shm = "Z:\\dev\\shm";
#else
    const char *shm = "/dev/shm";
#endif
    std::error_code ec;
    // An empty result makes TempDir fall back to the system's temporary folder.
    return fs::is_directory(shm, ec) ? shm : "";
}

bool file_exists(const std::string &path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

ProcResult run_args(const std::vector<std::string> &argv)
{
    // The remaining spec fields keep their defaults: output captured, the test's own directory and
    // input, and run_proc's 60-second guard.
    ProcSpec spec;
    spec.argv = argv;
    return run_proc(spec);
}
