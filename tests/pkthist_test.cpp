// pkthist as a user runs it: arrays written by hand for a small file (frames with an empty one and a
// gap, --net, a ba at the last bin and one past it, an empty selection), the .npy header byte for
// byte, the count type that widens at 2^32 events, every bad option and failure.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proc.h"

namespace {

const std::string pkthist = PKTHIST_PATH;

// An .npy file as its format defines it: magic, version 1.0, the header's length, the dict padded
// with spaces and ended by a newline to a multiple of 64 bytes, then the data, little-endian.
std::string npy(const std::string &descr, const std::string &shape, const std::vector<std::int64_t> &values)
{
    const std::string dict = "{'descr': '" + descr + "', 'fortran_order': False, 'shape': " + shape + ", }";
    std::size_t total = 64;
    while (total < 10 + dict.size() + 1)
        total += 64;
    const std::size_t header_len = total - 10;
    std::string bytes = std::string("\x93NUMPY\x01\x00", 8) + static_cast<char>(header_len & 0xFF) +
                        static_cast<char>(header_len >> 8) + dict + std::string(total - 11 - dict.size(), ' ') + "\n";
    const unsigned size = descr[2] == '8' ? 8 : 4;
    for (const std::int64_t v : values)
        for (unsigned b = 0; b < size; ++b)
            bytes += static_cast<char>(static_cast<std::uint64_t>(v) >> (8 * b));
    return bytes;
}

// By position: a prompt at ba 0 before any time tag; time 0; a prompt and a delayed at ba 2, a delayed
// at ba 3; time 10; a prompt at ba 4; a tally; time 25; a delayed at ba 1; a tail of 1 byte.
const std::string small = packets({0x40000000, 0x80000000, 0x40000002, 0x00000002, 0x00000003, 0x8000000A, 0x40000004,
                                   0xBC000001, 0x80000019, 0x00000001}) +
                          std::string("\x07", 1);

TEST(Pkthist, ArraysOfASmallFile)
{
    struct Case {
        const char *options;
        std::string line;  // after " file: out.npy"
        std::string array;
    };
    const Case cases[] = {
        // 1 + the largest ba: 5 bins; row 0 the prompts, row 1 the delayeds.
        {"", " events: 6 prompts: 3 delayeds: 3 outside: 0", npy("<u4", "(2, 5)", {1, 0, 1, 0, 1, 0, 1, 1, 1, 0})},
        // ba 3 is the last of 4 bins; ba 4 is past them: counted, but in no bin.
        {"--bins=4", " events: 6 prompts: 3 delayeds: 3 outside: 1", npy("<u4", "(2, 4)", {1, 0, 1, 0, 0, 1, 1, 1})},
        {"--bins=4 --net", " events: 6 prompts: 3 delayeds: 3 outside: 1", npy("<i4", "(4,)", {1, -1, 0, -1})},
        {"--net", " events: 6 prompts: 3 delayeds: 3 outside: 0", npy("<i4", "(5,)", {1, -1, 0, -1, 1})},
        {"--bins=1", " events: 6 prompts: 3 delayeds: 3 outside: 5", npy("<u4", "(2, 1)", {1, 0})},
        // The window of time 10 alone; tags are passed over.
        {"--from-ms=5 --to-ms=20", " events: 1 prompts: 1 delayeds: 0 outside: 0",
         npy("<u4", "(2, 5)", {0, 0, 0, 0, 1, 0, 0, 0, 0, 0})},
        {"-s 3 -n 2", " events: 2 prompts: 0 delayeds: 2 outside: 0", npy("<u4", "(2, 4)", {0, 0, 0, 0, 0, 0, 1, 1})},
        // Nothing selected: no bins at all, an array of none.
        {"--from-ms=100", " events: 0 prompts: 0 delayeds: 0 outside: 0", npy("<u4", "(2, 0)", {})},
        {"--from-ms=100 --net", " events: 0 prompts: 0 delayeds: 0 outside: 0", npy("<i4", "(0,)", {})},
    };
    TempDir dir;
    write_file(dir.file("in.pkt"), small);
    for (const Case &c : cases) {
        ProcSpec spec;
        spec.argv = split(c.options);
        spec.argv.insert(spec.argv.begin(), pkthist);
        spec.argv.insert(spec.argv.end(), {"in.pkt", "out.npy"});
        spec.cwd = dir.path;
        const ProcResult r = run_proc(spec);
        EXPECT_EQ(r.status, 0) << c.options;
        EXPECT_EQ(r.out, as_text(" file: out.npy" + c.line + "\n")) << c.options;
        EXPECT_EQ(r.err, "") << c.options;
        EXPECT_EQ(read_file(dir.file("out.npy")), c.array) << c.options;
    }
}

// Frames with a gap and an empty one: the bins are 1 + the largest ba of the events of every frame
// (the prompt at ba 4 lies in the gap, the one at ba 0 before the first frame).
TEST(Pkthist, ArraysOfFrames)
{
    TempDir dir;
    write_file(dir.file("in.pkt"), small);
    ProcSpec spec;
    spec.argv = {pkthist, "--frames=1x10ms,0x5ms,2x10ms", "in.pkt", "f%d.npy"};
    spec.cwd = dir.path;
    const ProcResult r = run_proc(spec);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              as_text(" frame: 1 start ms: 0 end ms: 10 file: f1.npy events: 3 prompts: 1 delayeds: 2 outside: 0\n"
                      " frame: 2 start ms: 15 end ms: 25 file: f2.npy events: 0 prompts: 0 delayeds: 0 outside: 0\n"
                      " frame: 3 start ms: 25 end ms: 35 file: f3.npy events: 1 prompts: 0 delayeds: 1 outside: 0\n"));
    EXPECT_EQ(read_file(dir.file("f1.npy")), npy("<u4", "(2, 4)", {0, 0, 1, 0, 0, 0, 1, 1}));
    EXPECT_EQ(read_file(dir.file("f2.npy")), npy("<u4", "(2, 4)", {0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(read_file(dir.file("f3.npy")), npy("<u4", "(2, 4)", {0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_FALSE(file_exists(dir.file("f4.npy")));
}

// Standard input needs --bins, since it cannot be read twice; with it, it is counted as a file is.
TEST(Pkthist, StandardInput)
{
    TempDir dir;
    ProcSpec spec;
    spec.argv = {pkthist, "--bins=3", "-", dir.file("out.npy")};
    spec.stdin_pipe = small;
    const ProcResult r = run_proc(spec);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, as_text(" file: " + dir.file("out.npy") + " events: 6 prompts: 3 delayeds: 3 outside: 2\n"));
    EXPECT_EQ(read_file(dir.file("out.npy")), npy("<u4", "(2, 3)", {1, 0, 1, 0, 1, 1}));
}

// 2^32 events (a sparse file of zero words: delayeds at ba 0) need 64-bit counts, and get them; 2^31
// is enough for --net, whose counts are signed. 16 GiB are read, from RAM where there is a RAM disk.
// One case per test: each reads up to 16 GiB of zero words, seconds apiece.
struct WideCount {
    std::vector<std::string> options;
    std::string line, array;
};

class PkthistWide : public testing::TestWithParam<WideCount> {};

std::string wide_count_name(const testing::TestParamInfo<WideCount> &info)
{
    const char *const names[] = {"Unsigned64", "Unsigned32", "Net64", "Net32"};
    return names[info.index];
}

TEST_P(PkthistWide, CountsWidenAt2To32Events)
{
    const WideCount &c = GetParam();
    TempDir dir(fast_sparse_base());
    const std::string big = dir.file("big.pkt");
    write_file(big, "");
    std::error_code ec;
    std::filesystem::resize_file(big, std::uintmax_t{1} << 34, ec);
    if (ec)
        GTEST_SKIP() << "this file system cannot hold a 16 GiB sparse file here: " << ec.message();
    ProcSpec spec;
    spec.argv = c.options;
    spec.argv.insert(spec.argv.begin(), pkthist);
    spec.argv.insert(spec.argv.end(), {big, dir.file("out.npy")});
    const ProcResult r = run_proc(spec, 900);  // a guard: under an emulator 16 GiB take a while
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, as_text(" file: " + dir.file("out.npy") + c.line + "\n"));
    EXPECT_EQ(read_file(dir.file("out.npy")), c.array);
}

INSTANTIATE_TEST_SUITE_P(Counts, PkthistWide,
                         testing::Values(WideCount{{"--bins=1"},
                                                   " events: 4294967296 prompts: 0 delayeds: 4294967296 outside: 0",
                                                   npy("<u8", "(2, 1)", {0, std::int64_t{1} << 32})},
                                         WideCount{{"--bins=1", "-n", "4294967295"},
                                                   " events: 4294967295 prompts: 0 delayeds: 4294967295 outside: 0",
                                                   npy("<u4", "(2, 1)", {0, (std::int64_t{1} << 32) - 1})},
                                         WideCount{{"--bins=1", "--net", "-n", "2147483648"},
                                                   " events: 2147483648 prompts: 0 delayeds: 2147483648 outside: 0",
                                                   npy("<i8", "(1,)", {-(std::int64_t{1} << 31)})},
                                         WideCount{{"--bins=1", "--net", "-n", "2147483647"},
                                                   " events: 2147483647 prompts: 0 delayeds: 2147483647 outside: 0",
                                                   npy("<i4", "(1,)", {-(std::int64_t{1} << 31) + 1})}),
                         wide_count_name);

TEST(Pkthist, EveryBadOptionIsNamedBeforeTheUsageLine)
{
    TempDir dir;
    write_file(dir.file("in.pkt"), small);
    struct Bad {
        std::string options, message;
        std::string in = "in.pkt", out = "out.npy";
    };
    const Bad bads[] = {
        {"-x", "Unknown option -x"},
        {"-\001", "Unknown option -\001"},  // a long option without a letter has none
        {"--bins=0", "Option --bins: '0' is out of range (1 to 1073741824)"},
        {"--bins=1073741825", "Option --bins: '1073741825' is out of range (1 to 1073741824)"},
        {"--bins=", "Option --bins: '' is not a number"},
        {"--net=1", "Option --net takes no value"},
        {"-k event", "Unknown option -k"},
        {"--frames=1s", "Option --frames: 'out.npy' holds no %d for the frame's number"},
        {"--frames=1s --to-ms=9", "Option --to-ms: not with --frames", "in.pkt", "f%d.npy"},
        {"--frames=2x", "Option --frames: '2x' is no group of frames (N x DURATION with its unit, as 6x10s or 500ms)",
         "in.pkt", "f%d.npy"},
        {"", "Option --bins: needed for '-', which is not a regular file and cannot be read twice", "-"},
        {"--bisect --bins=3", "Option --bisect: '-' is not a regular file", "-"},
        {"--from-ms=9 --to-ms=8", "Option --from-ms: 9 is greater than --to-ms 8"},
    };
    for (const Bad &b : bads) {
        ProcSpec spec;
        spec.argv = split(b.options);
        spec.argv.insert(spec.argv.begin(), pkthist);
        spec.argv.insert(spec.argv.end(), {b.in, b.out});
        spec.cwd = dir.path;
        spec.stdin_pipe = small;
        const ProcResult r = run_proc(spec);
        EXPECT_EQ(r.status, 1) << b.options;
        EXPECT_EQ(r.out, as_text(bad_option_output(b.message, pkthist, "in_file_name out_file_name"))) << b.options;
        EXPECT_EQ(r.err, "") << b.options;
    }
    for (const auto &e : std::filesystem::directory_iterator(dir.path))
        EXPECT_EQ(e.path().filename().string(), "in.pkt") << "something was written";
}

TEST(Pkthist, OutputsThatCannotBeWrittenOrThatAreTheInput)
{
    TempDir dir;
    write_file(dir.file("in.pkt"), small);
    write_file(dir.file("out.npy"), "old");
    std::filesystem::create_directory(dir.file("sub"));
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"in.pkt", "in.pkt"}, "Same file in.pkt\n"},
        {{"--frames=3x5ms", "in.pkt", "in.pk%d"}, ""},  // in.pk1 to in.pk3: none is the input
        {{"in.pkt", "sub"}, "No file opened sub\n"},
        {{"in.pkt", "missing/out.npy"}, "No file opened missing/out.npy\n"},
        {{"missing.pkt", "out.npy"}, "No file opened missing.pkt\n"},
    };
    for (const Case &c : cases) {
        ProcSpec spec;
        spec.argv = c.args;
        spec.argv.insert(spec.argv.begin(), pkthist);
        spec.cwd = dir.path;
        const ProcResult r = run_proc(spec);
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.out.empty() ? 0 : 1) << what;
        if (!c.out.empty()) {
            EXPECT_EQ(r.out, as_text(c.out)) << what;
        }
    }
    EXPECT_EQ(read_file(dir.file("in.pkt")), small);
    EXPECT_EQ(read_file(dir.file("out.npy")), "old");
}

// An array that cannot be written whole leaves the old file and no temporary one.
TEST(Pkthist, AFailedWriteLeavesTheOldOutput)
{
    SKIP_WITHOUT(Facility::fsize_limit);
    TempDir dir;
    write_file(dir.file("in.pkt"), small);
    write_file(dir.file("out.npy"), "old");
    ProcSpec spec;
    spec.argv = {pkthist, "--bins=1000", "in.pkt", "out.npy"};  // 8,128 bytes: past the limit
    spec.cwd = dir.path;
    spec.fsize_limit = 4096;
    const ProcResult r = run_proc(spec);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Write error out.npy\n");
    EXPECT_EQ(read_file(dir.file("out.npy")), "old");
    for (const auto &e : std::filesystem::directory_iterator(dir.path))
        EXPECT_NE(e.path().filename().string()[0], '.') << "a temporary file is left";
}

// An array that cannot be had: one line, status 1, nothing written, the old file left. Under a limit
// of 1 GiB on what the program may map, 2^30 bins need 8 GiB in two rows and 4 GiB net, and the
// largest bin address of a file sizes the array just the same.
TEST(Pkthist, AnArrayThatCannotBeHadIsNoMemory)
{
    SKIP_WITHOUT(Facility::memory_limit);
    TempDir dir;
    write_file(dir.file("in.pkt"), small);
    write_file(dir.file("far.pkt"), packets({0x3FFFFFFF}));  // ba 2^30 - 1: 2^30 bins
    write_file(dir.file("out.npy"), "old");
    const std::vector<std::string> cases[] = {
        {pkthist, "--bins=1073741824", "in.pkt", "out.npy"},
        {pkthist, "--bins=1073741824", "--net", "in.pkt", "out.npy"},
        {pkthist, "far.pkt", "out.npy"},
        {pkthist, "--bins=1073741824", "--frames=2x10ms", "in.pkt", "out%d.npy"},
    };
    for (const std::vector<std::string> &c : cases) {
        ProcSpec spec;
        spec.argv = c;
        spec.cwd = dir.path;
        spec.memory_limit_mib = 1024;
        const ProcResult r = run_proc(spec);
        const std::string what = testing::PrintToString(spec.argv);
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.out, as_text("No memory for 1073741824 bins\n")) << what;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(read_file(dir.file("out.npy")), "old") << what;
        EXPECT_FALSE(file_exists(dir.file("out1.npy"))) << what;
        for (const auto &e : std::filesystem::directory_iterator(dir.path))
            EXPECT_NE(e.path().filename().string()[0], '.') << "a temporary file is left";
    }
}

}  // namespace
