// Reading a selection: the input is read in blocks of words, each taken through the selection's
// steps in order. Packets before the range are passed over (by a seek where the input allows), those
// before the window's first tag are looked through for it, and the rest are handed out until the
// range or the window ends. Tags are rare in real files, so the steps that look only at tags pass
// the events over a group at a time (pkt_scan_tags). Where asked, bisection finds the window's
// ends in a file without reading what lies before them.
#include <algorithm>
#include <cstring>

#include "packet/engine.h"
#include "packet/io.h"

static bool is_time(PacketWord w)
{
    return pkt_classify(w) == TAG32_ElapsedTime;
}

static std::int64_t ms_of(PacketWord w)
{
    return static_cast<std::int64_t>(w & PKT_MS_MASK);
}

// The last TAG32_ElapsedTime of words[from..n), into r->last_ms.
static void note_last_time(PktReader *r, std::size_t from, std::size_t n)
{
    const std::size_t tags = pkt_scan_tags(r->words, from, n, r->tags, nullptr);
    for (std::size_t t = tags; t > 0; --t) {
        if (is_time(r->words[r->tags[t - 1]])) {
            r->last_ms = ms_of(r->words[r->tags[t - 1]]);
            return;
        }
    }
}

void pkt_words_from_file(PacketWord *w, std::size_t n)
{
    const PacketWord one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    if (first == 1)
        return;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char b[PKT_BYTES];
        std::memcpy(b, w + i, PKT_BYTES);
        w[i] = pkt_detail::le32(b);
    }
}

// Reads up to `n` words (at most PKT_BLOCK) of the file at position `pos` into r->words, without
// moving through the stream's buffer where the file has a descriptor. The count, or -1 on a read
// error.
static std::int64_t read_words_at(PktReader *r, std::int64_t pos, std::int64_t n)
{
    const long long got = pkt_io_read_at(r->in, pos * static_cast<std::int64_t>(PKT_BYTES), r->words,
                                         static_cast<std::size_t>(n) * PKT_BYTES);
    if (got < 0)
        return -1;
    const auto words = static_cast<std::size_t>(got) / PKT_BYTES;
    pkt_words_from_file(r->words, words);
    return static_cast<std::int64_t>(words);
}

// Where the bisection reads at each step, in words: about 16 KiB, which holds a time tag in real
// files (one a millisecond), doubled while a stretch has none.
constexpr std::int64_t PROBE = 4096;

// Whether a time tag's ms passes the bisection's test: ms >= bound, or with `strictly`, ms > bound.
static bool passes(std::int64_t ms, std::int64_t bound, bool strictly)
{
    return strictly ? ms > bound : ms >= bound;
}

// The first TAG32_ElapsedTime in [from, limit): its position into *at and its ms into *ms, or
// *at = limit if there is none. Reads forward from `from`, the reads growing through long stretches
// without tags. False on a read error.
static bool first_time_from(PktReader *r, std::int64_t from, std::int64_t limit, std::int64_t *at, std::int64_t *ms)
{
    for (std::int64_t chunk = PROBE; from < limit; chunk = std::min<std::int64_t>(2 * chunk, PKT_BLOCK)) {
        const std::int64_t n = read_words_at(r, from, std::min(chunk, limit - from));
        if (n < 0)
            return false;
        const std::size_t tags = pkt_scan_tags(r->words, 0, static_cast<std::size_t>(n), r->tags, nullptr);
        for (std::size_t t = 0; t < tags; ++t) {
            if (is_time(r->words[r->tags[t]])) {
                *at = from + r->tags[t];
                *ms = ms_of(r->words[r->tags[t]]);
                return true;
            }
        }
        if (n == 0)
            break;  // the file is shorter than it was
        from += n;
    }
    *at = limit;
    return true;
}

// The position of the first TAG32_ElapsedTime in [lo, hi) whose ms passes the test, found by
// bisection: exact where the tags' ms never step back, and otherwise a tag that passes whose
// previous tag in [lo, hi), if any, does not. hi if there is none; -1 on a read error.
static std::int64_t bisect(PktReader *r, std::int64_t lo, std::int64_t hi, std::int64_t bound, bool strictly)
{
    // The answer is the first passing tag in [lo, hi), or else `found`, a passing tag past hi whose
    // previous tags are all before hi (or the range's end).
    std::int64_t found = hi;
    while (hi - lo > PROBE) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        std::int64_t at = 0, ms = 0;
        if (!first_time_from(r, mid, hi, &at, &ms))
            return -1;
        if (at == hi) {
            hi = mid;  // no tag in [mid, hi)
        } else if (passes(ms, bound, strictly)) {
            found = at;
            hi = mid;
        } else {
            lo = at + 1;
        }
    }
    const std::int64_t n = read_words_at(r, lo, hi - lo);
    if (n < 0)
        return -1;
    const std::size_t tags = pkt_scan_tags(r->words, 0, static_cast<std::size_t>(n), r->tags, nullptr);
    for (std::size_t t = 0; t < tags; ++t) {
        const PacketWord w = r->words[r->tags[t]];
        if (is_time(w) && passes(ms_of(w), bound, strictly))
            return lo + r->tags[t];
    }
    return found;
}

// Ends reading with `why`.
static bool stop(PktReader *r, PktEnd why)
{
    r->end = why;
    return false;
}

// Finds the window's ends in the range by bisection and turns them into positions: reading starts at
// the window's first tag and stops before the tag that ends it. False when reading has ended.
static bool bisect_window(PktReader *r)
{
    std::int64_t size = 0;
    if (!pkt_io_size(r->in, &size))
        return stop(r, PKT_END_ERROR);
    const std::int64_t words = size / static_cast<std::int64_t>(PKT_BYTES);
    const std::int64_t lo = r->sel.skip;
    const std::int64_t hi = r->left == PKT_NO_LIMIT ? words : std::min(words, lo + r->left);
    if (lo >= hi)
        return true;  // an empty range: reading finds nothing there either
    std::int64_t start = lo;
    if (r->from_ms != PKT_NO_MS) {
        start = bisect(r, lo, hi, r->from_ms, false);
        if (start < 0)
            return stop(r, PKT_END_ERROR);
        if (start == hi) {  // the window never opens
            r->opened = false;
            return stop(r, PKT_END_DATA);
        }
    }
    if (r->to_ms != PKT_NO_MS) {
        const std::int64_t end = bisect(r, start, hi, r->to_ms, true);
        if (end < 0)
            return stop(r, PKT_END_ERROR);
        if (end < hi)
            r->window_left = end - start;
    }
    if (!pkt_io_seek(r->in, start * static_cast<std::int64_t>(PKT_BYTES)))
        return stop(r, PKT_END_ERROR);
    if (r->left != PKT_NO_LIMIT)
        r->left -= start - r->sel.skip;
    r->next = start;
    r->opened = true;
    r->from_ms = PKT_NO_MS;
    r->to_ms = PKT_NO_MS;
    r->last_ms = PKT_UNKNOWN_MS;
    return true;
}

// Passes over the packets before the range, then finds the window by bisection where asked. False
// when reading has ended.
static bool begin(PktReader *r)
{
    const std::int64_t skip = r->sel.skip;
    // A range past any file's possible end is empty; a seek there is the cheapest way to say so.
    if (skip > 0 && !r->live && skip <= INT64_MAX / static_cast<std::int64_t>(PKT_BYTES) &&
        pkt_io_seek(r->in, skip * static_cast<std::int64_t>(PKT_BYTES))) {
        r->next = skip;
        r->last_ms = PKT_UNKNOWN_MS;
    } else if (skip > 0) {
        std::clearerr(r->in);  // a refused seek is no read error; nothing has been read yet
        while (r->next < skip) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(PKT_BLOCK, skip - r->next));
            const std::size_t n = pkt_get_many(r->in, r->words, want, nullptr);
            note_last_time(r, 0, n);
            r->next += static_cast<std::int64_t>(n);
            if (n < want)  // the data ended before the range, which is empty
                return stop(r, std::ferror(r->in) != 0 ? PKT_END_ERROR : PKT_END_DATA);
        }
    }
    r->block_pos = r->next;
    if (r->sel.bisect && !r->live && (r->from_ms != PKT_NO_MS || r->to_ms != PKT_NO_MS))
        return bisect_window(r);
    return true;
}

// Reads the next block. A file's is read whole; live input gives what has come, at least a packet.
static void read_block(PktReader *r)
{
    std::int64_t limit = PKT_BLOCK;
    if (r->left != PKT_NO_LIMIT)
        limit = std::min(limit, r->left);
    if (r->window_left != PKT_NO_LIMIT)
        limit = std::min(limit, r->window_left);
    const auto want = static_cast<std::size_t>(limit);
    unsigned tail = 0;
    std::size_t n;
    bool ended;
    if (!r->live) {
        n = pkt_get_many(r->in, r->words, want, &tail);
        ended = n < want;
    } else {
        n = pkt_get_many(r->in, r->words, 1, &tail);
        ended = n == 0;
        if (!ended)
            n += pkt_get_many(r->in, r->words + 1, std::min(want - 1, pkt_io_waiting(r->in) / PKT_BYTES), nullptr);
    }
    r->block_pos = r->next;
    r->n = n;
    r->at = 0;
    if (r->left != PKT_NO_LIMIT)
        r->left -= static_cast<std::int64_t>(n);
    if (r->window_left != PKT_NO_LIMIT)
        r->window_left -= static_cast<std::int64_t>(n);
    if (ended) {
        r->block_end = std::ferror(r->in) != 0 ? PKT_END_ERROR : PKT_END_DATA;
        r->block_tail = r->block_end == PKT_END_DATA ? tail : 0;
    }
}

// Looks through words[at..n) for the tag that opens the window: true with `at` on it, or false with
// the block passed over.
static bool open_window(PktReader *r)
{
    const std::size_t tags = pkt_scan_tags(r->words, r->at, r->n, r->tags, nullptr);
    for (std::size_t t = 0; t < tags; ++t) {
        const PacketWord w = r->words[r->tags[t]];
        if (!is_time(w))
            continue;
        if (ms_of(w) >= r->from_ms) {
            r->at = r->tags[t];
            r->opened = true;
            return true;
        }
        r->last_ms = ms_of(w);
    }
    r->at = r->n;
    return false;
}

// The index of the tag that ends the window in words[at..n), or n.
static std::size_t window_end(PktReader *r)
{
    if (r->to_ms == PKT_NO_MS)
        return r->n;
    const std::size_t tags = pkt_scan_tags(r->words, r->at, r->n, r->tags, nullptr);
    for (std::size_t t = 0; t < tags; ++t) {
        const PacketWord w = r->words[r->tags[t]];
        if (is_time(w) && ms_of(w) > r->to_ms)
            return r->tags[t];
    }
    return r->n;
}

void pkt_reader_start(PktReader *r, std::FILE *in, PktInput input, const PktSelection &sel)
{
    r->end = PKT_READING;
    r->opened = sel.from_ms == PKT_NO_MS;
    r->tail = 0;
    r->next = 0;
    r->last_ms = PKT_NO_MS;
    r->in = in;
    r->live = input == PKT_LIVE;
    r->sel = sel;
    r->started = false;
    r->left = sel.count;
    r->window_left = PKT_NO_LIMIT;
    r->from_ms = sel.from_ms;
    r->to_ms = sel.to_ms;
    r->n = 0;
    r->at = 0;
    r->block_pos = 0;
    r->block_end = PKT_READING;
    r->block_tail = 0;
}

bool pkt_reader_next(PktReader *r, PktSpan *span)
{
    if (r->end != PKT_READING)
        return false;
    if (!r->started) {
        r->started = true;
        if (!begin(r))
            return false;
    }
    for (;;) {
        if (r->at == r->n) {
            if (r->block_end != PKT_READING) {
                // Within the window, the data's end is the selection's: its tail is the selection's.
                r->tail = r->block_end == PKT_END_DATA && r->opened ? r->block_tail : 0;
                return stop(r, r->block_end);
            }
            if (r->window_left == 0)
                return stop(r, PKT_END_WINDOW);
            if (r->left == 0)
                return stop(r, PKT_END_RANGE);
            read_block(r);
            r->next = r->block_pos;
            continue;
        }
        if (!r->opened && !open_window(r)) {
            r->next = r->block_pos + static_cast<std::int64_t>(r->at);
            continue;
        }
        const std::size_t end = window_end(r);
        r->next = r->block_pos + static_cast<std::int64_t>(end);
        if (end == r->at) {
            r->next = r->block_pos + static_cast<std::int64_t>(r->at);
            return stop(r, PKT_END_WINDOW);
        }
        span->words = r->words + r->at;
        span->n = end - r->at;
        span->pos = r->block_pos + static_cast<std::int64_t>(r->at);
        r->at = end;
        return true;
    }
}

void pkt_reader_window(PktReader *r, std::int64_t from_ms, std::int64_t to_ms)
{
    r->from_ms = from_ms;
    r->to_ms = to_ms;
    r->opened = from_ms == PKT_NO_MS;
    r->window_left = PKT_NO_LIMIT;
    if (r->end == PKT_END_WINDOW)
        r->end = PKT_READING;
}

bool pkt_reader_rest(PktReader *r, std::int64_t *from, std::int64_t *to)
{
    std::int64_t size = 0;
    if (r->live || r->end != PKT_READING || !r->started || !r->opened || r->to_ms != PKT_NO_MS ||
        !pkt_io_size(r->in, &size))
        return false;
    // The packets handed out so far, the block's rest, then what the counts leave to read.
    const auto buffered = static_cast<std::int64_t>(r->n - r->at);
    std::int64_t end = size / static_cast<std::int64_t>(PKT_BYTES);
    PktEnd why = PKT_END_DATA;
    if (r->left != PKT_NO_LIMIT && r->next + buffered + r->left <= end) {
        end = r->next + buffered + r->left;
        why = PKT_END_RANGE;
    }
    if (r->window_left != PKT_NO_LIMIT && r->next + buffered + r->window_left <= end) {
        end = r->next + buffered + r->window_left;
        why = PKT_END_WINDOW;
    }
    end = std::max(end, r->next);
    // Reading may go on after a window's end (the next frame's): from there.
    if (!pkt_io_seek(r->in, end * static_cast<std::int64_t>(PKT_BYTES)))
        return false;
    const std::int64_t unread = end - r->next - buffered;  // what the counts had still to read
    if (r->left != PKT_NO_LIMIT)
        r->left -= unread;
    if (r->window_left != PKT_NO_LIMIT)
        r->window_left -= unread;
    *from = r->next;
    *to = end;
    r->next = end;
    r->block_pos = end;
    r->at = r->n = 0;
    r->block_end = why == PKT_END_DATA ? PKT_END_DATA : PKT_READING;
    r->block_tail = 0;
    r->end = why;
    return true;
}

bool pkt_ms_before(std::FILE *in, std::int64_t pos, std::int64_t *ms)
{
    PacketWord words[4096];
    std::uint32_t tags[4096];
    constexpr std::int64_t chunk = sizeof words / sizeof words[0];
    while (pos > 0) {
        const std::int64_t from = std::max<std::int64_t>(0, pos - chunk);
        const long long got = pkt_io_read_at(in, from * static_cast<std::int64_t>(PKT_BYTES), words,
                                             static_cast<std::size_t>(pos - from) * PKT_BYTES);
        if (got < 0)
            return false;
        const auto n = static_cast<std::size_t>(got) / PKT_BYTES;
        pkt_words_from_file(words, n);
        const std::size_t count = pkt_scan_tags(words, 0, n, tags, nullptr);
        for (std::size_t t = count; t > 0; --t) {
            if (is_time(words[tags[t - 1]])) {
                *ms = ms_of(words[tags[t - 1]]);
                return true;
            }
        }
        pos = from;
    }
    *ms = PKT_NO_MS;
    return true;
}
