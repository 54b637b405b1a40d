// pktdump's options as a user runs them: ranges and time windows at their edges, each kind by both
// of its names, the lines of tags of no known kind, the summary, standard input, a sparse file of
// more than 2^32 packets, and every bad option. The expected outputs are written by hand.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pktdump/dump.h"
#include "proc.h"
#include "properties.h"

namespace {

const std::string pktdump = PKTDUMP_PATH;
const std::string pktgen = PKTGEN_PATH;
const std::string data_dir = TEST_DATA_DIR;

// Lines first to last (from 1) of the pattern's golden listing.
std::string pattern_lines(int first, int last)
{
    std::istringstream all(read_file(data_dir + "/pattern.txt"));
    std::string line, lines;
    for (int n = 1; std::getline(all, line); ++n)
        if (n >= first && n <= last)
            lines += line + "\n";
    return lines;
}

// pktdump with these options (split at blanks) and then the file.
ProcResult dump(const std::string &options, const std::string &file)
{
    std::vector<std::string> argv = split(options);
    argv.insert(argv.begin(), pktdump);
    argv.push_back(file);
    return run_args(argv);
}

struct Case {
    const char *options;
    std::string want;
};

void expect_all(const std::string &file, const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        const ProcResult r = dump(c.options, file);
        EXPECT_EQ(r.status, 0) << c.options;
        EXPECT_EQ(r.out, as_text(c.want)) << c.options;
        EXPECT_EQ(r.err, "") << c.options;
    }
}

TEST(Select, RangesAndWindowsOfThePatternAtTheirEdges)
{
    // Time tags of the pattern: packet 1 at 0 ms, 20 at 1 ms, 39 at 536870911 ms.
    expect_all(data_dir + "/pattern.pkt",
               {
                   {"-s 38 -n 2", pattern_lines(39, 40)},
                   {"--skip=40", pattern_lines(41, 41)},
                   {"--skip=41", ""},  // exactly at the end
                   {"--skip=1000", ""},
                   {"-n 0", ""},
                   {"--count=1", pattern_lines(1, 1)},
                   {"-s 3 -n 0", ""},
                   {"-n 41", pattern_lines(1, 41)},
                   {"--from-ms=0", pattern_lines(1, 41)},
                   {"--from-ms=1", pattern_lines(20, 41)},
                   {"--from-ms=2", pattern_lines(39, 41)},
                   {"--from-ms=536870911", pattern_lines(39, 41)},
                   {"--to-ms=0", pattern_lines(1, 19)},
                   {"--to-ms=1", pattern_lines(1, 38)},
                   {"--to-ms=536870911", pattern_lines(1, 41)},
                   {"--from-ms=1 --to-ms=1", pattern_lines(20, 38)},  // a tag exactly at A and at B
                   {"--from-ms=2 --to-ms=3", ""},                     // the first tag past A is past B
                   {"-s 3 -n 20 --from-ms=1", pattern_lines(20, 23)},
                   {"-n 19 --from-ms=1", ""},                   // the range ends before the window's tag
                   {"-s 20 --to-ms=0", pattern_lines(21, 38)},  // the window starts where the range does
                   {"-s 19 --to-ms=0", ""},                     // and there the first packet is a tag past B
                   {"--from-ms=1 -k tally", pattern_lines(22, 22) + pattern_lines(41, 41)},
                   {"-s 1 -k time", pattern_lines(20, 20) + pattern_lines(39, 39)},
               });
}

// One packet of each kind, two tags of no known kind, and a tail of 3 bytes.
const std::string every_kind =
    packets({0x80000005, 0x00000007, 0xC40FFFFE, 0xE0000001, 0x7FFFFFFF, 0xBC000003, 0xA0000000}) +
    std::string("\x01\x02\x03", 3);
const std::string line_time = " TAG32_ElapsedTime:    pkt_cnt: 1 ew1(h): 80000005 ms(h):       5 ms(d):         5\n";
const std::string line_event = " EVENT: pkt_cnt: 2 ew1(h):        7 prompt: 0 ba(h):        7 ba(d):          7\n";
const std::string line_position =
    " TAG32_HorizBedPos:    pkt_cnt: 3 ew1(h): c40ffffe hbp(h):    ffffe hbp_se(d):       -2\n";
const std::string line_other1 = " TAG32_Other:          pkt_cnt: 4 ew1(h): e0000001\n";
const std::string line_event1 = " EVENT: pkt_cnt: 5 ew1(h): 7fffffff prompt: 1 ba(h): 3fffffff ba(d): 1073741823\n";
const std::string line_tally = " TAG32_LostEventTally: pkt_cnt: 6 ew1(h): bc000003 lost(d):       3\n";
const std::string line_other2 = " TAG32_Other:          pkt_cnt: 7 ew1(h): a0000000\n";

TEST(Select, EachKindByEitherNameAndTheLinesOfUnknownTags)
{
    TempDir dir;
    write_file(dir.file("kinds.pkt"), every_kind);
    expect_all(dir.file("kinds.pkt"),
               {
                   {"", line_time + line_event + line_position + line_event1 + line_tally},
                   {"-k event", line_event + line_event1},
                   {"-k EVENT", line_event + line_event1},
                   {"-k time", line_time},
                   {"-k TAG32_ElapsedTime", line_time},
                   {"-k position", line_position},
                   {"-k TAG32_HorizBedPos", line_position},
                   {"-k tally", line_tally},
                   {"-k TAG32_LostEventTally", line_tally},
                   {"-k other", line_other1 + line_other2},
                   {"-k TAG32_Other", line_other1 + line_other2},
                   {"--kinds=time,tally", line_time + line_tally},
                   {"--kinds=tally,time,tally", line_time + line_tally},
                   {"-k event,other", line_event + line_other1 + line_event1 + line_other2},
                   {"-k other,event,time,position,tally",
                    line_time + line_event + line_position + line_other1 + line_event1 + line_tally + line_other2},
                   {"-s 3 -k other", line_other1 + line_other2},
                   {"-n 4 -k other", line_other1},
                   {"--from-ms=5 -k other,tally", line_other1 + line_tally + line_other2},
               });
}

TEST(Select, EverySpellingOfAnOptionMeansTheSame)
{
    const std::string want = pattern_lines(39, 40);
    for (const char *options : {"--skip=38 --count=2", "--skip 38 --count 2", "-s 38 -n 2", "-s38 -n2",
                                "-s 38 --count=2", "--count=2 --skip=38", "-s 1 -s 38 -n 2"}) {
        const ProcResult r = dump(options, data_dir + "/pattern.pkt");
        EXPECT_EQ(r.status, 0) << options;
        EXPECT_EQ(r.out, as_text(want)) << options;
    }
    // Short options in one cluster, the last of them with its value.
    const ProcResult r = dump("-Sk tally", data_dir + "/pattern.pkt");
    EXPECT_EQ(r.out, as_text(" file: " + data_dir +
                             "/pattern.pkt\n packets: 41 bytes: 164 tail bytes: 0\n"
                             " TAG32_LostEventTally: 3 first: 0 last: 1048575 max: 1048575 sum: 1048576\n"));
}

std::string summary(const std::string &name, const std::string &body)
{
    return " file: " + name + "\n" + body;
}

TEST(Select, Summaries)
{
    TempDir dir;
    const std::string pattern = data_dir + "/pattern.pkt";
    const std::string pattern_summary = " packets: 41 bytes: 164 tail bytes: 0\n"
                                        " EVENT: 32 prompt 0: 16 prompt 1: 16\n"
                                        " TAG32_ElapsedTime: 3 first ms: 0 last ms: 536870911 steps back: 0\n"
                                        " TAG32_HorizBedPos: 3 first: 0 last: -524288 min: -524288 max: 0\n"
                                        " TAG32_LostEventTally: 3 first: 0 last: 1048575 max: 1048575 sum: 1048576\n"
                                        " TAG32_Other: 0\n";
    const std::string nothing = " EVENT: 0\n"
                                " TAG32_ElapsedTime: 0\n"
                                " TAG32_HorizBedPos: 0\n"
                                " TAG32_LostEventTally: 0\n"
                                " TAG32_Other: 0\n";
    write_file(dir.file("empty.pkt"), "");
    write_file(dir.file("kinds.pkt"), every_kind);
    const std::string kinds_summary = " EVENT: 2 prompt 0: 1 prompt 1: 1\n"
                                      " TAG32_ElapsedTime: 1 first ms: 5 last ms: 5 steps back: 0\n"
                                      " TAG32_HorizBedPos: 1 first: -2 last: -2 min: -2 max: -2\n"
                                      " TAG32_LostEventTally: 1 first: 3 last: 3 max: 3 sum: 3\n"
                                      " TAG32_Other: 2\n";
    // Time going back twice: 10, 5, 20, 20, 19.
    write_file(dir.file("back.pkt"),
               packets({0x8000000A, 0x00000001, 0x80000005, 0x40000002, 0x80000014, 0x80000014, 0x80000013}));
    // Events only, and a tail of 2 bytes.
    write_file(dir.file("events.pkt"), packets({0x00000001, 0x40000001}) + std::string("\xFF\xFF", 2));
    write_file(dir.file("five.pkt"), packets({0x00000001}) + std::string("\x07", 1));
    write_file(dir.file("positions.pkt"), packets({0x00000000, 0xC4000005, 0x00000000, 0xC4000009}));
    // 65,536 prompts fill the first read block; in the second, 5 more, a time tag of 100 ms, and 10
    // prompts after it.
    std::string prompts;
    for (int i = 0; i < 65541; ++i)
        prompts += packets({0x40000000});
    prompts += packets({0x80000064});
    for (int i = 0; i < 10; ++i)
        prompts += packets({0x40000000});
    write_file(dir.file("prompts.pkt"), prompts);

    struct Run {
        std::string options, file, want;
    };
    const Run runs[] = {
        {"-S", pattern, pattern_summary},
        {"--summary", dir.file("empty.pkt"), " packets: 0 bytes: 0 tail bytes: 0\n" + nothing},
        {"-S", dir.file("kinds.pkt"), " packets: 7 bytes: 31 tail bytes: 3\n" + kinds_summary},
        // A count that stops right after the last packet reads no further: the tail is not seen.
        {"-S -n 7", dir.file("kinds.pkt"), " packets: 7 bytes: 28 tail bytes: 0\n" + kinds_summary},
        {"-S -n 8", dir.file("kinds.pkt"), " packets: 7 bytes: 31 tail bytes: 3\n" + kinds_summary},
        {"-S -n 0", pattern, " packets: 0 bytes: 0 tail bytes: 0\n" + nothing},
        {"-S -s 1", dir.file("five.pkt"), " packets: 0 bytes: 1 tail bytes: 1\n" + nothing},
        {"-S -s 2", dir.file("five.pkt"), " packets: 0 bytes: 0 tail bytes: 0\n" + nothing},
        {"-S -k tally,other", pattern,
         " packets: 41 bytes: 164 tail bytes: 0\n"
         " TAG32_LostEventTally: 3 first: 0 last: 1048575 max: 1048575 sum: 1048576\n"
         " TAG32_Other: 0\n"},
        {"-S -k event", dir.file("empty.pkt"), " packets: 0 bytes: 0 tail bytes: 0\n EVENT: 0\n"},
        {"-S --from-ms=1 --to-ms=1", pattern,
         " packets: 19 bytes: 76 tail bytes: 0\n"
         " EVENT: 16 prompt 0: 0 prompt 1: 16\n"
         " TAG32_ElapsedTime: 1 first ms: 1 last ms: 1 steps back: 0\n"
         " TAG32_HorizBedPos: 1 first: -1 last: -1 min: -1 max: -1\n"
         " TAG32_LostEventTally: 1 first: 1 last: 1 max: 1 sum: 1\n"
         " TAG32_Other: 0\n"},
        {"-S -k time", dir.file("back.pkt"),
         " packets: 7 bytes: 28 tail bytes: 0\n"
         " TAG32_ElapsedTime: 5 first ms: 10 last ms: 19 steps back: 2\n"},
        // The window opens at the first tag at 6 ms or more (10) and ends before the first past 12
        // from there (20); the 5 between does not end it.
        {"-S -k event,time --from-ms=6 --to-ms=12", dir.file("back.pkt"),
         " packets: 4 bytes: 16 tail bytes: 0\n"
         " EVENT: 2 prompt 0: 1 prompt 1: 1\n"
         " TAG32_ElapsedTime: 2 first ms: 10 last ms: 5 steps back: 1\n"},
        // The extremes and counts of every kind start from the kind's first packet, not from 0.
        {"-S -k position", dir.file("positions.pkt"),
         " packets: 4 bytes: 16 tail bytes: 0\n"
         " TAG32_HorizBedPos: 2 first: 5 last: 9 min: 5 max: 9\n"},
        // The window ends at a tag in the second read block: every prompt before it is counted, none after.
        {"-S --to-ms=50 -k event", dir.file("prompts.pkt"),
         " packets: 65541 bytes: 262164 tail bytes: 0\n"
         " EVENT: 65541 prompt 0: 0 prompt 1: 65541\n"},
        // A window that never opens sees no tail; one that never ends does.
        {"-S --from-ms=0", dir.file("events.pkt"), " packets: 0 bytes: 0 tail bytes: 0\n" + nothing},
        {"-S -k event --to-ms=0", dir.file("events.pkt"),
         " packets: 2 bytes: 10 tail bytes: 2\n EVENT: 2 prompt 0: 1 prompt 1: 1\n"},
    };
    for (const Run &run : runs) {
        const ProcResult r = dump(run.options, run.file);
        EXPECT_EQ(r.status, 0) << run.options << " " << run.file;
        EXPECT_EQ(r.out, as_text(summary(run.file, run.want))) << run.options << " " << run.file;
        EXPECT_EQ(r.err, "");
    }
}

// "-" is standard input, here through a pipe from the test (binary on Windows too: the words hold
// a CR, an LF and a 0x1A, which a text stream there would change or stop at), and from a file.
TEST(Select, StandardInput)
{
    const std::string bytes = packets({0x1A0A0D0D, 0x80000005, 0x7FFFFFFF}) + std::string("\x0D", 1);
    const std::string line1 = " EVENT: pkt_cnt: 1 ew1(h): 1a0a0d0d prompt: 0 ba(h): 1a0a0d0d ba(d):  436866317\n";
    const std::string line2 = " TAG32_ElapsedTime:    pkt_cnt: 2 ew1(h): 80000005 ms(h):       5 ms(d):         5\n";
    const std::string line3 = " EVENT: pkt_cnt: 3 ew1(h): 7fffffff prompt: 1 ba(h): 3fffffff ba(d): 1073741823\n";
    const std::string summed = summary("-", " packets: 3 bytes: 13 tail bytes: 1\n"
                                            " EVENT: 2 prompt 0: 1 prompt 1: 1\n"
                                            " TAG32_ElapsedTime: 1 first ms: 5 last ms: 5 steps back: 0\n"
                                            " TAG32_HorizBedPos: 0\n"
                                            " TAG32_LostEventTally: 0\n"
                                            " TAG32_Other: 0\n");
    TempDir dir;
    write_file(dir.file("in.pkt"), bytes);
    struct Run {
        std::vector<std::string> argv;
        bool from_file;
        std::string want;
    };
    const Run runs[] = {
        {{pktdump, "-"}, false, line1 + line2 + line3},
        {{pktdump, "-S", "-"}, false, summed},
        {{pktdump, "-s", "1", "-n", "1", "-"}, false, line2},  // passed over by reading
        {{pktdump, "-k", "time", "-"}, false, line2},
        {{pktdump, "-"}, true, line1 + line2 + line3},
        {{pktdump, "-s", "2", "-"}, true, line3},  // a seek in the file
        {{pktdump, "-S", "-"}, true, summed},
        {{pktdump, "--bisect", "--from-ms=5", "-"}, true, line2 + line3},  // a file to jump about in
        {{pktdump, "--", "-"}, false, line1 + line2 + line3},
    };
    for (const Run &run : runs) {
        const std::string what = testing::PrintToString(run.argv) + (run.from_file ? " < file" : " < pipe");
        ProcSpec spec;
        spec.argv = run.argv;
        if (run.from_file)
            spec.stdin_path = dir.file("in.pkt");
        else
            spec.stdin_pipe = bytes;
        const ProcResult r = run_proc(spec);
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(r.out, as_text(run.want)) << what;
        EXPECT_EQ(r.err, "") << what;
    }
    ProcSpec empty;
    empty.argv = {pktdump, "-"};
    empty.stdin_pipe = "";
    const ProcResult r = run_proc(empty);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // A pipe has no place to jump to: a bad option, said as any other (in text mode on Windows).
    ProcSpec pipe;
    pipe.argv = {pktdump, "--bisect", "--from-ms=5", "-"};
    pipe.stdin_pipe = bytes;
    const ProcResult b = run_proc(pipe);
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.out, as_text(bad_option_output("Option --bisect: '-' is not a regular file", pktdump, "in_file_name")));
}

// 2^32 + 2 packets and a tail of 3 bytes: 2^32 zero words (events), then a time tag and a tally.
// The file is sparse, so it costs no disk; the summary reads all 16 GiB of it.
TEST(Select, ASparseFileOfMoreThan2To32Packets)
{
    TempDir dir(fast_sparse_base());
    const std::string big = dir.file("big.pkt");
    write_file(big, "");
    std::error_code ec;
    std::filesystem::resize_file(big, std::uintmax_t{1} << 34, ec);
    if (ec)
        GTEST_SKIP() << "this file system cannot hold a 16 GiB sparse file here: " << ec.message();
    append_file(big, packets({0x80000007, 0xBC000009}) + std::string("\x01\x02\x03", 3));
    ASSERT_EQ(std::filesystem::file_size(big), (std::uintmax_t{1} << 34) + 11);

    const std::string time_line =
        " TAG32_ElapsedTime:    pkt_cnt: 4294967297 ew1(h): 80000007 ms(h):       7 ms(d):         7\n";
    const std::string tally_line = " TAG32_LostEventTally: pkt_cnt: 4294967298 ew1(h): bc000009 lost(d):       9\n";
    expect_all(big, {
                        {"-s 4294967296", time_line + tally_line},
                        {"-s 4294967295 -n 2 -k event,tally",
                         " EVENT: pkt_cnt: 4294967296 ew1(h):        0 prompt: 0 ba(h):        0 ba(d):          0\n"},
                        {"-s 4294967296 -S -k time",
                         summary(big, " packets: 2 bytes: 11 tail bytes: 3\n"
                                      " TAG32_ElapsedTime: 1 first ms: 7 last ms: 7 steps back: 0\n")},
                    });
    ProcSpec spec;
    spec.argv = {pktdump, "-S", big};
    const ProcResult r = run_proc(spec, 900);  // a guard: under an emulator the 16 GiB take a while
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, as_text(summary(big, " packets: 4294967298 bytes: 17179869195 tail bytes: 3\n"
                                          " EVENT: 4294967296 prompt 0: 4294967296 prompt 1: 0\n"
                                          " TAG32_ElapsedTime: 1 first ms: 7 last ms: 7 steps back: 0\n"
                                          " TAG32_HorizBedPos: 0\n"
                                          " TAG32_LostEventTally: 1 first: 9 last: 9 max: 9 sum: 9\n"
                                          " TAG32_Other: 0\n")));
}

// Files of several read blocks (65536 packets), with tags at and around the blocks' edges, against the
// oracle of the options' definitions (the fuzzers' own): ranges and windows that start or end at an
// edge, in a file and through a pipe, where blocks end wherever the pipe's data do.
TEST(Select, ALargeFileAcrossItsReadBlocksMatchesTheOracle)
{
    constexpr std::uint32_t block = 65536;
    std::mt19937 mt(20261213);
    std::vector<std::uint32_t> words;
    std::uint32_t ms = 0;
    for (std::uint32_t i = 0; i < 3 * block + 100; ++i) {
        const auto r = static_cast<std::uint32_t>(mt());
        std::uint32_t w = r & 0x7FFFFFFF;  // mostly events
        if (i % 997 == 0 || i == block - 1 || i == block || i == 2 * block || i == 2 * block + 1)
            w = 0x80000000 | (ms += (r % 5 == 0 ? 0 : 3));  // time, now and then standing still
        else if (i % 1499 == 0)
            w = 0x80000000 | (ms > 10 ? ms - 10 : 0);  // a step back
        else if (r % 701 == 0)
            w = 0xC4000000 | ((r >> 8) & 0xFFFFF);
        else if (r % 709 == 0)
            w = 0xBC000000 | ((r >> 4) & 0xFFFFF);
        else if (r % 719 == 0)
            w = 0xE0000000 | (r & 0xFFFF);
        words.push_back(w);
    }
    std::string bytes;
    for (const std::uint32_t w : words)
        for (unsigned i = 0; i < 4; ++i)
            bytes += static_cast<char>(w >> (8 * i));
    bytes += "\x05";  // and a tail
    const auto ms_at = [&](std::uint32_t i) { return static_cast<std::int32_t>(words[i] & 0x1FFFFFFF); };
    TempDir dir;
    write_file(dir.file("large.pkt"), bytes);

    const unsigned all = PKT_KINDS_ALL, known = PKT_KINDS_KNOWN;
    const unsigned time = pkt_kind_bit(TAG32_ElapsedTime);
    struct Run {
        std::string options;  // the command line's words, and what they mean
        DumpSelection sel;
    };
    const std::int32_t a = ms_at(block), b = ms_at(2 * block), c = ms_at(block - 1), d = ms_at(2 * block + 1);
    const Run runs[] = {
        {"-S", {0, -1, -1, -1, all, true, false, 0}},
        {"-k tally,other",
         {0, -1, -1, -1, pkt_kind_bit(TAG32_LostEventTally) | pkt_kind_bit(TAG32_Other), false, false, 0}},
        {"-k time -s 65535 -n 3", {65535, 3, -1, -1, time, false, false, 0}},
        {"-S -s 65535 -n 65538", {65535, 65538, -1, -1, all, true, false, 0}},
        {"-s 131071 -n 2", {131071, 2, -1, -1, known, false, false, 0}},
        {"-S --from-ms=" + std::to_string(a) + " --to-ms=" + std::to_string(b), {0, -1, a, b, all, true, false, 0}},
        {"-S -k event,time --to-ms=" + std::to_string(c), {0, -1, -1, c, pkt_kind_bit(EVENT) | time, true, false, 0}},
        {"-k time,position --from-ms=" + std::to_string(d),
         {0, -1, d, -1, time | pkt_kind_bit(TAG32_HorizBedPos), false, false, 0}},
        {"-S -s 70000 --from-ms=" + std::to_string(b), {70000, -1, b, -1, all, true, false, 0}},
        {"-S -s 196700", {196700, -1, -1, -1, all, true, false, 0}},
    };
    for (const Run &run : runs) {
        for (const bool pipe : {false, true}) {
            ProcSpec spec;
            spec.argv = {pktdump};
            for (const std::string &w : split(run.options))
                spec.argv.push_back(w);
            spec.argv.push_back(pipe ? "-" : dir.file("large.pkt"));
            if (pipe)
                spec.stdin_pipe = bytes;
            const ProcResult r = run_proc(spec);
            EXPECT_EQ(r.status, 0) << run.options << (pipe ? " < pipe" : "");
            EXPECT_EQ(r.out, reference_selection(bytes, run.sel, spec.argv.back().c_str()))
                << run.options << (pipe ? " < pipe" : "");
        }
    }
}

// More than one 256 KiB block of lines through a selection, against the oracle, in a file and
// through a pipe: 100,000 events through a count, and a listing of time tags built so that one of
// its lines ends exactly where the first block does.
TEST(Select, ListingsOfManyOutputBlocksMatchTheOracle)
{
    constexpr std::size_t out_block = std::size_t{256} * 1024;
    std::mt19937 mt(20261221);
    std::vector<std::uint32_t> events;
    events.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        events.push_back(static_cast<std::uint32_t>(mt()) & 0x7FFFFFFF);

    // Time tags' lines differ only in their count's digits: a tags of pkt_cnt 1000 to 999 + a (four
    // digits) and c of 10000 to 9999 + c (five) fill the block exactly; events stand between.
    const std::size_t four = printf_line(1000, pkt_decode(0x80000000)).size();
    std::size_t a = 0, c = 0;
    while ((out_block - c * (four + 1)) % four != 0)
        ++c;
    a = (out_block - c * (four + 1)) / four;
    ASSERT_LE(999 + a, 9999u);
    std::vector<std::uint32_t> timed(999, 0x00000005);
    for (std::uint32_t ms = 0; timed.size() < 9999; ++ms)
        timed.push_back(timed.size() < 999 + a ? 0x80000000 | ms : 0x00000006);
    for (std::uint32_t ms = 0; ms < c + 200; ++ms)
        timed.push_back(0x80000000 | (ms * 7));

    const auto bytes_of = [](const std::vector<std::uint32_t> &words) {
        std::string bytes;
        for (const std::uint32_t w : words)
            for (unsigned i = 0; i < 4; ++i)
                bytes += static_cast<char>(w >> (8 * i));
        return bytes;
    };
    DumpSelection counted = DUMP_WHOLE_LISTING, times = DUMP_WHOLE_LISTING;
    counted.count = 100000;
    times.kinds = pkt_kind_bit(TAG32_ElapsedTime);
    struct Run {
        std::string bytes, options;
        DumpSelection sel;
    };
    const Run runs[] = {{bytes_of(events), "-n 100000", counted}, {bytes_of(timed), "-k time", times}};
    TempDir dir;
    for (const Run &run : runs) {
        write_file(dir.file("in.pkt"), run.bytes);
        const std::string want = reference_selection(run.bytes, run.sel, "in.pkt");
        ASSERT_GT(want.size(), out_block);
        if (run.sel.kinds == times.kinds) {
            ASSERT_EQ(want[out_block - 1], '\n') << "a line ends at the block's end";
        }
        for (const bool pipe : {false, true}) {
            ProcSpec spec;
            spec.argv = split(run.options);
            spec.argv.insert(spec.argv.begin(), pktdump);
            spec.argv.push_back(pipe ? "-" : dir.file("in.pkt"));
            if (pipe)
                spec.stdin_pipe = run.bytes;
            const ProcResult r = run_proc(spec);
            EXPECT_EQ(r.status, 0) << run.options << (pipe ? " < pipe" : "");
            EXPECT_TRUE(r.out == want) << run.options << (pipe ? " < pipe" : "") << ": " << r.out.size()
                                       << " bytes, not the oracle's " << want.size();
        }
    }
}

// Count-rate tables at their edges, written by hand. The file, by position: an event before any time
// tag; time 0, a prompt, a tally of 5 and the bed at -3; time 10, on an interval's edge, and a
// delayed; time 25 and a prompt; time 12, stepping back, and a delayed; time 30, a tag of no known
// kind and a prompt; a tail of 2 bytes.
TEST(Select, CountRateTablesAtTheirEdges)
{
    TempDir dir;
    write_file(dir.file("edges.pkt"),
               packets({0x00000001, 0x80000000, 0x40000002, 0xBC000005, 0xC40FFFFD, 0x8000000A, 0x00000003, 0x80000019,
                        0x40000004, 0x8000000C, 0x00000005, 0x8000001E, 0xE0000000, 0x40000006}) +
                   std::string("\x01\x02", 2));
    const std::string header = "start_ms,end_ms,packets,prompts,delayeds,lost,position\n";
    expect_all(dir.file("edges.pkt"),
               {
                   // Before the first time tag, a row of its own with no position yet; time going back
                   // to 12 shows [10, 20) again, as a new row; [40, 50) and later hold nothing.
                   {"--rates=10ms", header + "-1,-1,1,0,1,0,\n"
                                             "0,10,4,1,0,5,-3\n"
                                             "10,20,2,0,1,0,-3\n"
                                             "20,30,2,1,0,0,-3\n"
                                             "10,20,2,0,1,0,-3\n"
                                             "30,40,3,1,0,0,-3\n"},
                   {"--rates=1s", header + "-1,-1,1,0,1,0,\n0,1000,13,3,2,5,-3\n"},
                   {"--rates=536870912ms", header + "-1,-1,1,0,1,0,\n0,536870912,13,3,2,5,-3\n"},  // the longest
                   {"--rates 20ms", header + "-1,-1,1,0,1,0,\n0,20,6,1,1,5,-3\n20,40,2,1,0,0,-3\n0,20,2,0,1,0,-3\n"
                                             "20,40,3,1,0,0,-3\n"},
                   // The window and the range apply first: the position before them is not known.
                   {"--rates=10ms --from-ms=10", header + "10,20,2,0,1,0,\n20,30,2,1,0,0,\n10,20,2,0,1,0,\n"
                                                          "30,40,3,1,0,0,\n"},
                   // Packets 3 to 6: a prompt, the tally and the bed before their first time tag.
                   {"--rates=10ms -s 2 -n 4", header + "-1,-1,3,1,0,5,-3\n10,20,1,0,0,0,-3\n"},
                   {"--rates=10ms -n 0", header},
               });
}

// Every bad option: one line saying what is wrong and naming the option, the usage line, status 1,
// and nothing read (the file named after them does not exist: opening it would say so).
TEST(Select, EveryBadOptionIsNamedBeforeTheUsageLine)
{
    struct Bad {
        const char *options;
        const char *message;
        bool last = false;  // nothing after the options: no file name to take as a value
    };
    const Bad bads[] = {
        {"-x", "Unknown option -x"},
        {"--nope", "Unknown option --nope"},
        {"--nope=1", "Unknown option --nope"},
        {"--Skip=1", "Unknown option --Skip"},
        {"--ski=1", "Unknown option --ski"},
        {"-Sx", "Unknown option -x"},
        {"-s", "Option -s needs a value", true},
        {"--count", "Option --count needs a value", true},
        {"-S -k", "Option -k needs a value", true},
        {"--skip=", "Option --skip: '' is not a number"},
        {"-s abc", "Option -s: 'abc' is not a number"},
        {"-s -1", "Option -s: '-1' is not a number"},
        {"-n +1", "Option -n: '+1' is not a number"},
        {"--count=0x10", "Option --count: '0x10' is not a number"},
        {"-n 1.5", "Option -n: '1.5' is not a number"},
        {"--skip=18446744073709551616", "Option --skip: '18446744073709551616' is too large for 64 bits"},
        {"--count=99999999999999999999999", "Option --count: '99999999999999999999999' is too large for 64 bits"},
        {"--skip=9223372036854775808",
         "Option --skip: '9223372036854775808' is out of range (0 to 9223372036854775807)"},
        {"--from-ms=536870912", "Option --from-ms: '536870912' is out of range (0 to 536870911)"},
        {"--to-ms=18446744073709551615", "Option --to-ms: '18446744073709551615' is out of range (0 to 536870911)"},
        {"--from-ms=5 --to-ms=4", "Option --from-ms: 5 is greater than --to-ms 4"},
        {"-k foo", "Option -k: 'foo' is no kind (event, time, position, tally, other)"},
        {"--kinds=event,,tally", "Option --kinds: '' is no kind (event, time, position, tally, other)"},
        {"--kinds=", "Option --kinds: '' is no kind (event, time, position, tally, other)"},
        {"-k Event", "Option -k: 'Event' is no kind (event, time, position, tally, other)"},
        {"--summary=yes", "Option --summary takes no value"},
        {"--rates=1s -S", "Option --rates: not with --summary"},
        {"--rates=1s -k event", "Option --rates: not with --kinds"},
        {"--rates=0ms", "Option --rates: '0ms' is out of range (1ms to 536870912ms)"},
        {"--rates=536871s", "Option --rates: '536871s' is out of range (1ms to 536870912ms)"},
        {"--rates=536870913ms", "Option --rates: '536870913ms' is out of range (1ms to 536870912ms)"},
        {"--rates=99999999999999999999999s", "Option --rates: '99999999999999999999999s' is out of range (1ms to "
                                             "536870912ms)"},
        {"--rates=10", "Option --rates: '10' is no duration (a whole number and its unit, ms or s: 100ms, 1s)"},
        {"--rates=1.5s", "Option --rates: '1.5s' is no duration (a whole number and its unit, ms or s: 100ms, 1s)"},
        {"--rates=s", "Option --rates: 's' is no duration (a whole number and its unit, ms or s: 100ms, 1s)"},
        {"--bisect=1", "Option --bisect takes no value"},
        {"--help=1", "Option --help takes no value"},
        // Names are matched whole, and only against the program's own options.
        {"-\001 5", "Unknown option -\001"},
        {"-\305 x", "Unknown option -\305"},
        {"--pktdump x", "Unknown option --pktdump"},
        {"--in_file_name x", "Unknown option --in_file_name"},
        {"--kind=event", "Unknown option --kind"},
        {"--kindss=event", "Unknown option --kindss"},
        // A name is quoted to its 45th character after "--", a value to its 60th.
        {"--abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrs",
         "Unknown option --abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrs"},
        {"--abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrst=1",
         "Unknown option --abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrs"},
        {"-k eventeventeventeventeventeventeventeventeventeventeventeven",
         "Option -k: 'eventeventeventeventeventeventeventeventeventeventeventeven' is no kind (event, time, position, "
         "tally, other)"},
        {"-k eventeventeventeventeventeventeventeventeventeventeventevent",
         "Option -k: 'eventeventeventeventeventeventeventeventeventeventeventevent' is no kind (event, time, position, "
         "tally, other)"},
        {"-k time,eventeventeventeventeventeventeventeventeventeventeventeventx",
         "Option -k: 'eventeventeventeventeventeventeventeventeventeventeventevent' is no kind (event, time, position, "
         "tally, other)"},
        {"-s 1234567890123456789012345678901234567890123456789012345678901",
         "Option -s: '123456789012345678901234567890123456789012345678901234567890' is too large for 64 bits"},
    };
    TempDir dir;
    const std::string missing = dir.file("missing.pkt");
    for (const Bad &b : bads) {
        std::vector<std::string> argv = split(b.options);
        argv.insert(argv.begin(), pktdump);
        if (!b.last)
            argv.push_back(missing);
        const ProcResult r = run_args(argv);
        EXPECT_EQ(r.status, 1) << b.options;
        EXPECT_EQ(r.out, as_text(bad_option_output(b.message, pktdump, "in_file_name"))) << b.options;
        EXPECT_EQ(r.err, "") << b.options;
    }
}

}  // namespace
