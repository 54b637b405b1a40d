// The loop over long runs of packets, each way it can run on this host, against a word-by-word
// reading of the format: the tags' places and the count of events with prompt 1, for runs that start
// and end anywhere around its groups of sixteen, with tags anywhere in them.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "packet/engine.h"
#include "packet/packet.h"

namespace {

struct Expected {
    std::vector<std::uint32_t> tags;
    std::uint64_t prompt1 = 0;
};

Expected by_words(const std::vector<PacketWord> &w, std::size_t from, std::size_t n)
{
    Expected e;
    for (std::size_t i = from; i < n; ++i) {
        const PacketFields f = pkt_decode(w[i]);
        if (f.kind != EVENT)
            e.tags.push_back(static_cast<std::uint32_t>(i));
        else if (f.prompt == 1)
            ++e.prompt1;
    }
    return e;
}

TEST(Scan, EveryKernelFindsTheTagsAndCountsThePrompts)
{
    std::mt19937 mt(20261214);
    // Densities from no tag at all to nothing but tags, and the words at the edges of each kind.
    const unsigned per_mille[] = {0, 1, 4, 60, 500, 1000};
    for (const unsigned density : per_mille) {
        std::vector<PacketWord> w(1000);
        for (PacketWord &word : w) {
            const auto r = static_cast<PacketWord>(mt());
            word = r % 1000 < density ? (r | PKT_TAG_BIT) : (r & ~PKT_TAG_BIT);
        }
        w[17] = 0x40000000;  // prompt 1, ba 0
        w[18] = 0x7FFFFFFF;  // prompt 1, ba at its top
        w[19] = 0x3FFFFFFF;  // prompt 0
        w[33] = 0x80000000;  // the lowest tag
        w[34] = 0xFFFFFFFF;
        w[35] = 0xC0000000;  // a tag whose bit 30 is set too
        for (const PktScanKernel kernel : {PKT_SCAN_PLAIN, PKT_SCAN_SSE2, PKT_SCAN_AVX2}) {
            if (!pkt_scan_kernel_available(kernel))
                continue;
            for (const std::size_t from : {0u, 1u, 15u, 16u, 17u, 31u, 500u}) {
                for (const std::size_t n :
                     {from, from + 1, from + 15, from + 16, from + 17, std::size_t{999}, std::size_t{1000}}) {
                    if (n < from || n > w.size())
                        continue;
                    SCOPED_TRACE(testing::Message()
                                 << "kernel " << kernel << ", density " << density << "/1000, " << from << " to " << n);
                    const Expected want = by_words(w, from, n);
                    std::vector<std::uint32_t> tags(n - from + 1, 0xDEADBEEF);
                    std::uint64_t prompt1 = 7;
                    const std::size_t count = pkt_scan_tags_using(kernel, w.data(), from, n, tags.data(), &prompt1);
                    tags.resize(count + 1);
                    ASSERT_EQ(std::vector<std::uint32_t>(tags.begin(), tags.end() - 1), want.tags);
                    EXPECT_EQ(tags[count], 0xDEADBEEFu) << "nothing written past the tags";
                    EXPECT_EQ(prompt1, 7 + want.prompt1);
                    EXPECT_EQ(pkt_scan_tags_using(kernel, w.data(), from, n, tags.data(), nullptr), count);
                }
            }
        }
    }
}

}  // namespace
