// pktcut as a user runs it: the files it writes and its report, frames at their edges (written by
// hand), the outputs put in place whole or not at all, every bad option, and --bisect against the
// plain reading.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cut_properties.h"
#include "proc.h"

namespace {

const std::string pktcut = PKTCUT_PATH;
const std::string pktgen = PKTGEN_PATH;
const std::string pktdump = PKTDUMP_PATH;

// The files no run must leave: pktcut's temporary ones, ".NAME.XXXXXX".
std::vector<std::string> temporaries(const std::string &dir)
{
    std::vector<std::string> found;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.')
            found.push_back(e.path().filename().string());
    return found;
}

// Packets 1 to 14, by position: an event before any time tag; time 0 with a prompt, a tally of 5
// and the bed at -3 after it; time 10, on a frame's edge; time 25, which jumps over 20; time 12,
// stepping back; time 30 with a tag of no known kind; and a tail of 2 bytes.
const std::uint32_t w1 = 0x00000001, w2 = 0x80000000, w3 = 0x40000002, w4 = 0xBC000005, w5 = 0xC40FFFFD,
                    w6 = 0x8000000A, w7 = 0x00000003, w8 = 0x80000019, w9 = 0x40000004, w10 = 0x8000000C,
                    w11 = 0x00000005, w12 = 0x8000001E, w13 = 0xE0000000, w14 = 0x40000006;
const std::string edges =
    packets({w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14}) + std::string("\x01\x02", 2);

struct Frame {
    std::string line;   // its report line, after " frame: "
    std::string bytes;  // its file
};

TEST(Pktcut, FramesAtTheirEdges)
{
    struct Case {
        const char *options;
        std::vector<Frame> frames;
    };
    const Case cases[] = {
        // Frame 1 ends before the tag at 10, which opens frame 2; frame 3 holds time going back to 12
        // (it is not 30 or more); frame 4 runs to the end of the data; frame 5 is past it.
        {"--frames=5x10ms",
         {{"1 start ms: 0 end ms: 10 file: f1.pkt packets: 4 bytes: 16", packets({w2, w3, w4, w5})},
          {"2 start ms: 10 end ms: 20 file: f2.pkt packets: 2 bytes: 8", packets({w6, w7})},
          {"3 start ms: 20 end ms: 30 file: f3.pkt packets: 4 bytes: 16", packets({w8, w9, w10, w11})},
          {"4 start ms: 30 end ms: 40 file: f4.pkt packets: 3 bytes: 12", packets({w12, w13, w14})},
          {"5 start ms: 40 end ms: 50 file: f5.pkt packets: 0 bytes: 0", ""}}},
        // A gap passes over [10, 20); the frames after it are numbered on.
        {"--frames=1x10ms,0x10ms,2x10ms",
         {{"1 start ms: 0 end ms: 10 file: f1.pkt packets: 4 bytes: 16", packets({w2, w3, w4, w5})},
          {"2 start ms: 20 end ms: 30 file: f2.pkt packets: 4 bytes: 16", packets({w8, w9, w10, w11})},
          {"3 start ms: 30 end ms: 40 file: f3.pkt packets: 3 bytes: 12", packets({w12, w13, w14})}}},
        // From 10: time jumps from 10 to 25 over frames 2 and 3, which are empty; frame 4's search
        // starts at the tag of 25, and no tag of 35 or more ends it.
        {"--from-ms=10 --frames=3x5ms,1x10ms",
         {{"1 start ms: 10 end ms: 15 file: f1.pkt packets: 2 bytes: 8", packets({w6, w7})},
          {"2 start ms: 15 end ms: 20 file: f2.pkt packets: 0 bytes: 0", ""},
          {"3 start ms: 20 end ms: 25 file: f3.pkt packets: 0 bytes: 0", ""},
          {"4 start ms: 25 end ms: 35 file: f4.pkt packets: 7 bytes: 28", packets({w8, w9, w10, w11, w12, w13, w14})}}},
        // Chosen kinds, and a range that ends inside frame 2: the frames after it are empty.
        {"-k time,event -n 9 --frames=3x10ms",
         {{"1 start ms: 0 end ms: 10 file: f1.pkt packets: 2 bytes: 8", packets({w2, w3})},
          {"2 start ms: 10 end ms: 20 file: f2.pkt packets: 2 bytes: 8", packets({w6, w7})},
          {"3 start ms: 20 end ms: 30 file: f3.pkt packets: 2 bytes: 8", packets({w8, w9})}}},
        // A frame of one second holds them all from the first time tag; the tail is never written.
        {"--frames=1s",
         {{"1 start ms: 0 end ms: 1000 file: f1.pkt packets: 13 bytes: 52",
           packets({w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14})}}},
    };
    for (const Case &c : cases) {
        TempDir dir;
        write_file(dir.file("in.pkt"), edges);
        ProcSpec spec;
        spec.argv = split(c.options);
        spec.argv.insert(spec.argv.begin(), pktcut);
        spec.argv.push_back("in.pkt");
        spec.argv.push_back("f%d.pkt");
        spec.cwd = dir.path;
        const ProcResult r = run_proc(spec);
        std::string report;
        for (const Frame &f : c.frames)
            report += " frame: " + f.line + "\n";
        EXPECT_EQ(r.status, 0) << c.options;
        EXPECT_EQ(r.out, as_text(report)) << c.options;
        EXPECT_EQ(r.err, "") << c.options;
        // Frame k's file, named as "f%d.pkt" names it (built by appending: g++ 12 warns of overlaps,
        // wrongly, in a literal + a string at -O3).
        const auto frame_file = [&dir](std::size_t k) {
            std::string name = "f";
            name += std::to_string(k);
            name += ".pkt";
            return dir.file(name);
        };
        for (std::size_t k = 0; k < c.frames.size(); ++k)
            EXPECT_EQ(read_file(frame_file(k + 1)), c.frames[k].bytes) << c.options << ", frame " << k + 1;
        EXPECT_FALSE(file_exists(frame_file(c.frames.size() + 1))) << c.options;
        EXPECT_EQ(temporaries(dir.path), std::vector<std::string>{}) << c.options;
    }
}

// Each frame's file is named by the pattern: %d as the frame's number, %0Nd padded with zeros to N
// digits (N from 1 to 9), %% as one %.
TEST(Pktcut, FrameFilesAreNamedByThePattern)
{
    const struct {
        const char *pattern;
        const char *first, *second;
    } cases[] = {
        {"f%d.pkt", "f1.pkt", "f2.pkt"},
        {"f%01d.pkt", "f1.pkt", "f2.pkt"},
        {"%%f%09d%%.pkt", "%f000000001%.pkt", "%f000000002%.pkt"},
    };
    for (const auto &c : cases) {
        TempDir dir;
        write_file(dir.file("in.pkt"), edges);
        ProcSpec spec;
        spec.argv = {pktcut, "--frames=2x10ms", "in.pkt", c.pattern};
        spec.cwd = dir.path;
        const ProcResult r = run_proc(spec);
        EXPECT_EQ(r.status, 0) << c.pattern;
        EXPECT_EQ(r.out, as_text(std::string(" frame: 1 start ms: 0 end ms: 10 file: ") + c.first +
                                 " packets: 4 bytes: 16\n frame: 2 start ms: 10 end ms: 20 file: " + c.second +
                                 " packets: 2 bytes: 8\n"))
            << c.pattern;
        EXPECT_EQ(read_file(dir.file(c.first)), packets({w2, w3, w4, w5})) << c.pattern;
        EXPECT_EQ(read_file(dir.file(c.second)), packets({w6, w7})) << c.pattern;
    }
}

// A cut without frames, by every way of choosing: the same packets as the oracle of the options'
// definitions, and the line that counts them.
TEST(Pktcut, CutsAsTheOracleSays)
{
    TempDir dir;
    write_file(dir.file("in.pkt"), edges);
    const std::vector<PacketWord> words = words_of(edges);
    struct Case {
        const char *options;
        PktSelection sel;
        unsigned kinds;
    };
    const unsigned all = PKT_KINDS_ALL;
    const Case cases[] = {
        {"", PKT_WHOLE_FILE, all},
        {"-s 3 -n 5", {3, 5, PKT_NO_MS, PKT_NO_MS, false}, all},
        {"--from-ms=11", {0, PKT_NO_LIMIT, 11, PKT_NO_MS, false}, all},
        {"--from-ms=10 --to-ms=24", {0, PKT_NO_LIMIT, 10, 24, false}, all},
        {"--to-ms=0", {0, PKT_NO_LIMIT, PKT_NO_MS, 0, false}, all},
        {"-k event", PKT_WHOLE_FILE, pkt_kind_bit(EVENT)},
        {"-k other,tally -k position", PKT_WHOLE_FILE,
         pkt_kind_bit(TAG32_Other) | pkt_kind_bit(TAG32_LostEventTally) | pkt_kind_bit(TAG32_HorizBedPos)},
        {"-s 100", {100, PKT_NO_LIMIT, PKT_NO_MS, PKT_NO_MS, false}, all},
        {"--from-ms=31", {0, PKT_NO_LIMIT, 31, PKT_NO_MS, false}, all},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = split(c.options);
        argv.insert(argv.begin(), pktcut);
        argv.push_back(dir.file("in.pkt"));
        argv.push_back(dir.file("out.pkt"));
        const ProcResult r = run_args(argv);
        const std::vector<PacketWord> want = reference_cut(words, c.sel, c.kinds, nullptr).at(0).words;
        std::string bytes;
        for (const PacketWord w : want)
            bytes += packets({w});
        EXPECT_EQ(r.status, 0) << c.options;
        EXPECT_EQ(r.out, as_text(" file: " + dir.file("out.pkt") + " packets: " + std::to_string(want.size()) +
                                 " bytes: " + std::to_string(4 * want.size()) + "\n"))
            << c.options;
        EXPECT_EQ(read_file(dir.file("out.pkt")), bytes) << c.options;
    }
}

// Standard input and standard output: the packets go out in binary (the words hold a CR, an LF and
// a 0x1A), the report to standard error then.
TEST(Pktcut, StandardInputAndOutput)
{
    const std::string bytes = packets({0x1A0A0D0D, 0x80000005, 0x0D0A1A0A}) + std::string("\x0D", 1);
    ProcSpec spec;
    spec.argv = {pktcut, "-", "-"};
    spec.stdin_pipe = bytes;
    const ProcResult r = run_proc(spec);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, bytes.substr(0, 12));
    EXPECT_EQ(r.err, as_text(" file: - packets: 3 bytes: 12\n"));

    TempDir dir;
    write_file(dir.file("in.pkt"), bytes);
    ProcSpec from_file;
    from_file.argv = {pktcut, "-s", "1", "-", dir.file("out.pkt")};
    from_file.stdin_path = dir.file("in.pkt");
    const ProcResult f = run_proc(from_file);
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.out, as_text(" file: " + dir.file("out.pkt") + " packets: 2 bytes: 8\n"));
    EXPECT_EQ(read_file(dir.file("out.pkt")), bytes.substr(4, 8));

    // Appended to a file, as by a shell's >>: the system copies nothing into a file opened to
    // append, so past the first block of 256 KiB the program writes the packets itself.
    std::string many;
    for (std::uint32_t i = 0; i < (1u << 19); ++i)
        many += packets({i & 0x43FFFFFF});
    write_file(dir.file("many.pkt"), many);
    write_file(dir.file("log.pkt"), "old!");
    ProcSpec append;
    append.argv = {pktcut, dir.file("many.pkt"), "-"};
    append.out = Stdout::append;
    append.stdout_path = dir.file("log.pkt");
    const ProcResult a = run_proc(append);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.err, as_text(" file: - packets: 524288 bytes: 2097152\n"));
    EXPECT_TRUE(read_file(dir.file("log.pkt")) == "old!" + many) << "not the old bytes and then the packets";

    // Into a pipe, which the system copies into from a file in its own way: every byte once, in
    // order, from the first one selected.
    LiveProc p = start_live({pktcut, "-s", "3", dir.file("many.pkt"), "-"});
    const std::string piped = read_live(p, many.size() - 12, 20000);
    const ProcResult r3 = end_live(&p);
    EXPECT_EQ(r3.status, 0);
    EXPECT_TRUE(piped + r3.out == many.substr(12)) << piped.size() + r3.out.size() << " bytes, not the packets";
}

// Started with standard input closed, as by a daemon or `<&-`: the input file then opens as
// descriptor 0, which is no standard input.
TEST(Pktcut, StandardInputClosed)
{
    SKIP_WITHOUT(Facility::closed_stdio);
    TempDir dir;
    write_file(dir.file("in.pkt"), edges);
    ProcSpec spec;
    spec.argv = {pktcut, "-n", "3", dir.file("in.pkt"), dir.file("out.pkt")};
    spec.stdin_closed = true;
    const ProcResult r = run_proc(spec);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, " file: " + dir.file("out.pkt") + " packets: 3 bytes: 12\n");
    EXPECT_EQ(read_file(dir.file("out.pkt")), edges.substr(0, 12));
}

// What a terminal was shown: each line of progress after the sequence that erases the one before,
// the last of them "" where the last line was erased; nothing where the output does not start so.
std::vector<std::string> progress_lines(const std::string &out)
{
    const std::string erase = "\r\033[K";
    std::vector<std::string> lines;
    if (out.compare(0, erase.size(), erase) != 0)
        return lines;
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t next = out.find(erase, at + erase.size());
        lines.push_back(out.substr(at + erase.size(), next == std::string::npos ? next : next - at - erase.size()));
        at = next;
    }
    return lines;
}

// The lines of progress that a run of `ms` milliseconds showed, once it is checked that there was one
// and that the last was erased.
std::vector<std::string> progress_shown(const std::string &out, long long ms)
{
    std::vector<std::string> lines = progress_lines(out);
    if (lines.empty()) {
        ADD_FAILURE() << "no line in " << ms << " ms";
        return lines;
    }
    EXPECT_EQ(lines.back(), "") << "the last line is not erased";
    lines.pop_back();
    return lines;
}

// On a terminal, standard error shows a line of progress at most ten times a second, erased at the
// end. 4 GiB of zero words, all events, are read in 16384 blocks, each of which asks for a line: the
// clock lets one through per tenth of a second of the run.
TEST(Pktcut, ProgressOnATerminal)
{
    SKIP_WITHOUT(Facility::terminal);
    TempDir dir(fast_sparse_base());
    const std::string big = dir.file("big.pkt");
    write_file(big, "");
    std::filesystem::resize_file(big, std::uintmax_t{1} << 32);
    const auto t0 = std::chrono::steady_clock::now();
    LiveProc p = start_live_terminal({pktcut, "-k", "event", big, "/dev/null"});
    const ProcResult r = end_live(&p);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = progress_shown(r.out, ms);
    // Each line: MB read (of 10^6 bytes), the size, the share of it, and the MB over the time since
    // the start, which is at least a tenth of a second and at most the whole run.
    const std::regex progress("pktcut: ([0-9]+) MB of 4295 MB \\(([0-9]{1,3})%\\), ([0-9]+) MB/s");
    for (const std::string &line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, progress)) << testing::PrintToString(line);
        const double mb = std::stod(m[1]), percent = std::stod(m[2]), rate = std::stod(m[3]);
        EXPECT_NEAR(percent, mb * 100 / 4294.967296, 1.01) << line;
        EXPECT_GE(rate, (mb - 0.5) * 1000 / static_cast<double>(ms) - 0.5) << line << " in " << ms << " ms";
        EXPECT_LE(rate, (mb + 0.5) * 1000 / 100 + 0.5) << line;
    }
    EXPECT_LE(static_cast<long long>(lines.size()), ms / 100) << "lines in " << ms << " ms";
}

// And over a run of more than a second, it shows again and again: a pipe fed 64 KiB every 50 ms for
// 1.5 s is read as it comes, and each tenth of a second lets a line through.
TEST(Pktcut, ProgressShowsAgainAndAgainOverALongRun)
{
    SKIP_WITHOUT(Facility::terminal);
    TempDir dir;
    Fifo fifo = make_fifo(dir, "live.pkt");
    const auto t0 = std::chrono::steady_clock::now();
    LiveProc p = start_live_terminal({pktcut, fifo.path, "/dev/null"});
    std::FILE *feed = open_fifo_writer(&fifo, 20000);
    ASSERT_NE(feed, nullptr) << "pktcut did not open its input";
    const std::string chunk(65536, '\0');
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(std::fwrite(chunk.data(), 1, chunk.size(), feed), chunk.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fclose(feed);
    const ProcResult r = end_live(&p);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = progress_shown(r.out, ms);
    const std::regex progress("pktcut: ([0-9]+) MB, ([0-9]+) MB/s");
    for (const std::string &line : lines)
        EXPECT_TRUE(std::regex_match(line, progress)) << testing::PrintToString(line);
    EXPECT_GE(lines.size(), 5u) << "lines in " << ms << " ms";
    EXPECT_LE(static_cast<long long>(lines.size()), ms / 100) << "lines in " << ms << " ms";
}

// An output is replaced only by a complete one: where the run fails, the old file stays as it was
// and no temporary file is left; a name that is no regular file is written directly.
TEST(Pktcut, AFailedRunLeavesTheOldOutputAndNoTemporaryFile)
{
    SKIP_WITHOUT(Facility::fsize_limit);
    TempDir dir;
    std::string big;
    for (int i = 0; i < 5000; ++i)
        big += packets({0x80000000u | static_cast<std::uint32_t>(i / 10), 0x40000001});
    write_file(dir.file("in.pkt"), big);
    write_file(dir.file("out.pkt"), "old");
    write_file(dir.file("f2.pkt"), "old frame");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"in.pkt", "out.pkt"}, "Write error out.pkt\n"},
        {{"-k", "event", "in.pkt", "out.pkt"}, "Write error out.pkt\n"},
        {{"--from-ms=100", "in.pkt", "out.pkt"}, "Write error out.pkt\n"},  // the rest copied in the kernel
        // Frame 1 is complete and stays; frame 2 fails, and its old file is untouched.
        {{"--frames=1x100ms,1x1s", "in.pkt", "f%d.pkt"},
         " frame: 1 start ms: 0 end ms: 100 file: f1.pkt packets: 2000 bytes: 8000\nWrite error f2.pkt\n"},
    };
    for (const Case &c : cases) {
        ProcSpec spec;
        spec.argv = c.args;
        spec.argv.insert(spec.argv.begin(), pktcut);
        spec.cwd = dir.path;
        spec.fsize_limit = 10000;  // and SIGXFSZ at its default action, as a shell leaves it
        const ProcResult r = run_proc(spec);
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(r.signal, 0) << what;
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.out, c.message) << what;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(read_file(dir.file("out.pkt")), "old") << what;
        EXPECT_EQ(read_file(dir.file("f2.pkt")), "old frame") << what;
        EXPECT_EQ(temporaries(dir.path), std::vector<std::string>{}) << what;
    }
    EXPECT_EQ(read_file(dir.file("f1.pkt")), big.substr(0, 8000));
}

TEST(Pktcut, OutputsThatCannotBeCreatedOrThatAreTheInput)
{
    TempDir dir;
    write_file(dir.file("in.pkt"), edges);
    std::filesystem::create_directory(dir.file("sub"));
    std::error_code ec;
    std::filesystem::create_hard_link(dir.file("in.pkt"), dir.file("link.pkt"), ec);
    const bool linked = !ec;
    struct Case {
        std::vector<std::string> args;
        std::string out;
        bool needs_link = false;
    };
    const Case cases[] = {
        {{"in.pkt", "in.pkt"}, "Same file in.pkt\n"},
        {{"-", "in.pkt"}, "Same file in.pkt\n"},  // standard input from in.pkt
        {{"in.pkt", "-"}, "Same file -\n"},       // standard output appended to in.pkt: never ending
        {{"in.pkt", "./in.pkt"}, "Same file ./in.pkt\n"},
        {{"in.pkt", "link.pkt"}, "Same file link.pkt\n", true},
        // Every frame's name is checked before anything is written.
        {{"--frames=3x10ms", "in.pkt", "%d"}, ""},  // frames 1 to 3: none is in.pkt
        {{"--frames=3x10ms", "link.pkt", "lk%d.pkt"}, ""},
        {{"--frames=3x10ms", "in3.pkt", "in%d.pkt"}, "Same file in3.pkt\n"},
        {{"in.pkt", "missing/out.pkt"}, "No file opened missing/out.pkt\n"},
        {{"in.pkt", "sub"}, "No file opened sub\n"},
        {{"missing.pkt", "out.pkt"}, "No file opened missing.pkt\n"},
        {{"sub", "out.pkt"}, "No file opened sub\n"},
    };
    for (const Case &c : cases) {
        if (c.needs_link && !linked)
            continue;
        ProcSpec spec;
        spec.argv = c.args;
        spec.argv.insert(spec.argv.begin(), pktcut);
        spec.cwd = dir.path;
        if (c.args[1] == "in3.pkt")
            write_file(dir.file("in3.pkt"), edges);
        if (c.args[0] == "-")
            spec.stdin_path = dir.file("in.pkt");
        if (c.args[1] == "-") {
            spec.out = Stdout::append;
            spec.stdout_path = dir.file("in.pkt");
        }
        const ProcResult r = run_proc(spec);
        const std::string what = testing::PrintToString(c.args);
        if (c.out.empty()) {
            EXPECT_EQ(r.status, 0) << what;
            continue;
        }
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(c.args[1] == "-" ? r.err : r.out, as_text(c.out)) << what;
        EXPECT_FALSE(file_exists(dir.file("in1.pkt"))) << what << ": nothing written before the check";
        EXPECT_EQ(read_file(dir.file("in.pkt")), edges) << what;
    }
    EXPECT_EQ(temporaries(dir.path), std::vector<std::string>{});
}

// A name that exists and is no regular file is written directly: a device takes the packets.
TEST(Pktcut, ADeviceIsWrittenDirectly)
{
    SKIP_WITHOUT(Facility::dev_full_and_zero);
    TempDir dir;
    write_file(dir.file("in.pkt"), edges);
    const ProcResult null = run_args({pktcut, dir.file("in.pkt"), "/dev/null"});
    EXPECT_EQ(null.status, 0);
    EXPECT_EQ(null.out, " file: /dev/null packets: 14 bytes: 56\n");
    const ProcResult full = run_args({pktcut, dir.file("in.pkt"), "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, "Write error /dev/full\n");
}

// A regular file's --bisect finds the same window as reading does where time never steps back:
// a realistic acquisition of 3 seconds, cut and listed at many windows.
TEST(Pktcut, BisectionFindsWhatReadingFinds)
{
    TempDir dir;
    ASSERT_EQ(run_args({pktgen, "--acquisition=3", "--rate=30000", dir.file("a.pkt")}).status, 0);
    for (const char *options : {"--from-ms=0", "--from-ms=1", "--from-ms=1500", "--from-ms=2999", "--from-ms=3000",
                                "--to-ms=0", "--to-ms=1234", "--from-ms=700 --to-ms=700", "--from-ms=700 --to-ms=2100",
                                "-s 5000 -n 30000 --from-ms=500 --to-ms=1500", "-s 80000 --from-ms=100"}) {
        std::vector<std::string> cut = split(options), bisected = split(options);
        bisected.push_back("--bisect");
        for (std::vector<std::string> *argv : {&cut, &bisected})
            argv->insert(argv->begin(), pktcut);
        cut.insert(cut.end(), {dir.file("a.pkt"), dir.file("plain.pkt")});
        bisected.insert(bisected.end(), {dir.file("a.pkt"), dir.file("bisected.pkt")});
        EXPECT_EQ(run_args(cut).status, 0) << options;
        EXPECT_EQ(run_args(bisected).status, 0) << options;
        EXPECT_EQ(read_file(dir.file("bisected.pkt")), read_file(dir.file("plain.pkt"))) << options;
        // pktdump's listing and summary, likewise.
        for (const char *mode : {"-S", "-k time,tally"}) {
            std::vector<std::string> dump = split(std::string(mode) + " " + options), dump_bisected = dump;
            dump.insert(dump.begin(), pktdump);
            dump_bisected.insert(dump_bisected.begin(), pktdump);
            dump.push_back(dir.file("a.pkt"));
            dump_bisected.insert(dump_bisected.end(), {"--bisect", dir.file("a.pkt")});
            EXPECT_EQ(run_args(dump_bisected).out, run_args(dump).out) << mode << " " << options;
        }
    }
    // Frames, the first longer than a read block (the system copies its rest) and the count ending
    // inside the second.
    for (const char *options : {"--frames=2500ms,400ms", "--frames=2500ms,400ms -n 80000"}) {
        std::vector<std::string> cut = split(options), bisected = split(options);
        bisected.push_back("--bisect");
        cut.insert(cut.begin(), pktcut);
        bisected.insert(bisected.begin(), pktcut);
        cut.insert(cut.end(), {dir.file("a.pkt"), dir.file("plain%d.pkt")});
        bisected.insert(bisected.end(), {dir.file("a.pkt"), dir.file("bisected%d.pkt")});
        EXPECT_EQ(run_args(cut).status, 0) << options;
        EXPECT_EQ(run_args(bisected).status, 0) << options;
        for (const char *frame : {"1", "2"})
            EXPECT_EQ(read_file(dir.file(std::string("bisected") + frame + ".pkt")),
                      read_file(dir.file(std::string("plain") + frame + ".pkt")))
                << options << ", frame " << frame;
    }
}

// Where time steps back, the bisection may find another window than reading would; it always obeys
// the rule of pktcut(1): here 60 ms at packet 1, 10 ms at packet 6001 and 70 ms at packet 9001,
// from 55 ms.
TEST(Pktcut, BisectionWhereTimeStepsBackObeysTheRule)
{
    std::vector<std::uint32_t> words(10000, 0x40000001);
    words[0] = 0x8000003C;
    words[6000] = 0x8000000A;
    words[9000] = 0x80000046;
    std::string bytes;
    for (const std::uint32_t w : words)
        bytes += packets({w});
    TempDir dir;
    write_file(dir.file("back.pkt"), bytes);
    const ProcResult r = run_args({pktcut, "--bisect", "--from-ms=55", dir.file("back.pkt"), dir.file("out.pkt")});
    EXPECT_EQ(r.status, 0);
    const PktSelection sel = {0, PKT_NO_LIMIT, 55, PKT_NO_MS, false};
    bool allowed = false;
    for (const auto &w : bisect_windows(words, sel))
        allowed = allowed ||
                  read_file(dir.file("out.pkt")) == bytes.substr(static_cast<std::size_t>(4 * w.first),
                                                                 static_cast<std::size_t>(4 * (w.second - w.first)));
    EXPECT_TRUE(allowed) << "a window the rule does not allow: " << r.out;
    EXPECT_NE(read_file(dir.file("out.pkt")).size(), bytes.size()) << "here it finds the tag of 70 ms";
}

// Every bad option: one line naming it, the usage line and the pointer to --help, status 1, nothing
// read or written.
TEST(Pktcut, EveryBadOptionIsNamedBeforeTheUsageLine)
{
    TempDir dir;
    write_file(dir.file("in.pkt"), edges);
    write_file(dir.file("frames.txt"), "1 1\n2 x\n");
    struct Bad {
        std::string options;
        std::string message;
        std::string in = "in.pkt";
        std::string out = "out%d.pkt";
    };
    const Bad bads[] = {
        {"-x", "Unknown option -x"},
        {"--summary", "Unknown option --summary"},
        {"-\001", "Unknown option -\001"},  // a long option without a letter has none
        {"-s -1", "Option -s: '-1' is not a number"},
        {"--from-ms=5 --to-ms=4", "Option --from-ms: 5 is greater than --to-ms 4"},
        {"-k foo", "Option -k: 'foo' is no kind (event, time, position, tally, other)"},
        {"--frames=1s --to-ms=5", "Option --to-ms: not with --frames"},
        {"--frames=1s", "Option --frames: the frames need files, not -", "in.pkt", "-"},
        {"--frames=1s", "Option --frames: 'out.pkt' holds no %d for the frame's number", "in.pkt", "out.pkt"},
        {"--frames=1s", "Option --frames: 'o%d%d' holds more than one %d for the frame's number", "in.pkt", "o%d%d"},
        {"--frames=1s", "Option --frames: 'o%s.pkt' holds '%s.', which is none of %d, %0Nd (N 1 to 9) and %%", "in.pkt",
         "o%s.pkt"},
        {"--frames=1s", "Option --frames: 'o%010d' holds '%01', which is none of %d, %0Nd (N 1 to 9) and %%", "in.pkt",
         "o%010d"},
        {"--frames=1s", "Option --frames: 'o%5d' holds '%5d', which is none of %d, %0Nd (N 1 to 9) and %%", "in.pkt",
         "o%5d"},
        {"--frames=2x1h", "Option --frames: '2x1h' is no group of frames (N x DURATION with its unit, as 6x10s or "
                          "500ms)"},
        {"--frames=0s", "Option --frames: '0s' has a duration of 0"},
        {"--frames=1000001x1s", "Option --frames: '1000001x1s' is no group of frames (N x DURATION with its unit, as "
                                "6x10s or 500ms)"},
        {"--frames=@frames.txt", "Option --frames: frames.txt line 2 is no group of frames (N DURATION, the duration "
                                 "in seconds)"},
        {"--bisect --from-ms=1", "Option --bisect: '-' is not a regular file", "-", "out.pkt"},
    };
    for (const Bad &b : bads) {
        ProcSpec spec;
        spec.argv = split(b.options);
        spec.argv.insert(spec.argv.begin(), pktcut);
        spec.argv.push_back(b.in);
        spec.argv.push_back(b.out);
        spec.cwd = dir.path;
        spec.stdin_pipe = edges;
        const ProcResult r = run_proc(spec);
        EXPECT_EQ(r.status, 1) << b.options;
        EXPECT_EQ(r.out, as_text(bad_option_output(b.message, pktcut, "in_file_name out_file_name"))) << b.options;
        EXPECT_EQ(r.err, "") << b.options;
    }
    // Names only: one is not enough.
    const ProcResult one = run_args({pktcut, dir.file("in.pkt")});
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.out, as_text("usage: " + pktcut + " in_file_name out_file_name\n"));
    for (const auto &e : std::filesystem::directory_iterator(dir.path)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "in.pkt" || name == "frames.txt") << name << " was written";
    }
}

}  // namespace
