#include "pktcut/cut.h"

#include <cinttypes>
#include <cstring>

#include "cli/output.h"

namespace {

enum Outcome { CUT_DONE, CUT_READ_ERROR, CUT_WRITE_ERROR };

struct Cut {
    const CutJob *job;
    const Outputs *outputs;
    PktReader *reader;
    std::uint32_t *tags;  // PKT_BLOCK of room each
    PacketWord *kept;
};

}  // namespace

// The packets of the chosen kinds among span's, into `kept`: the runs of events between the tags
// in one copy each where events are chosen, the tags one by one. Returns how many.
static std::size_t keep_kinds(const Cut &c, const PktSpan &s)
{
    const unsigned kinds = c.job->kinds;
    const bool events = (kinds & pkt_kind_bit(EVENT)) != 0;
    const std::size_t tags = pkt_scan_tags(s.words, 0, s.n, c.tags, nullptr);
    std::size_t kept = 0, from = 0;
    for (std::size_t t = 0; t <= tags; ++t) {
        const std::size_t at = t < tags ? c.tags[t] : s.n;
        if (events) {
            std::memcpy(c.kept + kept, s.words + from, (at - from) * sizeof(PacketWord));
            kept += at - from;
        }
        if (t < tags && (kinds & pkt_kind_bit(pkt_classify(s.words[at]))) != 0)
            c.kept[kept++] = s.words[at];
        from = at + 1;
    }
    return kept;
}

// Writes the selection to `out` until the reader stops (the window's end, the range's, the data's),
// counting the packets into *packets.
static Outcome cut_window(const Cut &c, std::FILE *out, std::int64_t *packets)
{
    const CutJob &job = *c.job;
    // A regular file whose every packet is wanted: once the window's end is known, the rest is copied
    // in the kernel, without passing through the program.
    const bool may_copy = job.kinds == PKT_KINDS_ALL && job.input == PKT_FILE;
    PktSpan span;
    while (pkt_reader_next(c.reader, &span)) {
        bool written;
        if (job.kinds == PKT_KINDS_ALL) {
            written = pkt_put_many(out, span.words, span.n);
            *packets += static_cast<std::int64_t>(span.n);
        } else {
            const std::size_t kept = keep_kinds(c, span);
            written = pkt_put_many(out, c.kept, kept);
            *packets += static_cast<std::int64_t>(kept);
        }
        if (!written)
            return CUT_WRITE_ERROR;
        std::int64_t from = 0, to = 0;
        if (may_copy && pkt_reader_rest(c.reader, &from, &to)) {
            const auto bytes = static_cast<std::int64_t>(PKT_BYTES);
            const OutputCopy copied = output_copy(job.in, from * bytes, (to - from) * bytes, out);
            if (copied != COPY_DONE)
                return copied == COPY_READ_ERROR ? CUT_READ_ERROR : CUT_WRITE_ERROR;
            *packets += to - from;
        }
        if (c.outputs->progress != nullptr)
            c.outputs->progress(c.outputs->context, c.reader->next * static_cast<std::int64_t>(PKT_BYTES));
    }
    return c.reader->end == PKT_END_ERROR ? CUT_READ_ERROR : CUT_DONE;
}

// One output, from opening it to its line in the report; false once the run has failed.
static bool cut_one(const Cut &c, const PktFrameStep *frame, std::FILE *report)
{
    const Outputs &o = *c.outputs;
    const std::int64_t number = frame != nullptr ? frame->frame : 0;
    const char *name = o.name(o.context, number);
    std::FILE *out = o.open(o.context, number);
    if (out == nullptr) {
        std::fprintf(report, "No file opened %s\n", name);
        return false;
    }
    std::int64_t packets = 0;
    const Outcome outcome = cut_window(c, out, &packets);
    const bool complete = o.close(o.context, out, outcome == CUT_DONE);
    if (outcome == CUT_READ_ERROR) {
        std::fprintf(report, "Read error %s\n", c.job->in_name);
        return false;
    }
    if (!complete) {
        std::fprintf(report, "Write error %s\n", name);
        return false;
    }
    const std::int64_t bytes = packets * static_cast<std::int64_t>(PKT_BYTES);
    if (frame != nullptr)
        std::fprintf(report,
                     " frame: %" PRId64 " start ms: %" PRId64 " end ms: %" PRId64 " file: %s packets: %" PRId64
                     " bytes: %" PRId64 "\n",
                     number, frame->start_ms, frame->end_ms, name, packets, bytes);
    else
        std::fprintf(report, " file: %s packets: %" PRId64 " bytes: %" PRId64 "\n", name, packets, bytes);
    return true;
}

// Passes over a gap between frames; false on a read error, which it reports.
static bool pass_gap(const Cut &c, std::FILE *report)
{
    PktSpan span;
    while (pkt_reader_next(c.reader, &span)) {
    }
    if (c.reader->end != PKT_END_ERROR)
        return true;
    std::fprintf(report, "Read error %s\n", c.job->in_name);
    return false;
}

int cut_run(const CutJob &job, const Outputs &outputs, std::FILE *report)
{
    // In static storage: a run is one at a time, and the reader is large.
    static PktReader reader;
    static std::uint32_t tags[PKT_BLOCK];
    static PacketWord kept[PKT_BLOCK];
    const Cut c{&job, &outputs, &reader, tags, kept};
    pkt_reader_start(&reader, job.in, job.input, job.sel);
    bool ok = true;
    if (job.frames == nullptr) {
        ok = cut_one(c, nullptr, report);
    } else {
        PktFrameCursor cursor;
        pkt_frames_begin(&cursor, job.sel.from_ms == PKT_NO_MS ? 0 : job.sel.from_ms);
        PktFrameStep step;
        while (ok && pkt_frames_next(*job.frames, &cursor, &step)) {
            pkt_reader_window(&reader, step.start_ms, step.end_ms - 1);
            ok = step.gap ? pass_gap(c, report) : cut_one(c, &step, report);
        }
    }
    return std::fflush(report) == 0 && std::ferror(report) == 0 && ok ? 0 : 1;
}
