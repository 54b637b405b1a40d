// The dumper's run on live input, at unit level: input handed out a few bytes at a time, as a pipe
// hands out what has arrived. Before each read, which on a pipe may wait, the lines of every packet
// that has arrived whole must be out.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pktdump/dump.h"
#include "proc.h"
#include "streams.h"

namespace {

TEST(Dump, LiveInputIsListedUpToEachRead)
{
    if (!memory_streams_available)
        GTEST_SKIP() << "the C library has no stdio streams over memory";
    const std::string input = read_file(std::string(TEST_DATA_DIR) + "/pattern.pkt");
    const std::string listing = read_file(std::string(TEST_DATA_DIR) + "/pattern.txt");
    std::vector<std::size_t> line_ends{0};  // every packet of the pattern has a line
    for (std::size_t i = 0; i < listing.size(); ++i)
        if (listing[i] == '\n')
            line_ends.push_back(i + 1);

    // Chunks that split packets every way, and whole ones.
    const std::size_t chunks[] = {1, 2, 3, 4, 5, 6, 7, 8, 13, 64};
    for (const std::size_t chunk : chunks) {
        SCOPED_TRACE(testing::Message() << "chunks of " << chunk << " bytes");
        std::string out, err;
        std::vector<std::size_t> seen;
        std::FILE *in = trickle_reader(input, chunk, &out, &seen);
        std::FILE *err_stream = memory_writer(&err);
        EXPECT_EQ(dump_run(in, "in.pkt", memory_writer(&out), err_stream, PKT_LIVE), 0);
        std::fclose(in);
        std::fclose(err_stream);
        EXPECT_EQ(out, listing);
        EXPECT_EQ(err, "");
        // Read k (from 0) comes after k chunks have arrived.
        ASSERT_GT(seen.size(), input.size() / chunk);
        for (std::size_t k = 0; k < seen.size(); ++k) {
            const std::size_t arrived = std::min(input.size(), k * chunk);
            ASSERT_EQ(seen[k], line_ends[arrived / 4]) << "read " << k << ", after " << arrived << " bytes";
        }
    }
}

}  // namespace
