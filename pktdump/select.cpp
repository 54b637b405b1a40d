// The run with a selection: a range of positions, a time window, chosen kinds, or a summary.
//
// The input is read in blocks of words (pkt_get_many), each block taken through the selection's
// steps in order: the packets before the range are passed over (by a seek where the input allows),
// those before the window's first tag are looked through for it, and those inside are listed or
// summed until the range or the window ends. Tags are rare in real files, so the steps that look
// only at tags skip the events a group at a time (scan.h).
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>

#include "packet/packet.h"
#include "pktdump/dump.h"
#include "pktdump/line.h"
#include "pktdump/platform.h"
#include "pktdump/scan.h"

namespace {

// Words read at once (256 KiB of input), and the block the listing's lines leave in.
constexpr std::size_t WORDS = 65536;
constexpr std::size_t OUT_BLOCK = std::size_t{256} * 1024;

struct Summary {
    std::int64_t packets;
    unsigned tail;
    std::uint64_t prompt1;  // events with prompt 1; the events are the packets that are no tag
    std::int64_t times, steps_back;
    std::int32_t first_ms, last_ms;
    std::int64_t positions;
    std::int32_t first_pos, last_pos, min_pos, max_pos;
    std::int64_t tallies, lost_sum;
    std::int32_t first_lost, last_lost, max_lost;
    std::int64_t others;
};

struct Run {
    std::FILE *in;
    std::FILE *out;
    DumpSelection sel;
    bool live;
    std::int64_t to_ms;  // the window's end, INT64_MAX for none: an elapsed time never passes it
    std::int64_t pos;    // the packets read or passed over so far, so pkt_cnt of the last of them
    bool open;           // the window has opened (from the start without --from-ms)
    bool ended;          // the window has ended: nothing more is read
    bool write_failed;
    std::uint32_t *tags;  // where the tags of a block are found, WORDS of room
    char *buf;            // the listing's lines not yet written, len bytes of them
    std::size_t len;
    Summary sum;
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
    if ((r->sel.kinds & dump_kind_bit(f.kind)) == 0)
        return true;
    r->len += f.kind == TAG32_Other ? line_format_other(r->buf + r->len, c, f.ew1) : line_format(r->buf + r->len, c, f);
    return r->len < OUT_BLOCK || flush_lines(r);
}

static bool is_window_end(const Run *r, const PacketFields &f)
{
    return f.kind == TAG32_ElapsedTime && static_cast<std::int64_t>(f.ms) > r->to_ms;
}

// Lists the chosen packets of words[from..n), whose first has pkt_cnt base + from + 1. Returns the
// index of the tag that ends the window there, or n.
static std::size_t list_span(Run *r, const PacketWord *w, std::size_t from, std::size_t n, std::int64_t base)
{
    if ((r->sel.kinds & dump_kind_bit(EVENT)) != 0) {
        // Events shown: every packet's line may be wanted, so the count steps with each.
        LineCount c;
        line_count_set(&c, base + static_cast<std::int64_t>(from) + 1);
        for (std::size_t k = from; k < n; ++k) {
            const PacketFields f = pkt_decode(w[k]);
            if (is_window_end(r, f))
                return k;
            if (!list_one(r, &c, f))
                return n;
            line_count_step(&c);
        }
        return n;
    }
    // Only tags shown: the events are passed over a group at a time.
    const std::size_t tags = scan_tags(w, from, n, r->tags, nullptr);
    for (std::size_t t = 0; t < tags; ++t) {
        const std::size_t k = r->tags[t];
        const PacketFields f = pkt_decode(w[k]);
        if (is_window_end(r, f))
            return k;
        LineCount c;
        line_count_set(&c, base + static_cast<std::int64_t>(k) + 1);
        if (!list_one(r, &c, f))
            return n;
    }
    return n;
}

// Adds one tag to the summary; false if it is the one that ends the window, which is not added.
static bool sum_tag(Run *r, PacketWord w)
{
    Summary *s = &r->sum;
    const PacketFields f = pkt_decode(w);
    switch (f.kind) {
    case TAG32_ElapsedTime: {
        if (is_window_end(r, f))
            return false;
        const auto ms = static_cast<std::int32_t>(f.ms);
        if (s->times == 0)
            s->first_ms = ms;
        else if (ms < s->last_ms)
            ++s->steps_back;
        s->last_ms = ms;
        ++s->times;
        break;
    }
    case TAG32_HorizBedPos:
        if (s->positions == 0) {
            s->first_pos = f.hbp_se;
            s->min_pos = f.hbp_se;
            s->max_pos = f.hbp_se;
        }
        s->last_pos = f.hbp_se;
        s->min_pos = std::min(s->min_pos, f.hbp_se);
        s->max_pos = std::max(s->max_pos, f.hbp_se);
        ++s->positions;
        break;
    case TAG32_LostEventTally: {
        const auto lost = static_cast<std::int32_t>(f.lost);
        if (s->tallies == 0)
            s->first_lost = lost;
        s->last_lost = lost;
        s->max_lost = std::max(s->max_lost, lost);
        s->lost_sum += lost;
        ++s->tallies;
        break;
    }
    case TAG32_Other:
        ++s->others;
        break;
    case EVENT:
        break;
    }
    return true;
}

// Sums words[from..n): the tags one by one, in order, and the events' prompts in bulk (the events
// are the packets that are no tag). Returns the index of the tag that ends the window there, or n.
static std::size_t sum_span(Run *r, const PacketWord *w, std::size_t from, std::size_t n)
{
    const std::size_t tags = scan_tags(w, from, n, r->tags, &r->sum.prompt1);
    std::size_t end = n;
    for (std::size_t t = 0; t < tags; ++t) {
        if (!sum_tag(r, w[r->tags[t]])) {
            end = r->tags[t];
            // The prompts past the window's end were counted with the rest: they are taken back.
            for (std::size_t k = end; k < n; ++k)
                r->sum.prompt1 -= (w[k] >> PKT_PROMPT_SHIFT) == 1u ? 1u : 0u;
            break;
        }
    }
    r->sum.packets += static_cast<std::int64_t>(end - from);
    return end;
}

// The index of the tag that opens the window in words[0..n), or n if it is not there.
static std::size_t window_start(Run *r, const PacketWord *w, std::size_t n)
{
    const std::size_t tags = scan_tags(w, 0, n, r->tags, nullptr);
    for (std::size_t t = 0; t < tags; ++t) {
        const PacketFields f = pkt_decode(w[r->tags[t]]);
        if (f.kind == TAG32_ElapsedTime && static_cast<std::int64_t>(f.ms) >= r->sel.from_ms)
            return r->tags[t];
    }
    return n;
}

// Takes the next n words of the range through the window and into the listing or the summary.
static void take_block(Run *r, const PacketWord *w, std::size_t n)
{
    std::size_t from = 0;
    if (!r->open) {
        from = window_start(r, w, n);
        r->open = from < n;
    }
    if (r->open) {
        const std::size_t end = r->sel.summary ? sum_span(r, w, from, n) : list_span(r, w, from, n, r->pos);
        r->ended = end < n;
    }
    r->pos += static_cast<std::int64_t>(n);
}

// Reads up to `want` words (at least 1). A file's block is read whole; live input gives what has
// come, and the lines made so far leave before a read that may wait. Returns how many were read
// and whether the data goes on; at its end, `*tail` is the count of bytes after the last packet.
static std::size_t read_block(Run *r, PacketWord *w, std::size_t want, bool *more, unsigned *tail)
{
    if (!r->live) {
        const std::size_t n = pkt_get_many(r->in, w, want, tail);
        *more = n == want;
        return n;
    }
    if (!flush_lines(r) || std::fflush(r->out) != 0) {
        r->write_failed = true;
        *more = false;
        return 0;
    }
    std::size_t n = pkt_get_many(r->in, w, 1, tail);
    *more = n == 1;
    if (*more) {
        const std::size_t waiting = platform_input_waiting(r->in) / PKT_BYTES;
        n += pkt_get_many(r->in, w + 1, std::min(want - 1, waiting), nullptr);
    }
    return n;
}

// Passes over the packets before the range: a seek in a file, reading them otherwise. False if the
// data ended first.
static bool skip_to_range(Run *r, PacketWord *w)
{
    const std::int64_t skip = r->sel.skip;
    if (skip == 0)
        return true;
    // A range past any file's possible end is empty; a seek there is the cheapest way to say so.
    if (!r->live && skip <= INT64_MAX / static_cast<std::int64_t>(PKT_BYTES) &&
        platform_seek(r->in, skip * static_cast<std::int64_t>(PKT_BYTES))) {
        r->pos = skip;
        return true;
    }
    std::clearerr(r->in);  // a refused seek is no read error; nothing has been read yet
    while (r->pos < skip) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(WORDS, skip - r->pos));
        const std::size_t n = pkt_get_many(r->in, w, want, nullptr);
        r->pos += static_cast<std::int64_t>(n);
        if (n < want)
            return false;
    }
    return true;
}

static bool print_summary(std::FILE *out, const char *name, const Summary &s, unsigned kinds)
{
    const auto has = [kinds](PacketKind k) { return (kinds & dump_kind_bit(k)) != 0; };
    const auto events = static_cast<std::uint64_t>(s.packets - s.times - s.positions - s.tallies - s.others);
    bool ok = std::fprintf(out, " file: %s%s", name, LINE_END) >= 0;
    ok = ok && std::fprintf(out, " packets: %" PRId64 " bytes: %" PRId64 " tail bytes: %u%s", s.packets,
                            s.packets * static_cast<std::int64_t>(PKT_BYTES) + s.tail, s.tail, LINE_END) >= 0;
    if (ok && has(EVENT)) {
        ok = events == 0 ? std::fprintf(out, " EVENT: 0%s", LINE_END) >= 0
                         : std::fprintf(out, " EVENT: %" PRIu64 " prompt 0: %" PRIu64 " prompt 1: %" PRIu64 "%s",
                                        events, events - s.prompt1, s.prompt1, LINE_END) >= 0;
    }
    if (ok && has(TAG32_ElapsedTime)) {
        ok = s.times == 0
                 ? std::fprintf(out, " TAG32_ElapsedTime: 0%s", LINE_END) >= 0
                 : std::fprintf(out,
                                " TAG32_ElapsedTime: %" PRId64 " first ms: %d last ms: %d steps back: %" PRId64 "%s",
                                s.times, s.first_ms, s.last_ms, s.steps_back, LINE_END) >= 0;
    }
    if (ok && has(TAG32_HorizBedPos)) {
        ok = s.positions == 0
                 ? std::fprintf(out, " TAG32_HorizBedPos: 0%s", LINE_END) >= 0
                 : std::fprintf(out, " TAG32_HorizBedPos: %" PRId64 " first: %d last: %d min: %d max: %d%s",
                                s.positions, s.first_pos, s.last_pos, s.min_pos, s.max_pos, LINE_END) >= 0;
    }
    if (ok && has(TAG32_LostEventTally)) {
        ok = s.tallies == 0
                 ? std::fprintf(out, " TAG32_LostEventTally: 0%s", LINE_END) >= 0
                 : std::fprintf(out, " TAG32_LostEventTally: %" PRId64 " first: %d last: %d max: %d sum: %" PRId64 "%s",
                                s.tallies, s.first_lost, s.last_lost, s.max_lost, s.lost_sum, LINE_END) >= 0;
    }
    if (ok && has(TAG32_Other))
        ok = std::fprintf(out, " TAG32_Other: %" PRId64 "%s", s.others, LINE_END) >= 0;
    return ok && std::fflush(out) == 0;
}

DumpResult dump_selected(std::FILE *in, const char *name, std::FILE *out, DumpInput input,
                         const DumpSelection &selection)
{
    // The run's buffers, in static storage: a run is one at a time, and they cost nothing until
    // used. The words are page-aligned: the kernel copies a file's pages into them at up to twice
    // the speed.
    alignas(4096) static PacketWord words[WORDS];
    static std::uint32_t tags[WORDS];
    static char lines[OUT_BLOCK + LINE_CAP];
    Run r{};
    r.in = in;
    r.out = out;
    r.sel = selection;
    r.live = input == DUMP_LIVE;
    r.to_ms = selection.to_ms == DUMP_NO_MS ? INT64_MAX : selection.to_ms;
    r.open = selection.from_ms == DUMP_NO_MS;
    r.buf = lines;
    r.tags = tags;

    if (skip_to_range(&r, words)) {
        std::int64_t left = selection.count == DUMP_NO_LIMIT ? INT64_MAX : selection.count;
        while (left > 0 && !r.ended && !r.write_failed) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(WORDS, left));
            bool more = false;
            unsigned tail = 0;
            const std::size_t n = read_block(&r, words, want, &more, &tail);
            left -= static_cast<std::int64_t>(n);
            take_block(&r, words, n);
            if (!more) {
                // The data ended (a read error is no end): inside the selection, the bytes after its
                // last packet are its tail.
                if (r.open && !r.ended && std::ferror(in) == 0)
                    r.sum.tail = tail;
                break;
            }
        }
    }
    if (r.write_failed || !flush_lines(&r) || std::fflush(out) != 0)
        return DUMP_WRITE_ERROR;
    if (selection.summary && !print_summary(out, name, r.sum, selection.kinds))
        return DUMP_WRITE_ERROR;
    // A window's end was read whole: a fault in the same block lies past it, outside the selection.
    return std::ferror(in) != 0 && !r.ended ? DUMP_READ_ERROR : DUMP_OK;
}
