// pktdump as a user runs it: the round trip with pktgen, a table of small files with their exact
// listings, live input, and every way a run can fail.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "packet/packet.h"
#include "proc.h"
#include "properties.h"

namespace {

const std::string pktgen = PKTGEN_PATH;
const std::string pktdump = PKTDUMP_PATH;
const std::string data_dir = TEST_DATA_DIR;

TEST(Pktdump, RoundTripPrintsTheGoldenListing)
{
    TempDir dir;
    ASSERT_EQ(run_args({pktgen, dir.file("p.pkt")}).status, 0);
    const ProcResult r = run_args({pktdump, dir.file("p.pkt")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, as_text(read_file(data_dir + "/pattern.txt")));
    EXPECT_EQ(r.err, "");
}

struct Fixture {
    const char *name;
    std::string bytes;
    std::string listing;
};

// Each packet's bytes least significant first, typed out; the listings are written by hand.
const Fixture fixtures[] = {
    {"empty", "", ""},
    {"1 byte", std::string("\x07", 1), ""},
    {"2 bytes", std::string("\x07\x00", 2), ""},
    {"3 bytes", std::string("\x07\x00\x00", 3), ""},
    {"5 bytes: one packet and a tail", std::string("\x07\x00\x00\x00\xAA", 5),
     " EVENT: pkt_cnt: 1 ew1(h):        7 prompt: 0 ba(h):        7 ba(d):          7\n"},
    {"an unknown tag is counted but silent",
     std::string("\x01\x00\x00\x00"
                 "\x00\x00\x00\xE0"
                 "\x02\x00\x00\x40",
                 12),
     " EVENT: pkt_cnt: 1 ew1(h):        1 prompt: 0 ba(h):        1 ba(d):          1\n"
     " EVENT: pkt_cnt: 3 ew1(h): 40000002 prompt: 1 ba(h):        2 ba(d):          2\n"},
    {"tally, top byte 0xBF, low bits set", std::string("\xFF\xFF\xFF\xBF", 4),
     " TAG32_LostEventTally: pkt_cnt: 1 ew1(h): bfffffff lost(d): 1048575\n"},
    {"tally, top byte 0xBD, low bits clear", std::string("\x00\x00\x00\xBD", 4),
     " TAG32_LostEventTally: pkt_cnt: 1 ew1(h): bd000000 lost(d):       0\n"},
    {"position, bits 23..20 set", std::string("\x01\x00\xF0\xC4", 4),
     " TAG32_HorizBedPos:    pkt_cnt: 1 ew1(h): c4f00001 hbp(h):        1 hbp_se(d):        1\n"},
    {"extremes of every field, an unknown tag, a 2-byte tail",
     std::string("\xFF\xFF\xFF\x3F"
                 "\x00\x00\x00\x40"
                 "\xFF\xFF\xFF\x9F"
                 "\xFF\xFF\x07\xC4"
                 "\x00\x00\x08\xC4"
                 "\xFF\xFF\x0F\xBC"
                 "\xFF\xFF\xFF\xFF"
                 "\x00\x00\x00\xBC"
                 "\x00\x00",
                 34),
     " EVENT: pkt_cnt: 1 ew1(h): 3fffffff prompt: 0 ba(h): 3fffffff ba(d): 1073741823\n"
     " EVENT: pkt_cnt: 2 ew1(h): 40000000 prompt: 1 ba(h):        0 ba(d):          0\n"
     " TAG32_ElapsedTime:    pkt_cnt: 3 ew1(h): 9fffffff ms(h): 1fffffff ms(d): 536870911\n"
     " TAG32_HorizBedPos:    pkt_cnt: 4 ew1(h): c407ffff hbp(h):    7ffff hbp_se(d):   524287\n"
     " TAG32_HorizBedPos:    pkt_cnt: 5 ew1(h): c4080000 hbp(h):    80000 hbp_se(d):  -524288\n"
     " TAG32_LostEventTally: pkt_cnt: 6 ew1(h): bc0fffff lost(d): 1048575\n"
     " TAG32_LostEventTally: pkt_cnt: 8 ew1(h): bc000000 lost(d):       0\n"},
    {"only unknown tags", std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\xA0\xFF\xFF\xFF\xC3", 12), ""},
};

TEST(Pktdump, ListsEachFixtureExactly)
{
    TempDir dir;
    for (const Fixture &f : fixtures) {
        write_file(dir.file("in.pkt"), f.bytes);
        const ProcResult r = run_args({pktdump, dir.file("in.pkt")});
        EXPECT_EQ(r.status, 0) << f.name;
        EXPECT_EQ(r.out, as_text(f.listing)) << f.name;
        EXPECT_EQ(r.err, "") << f.name;
    }
}

// A listing of many output blocks, each line against snprintf of the listing's formats: every kind
// and every field width, at every block boundary, so that a byte left over or lost where one block
// ends and the next begins shows.
TEST(Pktdump, AListingOfManyBlocksMatchesPrintfLineForLine)
{
    std::mt19937 mt(20261212);  // the same sequence on every host
    const auto rng = [&mt] { return static_cast<PacketWord>(mt()); };
    const PacketWord tops[] = {0x00000000, 0x40000000, 0x80000000, 0x90000000,
                               0xC4000000, 0xBC000000, 0xBF000000, 0xE0000000};
    std::string bytes, want;
    for (std::int64_t cnt = 1; cnt <= 60000; ++cnt) {
        const PacketWord r = rng();
        const PacketWord top = tops[r % 8];
        // Random low bits, now and then only a few of them, so that short values are padded too.
        const PacketWord low = (cnt % 7 == 0 ? rng() & 0xFF : rng()) & (top < 0x80000000 ? 0x3FFFFFFF : 0x00FFFFFF);
        const PacketWord w = top | low;
        for (unsigned i = 0; i < 4; ++i)
            bytes += static_cast<char>(w >> (8 * i));
        want += printf_line(cnt, pkt_decode(w));
    }
    ASSERT_GT(want.size(), std::size_t{16} * 256 * 1024) << "the listing must span many blocks";
    TempDir dir;
    write_file(dir.file("many.pkt"), bytes);
    const ProcResult r = run_args({pktdump, dir.file("many.pkt")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Line by line, so that a failure names the first line that differs.
    std::istringstream got_lines(r.out), want_lines(want);
    std::string got_line, want_line;
    for (std::size_t n = 1; std::getline(want_lines, want_line); ++n) {
        ASSERT_TRUE(std::getline(got_lines, got_line)) << "the listing ends before line " << n;
        ASSERT_EQ(got_line, want_line) << "line " << n;
    }
    EXPECT_FALSE(std::getline(got_lines, got_line)) << "a line too many: " << got_line;
    EXPECT_EQ(r.out.size(), want.size());
}

TEST(Pktdump, UsageNamesTheProgramAsInvoked)
{
    struct Case {
        std::vector<std::string> argv;
        std::string want;
    };
    const Case cases[] = {
        {{pktdump}, "usage: " + pktdump + " in_file_name\n"},
        {{"./some/name"}, "usage: ./some/name in_file_name\n"},
        {{""}, "usage: pktdump in_file_name\n"},
    };
    for (const Case &c : cases) {
        ProcSpec spec;
        spec.argv = c.argv;
        spec.program = pktdump;
        const ProcResult r = run_proc(spec);
        EXPECT_EQ(r.status, 1) << c.want;
        EXPECT_EQ(r.out, as_text(c.want));
        EXPECT_EQ(r.err, "");
    }
}

TEST(Pktdump, AMissingFileIsNamedAndNothingElse)
{
    TempDir dir;
    const ProcResult r = run_args({pktdump, dir.file("missing.pkt"), "ignored"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, as_text("No file opened " + dir.file("missing.pkt") + "\n"));
    EXPECT_EQ(r.err, "");
}

// Past 2 GiB a 32-bit host needs large-file reads. A sparse file, listed into a pipe whose reader
// has gone, so that the run ends at its first block: only opening and reading it are tried.
TEST(Pktdump, AFileOver2GiBOpensAndLists)
{
    TempDir dir;
    const std::string big = dir.file("big.pkt");
    write_file(big, "");
    std::error_code ec;
    std::filesystem::resize_file(big, (std::uintmax_t{1} << 31) + 4, ec);
    if (ec)
        GTEST_SKIP() << "this file system cannot hold a 2 GiB file here: " << ec.message();
    ProcSpec spec;
    spec.argv = {pktdump, big};
    spec.out = Stdout::broken_pipe;
    spec.ignore_sigpipe = lacking(Facility::sigpipe) == nullptr;
    const ProcResult r = run_proc(spec);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, as_text("Write error standard output\n")) << "it opened, read and listed";
}

// A directory is no file to read, whether it opens as a stream (Linux) or not (Windows): it is named
// as a file that cannot be opened, whatever the options, and nothing else is printed.
TEST(Pktdump, ADirectoryIsRefusedByName)
{
    TempDir dir;
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{}, std::vector<std::string>{"-S"}, std::vector<std::string>{"-k", "tally"},
          std::vector<std::string>{"-s", "1", "-n", "1"}}) {
        std::vector<std::string> argv = options;
        argv.insert(argv.begin(), pktdump);
        argv.push_back(dir.path);
        const ProcResult r = run_args(argv);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(options);
        EXPECT_EQ(r.out, as_text("No file opened " + dir.path + "\n")) << testing::PrintToString(options);
        EXPECT_EQ(r.err, "");
    }
    // Standard input too, where a directory can stand there.
    if (lacking(Facility::directory_stream) == nullptr) {
        ProcSpec spec;
        spec.argv = {pktdump, "-S", "-"};
        spec.stdin_path = dir.path;
        const ProcResult r = run_proc(spec);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "No file opened -\n");
    }
}

// Standard output that cannot take the listing, each way it can happen on a host.
struct DeadOutput {
    // cppcheck-suppress unusedStructMember ; it names each case, in the instantiation's lambda
    const char *name;
    Stdout out;
    std::optional<Facility> needs;
};

class PktdumpDeadOutput : public testing::TestWithParam<DeadOutput> {};

TEST_P(PktdumpDeadOutput, IsAWriteError)
{
    const DeadOutput &c = GetParam();
    if (c.needs)
        SKIP_WITHOUT(*c.needs);
    ProcSpec spec;
    spec.argv = {pktdump, data_dir + "/pattern.pkt"};
    spec.out = c.out;
    spec.stdout_path = "/dev/full";
    // Where a dead pipe raises SIGPIPE, ignoring it leaves the failed write to be told.
    spec.ignore_sigpipe = lacking(Facility::sigpipe) == nullptr;
    const ProcResult r = run_proc(spec);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, as_text("Write error standard output\n"));
}

INSTANTIATE_TEST_SUITE_P(Pktdump, PktdumpDeadOutput,
                         testing::Values(DeadOutput{"full_device", Stdout::path, Facility::dev_full_and_zero},
                                         DeadOutput{"closed_descriptor", Stdout::closed, Facility::closed_stdio},
                                         DeadOutput{"pipe_without_reader", Stdout::broken_pipe, std::nullopt}),
                         [](const testing::TestParamInfo<DeadOutput> &i) { return std::string(i.param.name); });

TEST(Pktdump, APipeWhoseReaderHasGoneEndsItBySigpipe)
{
    SKIP_WITHOUT(Facility::sigpipe);
    ProcSpec spec;
    spec.argv = {pktdump, data_dir + "/pattern.pkt"};
    spec.out = Stdout::broken_pipe;
    const ProcResult r = run_proc(spec);
    EXPECT_EQ(r.signal, sigpipe_signal);
    EXPECT_EQ(r.err, "");
}

TEST(Pktdump, AnEndlessInputIntoADeadOutputStopsAtTheFirstFailedWrite)
{
    SKIP_WITHOUT(Facility::dev_full_and_zero);
    ProcSpec spec;
    spec.argv = {pktdump, "/dev/zero"};
    spec.out = Stdout::path;
    spec.stdout_path = "/dev/full";
    const ProcResult r = run_proc(spec, 30);  // reading /dev/zero to its end would never finish
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Write error standard output\n");
}

// A file still being written, fed through a FIFO (a named pipe on Windows) by degrees: each packet's
// line must come as soon as its 4 bytes have, not when a block of listing has piled up. The waits
// are guards, not timings.
TEST(Pktdump, ListsLiveInputAsItArrives)
{
    TempDir dir;
    Fifo fifo = make_fifo(dir, "live.pkt");
    LiveProc p = start_live({pktdump, fifo.path});
    std::FILE *feed = open_fifo_writer(&fifo, 20000);  // once pktdump has opened the other end
    ASSERT_NE(feed, nullptr);
    const auto send = [&](const std::string &bytes) { std::fwrite(bytes.data(), 1, bytes.size(), feed); };
    const std::string first =
        as_text(" EVENT: pkt_cnt: 1 ew1(h):        7 prompt: 0 ba(h):        7 ba(d):          7\n");
    const std::string second =
        as_text(" TAG32_ElapsedTime:    pkt_cnt: 2 ew1(h): 80000001 ms(h):       1 ms(d):         1\n");
    const std::string fourth = as_text(" TAG32_LostEventTally: pkt_cnt: 4 ew1(h): bc000005 lost(d):       5\n");

    send(std::string("\x07\x00\x00\x00", 4));
    EXPECT_EQ(read_live(p, first.size(), 20000), first);
    send(std::string("\x01\x00", 2));  // half a packet has no line yet
    EXPECT_EQ(read_live(p, 1, 200), "");
    send(std::string("\x00\x80", 2));
    EXPECT_EQ(read_live(p, second.size(), 20000), second);
    send(std::string("\x00\x00\x00\xE0\x05\x00\x00\xBC\xAA", 9));  // a silent tag, a tally, a tail
    EXPECT_EQ(read_live(p, fourth.size(), 20000), fourth);
    std::fclose(feed);
    const ProcResult r = end_live(&p);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "") << "nothing after the end of the input";
}

// Live input through a selection leaves line by line too: each packet's line, if the options show
// it, comes as soon as its 4 bytes have, before the next packet is sent. With -n the run ends after
// its last packet without waiting for more input.
TEST(Pktdump, ListsLiveInputThroughASelectionAsItArrives)
{
    const std::string words[] = {std::string("\x07\x00\x00\x00", 4), std::string("\x01\x00\x00\x80", 4),
                                 std::string("\x02\x00\x00\x40", 4), std::string("\x05\x00\x00\xBC", 4)};
    const std::string lines[] = {
        " EVENT: pkt_cnt: 1 ew1(h):        7 prompt: 0 ba(h):        7 ba(d):          7\n",
        " TAG32_ElapsedTime:    pkt_cnt: 2 ew1(h): 80000001 ms(h):       1 ms(d):         1\n",
        " EVENT: pkt_cnt: 3 ew1(h): 40000002 prompt: 1 ba(h):        2 ba(d):          2\n",
        " TAG32_LostEventTally: pkt_cnt: 4 ew1(h): bc000005 lost(d):       5\n",
    };
    struct Case {
        std::vector<std::string> options;
        bool shown[4];    // which packets' lines the options show
        std::size_t fed;  // the packets sent before the run ends by itself (4: it waits for the end)
    };
    const Case cases[] = {
        {{"-k", "event"}, {true, false, true, false}, 4},
        {{"-n", "3"}, {true, true, true, false}, 3},
        {{"--from-ms=1"}, {false, true, true, true}, 4},
        {{"-s", "1", "-k", "tally,time"}, {false, true, false, true}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        TempDir dir;
        Fifo fifo = make_fifo(dir, "live.pkt");
        std::vector<std::string> argv = c.options;
        argv.insert(argv.begin(), pktdump);
        argv.push_back(fifo.path);
        LiveProc p = start_live(argv);
        std::FILE *feed = open_fifo_writer(&fifo, 20000);
        ASSERT_NE(feed, nullptr);
        for (std::size_t i = 0; i < c.fed; ++i) {
            std::fwrite(words[i].data(), 1, words[i].size(), feed);
            if (c.shown[i])
                EXPECT_EQ(read_live(p, as_text(lines[i]).size(), 20000), as_text(lines[i])) << "packet " << i + 1;
            else
                EXPECT_EQ(read_live(p, 1, 200), "") << "packet " << i + 1;
        }
        // With -n, the run has ended already, before the input; otherwise it ends with it.
        if (c.fed == 4)
            std::fclose(feed);
        const ProcResult r = end_live(&p);
        if (c.fed < 4)
            std::fclose(feed);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
    }
}

// Live input into an output that refuses every write: the run ends at the first line it cannot write,
// while the input is still open, instead of waiting for the input to end.
TEST(Pktdump, LiveInputIntoADeadOutputEndsWithoutWaitingForTheInput)
{
    SKIP_WITHOUT(Facility::dev_full_and_zero);
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{}, std::vector<std::string>{"-k", "event"}}) {
        SCOPED_TRACE(testing::PrintToString(options));
        TempDir dir;
        Fifo fifo = make_fifo(dir, "live.pkt");
        std::atomic<bool> ended{false}, input_closed_first{false};
        std::thread feeder([&] {
            std::FILE *feed = open_fifo_writer(&fifo, 20000);
            if (feed == nullptr)
                return;
            std::fwrite("\x07\x00\x00\x00", 1, 4, feed);
            for (int waited_ms = 0; !ended && waited_ms < 30000; waited_ms += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            input_closed_first = !ended;
            std::fclose(feed);
        });
        ProcSpec spec;
        spec.argv = options;
        spec.argv.insert(spec.argv.begin(), pktdump);
        spec.argv.push_back(fifo.path);
        spec.out = Stdout::path;
        spec.stdout_path = "/dev/full";
        const ProcResult r = run_proc(spec);
        ended = true;
        feeder.join();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Write error standard output\n");
        EXPECT_FALSE(input_closed_first) << "it waited for the input to end";
    }
}

}  // namespace
