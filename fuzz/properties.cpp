/*
 * Builds the oracles of the packet dumper and the properties its fuzzers check against them.
 * printf_line gives one packet's listing line, and check_word compares one word's decoding,
 * re-encoding and formatted line with it. check_dump runs the whole dumper over memory streams, as
 * a file and as live input, and compares the result with those lines for each whole word. For
 * selections, selection_of turns six leading bytes into options and reference_selection works out
 * the listing or summary packet by packet. check_selection then runs the dumper with those options
 * and accepts any output that allowed_outputs lists, which under --bisect on a file whose time
 * steps back means one per allowed window.
 */
#include "properties.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "cut_properties.h"
#include "pktdump/dump.h"
#include "pktdump/line.h"
#include "streams.h"

// Each kind is formatted by snprintf into a 256-byte buffer. For TAG32_Other no case writes, so n
// stays 0 and the result is the empty string, which is how the plain listing leaves such packets
// out. Decimal fields are cast to signed 32 bits, so a ba of 0xFFFFFFFF prints as -1 in ba(d).
std::string printf_line(std::int64_t cnt, const PacketFields &f)
{
    char buf[256];
    int n = 0;
    switch (f.kind) {
    case EVENT:
        n = std::snprintf(buf, sizeof buf,
                          " EVENT: pkt_cnt: %" PRId64 " ew1(h): %8x prompt: %1d ba(h): %8x ba(d): %10d\n", cnt, f.ew1,
                          static_cast<int>(f.prompt), f.ba, static_cast<std::int32_t>(f.ba));
        break;
    case TAG32_ElapsedTime:
        n = std::snprintf(buf, sizeof buf,
                          " TAG32_ElapsedTime:    pkt_cnt: %" PRId64 " ew1(h): %8x ms(h): %7x ms(d): %9d\n", cnt, f.ew1,
                          f.ms, static_cast<std::int32_t>(f.ms));
        break;
    case TAG32_HorizBedPos:
        n = std::snprintf(buf, sizeof buf,
                          " TAG32_HorizBedPos:    pkt_cnt: %" PRId64 " ew1(h): %8x hbp(h):   %6x hbp_se(d): %8d\n", cnt,
                          f.ew1, f.hbp, f.hbp_se);
        break;
    case TAG32_LostEventTally:
        n = std::snprintf(buf, sizeof buf, " TAG32_LostEventTally: pkt_cnt: %" PRId64 " ew1(h): %8x lost(d): %7d\n",
                          cnt, f.ew1, static_cast<std::int32_t>(f.lost));
        break;
    case TAG32_Other:
        break;
    }
    std::string line(buf, static_cast<std::size_t>(n));
    // The host's line end: where it is CRLF, the newline is preceded by a carriage return.
    if (!line.empty() && std::string(LINE_END) == "\r\n") {
        line.back() = '\r';
        line += '\n';
    }
    return line;
}

// Up to four bytes are assembled least significant first, and bytes past `size` count as 0: {0x01,
// 0x02} gives 0x00000201.
static PacketWord word_at(const std::uint8_t *data, std::size_t size)
{
    PacketWord w = 0;
    for (std::size_t i = 0; i < 4 && i < size; ++i)
        w |= static_cast<PacketWord>(data[i]) << (8 * i);
    return w;
}

// The word with its unused bits cleared, as the encoders would write it back.
static PacketWord reencoded(const PacketFields &f)
{
    switch (f.kind) {
    case EVENT:
        return pkt_make_event(f.prompt, f.ba);
    case TAG32_ElapsedTime:
        return pkt_make_elapsed_time(f.ms);
    case TAG32_HorizBedPos:
        return pkt_make_horiz_bed_pos(f.hbp_se);
    case TAG32_LostEventTally:
        return pkt_make_lost_event_tally(f.lost);
    case TAG32_Other:
        break;
    }
    // TAG32_Other has no encoder, so its word is its own re-encoding.
    return f.ew1;
}

// The word is checked three ways: decode and classify must agree and keep the raw word in ew1,
// re-encoding the fields must give back the word's carrying bits, and line_format must match
// printf_line. The next four bytes, read the same way, choose the packet count, so counts from 1
// up to 2^32 are tried.
std::string check_word(const std::uint8_t *data, std::size_t size)
{
    const PacketWord w = word_at(data, size);
    const PacketFields f = pkt_decode(w);
    if (f.kind != pkt_classify(w) || f.ew1 != w)
        return "decode and classify disagree";
    PacketWord used = w;  // the word as an encoder writes it: the bits that carry nothing cleared
    // Only HorizBedPos and LostEventTally words have bits that carry nothing. For the bed position
    // the tag and field bits are kept as they stand, while for the lost tally the tag bits are
    // forced on.
    if (f.kind == TAG32_HorizBedPos)
        used = w & (PKT_HBP_TAG | PKT_HBP_MASK);
    if (f.kind == TAG32_LostEventTally)
        used = PKT_LOST_TAG | (w & PKT_LOST_MASK);
    if (reencoded(f) != used)
        return "the fields do not encode back to the word";
    // hbp_se is cast so that its bits join the OR as well.
    if (f.kind == TAG32_Other && (f.prompt | f.ba | f.ms | f.hbp | f.lost | static_cast<std::uint32_t>(f.hbp_se)) != 0)
        return "a tag of no known kind has fields";

    LineCount c;
    // The subtraction is guarded, so an input of four bytes or fewer reads a count word of 0 and
    // the line is numbered 1.
    const std::int64_t cnt = static_cast<std::int64_t>(word_at(data + 4, size > 4 ? size - 4 : 0)) + 1;
    line_count_set(&c, cnt);
    char line[LINE_CAP];
    const std::size_t n = line_format(line, &c, f);
    if (std::string(line, n) != printf_line(cnt, f))
        return "the line differs from printf's";
    return "";
}

// One run of the dumper over `bytes`; "" or what went wrong.
static std::string dump_differs(const std::string &bytes, PktInput input, const std::string &want)
{
    std::string out, err;
    std::FILE *in = memory_reader(bytes);
    std::FILE *err_stream = memory_writer(&err);
    const int status = dump_run(in, "fuzz", memory_writer(&out), err_stream, input);  // closes its output
    std::fclose(in);
    std::fclose(err_stream);
    if (status != 0)
        return "status " + std::to_string(status);
    if (!err.empty())
        return "error stream: " + err;
    if (out != want)
        return "the listing differs from printf's";
    return "";
}

// The expected listing comes from each whole 4-byte word, numbered by position from 1. A tail of 1
// to 3 bytes adds nothing and TAG32_Other words add the empty line, so 9 bytes list words 1 and 2
// and ignore the last byte.
std::string check_dump(const std::uint8_t *data, std::size_t size)
{
    std::string want;
    for (std::size_t i = 0; i + 4 <= size; i += 4)
        want += printf_line(static_cast<std::int64_t>(i / 4 + 1), pkt_decode(word_at(data + i, 4)));
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    for (const PktInput input : {PKT_FILE, PKT_LIVE}) {
        const std::string why = dump_differs(bytes, input, want);
        if (!why.empty())
            return why + (input == PKT_LIVE ? " (live input)" : " (file input)");
    }
    return "";
}

// Unlike printf_line, the selection's listing does print TAG32_Other packets, showing only the
// count and the raw word.
static std::string printf_other(std::int64_t cnt, PacketWord w)
{
    char buf[128];
    const int n =
        std::snprintf(buf, sizeof buf, " TAG32_Other:          pkt_cnt: %" PRId64 " ew1(h): %8x%s", cnt, w, LINE_END);
    return std::string(buf, static_cast<std::size_t>(n));
}

namespace {

// Running figures for one kind, indexed by PacketKind in reference_selection. extra holds prompt-1
// events for EVENT and steps back for ElapsedTime.
struct Sums {
    std::int64_t count = 0, extra = 0;  // packets of the kind; events with prompt 1, or steps back
    std::int64_t first = 0, last = 0, min = 0, max = 0, sum = 0;
};

}  // namespace

// The first value seeds first, min and max, so they never compare against the zero defaults. For 5
// then 3 the result is first 5, last 3, min 3, max 5 and sum 8.
static void add(Sums *s, std::int64_t v)
{
    if (s->count == 0)
        s->first = s->min = s->max = v;
    s->min = std::min(s->min, v);
    s->max = std::max(s->max, v);
    s->last = v;
    s->sum += v;
    ++s->count;
}

// The range is walked in order; it opens at a time tag at or above from_ms and stops before the
// first time tag above to_ms. Every packet in between is counted and summed whatever its kind, and
// kinds only chooses which lines and which summary lines appear.
std::string reference_selection(const std::string &bytes, const DumpSelection &sel, const char *name)
{
    const std::size_t n = bytes.size() / 4;
    const auto skip = static_cast<std::uint64_t>(sel.skip);
    // The range: packets skip + 1 to skip + count, counted from 1; it reaches the end of the data
    // unless the count ends it first or it starts past the end.
    std::size_t last = n;
    bool reaches_end = skip <= n;
    // With 10 words, skip 3 and count 4, positions 3 to 6 are read, last is 7 and the end is not
    // reached. With count 8, skip + count is 11 > 10, so last stays 10. A skip past the end starts
    // the loop at n.
    if (sel.count != PKT_NO_LIMIT && skip + static_cast<std::uint64_t>(sel.count) <= n) {
        last = static_cast<std::size_t>(skip + static_cast<std::uint64_t>(sel.count));
        reaches_end = false;
    }
    bool open = sel.from_ms == PKT_NO_MS, ended = false;
    std::string lines;
    std::int64_t packets = 0;
    Sums kinds[5];
    for (std::size_t i = static_cast<std::size_t>(std::min<std::uint64_t>(skip, n)); i < last; ++i) {
        const auto *b = reinterpret_cast<const std::uint8_t *>(bytes.data()) + 4 * i;
        const PacketFields f = pkt_decode(word_at(b, 4));
        const bool time = f.kind == TAG32_ElapsedTime;
        if (!open && !(time && static_cast<std::int32_t>(f.ms) >= sel.from_ms))
            continue;
        open = true;
        // The closing tag itself is excluded, and once the range has ended no later packet is
        // taken, even one back below to_ms.
        if (sel.to_ms != PKT_NO_MS && time && static_cast<std::int32_t>(f.ms) > sel.to_ms) {
            ended = true;
            break;
        }
        ++packets;
        const auto cnt = static_cast<std::int64_t>(i + 1);
        if (!sel.summary && (sel.kinds & pkt_kind_bit(f.kind)) != 0)
            lines += f.kind == TAG32_Other ? printf_other(cnt, f.ew1) : printf_line(cnt, f);
        Sums *k = &kinds[f.kind];
        switch (f.kind) {
        case EVENT:
            add(k, 0);
            k->extra += f.prompt;
            break;
        case TAG32_ElapsedTime:
            // The first time tag can't step back, and each later tag is compared with the previous
            // time tag of the selection.
            if (k->count > 0 && f.ms < k->last)
                ++k->extra;
            add(k, f.ms);
            break;
        case TAG32_HorizBedPos:
            add(k, f.hbp_se);
            break;
        case TAG32_LostEventTally:
            add(k, f.lost);
            break;
        case TAG32_Other:
            add(k, 0);
            break;
        }
    }
    if (!sel.summary)
        return lines;

    // Tail bytes belong to the selection only when reading reached the data's end: the range
    // opened, no to_ms tag ended it and no count stopped it. For example, 14 bytes read to the end
    // give 3 packets, tail 2 and bytes 14.
    const unsigned tail = open && !ended && reaches_end ? static_cast<unsigned>(bytes.size() % 4) : 0;
    char buf[512];
    std::string text;
    const auto line = [&](int len) { text.append(buf, static_cast<std::size_t>(len)); };
    const char *nl = LINE_END;
    line(std::snprintf(buf, sizeof buf, " file: %s%s", name, nl));
    line(std::snprintf(buf, sizeof buf, " packets: %" PRId64 " bytes: %" PRId64 " tail bytes: %u%s", packets,
                       4 * packets + tail, tail, nl));
    const char *labels[] = {
        " EVENT: ", " TAG32_ElapsedTime: ", " TAG32_HorizBedPos: ", " TAG32_LostEventTally: ", " TAG32_Other: "};
    for (int kind = EVENT; kind <= TAG32_Other; ++kind) {
        const Sums &k = kinds[kind];
        if ((sel.kinds & pkt_kind_bit(static_cast<PacketKind>(kind))) == 0)
            continue;
        // A kind with no packets, and TAG32_Other in every case, gets only its count.
        if (k.count == 0 || kind == TAG32_Other) {
            line(std::snprintf(buf, sizeof buf, "%s%" PRId64 "%s", labels[kind], k.count, nl));
            continue;
        }
        switch (kind) {
        case EVENT:
            line(std::snprintf(buf, sizeof buf, " EVENT: %" PRId64 " prompt 0: %" PRId64 " prompt 1: %" PRId64 "%s",
                               k.count, k.count - k.extra, k.extra, nl));
            break;
        case TAG32_ElapsedTime:
            line(std::snprintf(buf, sizeof buf,
                               " TAG32_ElapsedTime: %" PRId64 " first ms: %d last ms: %d steps back: %" PRId64 "%s",
                               k.count, static_cast<int>(k.first), static_cast<int>(k.last), k.extra, nl));
            break;
        case TAG32_HorizBedPos:
            line(std::snprintf(buf, sizeof buf, " TAG32_HorizBedPos: %" PRId64 " first: %d last: %d min: %d max: %d%s",
                               k.count, static_cast<int>(k.first), static_cast<int>(k.last), static_cast<int>(k.min),
                               static_cast<int>(k.max), nl));
            break;
        default:
            line(std::snprintf(
                buf, sizeof buf, " TAG32_LostEventTally: %" PRId64 " first: %d last: %d max: %d sum: %" PRId64 "%s",
                k.count, static_cast<int>(k.first), static_cast<int>(k.last), static_cast<int>(k.max), k.sum, nl));
            break;
        }
    }
    return text;
}

// In o[0], bit 1 asks for a summary, bits 2 to 16 take skip, count, from_ms and to_ms from o[1] to
// o[4], bit 32 takes kinds from o[5], bit 64 turns on bisection and bit 128 asks for a rates
// table. A kinds byte with no known kind falls back to events alone.
DumpSelection selection_of(const std::uint8_t *data, std::size_t size)
{
    std::uint8_t o[6] = {};
    for (std::size_t i = 0; i < 6 && i < size; ++i)
        o[i] = data[i];
    DumpSelection sel = DUMP_WHOLE_LISTING;
    sel.summary = (o[0] & 1) != 0;
    if ((o[0] & 2) != 0)
        sel.skip = o[1];
    if ((o[0] & 4) != 0)
        sel.count = o[2];
    if ((o[0] & 8) != 0)
        sel.from_ms = o[3];
    if ((o[0] & 16) != 0)
        sel.to_ms = o[4];
    if (sel.from_ms != PKT_NO_MS && sel.to_ms != PKT_NO_MS && sel.from_ms > sel.to_ms)
        std::swap(sel.from_ms, sel.to_ms);  // as the command line allows them
    if ((o[0] & 32) != 0)
        sel.kinds = (o[5] & PKT_KINDS_ALL) != 0 ? (o[5] & PKT_KINDS_ALL) : pkt_kind_bit(EVENT);
    else if (sel.summary)
        sel.kinds = PKT_KINDS_ALL;
    sel.bisect = (o[0] & 64) != 0;
    // A count-rate table instead of the listing, as the command line allows it: without kinds or a summary.
    if ((o[0] & 128) != 0 && !sel.summary && (o[0] & 32) == 0)
        sel.rates_ms = o[5] % 16 + 1;
    return sel;
}

// What the run prints for the selection of `bytes` whose window is [start, end) in positions, as a
// bisection on a file whose time steps back may find it (start = end: empty).
static std::string output_of_window(const std::string &bytes, const DumpSelection &sel, std::int64_t start,
                                    std::int64_t end)
{
    DumpSelection window = sel;
    // The window is already in positions, so the time bounds are replaced and skip and count alone
    // describe it.
    window.from_ms = window.to_ms = -1;
    window.skip = start;
    window.count = end - start;
    // A window that runs to the data's end, with no count before it, sees its tail.
    const std::int64_t words = static_cast<std::int64_t>(bytes.size() / 4);
    // With 5 words and the window [2, 5), a count of 3 would end exactly at the data's end and
    // hide a tail, so the count is dropped. If sel's own count stops at or before word 5, the
    // window keeps its count and shows no tail.
    if (end == words && start < end && (sel.count == PKT_NO_LIMIT || sel.skip + sel.count > words))
        window.count = PKT_NO_LIMIT;
    if (sel.rates_ms == 0)
        return reference_selection(bytes, window, "fuzz");
    return reference_rates(words_of(bytes), {window.skip, window.count, PKT_NO_MS, PKT_NO_MS, false}, sel.rates_ms);
}

// What the run may print: one output, or with --bisect on a file whose time steps back, any of the
// windows that the rule allows.
static std::vector<std::string> allowed_outputs(const std::string &bytes, const DumpSelection &sel, PktInput input)
{
    const PktSelection window = {sel.skip, sel.count, sel.from_ms, sel.to_ms, false};
    const std::vector<PacketWord> words = words_of(bytes);
    // Only a file read with --bisect may land on another window; live input is read in order, and
    // where time never steps back bisection must agree with reading.
    if (!sel.bisect || input != PKT_FILE || times_never_step_back(words, window)) {
        if (sel.rates_ms == 0)
            return {reference_selection(bytes, sel, "fuzz")};
        return {reference_rates(words, window, sel.rates_ms)};
    }
    const auto windows = bisect_windows(words, window);
    std::vector<std::string> outputs(windows.size());
    std::transform(windows.begin(), windows.end(), outputs.begin(),
                   [&](const auto &w) { return output_of_window(bytes, sel, w.first, w.second); });
    return outputs;
}

std::string check_selection(const std::uint8_t *data, std::size_t size)
{
    const DumpSelection sel = selection_of(data, size);
    const std::string bytes = size > 6 ? std::string(reinterpret_cast<const char *>(data) + 6, size - 6) : "";
    for (const PktInput input : {PKT_FILE, PKT_LIVE}) {
        const std::vector<std::string> allowed = allowed_outputs(bytes, sel, input);
        std::string out, err;
        std::FILE *in = memory_reader(bytes);
        std::FILE *err_stream = memory_writer(&err);
        const int status = dump_run(in, "fuzz", memory_writer(&out), err_stream, input, sel);
        std::fclose(in);
        std::fclose(err_stream);
        const char *how = input == PKT_LIVE ? " (live input)" : " (file input)";
        if (status != 0)
            return "status " + std::to_string(status) + how;
        if (!err.empty())
            return "error stream: " + err + how;
        // Any allowed output passes; without bisection the list holds exactly one.
        if (std::find(allowed.begin(), allowed.end(), out) == allowed.end())
            return std::string(sel.summary        ? "the summary"
                               : sel.rates_ms > 0 ? "the table"
                                                  : "the listing") +
                   " differs from the oracle's" + how;
    }
    return "";
}

int fuzz_verdict(const std::string &why)
{
    if (why.empty())
        return 0;
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
}
