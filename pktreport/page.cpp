// The page: one HTML5 file that holds everything it shows. Its numbers sit once in a JSON island
// that the page's script draws from and any program can read; the tables are HTML of their own, so
// that the page reads without JavaScript. Nothing on it comes from the clock, the host or the build,
// and it asks for nothing outside itself.
#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include "pktreport/assets.h"
#include "pktreport/report.h"

namespace {

// Everything is written through here: it counts the bytes and remembers a refusal.
struct Page {
    // The stream every part of the page is written to.
    std::FILE *out;
    // Counts every byte asked for, including those after a failed write, so the size reported is
    // the page's full size.
    std::int64_t bytes;
    // Turns false at the first short write and stays false; later writes are then skipped.
    bool ok;
};

}  // namespace

// Empty pieces never reach fwrite, but they still count, as zero.
static void put(Page *p, const char *s, std::size_t n)
{
    if (p->ok && n > 0 && std::fwrite(s, 1, n, p->out) != n)
        p->ok = false;
    p->bytes += static_cast<std::int64_t>(n);
}

static void put_bytes(Page *p, const unsigned char *s, std::size_t n)
{
    put(p, reinterpret_cast<const char *>(s), n);
}

static void put_text(Page *p, const char *s)
{
    put(p, s, std::strlen(s));
}

#if defined(__GNUC__)
// Lets GCC check putf's arguments against the format, as it does for printf.
__attribute__((format(printf, 2, 3)))
#endif
static void
putf(Page *p, const char *format, ...)
{
    // Every formatted piece on the page is far shorter than this buffer; longer output is cut.
    char buf[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    // A formatting error writes nothing. Truncated output writes the buffer without its
    // terminating NUL, that is, sizeof buf - 1 bytes.
    put(p, buf, n < 0 ? 0 : static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
}

// ---- Text from outside --------------------------------------------------------------------------

// The code point of the UTF-8 sequence at s[*i..n), moving *i past it; U+FFFD for a byte that starts
// no valid sequence (an overlong form, a surrogate, past U+10FFFF, cut short), which is then passed
// alone.
static std::uint32_t next_code_point(const unsigned char *s, std::size_t n, std::size_t *i)
{
    // The lead byte is consumed first. On any failure below, only this byte is passed, and the
    // bytes after it are read again as sequences of their own.
    const unsigned char c = s[*i];
    ++*i;
    if (c < 0x80)
        return c;
    std::size_t len;
    std::uint32_t cp, min;
    if ((c & 0xE0) == 0xC0) {
        len = 1, cp = c & 0x1Fu, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 2, cp = c & 0x0Fu, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 3, cp = c & 0x07u, min = 0x10000;
    } else {
        // A stray continuation byte (0x80 to 0xBF) or a lead byte of 0xF8 and up starts no
        // sequence.
        return 0xFFFD;
    }
    // A sequence cut short by the string's end yields U+FFFD.
    if (*i + len > n)
        return 0xFFFD;
    for (std::size_t k = 0; k < len; ++k) {
        if ((s[*i + k] & 0xC0) != 0x80)
            return 0xFFFD;
        // Six payload bits per continuation byte. For example, E2 82 AC gives 2, then 2 << 6 | 2 =
        // 0x82, then 0x82 << 6 | 0x2C = 0x20AC.
        cp = cp << 6 | (s[*i + k] & 0x3Fu);
    }
    // `min` rejects overlong forms: for example, C0 80 decodes to 0, below 0x80. Surrogates and
    // code points past U+10FFFF are refused too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    *i += len;
    return cp;
}

static void put_utf8(Page *p, std::uint32_t cp)
{
    char b[4];
    std::size_t n;
    // The inverse of next_code_point: one to four bytes by range. For example, 0x20AC gives E2 82
    // AC.
    if (cp < 0x80) {
        b[0] = static_cast<char>(cp), n = 1;
    } else if (cp < 0x800) {
        b[0] = static_cast<char>(0xC0 | cp >> 6), b[1] = static_cast<char>(0x80 | (cp & 0x3F)), n = 2;
    } else if (cp < 0x10000) {
        b[0] = static_cast<char>(0xE0 | cp >> 12), b[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        b[2] = static_cast<char>(0x80 | (cp & 0x3F)), n = 3;
    } else {
        b[0] = static_cast<char>(0xF0 | cp >> 18), b[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        b[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F)), b[3] = static_cast<char>(0x80 | (cp & 0x3F)), n = 4;
    }
    put(p, b, n);
}

// `s` as a JSON string that may stand inside a <script>: quotes and backslashes escaped, control
// characters and <, >, & as \u escapes (so that no "</script>" or "<!--" can form), bytes that are
// not UTF-8 as U+FFFD, and the two line separators that some parsers of scripts refuse as \u.
static void put_json_string(Page *p, const char *s)
{
    const auto *u = reinterpret_cast<const unsigned char *>(s);
    const std::size_t n = std::strlen(s);
    put_text(p, "\"");
    for (std::size_t i = 0; i < n;) {
        const std::uint32_t cp = next_code_point(u, n, &i);
        if (cp == '"' || cp == '\\')
            putf(p, "\\%c", static_cast<char>(cp));
        else if (cp < 0x20 || cp == '<' || cp == '>' || cp == '&' || cp == 0x7F || cp == 0x2028 || cp == 0x2029)
            putf(p, "\\u%04" PRIx32, cp);
        else
            put_utf8(p, cp);
    }
    put_text(p, "\"");
}

// `s` as HTML text: &, <, > and quotes as entities, bytes that are not UTF-8 as U+FFFD, and control
// characters as their pictures (U+2400 on), so that the page shows what the name held.
static void put_html_text(Page *p, const char *s)
{
    const auto *u = reinterpret_cast<const unsigned char *>(s);
    const std::size_t n = std::strlen(s);
    for (std::size_t i = 0; i < n;) {
        const std::uint32_t cp = next_code_point(u, n, &i);
        switch (cp) {
        case '&':
            put_text(p, "&amp;");
            break;
        case '<':
            put_text(p, "&lt;");
            break;
        case '>':
            put_text(p, "&gt;");
            break;
        case '"':
            put_text(p, "&quot;");
            break;
        case '\'':
            put_text(p, "&#39;");
            break;
        default:
            // Control characters map to the Control Pictures block: 0x0A becomes U+240A, and DEL
            // becomes U+2421.
            put_utf8(p, cp < 0x20 ? 0x2400 + cp : cp == 0x7F ? 0x2421 : cp);
        }
    }
}

// ---- Numbers ------------------------------------------------------------------------------------

// num / den to three decimals, rounded half up, written with integers alone so that every host
// prints the same digits; den > 0.
static void put_ratio(Page *p, std::int64_t num, std::int64_t den)
{
    // The counts are non-negative, so the unsigned casts keep their values and leave room in (n %
    // d) * 2000.
    const auto n = static_cast<std::uint64_t>(num), d = static_cast<std::uint64_t>(den);
    std::uint64_t whole = n / d;
    // Adding d before dividing by 2d rounds half up. For example, 1500 / 7 gives whole 214,
    // remainder 2, and (4000 + 7) / 14 = 286, so "214.286".
    std::uint64_t frac = ((n % d) * 2000 + d) / (2 * d);
    // A fraction rounded up to 1000 carries into the whole part. For example, 19999 / 10000 gives
    // 1 and then 1000, and is written "2.000".
    if (frac == 1000)
        ++whole, frac = 0;
    putf(p, "%" PRIu64 ".%03" PRIu64, whole, frac);
}

// The counts as base64 of the little-endian array of `size` bytes each.
static void put_base64(Page *p, const std::vector<std::uint64_t> &counts, std::size_t size)
{
    // The standard base64 alphabet; the output uses '=' padding, so numbers or a browser can
    // decode it directly.
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Digits gather here and are written out in chunks, never one byte at a time.
    char out[4096];
    std::size_t o = 0;
    unsigned char group[3];
    std::size_t g = 0;
    // Up to three bytes are packed into 24 bits, missing ones as zero. Their sextets become '=':
    // one byte gives two digits and "==".
    const auto flush_group = [&](std::size_t have) {
        const std::uint32_t v = static_cast<std::uint32_t>(group[0]) << 16 |
                                static_cast<std::uint32_t>(have > 1 ? group[1] : 0) << 8 | (have > 2 ? group[2] : 0);
        out[o++] = digits[v >> 18 & 63];
        out[o++] = digits[v >> 12 & 63];
        out[o++] = have > 1 ? digits[v >> 6 & 63] : '=';
        out[o++] = have > 2 ? digits[v & 63] : '=';
        // Flushes once fewer than four slots remain, so the next group always fits.
        if (o + 4 > sizeof out) {
            put(p, out, o);
            o = 0;
        }
    };
    for (const std::uint64_t c : counts)
        for (std::size_t b = 0; b < size; ++b) {
            // Byte b of the count, lowest first, which makes the array little-endian. With size 4,
            // a count of 1 is 01 00 00 00, written "AQAAAA==".
            group[g++] = static_cast<unsigned char>(c >> (8 * b));
            if (g == 3) {
                flush_group(3);
                g = 0;
            }
        }
    // One or two trailing bytes form the last, padded group.
    if (g > 0)
        flush_group(g);
    put(p, out, o);
}

static void put_list(Page *p, const std::vector<std::uint64_t> &v)
{
    put_text(p, "[");
    for (std::size_t i = 0; i < v.size(); ++i)
        putf(p, i == 0 ? "%" PRIu64 : ",%" PRIu64, v[i]);
    put_text(p, "]");
}

// ---- The JSON island ----------------------------------------------------------------------------

// `"key":value`, or null where the option was not given; after a comma unless it is the first.
static void put_optional(Page *p, bool first, const char *key, bool given, std::int64_t value)
{
    // The caller marks the first field, so no trailing comma is ever written.
    putf(p, first ? "\"%s\":" : ",\"%s\":", key);
    if (given)
        putf(p, "%" PRId64, value);
    else
        put_text(p, "null");
}

static void json_summary(Page *p, const ReportJob &job, const Report &r)
{
    const PktSummary &s = r.summary;
    const std::int64_t events = pkt_summary_events(s);
    put_text(p, "\"summary\":{\"file\":");
    put_json_string(p, job.in_name);
    putf(p, ",\"packets\":%" PRId64 ",\"bytes\":%" PRId64 ",\"tail_bytes\":%u", s.packets,
         s.packets * static_cast<std::int64_t>(PKT_BYTES) + r.tail, r.tail);
    putf(p, ",\"EVENT\":{\"count\":%" PRId64, events);
    // Prompt counts appear only when there are events; prompt0 is the events that are not prompts.
    if (events > 0)
        putf(p, ",\"prompt0\":%" PRId64 ",\"prompt1\":%" PRId64, events - s.prompts, s.prompts);
    putf(p, "},\"TAG32_ElapsedTime\":{\"count\":%" PRId64, s.times);
    if (s.times > 0)
        putf(p, ",\"first_ms\":%" PRId32 ",\"last_ms\":%" PRId32 ",\"steps_back\":%" PRId64, s.first_ms, s.last_ms,
             s.steps_back);
    putf(p, "},\"TAG32_HorizBedPos\":{\"count\":%" PRId64, s.positions);
    if (s.positions > 0)
        putf(p, ",\"first\":%" PRId32 ",\"last\":%" PRId32 ",\"min\":%" PRId32 ",\"max\":%" PRId32, s.first_position,
             s.last_position, s.min_position, s.max_position);
    putf(p, "},\"TAG32_LostEventTally\":{\"count\":%" PRId64, s.tallies);
    if (s.tallies > 0)
        putf(p, ",\"first\":%" PRId32 ",\"last\":%" PRId32 ",\"max\":%" PRId32 ",\"sum\":%" PRId64, s.first_tally,
             s.last_tally, s.max_tally, s.lost);
    putf(p, "},\"TAG32_Other\":{\"count\":%" PRId64 "}}", s.others);
}

static void json_rates(Page *p, const Report &r)
{
    // The rates are written by column: each key holds one array over all rows, so the rows are
    // walked once per column.
    static const char *const columns[] = {"start_ms", "end_ms", "packets", "prompts", "delayeds", "lost", "position"};
    put_text(p, ",\"rates\":{");
    for (std::size_t c = 0; c < sizeof columns / sizeof columns[0]; ++c) {
        putf(p, c == 0 ? "\"%s\":[" : "],\"%s\":[", columns[c]);
        for (std::size_t i = 0; i < r.rates.size(); ++i) {
            const PktRateRow &row = r.rates[i];
            const std::int64_t values[] = {row.start_ms, row.end_ms, row.packets, row.prompts, row.delayeds, row.lost};
            if (i > 0)
                put_text(p, ",");
            // The first six columns come from `values`; position is null in rows without one.
            if (c < 6)
                putf(p, "%" PRId64, values[c]);
            else if (row.has_position)
                putf(p, "%" PRId32, row.position);
            else
                put_text(p, "null");
        }
    }
    put_text(p, "]}");
}

static void json_steps(Page *p, const char *key, const std::vector<ReportStep> &steps, std::int64_t total)
{
    // Each step is the triple [pkt_cnt, from_ms, to_ms]. The total may exceed the entries listed.
    putf(p, "\"%s\":[", key);
    for (std::size_t i = 0; i < steps.size(); ++i)
        putf(p, "%s[%" PRId64 ",%" PRId64 ",%" PRId64 "]", i == 0 ? "" : ",", steps[i].pkt_cnt, steps[i].from_ms,
             steps[i].to_ms);
    putf(p, "],\"%s_total\":%" PRId64, key, total);
}

static void json_histogram(Page *p, const Report &r)
{
    putf(p, ",\"histogram\":{\"bins\":%" PRId64 ",\"group\":%" PRId64 ",\"prompts\":", r.bins, r.group);
    put_list(p, r.group_prompts);
    put_text(p, ",\"delayeds\":");
    put_list(p, r.group_delayeds);
    putf(p, ",\"outside\":%" PRId64 "}", r.outside);
    // Width 0 means no image was asked for; the page then writes no image controls either.
    if (r.width == 0) {
        put_text(p, ",\"image\":null");
        return;
    }
    putf(p, ",\"image\":{\"width\":%" PRId64 ",\"rows\":%" PRId64 ",\"row_group\":%" PRId64 ",\"dtype\":\"%s\"",
         r.width, r.rows, r.row_group, r.wide ? "<u8" : "<u4");
    put_text(p, ",\"prompts\":\"");
    put_base64(p, r.image_prompts, r.wide ? 8 : 4);
    put_text(p, "\",\"delayeds\":\"");
    put_base64(p, r.image_delayeds, r.wide ? 8 : 4);
    put_text(p, "\"}");
}

// The JSON island: format tag, file, selection, summary, interval, rates, frames, histogram and
// anomalies, in this order.
static void json(Page *p, const ReportJob &job, const Report &r)
{
    put_text(p, "{\"format\":\"pktreport 1\",\"file\":");
    put_json_string(p, job.in_name);
    put_text(p, ",\"selection\":{");
    put_optional(p, true, "skip", job.skip_given, job.sel.skip);
    put_optional(p, false, "count", job.sel.count != PKT_NO_LIMIT, job.sel.count);
    put_optional(p, false, "from_ms", job.sel.from_ms != PKT_NO_MS, job.sel.from_ms);
    put_optional(p, false, "to_ms", job.sel.to_ms != PKT_NO_MS, job.sel.to_ms);
    // bisect is true or null, like the other selection fields that were not given.
    put_text(p, job.sel.bisect ? ",\"bisect\":true}," : ",\"bisect\":null},");
    json_summary(p, job, r);
    putf(p, ",\"interval_ms\":%" PRId64, r.interval_ms);
    json_rates(p, r);
    put_text(p, ",\"frames\":[");
    for (std::size_t i = 0; i < r.frames.size(); ++i) {
        const ReportFrame &f = r.frames[i];
        putf(p,
             "%s{\"frame\":%" PRId64 ",\"start_ms\":%" PRId64 ",\"end_ms\":%" PRId64 ",\"packets\":%" PRId64
             ",\"prompts\":%" PRId64 ",\"delayeds\":%" PRId64 ",\"lost\":%" PRId64 "}",
             i == 0 ? "" : ",", f.frame, f.start_ms, f.end_ms, f.packets, f.prompts, f.delayeds, f.lost);
    }
    put_text(p, "]");
    json_histogram(p, r);
    put_text(p, ",\"anomalies\":{");
    json_steps(p, "steps_back", r.steps_back, r.steps_back_total);
    put_text(p, ",");
    json_steps(p, "jumps", r.jumps, r.jumps_total);
    putf(p, ",\"events_before_first_time\":%" PRId64 "}}", r.events_before_first_time);
}

// ---- The HTML -----------------------------------------------------------------------------------

static void row_int(Page *p, const char *label, std::int64_t value)
{
    // Labels are literals from this file, so they go in unescaped.
    putf(p, "<tr><th>%s</th><td>%" PRId64 "</td></tr>\n", label, value);
}

static void row_ratio(Page *p, const char *label, std::int64_t num, std::int64_t den)
{
    putf(p, "<tr><th>%s</th><td>", label);
    put_ratio(p, num, den);
    put_text(p, "</td></tr>\n");
}

// The numbers of pktdump --summary, in its order and under its labels.
static void html_summary(Page *p, const ReportJob &job, const Report &r)
{
    const PktSummary &s = r.summary;
    const std::int64_t events = pkt_summary_events(s);
    // The file's name is the only text from outside in the tables, so only it goes through
    // put_html_text.
    put_text(p, "<h2>Summary</h2>\n<table id=\"summary\">\n<tr><th>file</th><td class=\"name\">");
    put_html_text(p, job.in_name);
    put_text(p, "</td></tr>\n");
    row_int(p, "packets", s.packets);
    row_int(p, "bytes", s.packets * static_cast<std::int64_t>(PKT_BYTES) + r.tail);
    row_int(p, "tail bytes", r.tail);
    row_int(p, "EVENT", events);
    if (events > 0) {
        row_int(p, "EVENT prompt 0", events - s.prompts);
        row_int(p, "EVENT prompt 1", s.prompts);
    }
    row_int(p, "TAG32_ElapsedTime", s.times);
    if (s.times > 0) {
        row_int(p, "first ms", s.first_ms);
        row_int(p, "last ms", s.last_ms);
        row_int(p, "steps back", s.steps_back);
    }
    row_int(p, "TAG32_HorizBedPos", s.positions);
    if (s.positions > 0) {
        row_int(p, "first position", s.first_position);
        row_int(p, "last position", s.last_position);
        row_int(p, "min position", s.min_position);
        row_int(p, "max position", s.max_position);
    }
    row_int(p, "TAG32_LostEventTally", s.tallies);
    if (s.tallies > 0) {
        row_int(p, "first tally", s.first_tally);
        row_int(p, "last tally", s.last_tally);
        row_int(p, "max tally", s.max_tally);
        row_int(p, "lost (sum)", s.lost);
    }
    row_int(p, "TAG32_Other", s.others);
    put_text(p, "</table>\n");

    // What people look for first.
    put_text(p, "<table id=\"glance\">\n");
    if (s.times > 0) {
        // Computed in 64 bits, so the difference of two 32-bit ms values cannot overflow.
        const std::int64_t duration = static_cast<std::int64_t>(s.last_ms) - s.first_ms;
        row_int(p, "duration (ms)", duration);
        // The per-second rates are shown only for a positive span, which keeps put_ratio's
        // denominator above zero. For example, 5000 prompts over 2000 ms gives 2500.000.
        if (duration > 0) {
            row_ratio(p, "prompts per second", s.prompts * 1000, duration);
            row_ratio(p, "delayeds per second", (events - s.prompts) * 1000, duration);
        }
    }
    // Likewise, the ratio needs at least one prompt.
    if (s.prompts > 0)
        row_ratio(p, "delayeds over prompts", events - s.prompts, s.prompts);
    row_int(p, "lost (the tallies' sum)", s.lost);
    row_int(p, "events before the first time tag", r.events_before_first_time);
    row_int(p, "tags of no known kind", s.others);
    row_int(p, "tail bytes", r.tail);
    put_text(p, "</table>\n");
    // A first rate row with a negative start holds the packets read before any time tag.
    if (!r.rates.empty() && r.rates.front().start_ms < 0) {
        const PktRateRow &first = r.rates.front();
        putf(p,
             "<p id=\"before-time\">Before the first time tag: %" PRId64 " packets, %" PRId64 " prompts, %" PRId64
             " delayeds, %" PRId64 " lost.</p>\n",
             first.packets, first.prompts, first.delayeds, first.lost);
    }
}

static void html_steps(Page *p, const char *id, const char *caption, const std::vector<ReportStep> &steps,
                       std::int64_t total)
{
    // The caption notes "(the first listed)" when the total exceeds the rows that were kept.
    putf(p, "<table id=\"%s\">\n<caption>%s: %" PRId64 "%s</caption>\n", id, caption, total,
         total > static_cast<std::int64_t>(steps.size()) ? " (the first listed)" : "");
    put_text(p, "<tr><th>pkt_cnt</th><th>from ms</th><th>to ms</th></tr>\n");
    for (const ReportStep &s : steps)
        putf(p, "<tr><td>%" PRId64 "</td><td>%" PRId64 "</td><td>%" PRId64 "</td></tr>\n", s.pkt_cnt, s.from_ms,
             s.to_ms);
    put_text(p, "</table>\n");
}

static void html_body(Page *p, const ReportJob &job, const Report &r)
{
    put_text(p, "<h1>pktreport: <span class=\"name\">");
    put_html_text(p, job.in_name);
    put_text(p, "</span></h1>\n");
    html_summary(p, job, r);
    putf(p,
         "<h2>Count rates</h2>\n<p>Per second of acquisition time, in intervals of %" PRId64
         " ms. Drag to zoom, double-click to reset.</p>\n<div id=\"chart-rates\" class=\"chart\"></div>\n"
         "<div id=\"chart-lost\" class=\"chart small\"></div>\n<div id=\"chart-position\" class=\"chart "
         "small\"></div>\n",
         r.interval_ms);
    put_text(p, "<h2>Time</h2>\n");
    html_steps(p, "steps-back", "Steps back", r.steps_back, r.steps_back_total);
    putf(p, "<p>Jumps forward of more than %" PRId64 " ms between consecutive time tags:</p>\n", r.interval_ms);
    html_steps(p, "jumps", "Jumps", r.jumps, r.jumps_total);
    // The frames table appears only with --frames; the JSON still holds an empty array without it.
    if (job.frames != nullptr) {
        put_text(p, "<h2>Frames</h2>\n<table id=\"frames\">\n<tr><th>frame</th><th>start ms</th><th>end ms</th>"
                    "<th>packets</th><th>prompts</th><th>delayeds</th><th>lost</th></tr>\n");
        for (const ReportFrame &f : r.frames)
            putf(p,
                 "<tr><td>%" PRId64 "</td><td>%" PRId64 "</td><td>%" PRId64 "</td><td>%" PRId64 "</td><td>%" PRId64
                 "</td><td>%" PRId64 "</td><td>%" PRId64 "</td></tr>\n",
                 f.frame, f.start_ms, f.end_ms, f.packets, f.prompts, f.delayeds, f.lost);
        put_text(p, "</table>\n");
    }
    putf(p,
         "<h2>Bin addresses</h2>\n<p>%" PRId64 " addresses in groups of %" PRId64 "; %" PRId64
         " events outside them.</p>\n<div id=\"chart-bins\" class=\"chart\"></div>\n",
         r.bins, r.group, r.outside);
    // The image's controls are written only when the JSON's image is not null.
    if (r.width > 0)
        putf(p,
             "<p>Rows of %" PRId64 " addresses, %" PRId64 " rows summed into one: <select id=\"image-mode\">"
             "<option value=\"prompts\">prompts</option><option value=\"delayeds\">delayeds</option>"
             "<option value=\"net\">prompts minus delayeds</option></select></p>\n"
             "<div id=\"image-box\"><canvas id=\"image\"></canvas><canvas id=\"legend\"></canvas>"
             "<span id=\"legend-low\"></span><span id=\"legend-high\"></span></div>\n",
             r.width, r.row_group);
}

bool report_write(const ReportJob &job, const Report &r, std::FILE *out, std::int64_t *bytes)
{
    // The head, inline styles, HTML body, the JSON island, the library's script and the page's
    // script are written in that order. The island comes before both scripts, so it is already in
    // the document when they run.
    Page page = {out, 0, true};
    Page *p = &page;
    // Scripts and styles only from the page itself, no connection, no image but its own.
    put_text(p,
             "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
             "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'unsafe-inline'; "
             "style-src 'unsafe-inline'; img-src data:; connect-src 'none'; form-action 'none'; base-uri 'none'\">\n"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>pktreport: ");
    put_html_text(p, job.in_name);
    put_text(p, "</title>\n<style>\n");
    put_bytes(p, report_dygraphs_css, report_dygraphs_css_size);
    put_bytes(p, report_page_css, report_page_css_size);
    put_text(p, "</style>\n</head>\n<body>\n");
    html_body(p, job, r);
    put_text(p, "<script type=\"application/json\" id=\"pkt-report\">");
    json(p, job, r);
    put_text(p, "</script>\n<script>\n");
    put_bytes(p, report_dygraphs_js, report_dygraphs_js_size);
    put_text(p, "</script>\n<script>\n");
    put_bytes(p, report_page_js, report_page_js_size);
    put_text(p, "</script>\n</body>\n</html>\n");
    *bytes = page.bytes;
    return page.ok;
}
