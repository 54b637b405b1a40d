// The summary and the count-rate table: the events are counted in bulk between the tags, which are
// taken one by one.
#include <algorithm>

#include "packet/engine.h"

// Adds one tag to the summary.
static void sum_tag(PktSummary *s, PacketWord w)
{
    const PacketFields f = pkt_decode(w);
    switch (f.kind) {
    case TAG32_ElapsedTime: {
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
            s->first_position = f.hbp_se;
            s->min_position = f.hbp_se;
            s->max_position = f.hbp_se;
        }
        s->last_position = f.hbp_se;
        s->min_position = std::min(s->min_position, f.hbp_se);
        s->max_position = std::max(s->max_position, f.hbp_se);
        ++s->positions;
        break;
    case TAG32_LostEventTally: {
        const auto lost = static_cast<std::int32_t>(f.lost);
        if (s->tallies == 0)
            s->first_tally = lost;
        s->last_tally = lost;
        s->max_tally = std::max(s->max_tally, lost);
        s->lost += lost;
        ++s->tallies;
        break;
    }
    case TAG32_Other:
        ++s->others;
        break;
    case EVENT:
        break;
    }
}

void pkt_summary_add(PktSummary *s, const PktSpan &span, std::uint32_t *scratch)
{
    std::uint64_t prompts = 0;
    const std::size_t tags = pkt_scan_tags(span.words, 0, span.n, scratch, &prompts);
    for (std::size_t t = 0; t < tags; ++t)
        sum_tag(s, span.words[scratch[t]]);
    s->prompts += static_cast<std::int64_t>(prompts);
    s->packets += static_cast<std::int64_t>(span.n);
}

void pkt_rates_start(PktRates *t, std::int64_t width_ms)
{
    *t = PktRates{};
    t->width_ms = width_ms;
}

// Events with prompt 1 among words[from..to), which hold no tag but those whose places are given:
// the words shifted right by 30 that are exactly 1 (a tag's are 2 or 3).
static std::int64_t prompts_in(const PacketWord *w, std::size_t from, std::size_t to)
{
    std::int64_t n = 0;
    for (std::size_t i = from; i < to; ++i)
        n += (w[i] >> PKT_PROMPT_SHIFT) == 1u ? 1 : 0;
    return n;
}

// Adds words[from..to) to the row being summed: `tags` of them are tags, the rest events.
static void add_stretch(PktRates *t, const PacketWord *w, std::size_t from, std::size_t to, std::size_t tags)
{
    const std::int64_t prompts = prompts_in(w, from, to);
    t->row.packets += static_cast<std::int64_t>(to - from);
    t->row.prompts += prompts;
    t->row.delayeds += static_cast<std::int64_t>(to - from - tags) - prompts;
}

void pkt_rates_add(PktRates *t, const PktSpan &span, std::uint32_t *scratch,
                   void (*row)(void *context, const PktRateRow &r), void *context)
{
    const PacketWord *w = span.words;
    const std::size_t tags = pkt_scan_tags(w, 0, span.n, scratch, nullptr);
    std::size_t from = 0;       // the stretch of the current row not yet added
    std::size_t tags_from = 0;  // and its first tag
    if (!t->in_row && span.n > 0) {
        // Packets before the first time tag have a row of their own; a time tag starts one below.
        t->row = PktRateRow{};
        t->row.start_ms = -1;
        t->row.end_ms = -1;
        t->in_row = true;
    }
    for (std::size_t k = 0; k < tags; ++k) {
        const std::size_t i = scratch[k];
        const PacketFields f = pkt_decode(w[i]);
        if (f.kind == TAG32_ElapsedTime) {
            const std::int64_t start = static_cast<std::int64_t>(f.ms) / t->width_ms * t->width_ms;
            if (start != t->row.start_ms) {
                add_stretch(t, w, from, i, k - tags_from);
                if (t->row.packets > 0) {
                    t->row.has_position = t->has_position;
                    t->row.position = t->position;
                    row(context, t->row);
                }
                t->row = PktRateRow{};
                t->row.start_ms = start;
                t->row.end_ms = start + t->width_ms;
                from = i;
                tags_from = k;
            }
        } else if (f.kind == TAG32_LostEventTally) {
            t->row.lost += f.lost;
        } else if (f.kind == TAG32_HorizBedPos) {
            t->has_position = true;
            t->position = f.hbp_se;
        }
    }
    add_stretch(t, w, from, span.n, tags - tags_from);
}

void pkt_rates_end(PktRates *t, void (*row)(void *context, const PktRateRow &r), void *context)
{
    if (t->in_row && t->row.packets > 0) {
        t->row.has_position = t->has_position;
        t->row.position = t->position;
        row(context, t->row);
    }
    t->in_row = false;
}
