// The run with a selection: a range of positions, a time window, chosen kinds; listed, summed up, or
// counted in a table of rates. The engine (packet/engine.h) reads the selection run by run; this
// file makes the listing's lines, the summary's and the table's of it.
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>

#include "packet/engine.h"
#include "packet/packet.h"
#include "pktdump/dump.h"
#include "pktdump/line.h"

namespace {

// The block the lines leave in.
constexpr std::size_t OUT_BLOCK = std::size_t{256} * 1024;

struct Run {
    std::FILE *out;
    unsigned kinds;
    bool write_failed;
    std::uint32_t *tags;  // where the tags of a span are found, PKT_BLOCK of room
    char *buf;            // the lines not yet written, len bytes of them
    std::size_t len;
};

}  // namespace

static bool flush_lines(Run *r)
{
    if (r->len > 0 && std::fwrite(r->buf, 1, r->len, r->out) != r->len)
        r->write_failed = true;
    r->len = 0;
    return !r->write_failed;
}

// One packet's line, if its kind is chosen; false once the output has failed.
static bool list_one(Run *r, const LineCount *c, const PacketFields &f)
{
    if ((r->kinds & pkt_kind_bit(f.kind)) == 0)
        return true;
    r->len += f.kind == TAG32_Other ? line_format_other(r->buf + r->len, c, f.ew1) : line_format(r->buf + r->len, c, f);
    return r->len < OUT_BLOCK || flush_lines(r);
}

// Lists the chosen packets of a span.
static void list_span(Run *r, const PktSpan &s)
{
    if ((r->kinds & pkt_kind_bit(EVENT)) != 0) {
        // Events shown: every packet's line may be wanted, so the count steps with each.
        LineCount c;
        line_count_set(&c, s.pos + 1);
        for (std::size_t k = 0; k < s.n; ++k) {
            if (!list_one(r, &c, pkt_decode(s.words[k])))
                return;
            line_count_step(&c);
        }
        return;
    }
    // Only tags shown: the events are passed over a group at a time.
    const std::size_t tags = pkt_scan_tags(s.words, 0, s.n, r->tags, nullptr);
    for (std::size_t t = 0; t < tags; ++t) {
        LineCount c;
        line_count_set(&c, s.pos + static_cast<std::int64_t>(r->tags[t]) + 1);
        if (!list_one(r, &c, pkt_decode(s.words[r->tags[t]])))
            return;
    }
}

// A row of the count-rate table, among the lines.
static void rate_row(void *context, const PktRateRow &row)
{
    auto *r = static_cast<Run *>(context);
    int n;
    if (row.has_position)
        n = std::snprintf(r->buf + r->len, LINE_CAP,
                          "%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%d%s", row.start_ms,
                          row.end_ms, row.packets, row.prompts, row.delayeds, row.lost, row.position, LINE_END);
    else
        n = std::snprintf(r->buf + r->len, LINE_CAP,
                          "%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%s", row.start_ms,
                          row.end_ms, row.packets, row.prompts, row.delayeds, row.lost, LINE_END);
    r->len += static_cast<std::size_t>(n);
    if (r->len >= OUT_BLOCK)
        flush_lines(r);
}

static bool print_summary(std::FILE *out, const char *name, const PktSummary &s, unsigned tail, unsigned kinds)
{
    const auto has = [kinds](PacketKind k) { return (kinds & pkt_kind_bit(k)) != 0; };
    const std::int64_t events = pkt_summary_events(s);
    bool ok = std::fprintf(out, " file: %s%s", name, LINE_END) >= 0;
    ok = ok && std::fprintf(out, " packets: %" PRId64 " bytes: %" PRId64 " tail bytes: %u%s", s.packets,
                            s.packets * static_cast<std::int64_t>(PKT_BYTES) + tail, tail, LINE_END) >= 0;
    if (ok && has(EVENT)) {
        ok = events == 0 ? std::fprintf(out, " EVENT: 0%s", LINE_END) >= 0
                         : std::fprintf(out, " EVENT: %" PRId64 " prompt 0: %" PRId64 " prompt 1: %" PRId64 "%s",
                                        events, events - s.prompts, s.prompts, LINE_END) >= 0;
    }
    if (ok && has(TAG32_ElapsedTime)) {
        ok = s.times == 0
                 ? std::fprintf(out, " TAG32_ElapsedTime: 0%s", LINE_END) >= 0
                 : std::fprintf(out,
                                " TAG32_ElapsedTime: %" PRId64 " first ms: %d last ms: %d steps back: %" PRId64 "%s",
                                s.times, s.first_ms, s.last_ms, s.steps_back, LINE_END) >= 0;
    }
    if (ok && has(TAG32_HorizBedPos)) {
        ok =
            s.positions == 0
                ? std::fprintf(out, " TAG32_HorizBedPos: 0%s", LINE_END) >= 0
                : std::fprintf(out, " TAG32_HorizBedPos: %" PRId64 " first: %d last: %d min: %d max: %d%s", s.positions,
                               s.first_position, s.last_position, s.min_position, s.max_position, LINE_END) >= 0;
    }
    if (ok && has(TAG32_LostEventTally)) {
        ok = s.tallies == 0
                 ? std::fprintf(out, " TAG32_LostEventTally: 0%s", LINE_END) >= 0
                 : std::fprintf(out, " TAG32_LostEventTally: %" PRId64 " first: %d last: %d max: %d sum: %" PRId64 "%s",
                                s.tallies, s.first_tally, s.last_tally, s.max_tally, s.lost, LINE_END) >= 0;
    }
    if (ok && has(TAG32_Other))
        ok = std::fprintf(out, " TAG32_Other: %" PRId64 "%s", s.others, LINE_END) >= 0;
    return ok && std::fflush(out) == 0;
}

DumpResult dump_selected(std::FILE *in, const char *name, std::FILE *out, PktInput input,
                         const DumpSelection &selection)
{
    // The run's buffers, in static storage: a run is one at a time, and they cost nothing until used.
    static PktReader reader;
    static std::uint32_t tags[PKT_BLOCK];
    static char lines[OUT_BLOCK + LINE_CAP];
    Run r{out, selection.kinds, false, tags, lines, 0};
    const bool live = input == PKT_LIVE;
    const PktSelection sel = {selection.skip, selection.count, selection.from_ms, selection.to_ms, selection.bisect};
    pkt_reader_start(&reader, in, input, sel);
    PktSummary sum{};
    PktRates rates{};
    if (selection.rates_ms > 0) {
        pkt_rates_start(&rates, selection.rates_ms);
        r.len = static_cast<std::size_t>(
            std::snprintf(lines, LINE_CAP, "start_ms,end_ms,packets,prompts,delayeds,lost,position%s", LINE_END));
    }
    PktSpan span;
    for (;;) {
        // Live input: what is made leaves before a read that may wait for more.
        if (live && (!flush_lines(&r) || std::fflush(out) != 0)) {
            r.write_failed = true;
            break;
        }
        if (!pkt_reader_next(&reader, &span))
            break;
        if (selection.summary)
            pkt_summary_add(&sum, span, tags);
        else if (selection.rates_ms > 0)
            pkt_rates_add(&rates, span, tags, rate_row, &r);
        else
            list_span(&r, span);
        if (r.write_failed)
            break;
    }
    if (selection.rates_ms > 0 && !r.write_failed)
        pkt_rates_end(&rates, rate_row, &r);
    if (r.write_failed || !flush_lines(&r) || std::fflush(out) != 0)
        return DUMP_WRITE_ERROR;
    if (selection.summary &&
        !print_summary(out, name, sum, reader.end == PKT_END_DATA ? reader.tail : 0, selection.kinds))
        return DUMP_WRITE_ERROR;
    return reader.end == PKT_END_ERROR ? DUMP_READ_ERROR : DUMP_OK;
}
