#include "pktgen/gen.h"

#include <cinttypes>
#include <cstdio>

#include "packet/packet.h"

namespace {

struct Writer {
    std::FILE *file;
    std::int64_t packets;
    bool ok;
};

}  // namespace

static void put(Writer *w, PacketWord word)
{
    if (w->ok && pkt_put(w->file, word))
        ++w->packets;
    else
        w->ok = false;
}

static void put_tag_group(Writer *w, std::uint32_t ms, std::int32_t pos, std::uint32_t lost)
{
    put(w, pkt_make_elapsed_time(ms));
    put(w, pkt_make_horiz_bed_pos(pos));
    put(w, pkt_make_lost_event_tally(lost));
}

// Sixteen events; the bound is an unsigned comparison, so a run may end at the top of the field.
static void put_event_run(Writer *w, std::uint32_t prompt, std::uint32_t first_ba, std::uint32_t last_ba)
{
    for (std::uint32_t ba = first_ba; ba <= last_ba; ++ba)
        put(w, pkt_make_event(prompt, ba));
}

std::int64_t gen_pattern(std::FILE *file)
{
    // Every field at its lowest values and at its highest, the bed position also at -1 and at its
    // most negative (0x80000 in 20 bits), so a round trip shows each limit come back.
    Writer w{file, 0, true};
    put_tag_group(&w, 0, 0, 0);
    put_event_run(&w, 0, 0x0, 0xF);
    put_tag_group(&w, 1, -1, 1);
    put_event_run(&w, 1, PKT_BA_MASK - 0xF, PKT_BA_MASK);
    put_tag_group(&w, PKT_MS_MASK, static_cast<std::int32_t>(PKT_HBP_SIGN), PKT_LOST_MASK);
    return w.ok ? w.packets : -1;
}

// The acquisition's arithmetic is in fixed point, Q31 (a value v stands for v / 2^31), over 64-bit
// integers: floating point and the standard library's distributions differ between hosts in their
// last bits, and the file must not.
namespace {

constexpr unsigned Q = 31;
constexpr std::uint64_t ONE = std::uint64_t{1} << Q;
constexpr std::uint64_t LN2 = 1488522236;            // ln 2 in Q31, rounded
constexpr std::uint64_t PROMPT_BELOW = 3435973837u;  // 0.8 x 2^32, rounded: P(prompt 1)
constexpr std::uint64_t CHUNK = 4 * ONE;             // the largest mean drawn at once
constexpr unsigned BLOCK_BITS = 6;                   // ba: 64 blocks
constexpr unsigned OFFSET_BITS = 16;                 // of 65536 bins each: 2^22 in all
constexpr std::uint64_t OFFSET_MASK = (std::uint64_t{1} << OFFSET_BITS) - 1;
constexpr std::uint64_t BED_STEPS = 524288;  // the bed's positions, 0 to -524287

// Packets gathered before they are written in one call.
constexpr std::size_t WORDS = 65536;

struct Acquirer {
    std::FILE *file;
    std::uint64_t state;  // the generator's
    PacketWord words[WORDS];
    std::size_t len;
    std::int64_t packets;
    bool ok;
};

}  // namespace

// splitmix64 (Steele, Lea and Flood): small, fast, and the same sequence on every host.
static std::uint64_t next_random(std::uint64_t *state)
{
    std::uint64_t z = (*state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// e^-y for y from 0 to 1, by its series, whose terms shrink at once.
static constexpr std::uint64_t exp_neg_unit(std::uint64_t y)
{
    auto sum = static_cast<std::int64_t>(ONE);
    std::uint64_t term = ONE;
    for (std::uint64_t k = 1; term != 0; ++k) {
        term = ((term * y) >> Q) / k;
        sum += (k % 2 == 1 ? -1 : 1) * static_cast<std::int64_t>(term);
    }
    return static_cast<std::uint64_t>(sum);
}

// e^-x for x from 0 to 4, as (e^-(x/4))^4.
static constexpr std::uint64_t exp_neg(std::uint64_t x)
{
    std::uint64_t r = exp_neg_unit(x / 4);
    r = (r * r) >> Q;
    return (r * r) >> Q;
}

// A draw from the Poisson distribution whose mean m (at most CHUNK) has e^-m = `limit`, by Knuth's
// product of uniforms: the number of them, less one, whose product stays above e^-m.
static std::uint64_t poisson_small(std::uint64_t *state, std::uint64_t limit)
{
    std::uint64_t k = 0;
    for (std::uint64_t p = ONE;; ++k) {
        p = (p * (next_random(state) >> (64 - Q))) >> Q;
        if (p <= limit)
            return k;
    }
}

// A draw of mean `mean`, of any size: the sum of draws of mean CHUNK, and one of what is left.
static std::uint64_t poisson(std::uint64_t *state, std::uint64_t mean)
{
    constexpr std::uint64_t chunk_limit = exp_neg(CHUNK);
    std::uint64_t n = 0;
    for (; mean >= CHUNK; mean -= CHUNK)
        n += poisson_small(state, chunk_limit);
    return mean > 0 ? n + poisson_small(state, exp_neg(mean)) : n;
}

// The mean number of events in millisecond `ms`: rate / 1000, halved every half-life.
static std::uint64_t mean_at(const GenAcquisition &a, std::uint64_t ms)
{
    const std::uint64_t start = (std::uint64_t{a.rate} << Q) / 1000;
    if (a.half_life == 0)
        return start;
    // 2^-(ms / H) for H the half-life in ms: whole halvings as shifts, the rest as e^-(ln 2 r / H).
    const std::uint64_t h = std::uint64_t{a.half_life} * 1000;
    const std::uint64_t halvings = ms / h;
    if (halvings >= 64)
        return 0;
    const std::uint64_t f = exp_neg_unit((((ms % h) << Q) / h * LN2) >> Q);
    // start x f in Q31, without overflowing 64 bits: start = hi 2^31 + lo.
    const std::uint64_t scaled = (start >> Q) * f + (((start & (ONE - 1)) * f) >> Q);
    return scaled >> halvings;
}

static void acquire(Acquirer *q, PacketWord w)
{
    q->words[q->len++] = w;
    if (q->len == WORDS) {
        q->ok = q->ok && pkt_put_many(q->file, q->words, q->len);
        q->packets += q->ok ? static_cast<std::int64_t>(q->len) : 0;
        q->len = 0;
    }
}

std::int64_t gen_acquisition(std::FILE *file, const GenAcquisition &a)
{
    static Acquirer q;  // large, and a run writes one acquisition
    q.file = file;
    q.state = a.seed;
    q.len = 0;
    q.packets = 0;
    q.ok = true;
    const std::uint64_t end = std::uint64_t{a.seconds} * 1000;
    for (std::uint64_t ms = 0; ms < end && q.ok; ++ms) {
        acquire(&q, pkt_make_elapsed_time(static_cast<std::uint32_t>(ms)));
        if (ms % 1000 == 0) {
            // Once a second: the events lost in it, 0 to 15, and the bed, one step further out.
            const std::uint64_t second = ms / 1000;
            acquire(&q, pkt_make_lost_event_tally(static_cast<std::uint32_t>(next_random(&q.state) >> 60)));
            acquire(&q, pkt_make_horiz_bed_pos(-static_cast<std::int32_t>(second % BED_STEPS)));
        }
        for (std::uint64_t n = poisson(&q.state, mean_at(a, ms)); n > 0; --n) {
            // Prompt with probability 0.8; ba in one of 64 blocks, where the sum of two uniform
            // offsets clusters it around the block's middle.
            const std::uint64_t r = next_random(&q.state);
            const std::uint64_t s = next_random(&q.state);
            const auto prompt = static_cast<std::uint32_t>((r >> 32) < PROMPT_BELOW ? 1 : 0);
            const std::uint64_t offset = ((s & OFFSET_MASK) + ((s >> OFFSET_BITS) & OFFSET_MASK)) / 2;
            const auto ba = static_cast<std::uint32_t>(((r & ((1u << BLOCK_BITS) - 1)) << OFFSET_BITS) | offset);
            acquire(&q, pkt_make_event(prompt, ba));
        }
    }
    q.ok = q.ok && pkt_put_many(file, q.words, q.len);
    return q.ok ? q.packets + static_cast<std::int64_t>(q.len) : -1;
}

std::int64_t gen_write(std::FILE *file, const GenAcquisition *acquisition)
{
    return acquisition != nullptr ? gen_acquisition(file, *acquisition) : gen_pattern(file);
}

int gen_report(std::int64_t packets, const char *name, std::FILE *out, std::FILE *err)
{
    int status = 0;
    int said;  // what printing the line gave: negative if `out` refused it at once
    if (packets < 0) {
        said = std::fprintf(out, "Write error %s\n", name);
        status = 1;
    } else {
        // The wording is kept as users' scripts know it; the figures are the packets and bytes
        // actually written.
        said = std::fprintf(out, " number of 64-bit packets output: %" PRId64 " file size: %" PRIx64 "\n", packets,
                            packets * PKT_BYTES);
    }
    // A buffered `out` may fail only when closing flushes the line.
    if (std::fclose(out) != 0 || said < 0) {
        std::fputs("Write error standard output\n", err);
        status = 1;
    }
    return status;
}

int gen_run(std::FILE *file, const char *name, std::FILE *out, std::FILE *err, const GenAcquisition *acquisition)
{
    const std::int64_t packets = gen_write(file, acquisition);
    const bool closed = std::fclose(file) == 0;  // the buffered bytes reach the file only here
    return gen_report(closed ? packets : -1, name, out, err);
}
