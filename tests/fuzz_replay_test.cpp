// Replays the fuzzers' seed corpus and every saved crash input through the properties they check.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cut_properties.h"
#include "proc.h"
#include "properties.h"
#if defined(PKTREPORT_PATH)
#include "report_properties.h"
#endif
#include "streams.h"

namespace {

// Skips names starting with a dot; the error code stops a missing directory from throwing, so it
// just yields an empty list.
std::vector<std::string> files_in(const std::string &dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string()[0] != '.')
            names.push_back(e.path().string());
    return names;
}

// Checks every file under FUZZ_DIR/corpus/<fuzzer> and FUZZ_DIR/crashes/<fuzzer>; an empty string
// from check means the property held, and anything else is its message, reported with the path.
void replay(const char *fuzzer, std::string (*check)(const std::uint8_t *, std::size_t))
{
    std::size_t seen = 0;
    for (const char *kind : {"corpus", "crashes"}) {
        for (const std::string &path : files_in(std::string(FUZZ_DIR) + "/" + kind + "/" + fuzzer)) {
            const std::string bytes = read_file(path);
            EXPECT_EQ(check(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()), "") << path;
            ++seen;
        }
    }
    // A missing directory gives no files rather than an error, so this catches a replay that
    // checked nothing.
    EXPECT_GT(seen, 0u) << "no inputs found for " << fuzzer;
}

TEST(FuzzReplay, Word)
{
    replay("word", check_word);
}
TEST(FuzzReplay, Dump)
{
    // This check and the ones after it need stdio streams over memory, so each skips where the C
    // library lacks them.
    if (!memory_streams_available)
        GTEST_SKIP() << "the C library has no stdio streams over memory to run the dumper on";
    replay("dump", check_dump);
}
TEST(FuzzReplay, Select)
{
    if (!memory_streams_available)
        GTEST_SKIP() << "the C library has no stdio streams over memory to run the dumper on";
    replay("select", check_selection);
}

TEST(FuzzReplay, Cut)
{
    if (!memory_streams_available)
        GTEST_SKIP() << "the C library has no stdio streams over memory to cut into";
    replay("cut", check_cut);
}

#if defined(PKTREPORT_PATH)
// Built only when PKTREPORT_PATH is defined, like its include.
TEST(FuzzReplay, Report)
{
    if (!memory_streams_available)
        GTEST_SKIP() << "the C library has no stdio streams over memory to report on";
    replay("report", check_report);
}
#endif

}  // namespace
