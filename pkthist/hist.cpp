#include "pkthist/hist.h"

#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "packet/io.h"
#include "pkthist/npy.h"

namespace {

struct Hist {
    const HistJob *job;
    const Outputs *outputs;
    PktReader *reader;
    std::uint32_t *tags;
    std::FILE *report;
    void *narrow;  // the 32-bit counts of a frame, for the run
    void *wide;    // the 64-bit ones, while a frame needs them
    std::int64_t largest;
};

}  // namespace

static bool read_error(const Hist &h)
{
    std::fprintf(h.report, "Read error %s\n", h.job->in_name);
    return false;
}

static bool no_memory(const Hist &h)
{
    std::fprintf(h.report, "No memory for %" PRId64 " bins\n", h.job->bins);
    return false;
}

// `bytes` zeroed bytes, and one more, so that no bins still take memory of their own; nullptr where
// there is not that much memory, or not that much address space.
static void *allocate(std::uint64_t bytes, bool zeroed)
{
    if (bytes >= SIZE_MAX)
        return nullptr;
    const auto size = static_cast<std::size_t>(bytes) + 1;
    return zeroed ? std::calloc(size, 1) : std::malloc(size);
}

// Runs `per_window` for the single window, or for each frame in turn, the gaps passed over by
// reading; false once it fails or reading does.
template <class PerWindow>
static bool each_window(const Hist &h, PerWindow per_window)
{
    const HistJob &job = *h.job;
    pkt_reader_start(h.reader, job.in, job.input, job.sel);
    if (job.frames == nullptr)
        return per_window(static_cast<const PktFrameStep *>(nullptr));
    PktFrameCursor cursor;
    pkt_frames_begin(&cursor, job.sel.from_ms == PKT_NO_MS ? 0 : job.sel.from_ms);
    PktFrameStep step;
    while (pkt_frames_next(*job.frames, &cursor, &step)) {
        pkt_reader_window(h.reader, step.start_ms, step.end_ms - 1);
        if (!step.gap) {
            if (!per_window(&step))
                return false;
            continue;
        }
        PktSpan span;
        while (pkt_reader_next(h.reader, &span)) {
        }
        if (h.reader->end == PKT_END_ERROR)
            return read_error(h);
    }
    return true;
}

static void progress(const Hist &h)
{
    if (h.outputs->progress != nullptr)
        h.outputs->progress(h.outputs->context, h.reader->next * static_cast<std::int64_t>(PKT_BYTES));
}

// The first pass: the largest ba of the events selected.
static bool find_largest(Hist *h)
{
    return each_window(*h, [h](const PktFrameStep *) {
        PktSpan span;
        while (pkt_reader_next(h->reader, &span)) {
            const std::int64_t largest = pkt_largest_ba(span, h->tags);
            h->largest = largest > h->largest ? largest : h->largest;
            progress(*h);
        }
        return h->reader->end != PKT_END_ERROR || read_error(*h);
    });
}

// Writes the counts as the .npy type, 4 or 8 bytes each, little-endian; false if `out` refuses.
static bool write_counts(std::FILE *out, const PktHistogram &g, bool wide_type)
{
    const std::size_t n = static_cast<std::size_t>(g.bins) * (g.net ? 1 : 2);
    const std::size_t size = wide_type ? 8 : 4;
    unsigned char buf[64 * 1024];
    const std::size_t per = sizeof buf / size;
    for (std::size_t done = 0; done < n;) {
        const std::size_t k = n - done < per ? n - done : per;
        for (std::size_t i = 0; i < k; ++i) {
            // The count as 64 bits, two's complement for a net one: its low `size` bytes are the value.
            std::uint64_t v;
            if (g.wide)
                v = g.net ? static_cast<std::uint64_t>(static_cast<const std::int64_t *>(g.counts)[done + i])
                          : static_cast<const std::uint64_t *>(g.counts)[done + i];
            else
                v = g.net ? static_cast<std::uint64_t>(
                                static_cast<std::int64_t>(static_cast<const std::int32_t *>(g.counts)[done + i]))
                          : static_cast<const std::uint32_t *>(g.counts)[done + i];
            for (std::size_t b = 0; b < size; ++b)
                buf[i * size + b] = static_cast<unsigned char>(v >> (8 * b));
        }
        if (std::fwrite(buf, size, k, out) != k)
            return false;
        done += k;
    }
    return true;
}

// The second pass: a window's events counted, then its file written and reported.
static bool count_window(Hist *h, const PktFrameStep *frame)
{
    const HistJob &job = *h->job;
    PktHistogram g = {job.bins, job.net, false, h->narrow, 0, 0, 0};
    std::memset(h->narrow, 0, static_cast<std::size_t>(pkt_histogram_bytes(job.bins, job.net, false)));
    PktSpan span;
    while (pkt_reader_next(h->reader, &span)) {
        if (pkt_histogram_must_widen(g, static_cast<std::int64_t>(span.n))) {
            h->wide = allocate(pkt_histogram_bytes(job.bins, job.net, true), false);
            if (h->wide == nullptr)
                return no_memory(*h);
            pkt_histogram_widen(&g, h->wide);
        }
        pkt_histogram_add(&g, span, h->tags);
        progress(*h);
    }
    if (h->reader->end == PKT_END_ERROR)
        return read_error(*h);

    const Outputs &o = *h->outputs;
    const std::int64_t number = frame != nullptr ? frame->frame : 0;
    const char *name = o.name(o.context, number);
    std::FILE *out = o.open(o.context, number);
    if (out == nullptr) {
        std::fprintf(h->report, "No file opened %s\n", name);
        return false;
    }
    const bool wide_type = g.events >= (job.net ? std::int64_t{1} << 31 : std::int64_t{1} << 32);
    const NpyType type = job.net ? (wide_type ? NPY_I8 : NPY_I4) : (wide_type ? NPY_U8 : NPY_U4);
    char header[NPY_HEADER_ROOM];
    const std::size_t header_size = npy_header(header, type, job.net ? 0 : 2, job.bins);
    const bool written = std::fwrite(header, 1, header_size, out) == header_size && write_counts(out, g, wide_type);
    std::free(h->wide);
    h->wide = nullptr;
    if (!o.close(o.context, out, written)) {
        std::fprintf(h->report, "Write error %s\n", name);
        return false;
    }
    if (frame != nullptr)
        std::fprintf(h->report, " frame: %" PRId64 " start ms: %" PRId64 " end ms: %" PRId64 " file: %s", frame->frame,
                     frame->start_ms, frame->end_ms, name);
    else
        std::fprintf(h->report, " file: %s", name);
    std::fprintf(h->report, " events: %" PRId64 " prompts: %" PRId64 " delayeds: %" PRId64 " outside: %" PRId64 "\n",
                 g.events, g.prompts, g.events - g.prompts, g.outside);
    return true;
}

int hist_run(const HistJob &job, const Outputs &outputs, std::FILE *report)
{
    // In static storage: a run is one at a time, and the reader is large.
    static PktReader reader;
    static std::uint32_t tags[PKT_BLOCK];
    HistJob sized = job;
    Hist h{&sized, &outputs, &reader, tags, report, nullptr, nullptr, -1};
    bool ok = true;
    if (sized.bins < 0) {
        ok = find_largest(&h);
        sized.bins = h.largest + 1;
        // The second pass starts again from the file's start.
        ok = ok && (pkt_io_seek(job.in, 0) || read_error(h));
        std::clearerr(job.in);
    }
    if (ok) {
        h.narrow = allocate(pkt_histogram_bytes(sized.bins, sized.net, false), true);
        ok = h.narrow != nullptr || no_memory(h);
    }
    ok = ok && each_window(h, [&h](const PktFrameStep *frame) { return count_window(&h, frame); });
    std::free(h.narrow);
    std::free(h.wide);
    return std::fflush(report) == 0 && std::ferror(report) == 0 && ok ? 0 : 1;
}
