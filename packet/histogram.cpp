// Histograms of bin addresses: between the tags, which are found a group at a time, the events are
// counted one by one into the row of their prompt. A large array lies beyond the caches, and each
// count waits on memory: the count of an event some way ahead is fetched while the ones before it
// are counted, which here made the loop 1.6 times as fast.
#include <algorithm>
#include <cstring>

#include "packet/engine.h"

// How far ahead the counts are fetched, in events: a memory access's time, in counts.
constexpr std::size_t AHEAD = 32;

template <class Count>
static void fetch(const Count *count)
{
#if defined(__GNUC__)
    __builtin_prefetch(count, 1);
#else
    (void)count;
#endif
}

std::uint64_t pkt_histogram_bytes(std::int64_t bins, bool net, bool wide)
{
    return static_cast<std::uint64_t>(bins) * (net ? 1 : 2) * (wide ? 8 : 4);
}

bool pkt_histogram_must_widen(const PktHistogram &h, std::int64_t more)
{
    const std::int64_t limit = h.net ? std::int64_t{1} << 31 : std::int64_t{1} << 32;
    return !h.wide && h.events + more >= limit;
}

void pkt_histogram_widen(PktHistogram *h, void *wide)
{
    const std::size_t n = static_cast<std::size_t>(h->bins) * (h->net ? 1 : 2);
    if (h->net) {
        const auto *from = static_cast<const std::int32_t *>(h->counts);
        auto *to = static_cast<std::int64_t *>(wide);
        std::copy(from, from + n, to);
    } else {
        const auto *from = static_cast<const std::uint32_t *>(h->counts);
        auto *to = static_cast<std::uint64_t *>(wide);
        std::copy(from, from + n, to);
    }
    h->counts = wide;
    h->wide = true;
}

// The events of words[from..to), which holds no tag: a prompt's count in the first row, a delayed's
// `bins` further; `outside` counts those past the last bin.
template <class Count>
static void count_run(Count *counts, std::uint32_t bins, const PacketWord *w, std::size_t from, std::size_t to,
                      std::int64_t *outside)
{
    std::int64_t out = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (i + AHEAD < to && (w[i + AHEAD] & PKT_BA_MASK) < bins)
            fetch(&counts[((w[i + AHEAD] >> PKT_PROMPT_SHIFT) ^ 1u) * bins + (w[i + AHEAD] & PKT_BA_MASK)]);
        const std::uint32_t ba = w[i] & PKT_BA_MASK;
        const std::uint32_t delayed = (w[i] >> PKT_PROMPT_SHIFT) ^ 1u;
        if (ba < bins)
            ++counts[delayed * bins + ba];
        else
            ++out;
    }
    *outside += out;
}

// The same into one row: a prompt adds 1, a delayed takes 1 away.
template <class Count>
static void count_net(Count *counts, std::uint32_t bins, const PacketWord *w, std::size_t from, std::size_t to,
                      std::int64_t *outside)
{
    std::int64_t out = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (i + AHEAD < to && (w[i + AHEAD] & PKT_BA_MASK) < bins)
            fetch(&counts[w[i + AHEAD] & PKT_BA_MASK]);
        const std::uint32_t ba = w[i] & PKT_BA_MASK;
        const auto sign = static_cast<Count>(2 * static_cast<int>(w[i] >> PKT_PROMPT_SHIFT) - 1);
        if (ba < bins)
            counts[ba] += sign;
        else
            ++out;
    }
    *outside += out;
}

template <class Count>
static void count_span(PktHistogram *h, const PktSpan &span, const std::uint32_t *tags, std::size_t n_tags)
{
    auto *counts = static_cast<Count *>(h->counts);
    const auto bins = static_cast<std::uint32_t>(h->bins);
    std::size_t from = 0;
    for (std::size_t t = 0; t <= n_tags; ++t) {
        const std::size_t to = t < n_tags ? tags[t] : span.n;
        if (h->net)
            count_net(counts, bins, span.words, from, to, &h->outside);
        else
            count_run(counts, bins, span.words, from, to, &h->outside);
        from = to + 1;
    }
}

void pkt_histogram_add(PktHistogram *h, const PktSpan &span, std::uint32_t *scratch)
{
    std::uint64_t prompts = 0;
    const std::size_t tags = pkt_scan_tags(span.words, 0, span.n, scratch, &prompts);
    if (h->net && h->wide)
        count_span<std::int64_t>(h, span, scratch, tags);
    else if (h->net)
        count_span<std::int32_t>(h, span, scratch, tags);
    else if (h->wide)
        count_span<std::uint64_t>(h, span, scratch, tags);
    else
        count_span<std::uint32_t>(h, span, scratch, tags);
    h->events += static_cast<std::int64_t>(span.n - tags);
    h->prompts += static_cast<std::int64_t>(prompts);
}

std::int64_t pkt_largest_ba(const PktSpan &span, std::uint32_t *scratch)
{
    const std::size_t tags = pkt_scan_tags(span.words, 0, span.n, scratch, nullptr);
    std::uint32_t largest = 0;
    std::size_t from = 0;
    for (std::size_t t = 0; t <= tags; ++t) {
        const std::size_t to = t < tags ? scratch[t] : span.n;
        for (std::size_t i = from; i < to; ++i)
            largest = std::max(largest, span.words[i] & PKT_BA_MASK);
        from = to + 1;
    }
    return tags == span.n ? -1 : static_cast<std::int64_t>(largest);
}
