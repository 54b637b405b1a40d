// The example program of the library as a user runs it: its rows for the pattern and for files
// written by hand, and its word on a tail, a missing file and a read error.
#include <cstdint>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "proc.h"

namespace {

const std::string per_second = EXAMPLE_PER_SECOND_PATH;

TEST(Example, PerSecondCountsTheEventsOfEachSecond)
{
    TempDir dir;
    struct Case {
        const char *name;
        std::string bytes, out, err;
    };
    const Case cases[] = {
        // Time tags at 0 ms, 1 ms and 536870911 ms; 16 delayeds after the first, 16 prompts after the
        // second, nothing after the third.
        {"pattern", read_file(std::string(TEST_DATA_DIR) + "/pattern.pkt"), "0,32,16\n536870,0,0\n", ""},
        {"empty", "", "", ""},
        // Two events before any time tag; 999 ms and 1000 ms are two seconds; time going back to
        // 500 ms is second 0 again; a tag of no known kind is no event; a tail of 2 bytes.
        {"edges",
         packets({0x40000001, 0x00000002, 0x800003E7, 0x40000003, 0x800003E8, 0x00000004, 0xE0000000, 0x40000005,
                  0x800001F4, 0x00000006}) +
             std::string("\x01\x02", 2),
         "-1,2,1\n0,1,1\n1,2,1\n0,1,0\n", "edges.pkt: 2 bytes after the last packet are no packet\n"},
    };
    for (const Case &c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".pkt");
        write_file(path, c.bytes);
        ProcSpec spec;
        spec.argv = {per_second, std::string(c.name) + ".pkt"};
        spec.cwd = dir.path;
        const ProcResult r = run_proc(spec);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out, as_text("second,events,prompts\n" + c.out)) << c.name;
        EXPECT_EQ(r.err, as_text(c.err)) << c.name;
    }
}

TEST(Example, PerSecondFailsOnAMissingFileAndAReadError)
{
    TempDir dir;
    const ProcResult missing = run_args({per_second, dir.file("missing.pkt")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err, "");
    if (lacking(Facility::directory_stream) == nullptr) {
        const ProcResult r = run_args({per_second, dir.path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, dir.path + ": read error\n");
    }
}

}  // namespace
