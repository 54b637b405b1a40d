// pktgen as a user runs it: the file it writes, its messages and its exit statuses; and the
// realistic acquisitions, against their model.
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proc.h"

namespace {

const std::string pktgen = PKTGEN_PATH;
const std::string summary = as_text(" number of 64-bit packets output: 41 file size: a4\n");

std::string golden()
{
    return read_file(std::string(TEST_DATA_DIR) + "/pattern.pkt");
}

TEST(Pktgen, WritesThePatternAndItsSummary)
{
    TempDir dir;
    const ProcResult r = run_args({pktgen, dir.file("out.pkt")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, summary);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(golden().size(), 164u);
    EXPECT_EQ(read_file(dir.file("out.pkt")), golden());
}

TEST(Pktgen, ReplacesALongerFileByExactlyThePattern)
{
    TempDir dir;
    write_file(dir.file("out.pkt"), std::string(100000, 'x'));
    const ProcResult r = run_args({pktgen, dir.file("out.pkt")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("out.pkt")), golden());
}

// "-" names a file of that name, as it always has: standard output carries the summary line.
TEST(Pktgen, AFileNamedDash)
{
    TempDir dir;
    ProcSpec spec;
    spec.argv = {pktgen, "-"};
    spec.cwd = dir.path;
    const ProcResult r = run_proc(spec);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, summary);
    EXPECT_EQ(read_file(dir.file("-")), golden());
}

TEST(Pktgen, IgnoresFurtherNames)
{
    TempDir dir;
    const ProcResult r = run_args({pktgen, dir.file("out.pkt"), dir.file("second"), "third"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, summary);
    EXPECT_EQ(read_file(dir.file("out.pkt")), golden());
    EXPECT_FALSE(file_exists(dir.file("second"))) << "only the first name is used";
}

TEST(Pktgen, UsageNamesTheProgramAsInvoked)
{
    TempDir dir;
    struct Case {
        std::vector<std::string> argv;
        std::string want;
    };
    const Case cases[] = {
        {{pktgen}, "usage: " + pktgen + " out_file_name\n"},
        {{"some/other/name"}, "usage: some/other/name out_file_name\n"},
        {{""}, "usage: pktgen out_file_name\n"},
    };
    for (const Case &c : cases) {
        ProcSpec spec;
        spec.argv = c.argv;
        spec.program = pktgen;
        spec.cwd = dir.path;
        const ProcResult r = run_proc(spec);
        EXPECT_EQ(r.status, 1) << c.want;
        EXPECT_EQ(r.out, as_text(c.want));
        EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(file_exists(dir.file("out_file_name"))) << "no file is created";
}

TEST(Pktgen, NamesAFileItCannotOpen)
{
    TempDir dir;
    const std::string names[] = {dir.file("missing/out.pkt"), dir.path, ""};
    for (const std::string &name : names) {
        const ProcResult r = run_args({pktgen, name});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, as_text("No file opened " + name + "\n"));
        EXPECT_EQ(r.err, "");
    }
}

TEST(Pktgen, AFullDeviceIsAWriteError)
{
    SKIP_WITHOUT(Facility::dev_full_and_zero);
    const ProcResult r = run_args({pktgen, "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Write error /dev/full\n");
    EXPECT_EQ(r.err, "");
}

// The words of a packet file, each least significant byte first.
std::vector<std::uint32_t> words_of(const std::string &bytes)
{
    std::vector<std::uint32_t> words(bytes.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        for (unsigned b = 0; b < 4; ++b)
            words[i] |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * i + b])) << (8 * b);
    return words;
}

// FNV-1a of 64 bits: a fingerprint of a file's bytes.
std::uint64_t fnv1a(const std::string &bytes)
{
    std::uint64_t h = 0xCBF29CE484222325u;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3u;
    }
    return h;
}

// The same arguments give the same bytes on every host and build: the fingerprint was taken on
// x86-64 and every other target must find it too. The options may stand after the file name.
TEST(Pktgen, AnAcquisitionIsTheSameBytesEverywhere)
{
    TempDir dir;
    for (const std::vector<std::string> &argv :
         {std::vector<std::string>{pktgen, "--acquisition=3", "--rate=50000", "--half-life=2", "--seed=12345",
                                   dir.file("a.pkt")},
          std::vector<std::string>{pktgen, dir.file("a.pkt"), "--seed", "12345", "--half-life", "2", "--rate", "50000",
                                   "--acquisition", "3"}}) {
        const ProcResult r = run_args(argv);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, as_text(" number of 64-bit packets output: 95790 file size: 5d8b8\n"));
        const std::string bytes = read_file(dir.file("a.pkt"));
        EXPECT_EQ(bytes.size(), 383160u);
        EXPECT_EQ(fnv1a(bytes), 0x216E5F03B758A2B2u);
    }
}

struct Acquired {
    std::vector<std::int64_t> per_ms;  // events after each time tag
    std::int64_t events = 0, prompts = 0, middle = 0;
    std::vector<std::int64_t> per_block = std::vector<std::int64_t>(64);
};

// Reads an acquisition of `seconds` seconds, checking its structure on the way: a time tag for each
// millisecond in order, each second's followed by a tally of 0 to 15 and the bed at minus the
// second, and between them events alone, with ba below 2^22.
Acquired read_acquisition(const std::string &path, std::uint32_t seconds)
{
    const std::vector<std::uint32_t> w = words_of(read_file(path));
    Acquired a;
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i] >> 31 == 0) {
            EXPECT_FALSE(a.per_ms.empty()) << "an event before the first time tag, at packet " << i + 1;
            EXPECT_LT(w[i] & 0x3FFFFFFF, 1u << 22) << "packet " << i + 1;
            ++a.per_ms.back();
            ++a.events;
            a.prompts += w[i] >> 30;
            const std::uint32_t offset = w[i] & 0xFFFF;
            a.middle += offset >= 16384 && offset < 49152 ? 1 : 0;
            ++a.per_block[(w[i] >> 16) & 63];
            continue;
        }
        const auto ms = static_cast<std::uint32_t>(a.per_ms.size());
        EXPECT_EQ(w[i], 0x80000000u | ms) << "packet " << i + 1 << ": the time tag of " << ms << " ms";
        a.per_ms.push_back(0);
        if (ms % 1000 == 0) {
            EXPECT_EQ(w[i + 1] & 0xFFFFFFF0u, 0xBC000000u) << "a tally of 0 to 15 after " << ms << " ms";
            EXPECT_EQ(w[i + 2], 0xC4000000u | ((0u - ms / 1000) & 0xFFFFF)) << "the bed after " << ms << " ms";
            i += 2;
        }
    }
    EXPECT_EQ(a.per_ms.size(), std::size_t{seconds} * 1000);
    return a;
}

// The model of pktgen(1), against statistics taken from its definition: each tolerance is five
// standard deviations of what it checks, and the seed fixes the outcome.
TEST(Pktgen, AnAcquisitionFollowsItsModel)
{
    TempDir dir;
    ASSERT_EQ(run_args({pktgen, "--acquisition=4", "--rate=40000", "--seed=99", dir.file("a.pkt")}).status, 0);
    const Acquired a = read_acquisition(dir.file("a.pkt"), 4);
    // A Poisson count of mean 40 a millisecond: 160,000 in all, and a variance of 40.
    EXPECT_NEAR(static_cast<double>(a.events), 160000, 5 * std::sqrt(160000.0));
    const double sum2 = std::accumulate(a.per_ms.begin(), a.per_ms.end(), 0.0, [](double s, std::int64_t n) {
        return s + (static_cast<double>(n) - 40) * (static_cast<double>(n) - 40);
    });
    EXPECT_NEAR(sum2 / 4000, 40, 5 * 40 * std::sqrt(2.0 / 4000));
    const auto n = static_cast<double>(a.events);
    EXPECT_NEAR(static_cast<double>(a.prompts) / n, 0.8, 5 * std::sqrt(0.8 * 0.2 / n));
    // Each block of 65536 bins alike; in it, a triangle whose middle half holds three quarters.
    for (const std::int64_t b : a.per_block)
        EXPECT_NEAR(static_cast<double>(b), n / 64, 5 * std::sqrt(n / 64));
    EXPECT_NEAR(static_cast<double>(a.middle) / n, 0.75, 5 * std::sqrt(0.75 * 0.25 / n));

    // With a half-life of one second, millisecond m's mean is 40 x 2^(-m / 1000).
    ASSERT_EQ(
        run_args({pktgen, "--acquisition=4", "--rate=40000", "--half-life=1", "--seed=7", dir.file("h.pkt")}).status,
        0);
    const Acquired h = read_acquisition(dir.file("h.pkt"), 4);
    for (int second = 0; second < 4; ++second) {
        double mean = 0;
        std::int64_t got = 0;
        for (int ms = 1000 * second; ms < 1000 * (second + 1); ++ms) {
            mean += 40 * std::pow(2.0, -ms / 1000.0);
            got += h.per_ms[static_cast<std::size_t>(ms)];
        }
        EXPECT_NEAR(static_cast<double>(got), mean, 5 * std::sqrt(mean)) << "second " << second;
    }

    // No events at all at a rate of 0: the tags alone.
    ASSERT_EQ(run_args({pktgen, "--acquisition=2", "--rate=0", dir.file("z.pkt")}).status, 0);
    EXPECT_EQ(read_acquisition(dir.file("z.pkt"), 2).events, 0);
    EXPECT_EQ(read_file(dir.file("z.pkt")).size(), 4u * (2000 + 4));
}

TEST(Pktgen, AcquisitionOptionsOutOfTheirRangeAreBad)
{
    TempDir dir;
    struct Bad {
        std::vector<std::string> args;
        std::string message;
    };
    const Bad bads[] = {
        {{"--acquisition=0"}, "Option --acquisition: '0' is out of range (1 to 536870)"},
        {{"--acquisition=536871"}, "Option --acquisition: '536871' is out of range (1 to 536870)"},
        {{"--acquisition=1", "--rate=1000000001"}, "Option --rate: '1000000001' is out of range (0 to 1000000000)"},
        {{"--acquisition=1", "--half-life=0"}, "Option --half-life: '0' is out of range (1 to 1000000)"},
        {{"--acquisition=1", "--half-life=1000001"}, "Option --half-life: '1000001' is out of range (1 to 1000000)"},
        {{"--acquisition=1", "--seed=18446744073709551616"},
         "Option --seed: '18446744073709551616' is too large for 64 bits"},
        {{"--acquisition=1", "--seed=-1"}, "Option --seed: '-1' is not a number"},
        {{"--rate=10"}, "Option --rate needs --acquisition"},
        {{"--half-life=10"}, "Option --half-life needs --acquisition"},
        {{"--seed=10"}, "Option --seed needs --acquisition"},
    };
    for (const Bad &b : bads) {
        std::vector<std::string> argv = b.args;
        argv.insert(argv.begin(), pktgen);
        argv.push_back(dir.file("out.pkt"));
        const ProcResult r = run_args(argv);
        EXPECT_EQ(r.status, 1) << b.message;
        EXPECT_EQ(r.out, as_text(bad_option_output(b.message, pktgen, "out_file_name")));
        EXPECT_FALSE(file_exists(dir.file("out.pkt"))) << b.message;
    }
    // The widest values are taken.
    EXPECT_EQ(run_args({pktgen, "--acquisition=1", "--rate=0", "--half-life=1000000", "--seed=18446744073709551615",
                        dir.file("out.pkt")})
                  .status,
              0);
}

}  // namespace
