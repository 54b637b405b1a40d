/*
 * Checks a report read from the fuzzer's bytes against definitions worked out packet by packet.
 * check_report takes the selection and the frame groups as the cut's fuzzer does, and chooses the
 * interval, bins and image width from the remaining option bytes. It then reads the report from
 * memory and compares its packet count, rates, steps back and jumps, bin groups, image and frames
 * with the cut oracles and with check_time, check_bins and frame_of. A fault is expected only
 * where a given interval would need too many intervals, and then nothing else is compared.
 */
#include "report_properties.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <vector>

#include "cut_properties.h"
#include "pktdump/line.h"
#include "pktreport/report.h"
#include "streams.h"

// The rates as pktdump --rates prints them, for the oracle's text.
static std::string rates_text(const Report &r)
{
    // A row without a position ends in an empty last field after its comma; the position is
    // written into the same buffer, after the n characters already there.
    std::string text = std::string("start_ms,end_ms,packets,prompts,delayeds,lost,position") + LINE_END;
    for (const PktRateRow &row : r.rates) {
        char buf[200];
        int n =
            std::snprintf(buf, sizeof buf, "%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 ",",
                          row.start_ms, row.end_ms, row.packets, row.prompts, row.delayeds, row.lost);
        if (row.has_position)
            n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "%" PRId32, row.position);
        text.append(buf, static_cast<std::size_t>(n));
        text += LINE_END;
    }
    return text;
}

static bool is_time(PacketWord w)
{
    return pkt_classify(w) == TAG32_ElapsedTime;
}

// What a frame's packets sum to, as a row of the page's frames.
static ReportFrame frame_of(const ReferenceOutput &out)
{
    // packets counts every word of the frame; events with prompt 1 are prompts, and every other
    // event is a delayed one.
    ReportFrame f = {out.frame, out.start_ms, out.end_ms, static_cast<std::int64_t>(out.words.size()), 0, 0, 0};
    for (const PacketWord w : out.words) {
        const PacketFields d = pkt_decode(w);
        if (d.kind == EVENT)
            ++(d.prompt == 1 ? f.prompts : f.delayeds);
        if (d.kind == TAG32_LostEventTally)
            f.lost += d.lost;
    }
    return f;
}

static bool same_frames(const ReportFrame &a, const ReportFrame &b)
{
    return a.frame == b.frame && a.start_ms == b.start_ms && a.end_ms == b.end_ms && a.packets == b.packets &&
           a.prompts == b.prompts && a.delayeds == b.delayeds && a.lost == b.lost;
}

static bool same_steps(const std::vector<ReportStep> &a, const std::vector<ReportStep> &b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const ReportStep &x, const ReportStep &y) {
               return x.pkt_cnt == y.pkt_cnt && x.from_ms == y.from_ms && x.to_ms == y.to_ms;
           });
}

// The time tags of the selection: the steps back and the jumps of more than `width`, the first
// REPORT_MAX_LISTED of each, and the widest span from the first tag.
static std::string check_time(const Report &r, const std::vector<PacketWord> &w, std::size_t begin, std::size_t end,
                              bool interval_given)
{
    // Each step records the tag's position from 1 with the previous and current ms. After the
    // first tag, a fall is a step back, and otherwise a rise above r.interval_ms is a jump, so a
    // tag is never both. Totals count every case, but the lists stop at REPORT_MAX_LISTED. With
    // interval 10, tags 5, 20, 12 give a jump at 20 and a step back at 12.
    std::vector<ReportStep> back, jumps;
    std::int64_t back_total = 0, jumps_total = 0, first = -1, last = -1, widest = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (!is_time(w[i]))
            continue;
        const auto ms = static_cast<std::int64_t>(w[i] & PKT_MS_MASK);
        const ReportStep s = {static_cast<std::int64_t>(i) + 1, last, ms};
        if (first < 0) {
            first = ms;
        } else if (ms < last) {
            if (back_total++ < static_cast<std::int64_t>(REPORT_MAX_LISTED))
                back.push_back(s);
        } else if (ms - last > r.interval_ms) {
            if (jumps_total++ < static_cast<std::int64_t>(REPORT_MAX_LISTED))
                jumps.push_back(s);
        }
        last = ms;
        widest = std::max(widest, ms - first);
    }
    if (!same_steps(back, r.steps_back) || back_total != r.steps_back_total || back_total != r.summary.steps_back)
        return "steps back differ from the definition's";
    if (!same_steps(jumps, r.jumps) || jumps_total != r.jumps_total)
        return "jumps differ from the definition's";
    if (!interval_given) {
        // Without a given interval the report must pick the first REPORT_INTERVALS entry whose
        // REPORT_MAX_INTERVALS intervals cover widest, or 0 when none does.
        const std::int64_t *fits =
            std::find_if(std::begin(REPORT_INTERVALS), std::end(REPORT_INTERVALS),
                         [widest](std::int64_t d) { return widest <= REPORT_MAX_INTERVALS * d; });
        const std::int64_t want = fits != std::end(REPORT_INTERVALS) ? *fits : 0;
        if (r.interval_ms != want)
            return "interval " + std::to_string(r.interval_ms) + " ms, not " + std::to_string(want);
    }
    return "";
}

// The bin addresses of the selection's events: the groups' rule and sums, outside, and the image.
static std::string check_bins(const Report &r, const std::vector<PacketWord> &w, std::size_t begin, std::size_t end,
                              std::int64_t bins, std::int64_t width)
{
    std::int64_t largest = -1, outside = 0;
    for (std::size_t i = begin; i < end; ++i)
        if (pkt_classify(w[i]) == EVENT)
            largest = std::max<std::int64_t>(largest, w[i] & PKT_BA_MASK);
    // Without given bins, n is one past the largest event address, or 0 with no events. g doubles
    // until ceil(n / g) fits REPORT_MAX_GROUPS, so n = 3 × REPORT_MAX_GROUPS needs g = 4.
    const std::int64_t n = bins >= 0 ? bins : largest + 1;
    std::int64_t g = 1;
    while ((n + g - 1) / g > REPORT_MAX_GROUPS)
        g *= 2;
    const auto groups = static_cast<std::size_t>((n + g - 1) / g);
    std::vector<std::uint64_t> prompts(groups), delayeds(groups);
    const std::int64_t rows = width > 0 ? (n + width - 1) / width : 0;
    // Rows of width addresses are merged in runs of row_group so that at most REPORT_MAX_ROWS
    // remain. With width 3 and row_group 2, ba 10 lies in row 3, merged row 1 and column 1, so it
    // lands in pixel 4.
    const std::int64_t row_group = std::max<std::int64_t>(1, (rows + REPORT_MAX_ROWS - 1) / REPORT_MAX_ROWS);
    const auto pixels = static_cast<std::size_t>(width > 0 ? (rows + row_group - 1) / row_group * width : 0);
    std::vector<std::uint64_t> image_prompts(pixels), image_delayeds(pixels);
    for (std::size_t i = begin; i < end; ++i) {
        const PacketFields f = pkt_decode(w[i]);
        if (f.kind != EVENT)
            continue;
        // An address at or past n counts as outside and goes into no group and no pixel.
        if (f.ba >= n) {
            ++outside;
            continue;
        }
        ++(f.prompt == 1 ? prompts : delayeds)[static_cast<std::size_t>(f.ba / g)];
        if (width > 0)
            ++(f.prompt == 1
                   ? image_prompts
                   : image_delayeds)[static_cast<std::size_t>(f.ba / width / row_group * width + f.ba % width)];
    }
    if (r.bins != n || r.group != g || r.outside != outside)
        return "bins " + std::to_string(r.bins) + " in groups of " + std::to_string(r.group) + ", " +
               std::to_string(r.outside) + " outside; not " + std::to_string(n) + ", " + std::to_string(g) + ", " +
               std::to_string(outside);
    if (r.group_prompts != prompts || r.group_delayeds != delayeds)
        return "the groups' counts differ from the definition's";
    if (width > 0 && (r.rows != (rows + row_group - 1) / row_group || r.row_group != row_group ||
                      r.image_prompts != image_prompts || r.image_delayeds != image_delayeds))
        return "the image differs from the definition's";
    return "";
}

std::string check_report(const std::uint8_t *data, std::size_t size)
{
    // The selection and the frames as the cut's fuzzer takes them from the same bytes.
    FuzzChoice c = fuzz_choice_of(data, size);
    const std::uint8_t *o = c.o;
    const std::string &bytes = c.bytes;
    const std::vector<PacketWord> words = words_of(bytes);
    PktSelection &sel = c.sel;
    std::vector<PktFrameGroup> &groups = c.groups;
    // Bisection finds what reading finds only where time never steps back.
    sel.bisect = (o[0] & 64) != 0 && times_never_step_back(words, sel);
    const PktFrames frames = {groups.data(), groups.size(), c.total};
    ReportJob job = {};
    job.in_name = "in";
    job.input = PKT_FILE;
    job.sel = sel;
    job.frames = groups.empty() ? nullptr : &frames;
    // A given interval is 1 to 16 ms, and 0 leaves the choice to the report. Bins are taken from
    // the data when o[15] % 8 is 0 and otherwise run from 3 to 21, so o[15] = 13 gives 15.
    job.interval_ms = (o[5] & 128) != 0 ? o[5] % 16 + 1 : 0;
    job.bins = o[15] % 8 == 0 ? -1 : (o[15] % 8) * 3;
    // An image counts every address up to the largest: only where that stays small.
    const auto win = reference_window(words, sel);
    const bool small = std::none_of(
        words.begin() + static_cast<std::ptrdiff_t>(win.first), words.begin() + static_cast<std::ptrdiff_t>(win.second),
        [](PacketWord w) { return pkt_classify(w) == EVENT && (w & PKT_BA_MASK) >= 65536; });
    // Widths run from 1 to 5 and are used only when bit 32 of o[0] is set.
    job.width = (o[0] & 32) != 0 && (job.bins >= 0 || small) ? o[14] % 5 + 1 : 0;

    static Report r;
    job.in = memory_reader(bytes);
    const ReportFault fault = report_read(job, &r, nullptr, nullptr);
    std::fclose(job.in);
    std::int64_t first = -1, widest = 0;
    for (std::size_t i = win.first; i < win.second; ++i)
        if (is_time(words[i])) {
            const auto ms = static_cast<std::int64_t>(words[i] & PKT_MS_MASK);
            first = first < 0 ? ms : first;
            widest = std::max(widest, ms - first);
        }
    // As in check_time, widest is measured from the window's first time tag. Beyond
    // REPORT_MAX_GIVEN_INTERVALS given intervals the read must fail with REPORT_TOO_MANY, and
    // otherwise it must succeed.
    const bool too_many = job.interval_ms > 0 && widest > REPORT_MAX_GIVEN_INTERVALS * job.interval_ms;
    if (fault != (too_many ? REPORT_TOO_MANY : REPORT_OK))
        return "fault " + std::to_string(fault) + (too_many ? ", not too many intervals" : "");
    if (too_many)
        return "";

    if (r.summary.packets != static_cast<std::int64_t>(win.second - win.first))
        return "packets " + std::to_string(r.summary.packets) + ", not " + std::to_string(win.second - win.first);
    if (rates_text(r) != reference_rates(words, sel, r.interval_ms))
        return "the rates differ from pktdump's at " + std::to_string(r.interval_ms) + " ms";
    std::int64_t before = 0;
    // Events are counted only up to the window's first time tag; a window with no time tag counts
    // all its events.
    for (std::size_t i = win.first; i < win.second && !is_time(words[i]); ++i)
        before += pkt_classify(words[i]) == EVENT ? 1 : 0;
    if (r.events_before_first_time != before)
        return "events before the first time tag " + std::to_string(r.events_before_first_time) + ", not " +
               std::to_string(before);
    std::string why = check_time(r, words, win.first, win.second, job.interval_ms > 0);
    if (why.empty())
        why = check_bins(r, words, win.first, win.second, job.bins, job.width);
    // Frames are compared only where there are groups, each against the sums of the cut of every
    // kind over the same groups.
    if (!why.empty() || groups.empty())
        return why;
    const std::vector<ReferenceOutput> want = reference_cut(words, sel, PKT_KINDS_ALL, &groups);
    if (r.frames.size() != want.size())
        return "frames: " + std::to_string(r.frames.size()) + ", not " + std::to_string(want.size());
    for (std::size_t k = 0; k < want.size(); ++k)
        if (!same_frames(r.frames[k], frame_of(want[k])))
            return "frame " + std::to_string(k + 1) + " differs from the cut's";
    return "";
}
