/*
 * Checks the cutting and histogram code against a plain reference over the same words.
 * fuzz_choice_of splits the fuzzer's input into 16 option bytes and the packet bytes.
 * reference_cut, window_of and range_of then work out from the decoded words what each output must
 * hold. check_cut runs cut_run, once over file input and once over live input, into in-memory
 * Sinks, and compares every output and the report with that reference; check_histograms does the
 * same for hist_run and its .npy arrays. Each check returns "" on agreement, else a message naming
 * the first difference and the input mode.
 */
#include "cut_properties.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <numeric>

#include "pktcut/cut.h"
#include "pktdump/line.h"
#include "pkthist/hist.h"
#include "streams.h"

// Little-endian, four bytes to a word; trailing bytes short of a word are dropped, so
// "\x01\x02\x03\x04\x05" gives one word, 0x04030201.
std::vector<PacketWord> words_of(const std::string &bytes)
{
    std::vector<PacketWord> words(bytes.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        for (unsigned b = 0; b < 4; ++b)
            words[i] |= static_cast<PacketWord>(static_cast<unsigned char>(bytes[4 * i + b])) << (8 * b);
    return words;
}

namespace {

// A half-open span [begin, end) of word positions.
struct Range {
    std::size_t begin, end;
};

}  // namespace

// Applies skip and count, clamped to the words: with 10 words, skip 3 and count 4 give [3, 7);
// skip 12 gives [10, 10). Without a count, or when skip + count reaches past the words, the span
// runs to the end. The sums are unsigned 64-bit, so a count near PKT_NO_LIMIT cannot wrap them
// negative.
static Range range_of(const std::vector<PacketWord> &words, const PktSelection &sel)
{
    const auto n = static_cast<std::uint64_t>(words.size());
    const auto skip = static_cast<std::uint64_t>(sel.skip);
    const std::uint64_t begin = std::min(skip, n);
    std::uint64_t end = n;
    if (sel.count != PKT_NO_LIMIT && skip + static_cast<std::uint64_t>(sel.count) < n)
        end = std::max(begin, skip + static_cast<std::uint64_t>(sel.count));
    return {static_cast<std::size_t>(begin), static_cast<std::size_t>(end)};
}

static bool is_time(PacketWord w)
{
    return pkt_classify(w) == TAG32_ElapsedTime;
}

static std::int64_t ms_of(PacketWord w)
{
    return static_cast<std::int64_t>(w & PKT_MS_MASK);
}

// The first time tag in [i, end) with ms at least `at_least`, or end.
static std::size_t first_time(const std::vector<PacketWord> &w, std::size_t i, std::size_t end, std::int64_t at_least)
{
    for (; i < end; ++i)
        if (is_time(w[i]) && ms_of(w[i]) >= at_least)
            return i;
    return end;
}

// Keeps, in order, the words in [from, to) whose kind has its bit set in the `kinds` mask.
static std::vector<PacketWord> kept(const std::vector<PacketWord> &w, std::size_t from, std::size_t to, unsigned kinds)
{
    std::vector<PacketWord> out;
    for (std::size_t i = from; i < to; ++i)
        if ((kinds & pkt_kind_bit(pkt_classify(w[i]))) != 0)
            out.push_back(w[i]);
    return out;
}

// The window of a selection without frames, in positions.
static Range window_of(const std::vector<PacketWord> &w, const PktSelection &sel)
{
    const Range r = range_of(w, sel);
    // A from_ms that no time tag in range reaches sets start to r.end, which leaves the window
    // empty.
    const std::size_t start = sel.from_ms == PKT_NO_MS ? r.begin : first_time(w, r.begin, r.end, sel.from_ms);
    // Stops at the first time tag past to_ms, searched from the start: with to_ms 5 that is the
    // first tag of 6 ms or more, so a tag of exactly 5 ms stays inside.
    const std::size_t stop = sel.to_ms == PKT_NO_MS ? r.end : first_time(w, start, r.end, sel.to_ms + 1);
    return {start, stop};
}

std::pair<std::size_t, std::size_t> reference_window(const std::vector<PacketWord> &words, const PktSelection &sel)
{
    const Range win = window_of(words, sel);
    return {win.begin, win.end};
}

// Without groups there is one output, numbered frame 0 with start and end 0 and holding the
// window. With groups, to_ms plays no part, and fuzz_choice_of never sets it together with groups.
std::vector<ReferenceOutput> reference_cut(const std::vector<PacketWord> &words, const PktSelection &sel,
                                           unsigned kinds, const std::vector<PktFrameGroup> *groups)
{
    if (groups == nullptr) {
        const Range win = window_of(words, sel);
        return {{0, 0, 0, kept(words, win.begin, win.end, kinds)}};
    }
    // Frame after frame: each opens at the first time tag at or past its start, searched from where
    // the one before ended, and ends at the first from there at or past its end.
    const Range r = range_of(words, sel);
    std::vector<ReferenceOutput> outputs;
    std::size_t i = r.begin;
    // Frames are laid end to end from from_ms, or from 0: groups of 2 frames of 3 ms give [0, 3)
    // and [3, 6).
    std::int64_t t = sel.from_ms == PKT_NO_MS ? 0 : sel.from_ms, frame = 0;
    for (const PktFrameGroup &g : *groups) {
        // A group of 0 frames is a gap: it takes up one stretch of g.ms and gives no output and no
        // frame number.
        for (std::int64_t k = 0; k < std::max<std::int64_t>(g.frames, 1); ++k) {
            const std::int64_t start = t, end = t + g.ms;
            t = end;
            const std::size_t p = first_time(words, i, r.end, start);
            std::vector<PacketWord> packets;
            if (p == r.end) {
                i = r.end;
            } else if (ms_of(words[p]) >= end) {
                i = p;
            } else {
                const std::size_t q = first_time(words, p, r.end, end);
                packets = kept(words, p, q, kinds);
                i = q;
            }
            if (g.frames > 0)
                outputs.push_back({++frame, start, end, packets});
        }
    }
    return outputs;
}

// Rows are width_ms-wide buckets, and width_ms divides, so it must not be zero. A row opens at
// each time tag whose bucket differs from the current row's. That tag counts in the new row, and
// packets before any time tag make a row with start and end -1. With width 1000, tags of 1500,
// 1700 and 2100 ms make rows starting at 1000 and 2000.
std::string reference_rates(const std::vector<PacketWord> &words, const PktSelection &sel, std::int64_t width_ms)
{
    const Range win = window_of(words, sel);
    std::string text = std::string("start_ms,end_ms,packets,prompts,delayeds,lost,position") + LINE_END;
    bool in_row = false, has_position = false;
    std::int64_t start = -1, packets = 0, prompts = 0, delayeds = 0, lost = 0, position = 0;
    // Writes the row and zeroes its counts. position is kept, so each later row repeats the last
    // bed position seen. Rows written before the first position tag end in an empty field.
    const auto row = [&] {
        char buf[200];
        const int n =
            has_position
                ? std::snprintf(buf, sizeof buf,
                                "%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 "%s",
                                start, start < 0 ? -1 : start + width_ms, packets, prompts, delayeds, lost, position,
                                LINE_END)
                : std::snprintf(buf, sizeof buf,
                                "%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%s", start,
                                start < 0 ? -1 : start + width_ms, packets, prompts, delayeds, lost, LINE_END);
        text.append(buf, static_cast<std::size_t>(n));
        packets = prompts = delayeds = lost = 0;
    };
    for (std::size_t i = win.begin; i < win.end; ++i) {
        const PacketFields f = pkt_decode(words[i]);
        if (f.kind == TAG32_ElapsedTime && (!in_row || ms_of(words[i]) / width_ms * width_ms != start)) {
            if (in_row)
                row();
            start = ms_of(words[i]) / width_ms * width_ms;
        }
        in_row = true;
        ++packets;
        if (f.kind == EVENT)
            ++(f.prompt == 1 ? prompts : delayeds);
        if (f.kind == TAG32_LostEventTally)
            lost += f.lost;
        if (f.kind == TAG32_HorizBedPos) {
            has_position = true;
            position = f.hbp_se;
        }
    }
    if (in_row)
        row();
    return text;
}

// Looks only at the time tags within skip and count, not at the ms window: equal times in a row
// still count as never stepping back.
bool times_never_step_back(const std::vector<PacketWord> &words, const PktSelection &sel)
{
    const Range r = range_of(words, sel);
    std::int64_t last = -1;
    for (std::size_t i = r.begin; i < r.end; ++i) {
        if (!is_time(words[i]))
            continue;
        if (ms_of(words[i]) < last)
            return false;
        last = ms_of(words[i]);
    }
    return true;
}

// The time tags of [from, to) whose ms passes `passes` and whose previous time tag there does not.
template <class Test>
static std::vector<std::size_t> first_passing(const std::vector<PacketWord> &w, std::size_t from, std::size_t to,
                                              Test passes)
{
    // With ms 1, 5, 2, 6 and the test ms >= 4, the tags of 5 and 6 are taken: each passes right
    // after one that failed.
    std::vector<std::size_t> at;
    bool previous_passed = false;
    for (std::size_t i = from; i < to; ++i) {
        if (!is_time(w[i]))
            continue;
        const bool now = passes(ms_of(w[i]));
        if (now && !previous_passed)
            at.push_back(i);
        previous_passed = now;
    }
    return at;
}

// Lists every window a bisection may settle on once times step back. Each start is a tag that
// crosses into from_ms or more, or the start of the range without from_ms. Each end is a tag after
// that start crossing past to_ms, or the end of the range. The empty window {0, 0} is always
// allowed. With times in order, only the ordinary window is allowed.
std::vector<std::pair<std::int64_t, std::int64_t>> bisect_windows(const std::vector<PacketWord> &words,
                                                                  const PktSelection &sel)
{
    if (times_never_step_back(words, sel)) {
        const Range win = window_of(words, sel);
        return {{static_cast<std::int64_t>(win.begin), static_cast<std::int64_t>(win.end)}};
    }
    const Range r = range_of(words, sel);
    std::vector<std::size_t> starts{r.begin};
    if (sel.from_ms != PKT_NO_MS)
        starts = first_passing(words, r.begin, r.end, [&](std::int64_t ms) { return ms >= sel.from_ms; });
    std::vector<std::pair<std::int64_t, std::int64_t>> windows{{0, 0}};  // the empty one
    for (const std::size_t s : starts) {
        std::vector<std::size_t> ends{r.end};
        if (sel.to_ms != PKT_NO_MS) {
            ends = first_passing(words, s, r.end, [&](std::int64_t ms) { return ms > sel.to_ms; });
            ends.push_back(r.end);
        }
        std::transform(ends.begin(), ends.end(), std::back_inserter(windows), [s](std::size_t e) {
            return std::pair<std::int64_t, std::int64_t>(static_cast<std::int64_t>(s), static_cast<std::int64_t>(e));
        });
    }
    return windows;
}

namespace {

// The outputs of a run in memory: a stream per output, and what each held once closed.
struct Sinks {
    // The strings that the memory streams write into, one per opened output. They must not
    // reallocate while a stream is open, since each stream holds the address of its string.
    std::vector<std::string> held;
    // The frame each output was opened for, in the order they were opened.
    std::vector<std::int64_t> frames;
    // Backs the pointer that name_sink returns; the next call overwrites it.
    std::string name;
};

}  // namespace

static std::FILE *open_sink(void *context, std::int64_t frame)
{
    auto *s = static_cast<Sinks *>(context);
    s->held.emplace_back();
    s->frames.push_back(frame);
    return memory_writer(&s->held.back());
}

// An output is in place only when the run called it complete and closing its stream succeeded.
static bool close_sink(void *, std::FILE *out, bool complete)
{
    return std::fclose(out) == 0 && complete;
}

// "out" and the frame number, such as "out3", matching the file names that report_of expects.
static const char *name_sink(void *context, std::int64_t frame)
{
    auto *s = static_cast<Sinks *>(context);
    s->name = "out" + std::to_string(frame);
    return s->name.c_str();
}

// The inverse of words_of: each word as four little-endian bytes.
static std::string bytes_of(const std::vector<PacketWord> &words)
{
    std::string bytes;
    for (const PacketWord w : words)
        for (unsigned b = 0; b < 4; ++b)
            bytes += static_cast<char>(w >> (8 * b));
    return bytes;
}

// The report the cut must print: one line per output, with bytes four to a packet. With frames a
// line gives the frame, its start and end ms, and the file outN; without frames it gives out0
// only.
static std::string report_of(const std::vector<ReferenceOutput> &outputs, bool frames)
{
    std::string text;
    for (const ReferenceOutput &o : outputs) {
        char buf[300];
        const auto packets = static_cast<std::int64_t>(o.words.size());
        const int n = frames ? std::snprintf(buf, sizeof buf,
                                             " frame: %" PRId64 " start ms: %" PRId64 " end ms: %" PRId64
                                             " file: out%" PRId64 " packets: %" PRId64 " bytes: %" PRId64 "\n",
                                             o.frame, o.start_ms, o.end_ms, o.frame, packets, 4 * packets)
                             : std::snprintf(buf, sizeof buf, " file: out0 packets: %" PRId64 " bytes: %" PRId64 "\n",
                                             packets, 4 * packets);
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

// What an .npy file written by pkthist must be for these events: the type and shape its header
// names, and its counts, little-endian. "" or what differs.
static std::string npy_differs(const std::string &file, const std::vector<PacketWord> &words, std::int64_t bins,
                               bool net)
{
    // Without --net there are two rows of bins: prompt events in the first row, delayed ones in
    // the second, at (1 - prompt) * bins + ba. With --net there is one row, +1 for each prompt
    // event and -1 for each delayed one.
    std::vector<std::int64_t> counts(static_cast<std::size_t>(bins) * (net ? 1 : 2));
    std::int64_t events = 0;
    for (const PacketWord w : words) {
        if (pkt_classify(w) != EVENT)
            continue;
        ++events;
        const std::int64_t ba = w & PKT_BA_MASK, prompt = (w >> PKT_PROMPT_SHIFT) & 1;
        // An event whose ba falls outside the bins is not counted in any bin, but still counts in
        // events, which chooses the integer width.
        if (ba < bins)
            counts[static_cast<std::size_t>(net ? ba : (1 - prompt) * bins + ba)] += net ? 2 * prompt - 1 : 1;
    }
    std::string shape = net ? "(" : "(2, ";  // built by appending: g++ 12 sees overlaps in literal + string
    shape += std::to_string(bins);
    shape += net ? ",)" : ")";
    // The element type widens from 4 to 8 bytes only when the event count could overflow a 4-byte
    // count: signed for --net, unsigned otherwise.
    const std::string dict = std::string("{'descr': '") + (net ? "<i" : "<u") +
                             (events >= (net ? 1ll << 31 : 1ll << 32) ? "8" : "4") +
                             "', 'fortran_order': False, 'shape': " + shape + ", }";
    if (file.size() < 10 || file.compare(0, 8, std::string("\x93NUMPY\x01\x00", 8)) != 0)
        return "no .npy magic";
    // The .npy header length is a little-endian 16-bit value at bytes 8 and 9. A length of 118
    // puts the data at 128, which must be a multiple of 64 and must follow a header that ends in a
    // newline.
    const std::size_t start = 10 + static_cast<unsigned char>(file[8]) + 256u * static_cast<unsigned char>(file[9]);
    if (start % 64 != 0 || file.size() < start || file.compare(10, dict.size(), dict) != 0 || file[start - 1] != '\n')
        return "the header is not " + dict;
    std::string data;
    // Each count goes out as its low four bytes, little-endian, so a negative net count appears in
    // two's complement.
    for (const std::int64_t c : counts)
        for (unsigned b = 0; b < 4; ++b)
            data += static_cast<char>(static_cast<std::uint64_t>(c) >> (8 * b));
    return file.substr(start) == data ? "" : "the counts differ";
}

// pkthist over the same selection, into memory: every array as the oracle's cut says.
static std::string check_histograms(const std::string &bytes, const std::vector<PacketWord> &words,
                                    const PktSelection &sel, const std::vector<PktFrameGroup> &groups,
                                    const PktFrames &frames, std::int64_t bins, bool net)
{
    // All kinds are kept here, whatever the cut's kinds: the histogram reads every packet of the
    // window and counts only events.
    const std::vector<ReferenceOutput> want =
        reference_cut(words, sel, PKT_KINDS_ALL, groups.empty() ? nullptr : &groups);
    // With automatic bins (bins < 0), the array has 1 + the largest ba among the events of every
    // output, so events of ba 3 and 7 give 8 bins; with no events it has 0 bins.
    std::int64_t sized = bins;
    for (const ReferenceOutput &o : want)
        for (const PacketWord w : o.words)
            if (bins < 0 && pkt_classify(w) == EVENT)
                sized = std::max<std::int64_t>(sized, (w & PKT_BA_MASK) + 1);
    sized = std::max<std::int64_t>(sized, 0);
    if (sized > 4096)
        return "";  // arrays of up to a billion bins: right, but too large to check at a fuzzer's pace
    for (const PktInput input : {PKT_FILE, PKT_LIVE}) {
        // Automatic bins need a first pass to find the largest ba before counting, and live input
        // cannot be read twice.
        if (input == PKT_LIVE && bins < 0)
            continue;  // a second pass needs a file
        const char *how = input == PKT_LIVE ? " (histogram, live input)" : " (histogram, file input)";
        Sinks sinks;
        sinks.held.reserve(groups.size() * 4 + 1);
        std::string report;
        std::FILE *in = memory_reader(bytes);
        std::FILE *report_stream = memory_writer(&report);
        const HistJob job = {in, "in", input, sel, groups.empty() ? nullptr : &frames, bins, net};
        const Outputs outputs = {open_sink, close_sink, name_sink, nullptr, &sinks};
        const int status = hist_run(job, outputs, report_stream);
        std::fclose(in);
        std::fclose(report_stream);
        if (status != 0)
            return "status " + std::to_string(status) + how + ": " + report;
        if (sinks.held.size() != want.size())
            return "arrays: " + std::to_string(sinks.held.size()) + ", not " + std::to_string(want.size()) + how;
        for (std::size_t k = 0; k < want.size(); ++k) {
            const std::string why = npy_differs(sinks.held[k], want[k].words, sized, net);
            if (!why.empty())
                return "array " + std::to_string(k) + ": " + why + how;
        }
    }
    return "";
}

FuzzChoice fuzz_choice_of(const std::uint8_t *data, std::size_t size)
{
    // Missing option bytes stay zero, so an input shorter than 16 bytes cuts the whole file with
    // no options.
    FuzzChoice c = {};
    std::uint8_t *o = c.o;
    for (std::size_t i = 0; i < 16 && i < size; ++i)
        o[i] = data[i];
    if (size > 16)
        c.bytes.assign(reinterpret_cast<const char *>(data) + 16, size - 16);
    c.sel = PKT_WHOLE_FILE;
    // Bits of o[0]: 1 frames, 2 skip from o[1], 4 count from o[2], 8 from_ms from o[3], 16 to_ms
    // from o[4], 32 kinds from o[5], 64 --bisect, 128 --net.
    if ((o[0] & 2) != 0)
        c.sel.skip = o[1];
    if ((o[0] & 4) != 0)
        c.sel.count = o[2];
    if ((o[0] & 8) != 0)
        c.sel.from_ms = o[3];
    // There are o[6] % 4 + 1 groups, each of 0 to 3 frames and 1 to 8 ms per frame. With o[6] = 5
    // there are two groups, read from o[7] to o[10].
    for (unsigned g = 0; (o[0] & 1) != 0 && g <= o[6] % 4u; ++g)
        c.groups.push_back({o[7 + 2 * g] % 4, o[8 + 2 * g] % 8 + 1});
    c.total = std::accumulate(c.groups.begin(), c.groups.end(), std::int64_t{0},
                              [](std::int64_t t, const PktFrameGroup &g) { return t + g.frames; });
    // Groups that are all gaps would give no output at all, so they are dropped and the run has no
    // frames.
    if (c.total == 0)
        c.groups.clear();
    if ((o[0] & 16) != 0 && c.groups.empty())
        c.sel.to_ms = o[4];
    // from_ms and to_ms are swapped when out of order, so that every window checked has from_ms no
    // later than to_ms.
    if (c.sel.from_ms != PKT_NO_MS && c.sel.to_ms != PKT_NO_MS && c.sel.from_ms > c.sel.to_ms)
        std::swap(c.sel.from_ms, c.sel.to_ms);
    return c;
}

std::string check_cut(const std::uint8_t *data, std::size_t size)
{
    FuzzChoice c = fuzz_choice_of(data, size);
    const std::uint8_t *o = c.o;
    const std::string &bytes = c.bytes;
    PktSelection &sel = c.sel;
    std::vector<PktFrameGroup> &groups = c.groups;
    // An empty kinds mask in o[5] falls back to events only, so the kinds option is never empty.
    const unsigned kinds = (o[0] & 32) == 0              ? PKT_KINDS_ALL
                           : (o[5] & PKT_KINDS_ALL) != 0 ? (o[5] & PKT_KINDS_ALL)
                                                         : pkt_kind_bit(EVENT);
    sel.bisect = (o[0] & 64) != 0;

    const std::vector<PacketWord> words = words_of(bytes);
    const std::vector<ReferenceOutput> want = reference_cut(words, sel, kinds, groups.empty() ? nullptr : &groups);
    const PktFrames frames = {groups.data(), groups.size(), c.total};
    for (const PktInput input : {PKT_FILE, PKT_LIVE}) {
        const char *how = input == PKT_LIVE ? " (live input)" : " (file input)";
        Sinks sinks;
        // Each group has at most three frames, so one output per frame stays within this reserve.
        sinks.held.reserve(groups.size() * 4 + 1);  // the streams write into these strings: they must not move
        std::string report;
        std::FILE *in = memory_reader(bytes);
        std::FILE *report_stream = memory_writer(&report);
        const CutJob job = {in, "in", input, sel, kinds, groups.empty() ? nullptr : &frames};
        const Outputs outputs = {open_sink, close_sink, name_sink, nullptr, &sinks};
        const int status = cut_run(job, outputs, report_stream);
        std::fclose(in);
        std::fclose(report_stream);
        if (status != 0)
            return "status " + std::to_string(status) + how + ": " + report;
        // Bisection applies only to file input; live input is always read in order.
        const bool bisected = sel.bisect && input == PKT_FILE;
        if (bisected && !times_never_step_back(words, sel)) {
            if (!groups.empty())
                continue;  // frames after a first one found by bisection: nothing to compare
            bool allowed = false;
            for (const auto &w : bisect_windows(words, sel))
                allowed = allowed || sinks.held.at(0) == bytes_of(kept(words, static_cast<std::size_t>(w.first),
                                                                       static_cast<std::size_t>(w.second), kinds));
            if (!allowed)
                return std::string("a window that bisection may not find") + how;
            continue;
        }
        if (sinks.held.size() != want.size())
            return "outputs: " + std::to_string(sinks.held.size()) + ", not " + std::to_string(want.size()) + how;
        for (std::size_t k = 0; k < want.size(); ++k)
            if (sinks.held[k] != bytes_of(want[k].words))
                return "output " + std::to_string(k) + " differs from the oracle's" + how;
        if (report != report_of(want, !groups.empty()))
            return "the report differs from the oracle's" + std::string(how) + ":\n" + report;
    }
    // The histogram check takes the reference's single window, which bisection need not find once
    // times step back.
    if (sel.bisect && !times_never_step_back(words, sel))
        return "";
    // pkthist over the same selection: bins from the 16th byte (0: 1 + the largest ba), --net from a bit.
    return check_histograms(bytes, words, sel, groups, frames, o[15] % 8 == 0 ? -1 : o[15] % 8, (o[0] & 128) != 0);
}
