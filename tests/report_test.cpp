// pktreport's page from reports made by hand: what its JSON says of them, against texts written from
// the format's definitions (base64 of RFC 4648, worked out by hand; the summary's keys as
// pkttools.summary has them).
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "pktreport/report.h"

namespace {

std::string page_of(const Report &r)
{
    ReportJob job = {};
    job.in_name = "in.pkt";
    job.sel = PKT_WHOLE_FILE;
    job.width = r.width;
    std::FILE *f = std::tmpfile();
    std::int64_t bytes = 0;
    EXPECT_TRUE(report_write(job, r, f, &bytes));
    std::rewind(f);
    std::string page(static_cast<std::size_t>(bytes), '\0');
    EXPECT_EQ(std::fread(&page[0], 1, page.size(), f), page.size());
    std::fclose(f);
    return page;
}

// The counts of the image as base64 of their little-endian bytes, with the padding of 1 and 2 bytes
// left over: 01 02 03 04 is "AQID" and "BA=="; FF FF FF FF 01 C1 03 04 is "////", "/wHB", "AwQ=" (the
// byte before the last two has its top bits set: the padding must not take them).
TEST(Report, ImageCountsAreBase64OfTheirLittleEndianBytes)
{
    Report r{};
    r.width = 1;
    r.rows = 2;
    r.row_group = 1;
    r.image_prompts = {0x04030201};
    r.image_delayeds = {0xFFFFFFFF, 0x0403C101};
    const std::string page = page_of(r);
    EXPECT_NE(page.find(R"("image":{"width":1,"rows":2,"row_group":1,"dtype":"<u4","prompts":"AQIDBA==",)"
                        R"("delayeds":"/////wHBAwQ="})"),
              std::string::npos);
    r.wide = true;  // 8 bytes each: 01 02 03 04 00 00 00 00 is "AQIDBAAAAAA="
    r.image_delayeds = {};
    EXPECT_NE(page_of(r).find(R"("dtype":"<u8","prompts":"AQIDBAAAAAA=","delayeds":""})"), std::string::npos);
}

// A kind's values appear once it has been counted: with none, its count alone.
TEST(Report, TheSummaryGivesAKindsValuesOnlyOnceItIsCounted)
{
    struct Case {
        std::int64_t packets, prompts;
        const char *events;
    };
    const Case cases[] = {
        {0, 0, R"("EVENT":{"count":0},)"},
        {1, 0, R"("EVENT":{"count":1,"prompt0":1,"prompt1":0},)"},
        {1, 1, R"("EVENT":{"count":1,"prompt0":0,"prompt1":1},)"},
    };
    for (const Case &c : cases) {
        Report r{};
        r.summary.packets = c.packets;
        r.summary.prompts = c.prompts;
        EXPECT_NE(page_of(r).find(c.events), std::string::npos) << c.events;
    }
}

}  // namespace
