#include "pktreport/report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "packet/packet.h"

namespace {

// The time tags' steps longer than each candidate interval: a total, and the first ones listed.
struct Jumps {
    std::int64_t total;
    std::vector<ReportStep> listed;
};

// The histogram of bin addresses as it is read. Without an image, the events are summed straight
// into at most REPORT_MAX_GROUPS groups, which stay in the caches; where the largest address is
// not known yet, the groups double in size as it grows (two neighbours added into one), which gives
// what a second read would. With an image, every address is counted (as pkthist does), the array
// growing as the largest address does, and the groups and the image are summed from it at the end.
struct Bins {
    bool fixed;          // the addresses are given (--bins): the rest are outside
    std::int64_t limit;  // addresses from here have no place yet (fixed: are outside)
    unsigned shift;      // a group's size is 1 << shift
    std::int64_t largest;
    std::vector<std::uint64_t> groups;  // prompts of the groups, then delayeds, REPORT_MAX_GROUPS apart
    PktHistogram full;                  // with an image
    std::int64_t room;                  // the addresses full.counts has room for
    std::int64_t wanted;                // the room last asked for
};

struct Reading {
    const ReportJob *job;
    Report *r;
    // The rates at each candidate interval from `level` on (with --interval, only it).
    std::size_t levels, level;
    std::int64_t widths[sizeof REPORT_INTERVALS / sizeof REPORT_INTERVALS[0]];
    Jumps jumps[sizeof REPORT_INTERVALS / sizeof REPORT_INTERVALS[0]];
    PktRates rates;
    bool had_time;
    std::int64_t first_ms, last_ms, widest_span;
    // The frames, followed through the time tags as the reader's windows would take them.
    PktFrameCursor cursor;
    PktFrameStep step;
    bool frames_left, opened;
    ReportFrame frame;
    std::uint32_t *scratch;
    Bins bins;
};

}  // namespace

static void keep_row(void *context, const PktRateRow &row)
{
    static_cast<Reading *>(context)->r->rates.push_back(row);
}

static void add_step(std::vector<ReportStep> *list, const ReportStep &s)
{
    if (list->size() < REPORT_MAX_LISTED)
        list->push_back(s);
}

// The rates at a wider interval, `width` a multiple of the one before: rows next to each other that
// fall in one wider interval become one, as a table made at that width would have them (its rows
// follow the file's order as these do). The row being summed may join the last one kept.
static void widen_rates(Reading *g, std::int64_t width)
{
    std::vector<PktRateRow> &rows = g->r->rates;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        PktRateRow row = rows[i];
        if (row.start_ms >= 0) {
            row.start_ms = row.start_ms / width * width;
            row.end_ms = row.start_ms + width;
        }
        if (kept > 0 && rows[kept - 1].start_ms == row.start_ms) {
            PktRateRow &last = rows[kept - 1];
            last.end_ms = row.end_ms;
            last.packets += row.packets;
            last.prompts += row.prompts;
            last.delayeds += row.delayeds;
            last.lost += row.lost;
            last.has_position = row.has_position;
            last.position = row.position;
        } else {
            rows[kept++] = row;
        }
    }
    rows.resize(kept);
    PktRates &t = g->rates;
    t.width_ms = width;
    if (t.in_row && t.row.start_ms >= 0) {
        t.row.start_ms = t.row.start_ms / width * width;
        t.row.end_ms = t.row.start_ms + width;
        // The last row kept is in the same wider interval: the one being summed goes on from it.
        if (!rows.empty() && rows.back().start_ms == t.row.start_ms) {
            t.row.packets += rows.back().packets;
            t.row.prompts += rows.back().prompts;
            t.row.delayeds += rows.back().delayeds;
            t.row.lost += rows.back().lost;
            rows.pop_back();
        }
    }
}

// Whether the packets read now belong to a frame: one is open, and it is no gap.
static bool in_frame(const Reading &g)
{
    return g.frames_left && g.opened && !g.step.gap;
}

// Adds words[from..to) of the span to the frame being taken, where one is open.
static void add_to_frame(Reading *g, const PktSpan &span, std::size_t from, std::size_t to)
{
    if (!in_frame(*g) || from >= to)
        return;
    std::uint64_t prompts = 0;
    const std::size_t tags = pkt_scan_tags(span.words, from, to, g->scratch, &prompts);
    g->frame.packets += static_cast<std::int64_t>(to - from);
    g->frame.prompts += static_cast<std::int64_t>(prompts);
    g->frame.delayeds += static_cast<std::int64_t>(to - from - tags - prompts);
}

static void end_frame(Reading *g)
{
    if (!g->step.gap) {
        g->frame.frame = g->step.frame;
        g->frame.start_ms = g->step.start_ms;
        g->frame.end_ms = g->step.end_ms;
        g->r->frames.push_back(g->frame);
    }
    g->frame = ReportFrame{};
    g->opened = false;
    g->frames_left = pkt_frames_next(*g->job->frames, &g->cursor, &g->step);
}

// A time tag with `ms`, as the windows of the frames see it: it opens the frame whose start it has
// reached, and ends the frame (and those after, empty) whose end it has passed; then it is the
// frame's first packet, or in none.
static void frames_at_time(Reading *g, std::int64_t ms)
{
    while (g->frames_left) {
        if (!g->opened) {
            if (ms < g->step.start_ms)
                return;
            g->opened = true;
        }
        if (ms < g->step.end_ms)
            return;
        end_frame(g);
    }
}

// A step of the time tags from `from_ms` to `to_ms`, the later tag at `pkt_cnt`.
static void time_step(Reading *g, std::int64_t pkt_cnt, std::int64_t from_ms, std::int64_t to_ms)
{
    Report &r = *g->r;
    const ReportStep s = {pkt_cnt, from_ms, to_ms};
    if (to_ms < from_ms) {
        ++r.steps_back_total;
        add_step(&r.steps_back, s);
        return;
    }
    for (std::size_t l = g->level; l < g->levels && to_ms - from_ms > g->widths[l]; ++l) {
        ++g->jumps[l].total;
        add_step(&g->jumps[l].listed, s);
    }
}

// The tags of a span: steps in time, the span of the time tags, the frames and their lost tallies.
static void walk_tags(Reading *g, const PktSpan &span, std::size_t n_tags, const std::uint32_t *tags)
{
    std::size_t from = 0;  // where the packets not yet added to a frame start
    for (std::size_t k = 0; k < n_tags; ++k) {
        const std::size_t i = tags[k];
        const PacketFields f = pkt_decode(span.words[i]);
        if (f.kind == TAG32_ElapsedTime) {
            const auto ms = static_cast<std::int64_t>(f.ms);
            if (g->had_time)
                time_step(g, span.pos + static_cast<std::int64_t>(i) + 1, g->last_ms, ms);
            else
                g->first_ms = ms;
            g->had_time = true;
            g->last_ms = ms;
            g->widest_span = std::max(g->widest_span, ms - g->first_ms);
            if (g->job->frames != nullptr) {
                add_to_frame(g, span, from, i);
                from = i;
                frames_at_time(g, ms);
            }
        } else if (f.kind == TAG32_LostEventTally && in_frame(*g)) {
            g->frame.lost += f.lost;
        }
    }
    if (g->job->frames != nullptr)
        add_to_frame(g, span, from, span.n);
}

// The narrowest interval that holds the widest span so far in REPORT_MAX_INTERVALS; false where an
// interval given cannot.
static bool fit_interval(Reading *g)
{
    if (g->levels == 1)
        return g->widest_span <= REPORT_MAX_GIVEN_INTERVALS * g->widths[0];
    std::size_t level = g->level;
    while (level + 1 < g->levels && g->widest_span > REPORT_MAX_INTERVALS * g->widths[level])
        ++level;
    if (level != g->level) {
        g->level = level;
        widen_rates(g, g->widths[level]);
    }
    return true;
}

// ---- The histogram ------------------------------------------------------------------------------

static std::int64_t groups_of(std::int64_t bins, unsigned shift)
{
    return (bins + (std::int64_t{1} << shift) - 1) >> shift;
}

// The smallest power of two, as a shift, that cuts `bins` into at most REPORT_MAX_GROUPS groups.
static unsigned group_shift(std::int64_t bins)
{
    unsigned shift = 0;
    while (groups_of(bins, shift) > REPORT_MAX_GROUPS)
        ++shift;
    return shift;
}

// Groups twice as large until the address `ba` has one: two neighbours added into one.
static void widen_groups(Bins *b, std::int64_t ba)
{
    while (ba >= b->limit) {
        for (int row = 0; row < 2; ++row) {
            std::uint64_t *c = b->groups.data() + row * REPORT_MAX_GROUPS;
            for (std::int64_t j = 0; j < REPORT_MAX_GROUPS / 2; ++j)
                c[j] = c[2 * j] + c[2 * j + 1];
            std::fill(c + REPORT_MAX_GROUPS / 2, c + REPORT_MAX_GROUPS, 0);
        }
        ++b->shift;
        b->limit *= 2;
    }
}

// The events of a span, whose tags are at tags[0..n_tags), into the groups: the runs of events
// between the tags, with no test of a tag bit. An address past the groups' end is rare: it widens
// them (without --bins) or is counted outside.
static void count_groups(Bins *b, const PktSpan &span, std::size_t n_tags, const std::uint32_t *tags,
                         std::int64_t *outside)
{
    std::uint64_t *c = b->groups.data();
    // In locals: the counters' stores could otherwise change them, as far as the compiler knows.
    std::int64_t limit = b->limit;
    unsigned shift = b->shift;
    std::uint32_t largest = 0;
    std::int64_t out = 0;
    std::size_t from = 0;
    for (std::size_t t = 0; t <= n_tags; ++t) {
        const std::size_t to = t < n_tags ? tags[t] : span.n;
        for (std::size_t i = from; i < to; ++i) {
            const PacketWord w = span.words[i];
            const std::uint32_t ba = w & PKT_BA_MASK;
            if (ba >= limit) {
                if (b->fixed) {
                    ++out;
                    continue;
                }
                widen_groups(b, ba);
                limit = b->limit;
                shift = b->shift;
            }
            largest = std::max(largest, ba);
            ++c[((w >> PKT_PROMPT_SHIFT) ^ 1u) * REPORT_MAX_GROUPS + (ba >> shift)];
        }
        from = to + 1;
    }
    if (n_tags < span.n)
        b->largest = std::max<std::int64_t>(b->largest, largest);
    *outside += out;
}

// Room for `room` addresses in the full histogram, its counts kept; false without the memory.
static bool grow_full(Bins *b, std::int64_t room)
{
    PktHistogram &h = b->full;
    const std::uint64_t bytes = pkt_histogram_bytes(room, false, h.wide);
    if (bytes >= SIZE_MAX)
        return false;
    void *counts = std::calloc(static_cast<std::size_t>(bytes) + 1, 1);
    b->wanted = room;
    if (counts == nullptr)
        return false;
    if (h.counts != nullptr) {
        const std::size_t size = h.wide ? 8 : 4;
        const auto old_row = static_cast<std::size_t>(b->room) * size;
        const auto new_row = static_cast<std::size_t>(room) * size;
        std::memcpy(counts, h.counts, old_row);
        std::memcpy(static_cast<char *>(counts) + new_row, static_cast<const char *>(h.counts) + old_row, old_row);
        std::free(h.counts);
    }
    h.counts = counts;
    h.bins = room;
    b->room = room;
    return true;
}

static bool count_full(Reading *g, const PktSpan &span)
{
    Bins &b = g->bins;
    if (!b.fixed) {
        const std::int64_t largest = pkt_largest_ba(span, g->scratch);
        if (largest >= b.room) {
            std::int64_t room = std::max<std::int64_t>(b.room, 1024);
            while (room <= largest)
                room *= 2;
            if (!grow_full(&b, std::min(room, PKT_MAX_BINS)))
                return false;
        }
        b.largest = std::max(b.largest, largest);
    }
    if (pkt_histogram_must_widen(b.full, static_cast<std::int64_t>(span.n))) {
        const std::uint64_t bytes = pkt_histogram_bytes(b.room, false, true);
        void *wide = bytes < SIZE_MAX ? std::malloc(static_cast<std::size_t>(bytes) + 1) : nullptr;
        if (wide == nullptr)
            return false;
        void *narrow = b.full.counts;
        pkt_histogram_widen(&b.full, wide);
        std::free(narrow);
    }
    pkt_histogram_add(&b.full, span, g->scratch);
    return true;
}

static std::uint64_t full_count(const PktHistogram &h, int row, std::int64_t ba)
{
    const auto i = static_cast<std::size_t>(row * h.bins + ba);
    return h.wide ? static_cast<const std::uint64_t *>(h.counts)[i] : static_cast<const std::uint32_t *>(h.counts)[i];
}

// The groups and the image, once every event is counted.
static void finish_histogram(Reading *g)
{
    Report &r = *g->r;
    Bins &b = g->bins;
    r.bins = b.fixed ? g->job->bins : b.largest + 1;
    const unsigned shift = group_shift(r.bins);
    r.group = std::int64_t{1} << shift;
    const auto groups = static_cast<std::size_t>(groups_of(r.bins, shift));
    r.group_prompts.assign(groups, 0);
    r.group_delayeds.assign(groups, 0);
    if (r.width == 0) {
        // Groups grown as addresses came are those of the final size: the sizes are powers of two.
        for (std::size_t j = 0; j < groups; ++j) {
            r.group_prompts[j] = b.groups[j];
            r.group_delayeds[j] = b.groups[REPORT_MAX_GROUPS + j];
        }
        return;
    }
    r.outside = b.full.outside;
    const std::int64_t rows = (r.bins + r.width - 1) / r.width;
    r.row_group = std::max<std::int64_t>(1, (rows + REPORT_MAX_ROWS - 1) / REPORT_MAX_ROWS);
    r.rows = (rows + r.row_group - 1) / r.row_group;
    const auto pixels = static_cast<std::size_t>(r.rows * r.width);
    r.image_prompts.assign(pixels, 0);
    r.image_delayeds.assign(pixels, 0);
    for (std::int64_t ba = 0; ba < r.bins; ++ba) {
        const std::uint64_t p = full_count(b.full, 0, ba), d = full_count(b.full, 1, ba);
        r.group_prompts[static_cast<std::size_t>(ba >> shift)] += p;
        r.group_delayeds[static_cast<std::size_t>(ba >> shift)] += d;
        const auto pixel = static_cast<std::size_t>(ba / r.width / r.row_group * r.width + ba % r.width);
        r.image_prompts[pixel] += p;
        r.image_delayeds[pixel] += d;
    }
}

// ---- The read -----------------------------------------------------------------------------------

// Sets the reading up; false where the memory for the image's counts cannot be had.
static bool start(Reading *g, const ReportJob &job, Report *r)
{
    *r = Report{};
    g->job = &job;
    g->r = r;
    g->levels = 0;
    if (job.interval_ms > 0) {
        g->widths[g->levels++] = job.interval_ms;
    } else {
        for (const std::int64_t w : REPORT_INTERVALS)
            g->widths[g->levels++] = w;
    }
    g->level = 0;
    std::fill(std::begin(g->jumps), std::end(g->jumps), Jumps{});
    pkt_rates_start(&g->rates, g->widths[0]);
    g->had_time = false;
    g->first_ms = g->last_ms = g->widest_span = 0;
    g->frames_left = false;
    g->opened = false;
    g->frame = ReportFrame{};
    if (job.frames != nullptr) {
        pkt_frames_begin(&g->cursor, job.sel.from_ms == PKT_NO_MS ? 0 : job.sel.from_ms);
        g->frames_left = pkt_frames_next(*job.frames, &g->cursor, &g->step);
    }
    Bins &b = g->bins;
    b = Bins{};
    b.fixed = job.bins >= 0;
    b.largest = -1;
    r->width = job.width;
    if (job.width == 0) {
        b.shift = b.fixed ? group_shift(job.bins) : 0;
        b.limit = b.fixed ? job.bins : REPORT_MAX_GROUPS;
        b.groups.assign(2 * REPORT_MAX_GROUPS, 0);
    }
    // With an image and the addresses given, their array is had before the read, or not at all.
    return job.width == 0 || !b.fixed || grow_full(&b, job.bins);
}

ReportFault report_read(const ReportJob &job, Report *r, void (*progress)(void *context, std::int64_t bytes),
                        void *context)
{
    // In static storage: a run is one at a time, and the reader is large.
    static PktReader reader;
    static std::uint32_t tags[PKT_BLOCK], scratch[PKT_BLOCK];
    static Reading g;
    g.scratch = scratch;
    ReportFault fault = start(&g, job, r) ? REPORT_OK : REPORT_NO_MEMORY;
    pkt_reader_start(&reader, job.in, job.input, job.sel);
    PktSpan span;
    while (fault == REPORT_OK && pkt_reader_next(&reader, &span)) {
        pkt_summary_add(&r->summary, span, scratch);
        pkt_rates_add(&g.rates, span, scratch, keep_row, &g);
        const std::size_t n_tags = pkt_scan_tags(span.words, 0, span.n, tags, nullptr);
        walk_tags(&g, span, n_tags, tags);
        if (!fit_interval(&g))
            fault = REPORT_TOO_MANY;
        else if (job.width == 0)
            count_groups(&g.bins, span, n_tags, tags, &r->outside);
        else if (!count_full(&g, span))
            fault = REPORT_NO_MEMORY;
        if (progress != nullptr)
            progress(context, reader.next * static_cast<std::int64_t>(PKT_BYTES));
    }
    if (fault == REPORT_OK && reader.end == PKT_END_ERROR)
        fault = REPORT_READ_ERROR;
    if (fault == REPORT_OK) {
        r->tail = reader.end == PKT_END_DATA ? reader.tail : 0;
        pkt_rates_end(&g.rates, keep_row, &g);
        r->interval_ms = g.widths[g.level];
        r->jumps = g.jumps[g.level].listed;
        r->jumps_total = g.jumps[g.level].total;
        if (!r->rates.empty() && r->rates.front().start_ms < 0)
            r->events_before_first_time = r->rates.front().prompts + r->rates.front().delayeds;
        // Every frame has its row, those after the data's end too.
        while (g.frames_left)
            end_frame(&g);
        finish_histogram(&g);
    }
    r->wanted_bins = g.bins.wanted;
    std::free(g.bins.full.counts);
    g.bins.full.counts = nullptr;
    g.bins.groups = std::vector<std::uint64_t>();
    r->wide = pkt_summary_events(r->summary) >= std::int64_t{1} << 32;
    return fault;
}

// The page's output: where the progress goes, and the bytes read so far.
static void tell_progress(void *context, std::int64_t bytes)
{
    const auto *o = static_cast<const Outputs *>(context);
    if (o->progress != nullptr)
        o->progress(o->context, bytes);
}

int report_run(const ReportJob &job, const Outputs &outputs, std::FILE *report, char *error, std::size_t size)
{
    static Report r;
    const ReportFault fault = report_read(job, &r, tell_progress, const_cast<Outputs *>(&outputs));
    bool ok = fault == REPORT_OK;
    if (fault == REPORT_TOO_MANY) {
        std::snprintf(error, size,
                      "Option --interval: more than %" PRId64 " intervals of %" PRId64 " ms over the selection's span",
                      REPORT_MAX_GIVEN_INTERVALS, job.interval_ms);
        r = Report{};
        return -1;
    }
    if (fault == REPORT_READ_ERROR)
        std::fprintf(report, "Read error %s\n", job.in_name);
    if (fault == REPORT_NO_MEMORY)
        std::fprintf(report, "No memory for %" PRId64 " bins\n", r.wanted_bins);
    const char *name = outputs.name(outputs.context, 0);
    std::FILE *out = ok ? outputs.open(outputs.context, 0) : nullptr;
    if (ok && out == nullptr) {
        std::fprintf(report, "No file opened %s\n", name);
        ok = false;
    }
    std::int64_t bytes = 0;
    if (ok) {
        const bool written = report_write(job, r, out, &bytes);
        if (!outputs.close(outputs.context, out, written)) {
            std::fprintf(report, "Write error %s\n", name);
            ok = false;
        }
    }
    if (ok)
        std::fprintf(report, " file: %s packets: %" PRId64 " intervals: %" PRId64 " bytes: %" PRId64 "\n", name,
                     r.summary.packets, static_cast<std::int64_t>(r.rates.size()), bytes);
    r = Report{};
    return std::fflush(report) == 0 && std::ferror(report) == 0 && ok ? 0 : 1;
}
