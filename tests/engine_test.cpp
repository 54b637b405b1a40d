// The engine's own contracts where the programs do not show them whole: frame definitions read from a
// SPEC and from a file, with every error; the frames one after another; the ms before a position;
// the histograms' counts at the edge where they widen.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "packet/engine.h"
#include "proc.h"

namespace {

std::string groups_of(const PktFrames &f)
{
    std::string text;
    for (std::size_t i = 0; i < f.count; ++i)
        text += (i > 0 ? "," : "") + std::to_string(f.groups[i].frames) + "x" + std::to_string(f.groups[i].ms);
    return text;
}

TEST(Engine, FrameDefinitionsFromASpec)
{
    struct Case {
        const char *spec;
        std::string groups;  // "NxMS,...", or the error
        std::int64_t total;
    };
    const Case cases[] = {
        {"6x10s,4x60s,1x500ms", "6x10000,4x60000,1x500", 11},
        {"10s", "1x10000", 1},
        {"1ms", "1x1", 1},
        {"0x30s,2x1s", "0x30000,2x1000", 2},
        {"1000000x1ms", "1000000x1", 1000000},
        {"999999x1ms,1s", "999999x1,1x1000", 1000000},
        {"", "'' is no group of frames (N x DURATION with its unit, as 6x10s or 500ms)", 0},
        {"6x10", "'6x10' is no group of frames (N x DURATION with its unit, as 6x10s or 500ms)", 0},
        {"6y10s", "'6y10s' is no group of frames (N x DURATION with its unit, as 6x10s or 500ms)", 0},
        {"x10s", "'x10s' is no group of frames (N x DURATION with its unit, as 6x10s or 500ms)", 0},
        {"6x10 s", "'6x10 s' is no group of frames (N x DURATION with its unit, as 6x10s or 500ms)", 0},
        {"6x10S", "'6x10S' is no group of frames (N x DURATION with its unit, as 6x10s or 500ms)", 0},
        {"6x10min", "'6x10min' is no group of frames (N x DURATION with its unit, as 6x10s or 500ms)", 0},
        {"-1x10s", "'-1x10s' is no group of frames (N x DURATION with its unit, as 6x10s or 500ms)", 0},
        {"1x10s,,1x1s", "'' is no group of frames (N x DURATION with its unit, as 6x10s or 500ms)", 0},
        {"1x10s,", "'' is no group of frames (N x DURATION with its unit, as 6x10s or 500ms)", 0},
        {"2x0s", "'2x0s' has a duration of 0", 0},
        {"0x0ms", "'0x0ms' has a duration of 0", 0},
        {"1000001x1ms", "'1000001x1ms' is no group of frames (N x DURATION with its unit, as 6x10s or 500ms)", 0},
        {"1000000x1ms,1ms", "more than 1000000 frames, at '1ms'", 0},
        {"0x5s", "'0x5s' defines no frame", 0},
        // A duration of 2^42 ms at most, 2^42 + 1 is none.
        {"4398046511104ms", "1x4398046511104", 1},
        {"4398046511105ms", "'4398046511105ms' is no group of frames (N x DURATION with its unit, as 6x10s or 500ms)",
         0},
        // Values quoted up to their 60th character.
        {"0x1s,0x2s,0x3s,0x4s,0x5s,0x6s,0x7s,0x8s,0x9s,0x10s,0x11s,0x12s,0x13s",
         "'0x1s,0x2s,0x3s,0x4s,0x5s,0x6s,0x7s,0x8s,0x9s,0x10s,0x11s,0x1' defines no frame", 0},
    };
    for (const Case &c : cases) {
        PktFrames f;
        char error[200];
        const bool ok = pkt_frames_parse(c.spec, &f, error, sizeof error);
        EXPECT_EQ(ok, c.total > 0) << c.spec;
        if (ok) {
            EXPECT_EQ(groups_of(f), c.groups) << c.spec;
            EXPECT_EQ(f.total, c.total) << c.spec;
        } else {
            EXPECT_EQ(std::string(error), c.groups) << c.spec;
            EXPECT_EQ(f.groups, nullptr) << "nothing to free after a failure";
        }
        pkt_frames_free(&f);
    }
    // Frames and gaps last 2^62 ms at most in all: 10^6 frames of 2^42 ms, then 2^20 - 10^6 gaps of
    // 2^42 ms reach it exactly; one gap fewer, 1 ms more and that gap again are too long.
    std::string spec = "1000000x4398046511104ms";
    for (int i = 1; i < (1 << 20) - 1000000; ++i)
        spec += ",0x4398046511104ms";
    const std::string exactly = spec + ",0x4398046511104ms";
    PktFrames f;
    char error[200];
    ASSERT_TRUE(pkt_frames_parse(exactly.c_str(), &f, error, sizeof error)) << error;
    EXPECT_EQ(f.count, std::size_t{48577});
    pkt_frames_free(&f);
    const std::string past = spec + ",0x1ms,0x4398046511104ms";
    EXPECT_FALSE(pkt_frames_parse(past.c_str(), &f, error, sizeof error));
    EXPECT_EQ(std::string(error), "the frames last too long, at '0x4398046511104ms'");
}

TEST(Engine, FrameDefinitionsFromAFile)
{
    TempDir dir;
    struct Case {
        const char *text;
        std::string groups;  // or the error, with FILE for the file's name
    };
    const Case cases[] = {
        {"6 10\n4 60\n1 0.5\n", "6x10000,4x60000,1x500"},
        {"# dynamic study\n\n  2\t1.25  # two frames\n0 30\r\n1 0.001\n", "2x1250,0x30000,1x1"},
        {"1 2.5", "1x2500"},  // no newline at the end
        {"3 1.000\n", "3x1000"},
        {"1 1.2345\n", "FILE line 1 is no group of frames (N DURATION, the duration in seconds)"},
        {"1 10\n2\n", "FILE line 2 is no group of frames (N DURATION, the duration in seconds)"},
        {"1 10s\n", "FILE line 1 is no group of frames (N DURATION, the duration in seconds)"},
        {"1 .5\n", "FILE line 1 is no group of frames (N DURATION, the duration in seconds)"},
        {"1 5.\n", "FILE line 1 is no group of frames (N DURATION, the duration in seconds)"},
        {"1x 5\n", "FILE line 1 is no group of frames (N DURATION, the duration in seconds)"},
        {"1 5 6\n", "FILE line 1 is no group of frames (N DURATION, the duration in seconds)"},
        {"\n\n1 0\n", "FILE line 3 has a duration of 0"},
        {"0 5\n", "'@FILE' defines no frame"},
        {"# nothing\n", "'@FILE' defines no frame"},
    };
    for (const Case &c : cases) {
        const std::string path = dir.file("frames.txt");
        write_file(path, c.text);
        const std::string spec = "@" + path;
        std::string want = c.groups;
        for (std::size_t at; (at = want.find("FILE")) != std::string::npos;)
            want.replace(at, 4, path);
        PktFrames f;
        char error[700];
        if (pkt_frames_parse(spec.c_str(), &f, error, sizeof error))
            EXPECT_EQ(groups_of(f), want) << c.text;
        else
            EXPECT_EQ(std::string(error), want) << c.text;
        pkt_frames_free(&f);
    }
    PktFrames f;
    char error[700];
    const std::string missing = "@" + dir.file("missing.txt");
    EXPECT_FALSE(pkt_frames_parse(missing.c_str(), &f, error, sizeof error));
    EXPECT_EQ(std::string(error).substr(0, missing.size() + 16), "'" + missing.substr(1) + "' cannot be read");
    // A folder opens, then fails to read: an error, not a file that defines no frame.
    if (lacking(Facility::directory_stream) == nullptr) {
        const std::string folder = "@" + dir.path;
        EXPECT_FALSE(pkt_frames_parse(folder.c_str(), &f, error, sizeof error));
        EXPECT_EQ(std::string(error), "'" + dir.path + "' cannot be read");
    }
}

// Frames and gaps one after another from an origin: each starts where the one before ended, and
// gaps are told apart, numbered as the frame before them.
TEST(Engine, FramesFollowOneAnother)
{
    PktFrames f;
    char error[200];
    ASSERT_TRUE(pkt_frames_parse("2x10ms,0x5ms,1x1s", &f, error, sizeof error));
    PktFrameCursor c;
    pkt_frames_begin(&c, 100);
    std::string steps;
    PktFrameStep s;
    while (pkt_frames_next(f, &c, &s))
        steps += (s.gap ? "gap " : "frame ") + std::to_string(s.frame) + " " + std::to_string(s.start_ms) + "-" +
                 std::to_string(s.end_ms) + ";";
    EXPECT_EQ(steps, "frame 1 100-110;frame 2 110-120;gap 2 120-125;frame 3 125-1125;");
    EXPECT_FALSE(pkt_frames_next(f, &c, &s)) << "and it stays ended";
    pkt_frames_free(&f);
}

// The last time tag before a position, however far back, reading backwards a block at a time.
TEST(Engine, TheMsBeforeAPositionIsFoundReadingBackwards)
{
    TempDir dir;
    std::string bytes;
    const auto put = [&bytes](std::uint32_t w) {
        for (unsigned i = 0; i < 4; ++i)
            bytes += static_cast<char>(w >> (8 * i));
    };
    put(0x00000001);                 // an event before any tag
    put(0x80000007);                 // 7 ms, at position 1
    for (int i = 0; i < 10000; ++i)  // more than a block of reading backwards
        put(i % 3 == 0 ? 0xBC000001 : 0x40000005);
    put(0x80000009);  // 9 ms, at position 10002
    put(0x00000002);
    write_file(dir.file("t.pkt"), bytes);
    std::FILE *in = std::fopen(dir.file("t.pkt").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    struct Case {
        std::int64_t pos, ms;
    };
    for (const Case c :
         {Case{0, PKT_NO_MS}, Case{1, PKT_NO_MS}, Case{2, 7}, Case{10002, 7}, Case{10003, 9}, Case{10004, 9}}) {
        std::int64_t ms = -5;
        EXPECT_TRUE(pkt_ms_before(in, c.pos, &ms)) << c.pos;
        EXPECT_EQ(ms, c.ms) << c.pos;
    }
    std::fclose(in);
}

// The counts widen where a 32-bit count could overflow, shown from just below the edge: a histogram
// that has already counted 2^32 - 2 delayed events at ba 0 (net: 2^31 - 2, each taking one away),
// the rest of the way made one event at a time. What the programs show after reading 16 GiB, in
// microseconds.
TEST(Engine, HistogramsWidenAtTheEdgeOfTheirCounts)
{
    const PacketWord delayed[1] = {0x00000000};  // an event, prompt 0, ba 0
    const PktSpan one = {delayed, 1, 0};
    std::vector<std::uint32_t> scratch(PKT_BLOCK);
    struct Case {
        bool net;
        std::int64_t limit;  // the events from which the counts are 64-bit
    };
    for (const Case c : {Case{false, std::int64_t{1} << 32}, Case{true, std::int64_t{1} << 31}}) {
        SCOPED_TRACE(c.net ? "net" : "two rows");
        // A delayed event is one up in the second row, or one down in the only row (two's complement).
        const auto counted = static_cast<std::uint32_t>(c.net ? -(c.limit - 2) : c.limit - 2);
        std::uint32_t narrow[2] = {c.net ? counted : 0, c.net ? 0 : counted};
        std::uint64_t wide[2] = {0, 0};
        PktHistogram h = {1, c.net, false, narrow, c.limit - 2, 0, 0};
        EXPECT_EQ(pkt_histogram_bytes(1, c.net, false), c.net ? 4u : 8u);
        EXPECT_EQ(pkt_histogram_bytes(1, c.net, true), c.net ? 8u : 16u);
        EXPECT_FALSE(pkt_histogram_must_widen(h, 1));
        EXPECT_TRUE(pkt_histogram_must_widen(h, 2));
        pkt_histogram_add(&h, one, scratch.data());
        EXPECT_EQ(h.events, c.limit - 1);
        EXPECT_TRUE(pkt_histogram_must_widen(h, 1));
        pkt_histogram_widen(&h, wide);
        EXPECT_TRUE(h.wide);
        EXPECT_EQ(h.counts, static_cast<void *>(wide));
        EXPECT_FALSE(pkt_histogram_must_widen(h, 1000)) << "widened once";
        pkt_histogram_add(&h, one, scratch.data());
        EXPECT_EQ(h.events, c.limit);
        EXPECT_EQ(h.prompts, 0);
        EXPECT_EQ(h.outside, 0);
        if (c.net) {
            EXPECT_EQ(static_cast<std::int64_t>(wide[0]), -(std::int64_t{1} << 31));
        } else {
            EXPECT_EQ(wide[0], 0u) << "the prompts' row";
            EXPECT_EQ(wide[1], std::uint64_t{1} << 32);
        }
    }
}

}  // namespace
