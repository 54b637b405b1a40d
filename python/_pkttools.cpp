// The binding of the engine (packet/engine.h) for Python: each function opens the file, reads its
// selection with the engine while the GIL is released, and hands back numpy arrays that own memory
// filled in place. The engine answers with codes; only this layer turns them into exceptions. The
// package's Python half (pkttools/__init__.py) holds the contracts in its docstrings.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/output.h"
#include "packet/engine.h"
#include "packet/io.h"

namespace py = pybind11;

namespace {

// ---- Errors -------------------------------------------------------------------------------------

[[noreturn]] void raise_errno(int error, const py::object &path)
{
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
    throw py::error_already_set();
}

[[noreturn]] void raise_value(const std::string &text)
{
    throw py::value_error(text);
}

// ---- The input ----------------------------------------------------------------------------------

// A file of the caller's path, open for reading in large blocks, closed when done.
struct Input {
    std::FILE *f = nullptr;
    std::string path;  // as the system takes it
    py::object name;   // as given
    PktInput input = PKT_FILE;
    std::unique_ptr<char[]> buffer;
    Input() = default;
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    ~Input()
    {
        if (f != nullptr)
            std::fclose(f);
    }
};

std::string system_path(const py::object &path)
{
    return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

std::unique_ptr<Input> open_input(const py::object &path)
{
    auto in = std::make_unique<Input>();
    in->path = system_path(path);
    in->name = path;
    in->f = std::fopen(in->path.c_str(), "rb");
    if (in->f == nullptr)
        raise_errno(errno, path);
    struct stat st;
    if (fstat(fileno(in->f), &st) != 0)
        raise_errno(errno, path);
    if (S_ISDIR(st.st_mode))
        raise_errno(EISDIR, path);
    in->input = S_ISREG(st.st_mode) ? PKT_FILE : PKT_LIVE;
    constexpr std::size_t buffer = std::size_t{256} * 1024;
    in->buffer.reset(new char[buffer]);
    std::setvbuf(in->f, in->buffer.get(), _IOFBF, buffer);
    return in;
}

// ---- Keywords -----------------------------------------------------------------------------------

// A whole number from lo to hi, or the exception that names `key` and says what is wrong.
std::int64_t whole(const char *key, const py::handle &value, std::int64_t lo, std::int64_t hi)
{
    py::object n;
    try {
        n = py::module_::import("operator").attr("index")(value);
    } catch (const py::error_already_set &) {
        throw py::type_error(std::string(key) + ": " + py::repr(value).cast<std::string>() + " is not a whole number");
    }
    if (n < py::int_(lo) || n > py::int_(hi))
        raise_value(std::string(key) + ": " + py::repr(n).cast<std::string>() + " is out of range (" +
                    std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return n.cast<std::int64_t>();
}

// The selection of the keywords shared by every reader, in pktdump's meaning.
PktSelection selection_of(const py::object &skip, const py::object &count, const py::object &from_ms,
                          const py::object &to_ms, bool bisect, const Input &in)
{
    PktSelection sel = PKT_WHOLE_FILE;
    sel.skip = whole("skip", skip, 0, INT64_MAX);
    if (!count.is_none())
        sel.count = whole("count", count, 0, INT64_MAX);
    if (!from_ms.is_none())
        sel.from_ms = whole("from_ms", from_ms, 0, PKT_MS_MASK);
    if (!to_ms.is_none())
        sel.to_ms = whole("to_ms", to_ms, 0, PKT_MS_MASK);
    if (sel.from_ms != PKT_NO_MS && sel.to_ms != PKT_NO_MS && sel.from_ms > sel.to_ms)
        raise_value("from_ms: " + std::to_string(sel.from_ms) + " is greater than to_ms " + std::to_string(sel.to_ms));
    if (bisect && in.input != PKT_FILE)
        raise_value("bisect: " + py::repr(in.name).cast<std::string>() + " is not a regular file");
    sel.bisect = bisect;
    return sel;
}

// The kinds of a list of names (those pktdump takes) or of kind constants; `fallback` for None.
unsigned kinds_of(const py::object &kinds, unsigned fallback)
{
    if (kinds.is_none())
        return fallback;
    if (py::isinstance<py::str>(kinds) || py::isinstance<py::int_>(kinds))
        throw py::type_error("kinds: a list of kinds, not " + py::repr(kinds).cast<std::string>());
    unsigned bits = 0;
    for (const py::handle k : kinds) {
        PacketKind kind = EVENT;
        if (py::isinstance<py::str>(k)) {
            const std::string name = k.cast<std::string>();
            if (!pkt_kind_named(name.data(), name.size(), &kind))
                raise_value("kinds: '" + name + "' is no kind (event, time, position, tally, other)");
        } else {
            kind = static_cast<PacketKind>(whole("kinds", k, EVENT, TAG32_Other));
        }
        bits |= pkt_kind_bit(kind);
    }
    return bits;
}

// ---- Arrays that grow ---------------------------------------------------------------------------

// The memory of a numpy array to be, filled in place and grown with realloc (which moves large
// blocks by remapping their pages, not by copying them), then handed to numpy whole.
template <class T>
struct Column {
    T *data = nullptr;
    std::size_t size = 0, room = 0;
    Column() = default;
    Column(const Column &) = delete;
    Column &operator=(const Column &) = delete;
    ~Column() { std::free(data); }

    // Room for `more`; false if there is no memory.
    bool reserve(std::size_t more)
    {
        if (size + more <= room)
            return true;
        const std::size_t grown = std::max({std::size_t{4096}, room * 2, size + more});
        void *bigger = std::realloc(data, grown * sizeof(T));
        if (bigger == nullptr)
            return false;
        data = static_cast<T *>(bigger);
        room = grown;
        huge_pages(data, grown * sizeof(T));
        return true;
    }

    // Large arrays in huge pages where the system allows it, as numpy's own: a page fault for each
    // 4 KiB of hundreds of megabytes costs more than filling them.
    static void huge_pages(void *p, std::size_t bytes)
    {
#if defined(MADV_HUGEPAGE)
        constexpr std::size_t huge = std::size_t{2} << 20;
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        const std::size_t before = (huge - at % huge) % huge;  // to the first whole huge page
        if (bytes >= 2 * huge + before)
            madvise(static_cast<char *>(p) + before, (bytes - before) / huge * huge, MADV_HUGEPAGE);
#else
        (void)p;
        (void)bytes;
#endif
    }

    // The numpy array, which owns the memory from then on.
    py::array take()
    {
        T *owned = data;
        const std::size_t n = size;
        if (owned == nullptr)
            owned = static_cast<T *>(std::malloc(sizeof(T)));
        else if (n < room)
            owned = static_cast<T *>(std::realloc(owned, (n == 0 ? 1 : n) * sizeof(T)));
        if (owned == nullptr)
            throw std::bad_alloc();
        // A column is taken once, as its Parts ends (result_of), and never filled again: iterate makes
        // a new Parts for each step. The reset only keeps the empty column consistent.
        data = nullptr;
        size = room = 0;
        py::capsule free_when_done(owned, [](void *p) { std::free(p); });
        return py::array_t<T>({static_cast<py::ssize_t>(n)}, {static_cast<py::ssize_t>(sizeof(T))}, owned,
                              free_when_done);
    }
};

// What a run of the selection is made into: its events, its tags of some kinds, or its words.
enum What { EVENTS, TAGS, WORDS };

struct Parts {
    What what;
    unsigned kinds;   // of the tags
    std::int64_t ms;  // the last TAG32_ElapsedTime's so far, PKT_NO_MS before any
    Column<std::int64_t> pkt_cnt;
    Column<std::uint8_t> small;  // events: prompt; tags: kind
    Column<std::uint32_t> word;  // events: ba; tags: ew1; words: the words
    Column<std::int32_t> ms_of;  // events: ms
    Column<std::int64_t> value;  // tags: the value
    std::int64_t first = 0;      // words: the pkt_cnt of the first
    std::vector<std::uint32_t> scratch = std::vector<std::uint32_t>(PKT_BLOCK);

    std::size_t count() const { return what == TAGS || what == EVENTS ? pkt_cnt.size : word.size; }

    // Room for n elements in each column of `what`: a hint, as arrays grow past it where they must.
    void expect(std::size_t n)
    {
        if (what == WORDS) {
            word.reserve(n);
        } else if (pkt_cnt.reserve(n) && small.reserve(n) && word.reserve(n)) {
            if (what == EVENTS)
                ms_of.reserve(n);
            else
                value.reserve(n);
        }
    }
};

// Adds the packets words[0..n), the first at position `pos`, to `p`; false if there is no memory.
// n is at most PKT_BLOCK.
bool add_packets(Parts *p, const PacketWord *w, std::size_t n, std::int64_t pos)
{
    if (p->what == WORDS) {
        if (!p->word.reserve(n))
            return false;
        if (p->word.size == 0)
            p->first = pos + 1;
        std::memcpy(p->word.data + p->word.size, w, n * sizeof(PacketWord));
        p->word.size += n;
        return true;
    }
    const std::size_t tags = pkt_scan_tags(w, 0, n, p->scratch.data(), nullptr);
    if (p->what == TAGS) {
        if (!p->pkt_cnt.reserve(tags) || !p->small.reserve(tags) || !p->word.reserve(tags) || !p->value.reserve(tags))
            return false;
        std::size_t k = p->pkt_cnt.size;
        for (std::size_t t = 0; t < tags; ++t) {
            const std::uint32_t i = p->scratch[t];
            const PacketFields f = pkt_decode(w[i]);
            if ((p->kinds & pkt_kind_bit(f.kind)) == 0)
                continue;
            p->pkt_cnt.data[k] = pos + i + 1;
            p->small.data[k] = static_cast<std::uint8_t>(f.kind);
            p->word.data[k] = f.ew1;
            p->value.data[k] = f.kind == TAG32_ElapsedTime      ? f.ms
                               : f.kind == TAG32_HorizBedPos    ? f.hbp_se
                               : f.kind == TAG32_LostEventTally ? static_cast<std::int64_t>(f.lost)
                                                                : 0;
            ++k;
        }
        p->pkt_cnt.size = p->small.size = p->word.size = p->value.size = k;
        return true;
    }
    const std::size_t events = n - tags;
    if (!p->pkt_cnt.reserve(events) || !p->small.reserve(events) || !p->word.reserve(events) ||
        !p->ms_of.reserve(events))
        return false;
    std::size_t k = p->pkt_cnt.size;
    std::size_t from = 0;
    for (std::size_t t = 0; t <= tags; ++t) {
        const std::size_t to = t < tags ? p->scratch[t] : n;
        const auto ms = static_cast<std::int32_t>(p->ms);
        for (std::size_t i = from; i < to; ++i, ++k) {
            p->pkt_cnt.data[k] = pos + static_cast<std::int64_t>(i) + 1;
            p->small.data[k] = static_cast<std::uint8_t>(w[i] >> PKT_PROMPT_SHIFT);
            p->word.data[k] = w[i] & PKT_BA_MASK;
            p->ms_of.data[k] = ms;
        }
        if (t < tags && pkt_classify(w[to]) == TAG32_ElapsedTime)
            p->ms = w[to] & PKT_MS_MASK;
        from = to + 1;
    }
    p->pkt_cnt.size = p->small.size = p->word.size = p->ms_of.size = k;
    return true;
}

// The result of a run in Python's terms: a dict of columns, or for words (first, array).
py::object result_of(Parts *p)
{
    if (p->what == WORDS) {
        const std::int64_t first = p->word.size == 0 ? 0 : p->first;
        return py::make_tuple(first, p->word.take());
    }
    py::dict d;
    d["pkt_cnt"] = p->pkt_cnt.take();
    if (p->what == EVENTS) {
        d["prompt"] = p->small.take();
        d["ba"] = p->word.take();
        d["ms"] = p->ms_of.take();
    } else {
        d["kind"] = p->small.take();
        d["ew1"] = p->word.take();
        d["value"] = p->value.take();
    }
    return d;
}

// How reading ended, as an exception where it failed.
void check_end(const PktReader &r, const Input &in, bool no_memory)
{
    if (no_memory)
        throw std::bad_alloc();
    if (r.end == PKT_END_ERROR)
        raise_errno(EIO, in.name);
}

// The ms of the last time tag before the first packet handed out, where the reader could not see it.
bool ms_before_start(const Input &in, const PktReader &r, std::int64_t pos, std::int64_t *ms)
{
    if (r.last_ms != PKT_UNKNOWN_MS) {
        *ms = r.last_ms;
        return true;
    }
    std::FILE *again = std::fopen(in.path.c_str(), "rb");
    if (again == nullptr)
        return false;
    const bool ok = pkt_ms_before(again, pos, ms);
    std::fclose(again);
    return ok;
}

struct Reading {
    std::unique_ptr<Input> in;
    std::unique_ptr<PktReader> reader = std::make_unique<PktReader>();
};

Reading start_reading(const py::object &path, const py::object &skip, const py::object &count,
                      const py::object &from_ms, const py::object &to_ms, bool bisect)
{
    Reading r;
    r.in = open_input(path);
    const PktSelection sel = selection_of(skip, count, from_ms, to_ms, bisect, *r.in);
    pkt_reader_start(r.reader.get(), r.in->f, r.in->input, sel);
    return r;
}

// The whole selection made into one result.
py::object read_all(What what, unsigned kinds, const py::object &path, const py::object &skip, const py::object &count,
                    const py::object &from_ms, const py::object &to_ms, bool bisect)
{
    Reading r = start_reading(path, skip, count, from_ms, to_ms, bisect);
    Parts parts;
    parts.what = what;
    parts.kinds = kinds;
    parts.ms = PKT_NO_MS;
    bool no_memory = false, ms_failed = false;
    {
        py::gil_scoped_release unlocked;
        // Room at once for as many elements as the range has packets, where a file tells how many
        // that is: only what is filled takes memory, and nothing is moved as the arrays grow.
        std::int64_t size = 0;
        if (what == EVENTS && r.in->input == PKT_FILE && pkt_io_size(r.in->f, &size)) {
            const PktSelection &sel = r.reader->sel;
            std::int64_t packets = size / static_cast<std::int64_t>(PKT_BYTES) - sel.skip;
            if (sel.count != PKT_NO_LIMIT)
                packets = std::min(packets, sel.count);
            // A hint only: where the system will not give that much at once, the arrays grow.
            parts.expect(static_cast<std::size_t>(std::max<std::int64_t>(packets, 0)));
        }
        PktSpan span;
        bool first = true;
        while (!no_memory && pkt_reader_next(r.reader.get(), &span)) {
            if (first && what == EVENTS)
                ms_failed = !ms_before_start(*r.in, *r.reader, span.pos, &parts.ms);
            first = false;
            if (ms_failed)
                break;
            // A file whose rest needs no looking at is read straight into the words' array.
            std::int64_t from = 0, to = 0;
            no_memory = !add_packets(&parts, span.words, span.n, span.pos);
            if (what == WORDS && !no_memory && pkt_reader_rest(r.reader.get(), &from, &to)) {
                const auto n = static_cast<std::size_t>(to - from);
                no_memory = !parts.word.reserve(n);
                if (no_memory)
                    break;
                const long long got = pkt_io_read_at(r.in->f, from * static_cast<std::int64_t>(PKT_BYTES),
                                                     parts.word.data + parts.word.size, n * PKT_BYTES);
                if (got != static_cast<long long>(n) * PKT_BYTES) {
                    r.reader->end = PKT_END_ERROR;
                    break;
                }
                pkt_words_from_file(parts.word.data + parts.word.size, n);
                parts.word.size += n;
            }
        }
    }
    if (ms_failed)
        raise_errno(EIO, path);
    check_end(*r.reader, *r.in, no_memory);
    return result_of(&parts);
}

// ---- iterate's parts ----------------------------------------------------------------------------

// The selection in parts of at most `step` packets, each made into a result; parts with nothing to
// give are passed over. Python's generator asks for them one by one.
class Iterator {
  public:
    Iterator(What what, unsigned kinds, std::int64_t step, Reading reading)
        : what_(what), kinds_(kinds), step_(step), r_(std::move(reading))
    {
    }

    // The next part, or None after the last.
    py::object next()
    {
        Parts parts;
        parts.what = what_;
        parts.kinds = kinds_;
        parts.ms = ms_;
        // A part's arrays at their most, at once, so that they do not grow past it by doubling.
        parts.expect(static_cast<std::size_t>(std::min<std::int64_t>(step_, std::int64_t{1} << 24)));
        bool no_memory = false, ms_failed = false;
        while (parts.count() == 0 && !done_) {
            py::gil_scoped_release unlocked;
            for (std::int64_t left = step_; left > 0 && !no_memory;) {
                if (at_ == span_.n) {
                    at_ = 0;
                    span_.n = 0;
                    if (!pkt_reader_next(r_.reader.get(), &span_)) {
                        done_ = true;
                        break;
                    }
                    if (first_ && what_ == EVENTS)
                        ms_failed = !ms_before_start(*r_.in, *r_.reader, span_.pos, &parts.ms);
                    first_ = false;
                    if (ms_failed) {
                        done_ = true;
                        break;
                    }
                }
                const auto n =
                    static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(span_.n - at_)));
                no_memory = !add_packets(&parts, span_.words + at_, n, span_.pos + static_cast<std::int64_t>(at_));
                at_ += n;
                left -= static_cast<std::int64_t>(n);
            }
            ms_ = parts.ms;
            if (no_memory || ms_failed)
                break;
        }
        if (ms_failed)
            raise_errno(EIO, r_.in->name);
        check_end(*r_.reader, *r_.in, no_memory);
        if (parts.count() == 0)
            return py::none();
        return result_of(&parts);
    }

  private:
    What what_;
    unsigned kinds_;
    std::int64_t step_;
    Reading r_;
    PktSpan span_{nullptr, 0, 0};
    std::size_t at_ = 0;
    std::int64_t ms_ = PKT_NO_MS;
    bool first_ = true;
    bool done_ = false;
};

// ---- Summary, rates, histograms -----------------------------------------------------------------

py::dict summary(const py::object &path, const py::object &kinds, const py::object &skip, const py::object &count,
                 const py::object &from_ms, const py::object &to_ms, bool bisect)
{
    const unsigned shown = kinds_of(kinds, PKT_KINDS_ALL);
    Reading r = start_reading(path, skip, count, from_ms, to_ms, bisect);
    PktSummary s{};
    {
        py::gil_scoped_release unlocked;
        std::vector<std::uint32_t> scratch(PKT_BLOCK);
        PktSpan span;
        while (pkt_reader_next(r.reader.get(), &span))
            pkt_summary_add(&s, span, scratch.data());
    }
    check_end(*r.reader, *r.in, false);
    const unsigned tail = r.reader->end == PKT_END_DATA ? r.reader->tail : 0;
    py::dict d;
    d["file"] = py::module_::import("os").attr("fsdecode")(path);
    d["packets"] = s.packets;
    d["bytes"] = s.packets * static_cast<std::int64_t>(PKT_BYTES) + tail;
    d["tail_bytes"] = tail;
    const auto kind = [&](PacketKind k, std::int64_t n) {
        py::dict entry;
        entry["count"] = n;
        if ((shown & pkt_kind_bit(k)) != 0)
            d[pkt_kind_name(k)] = entry;
        return n > 0 ? entry : py::dict();
    };
    const std::int64_t events = pkt_summary_events(s);
    py::dict e = kind(EVENT, events);
    if (events > 0) {
        e["prompt0"] = events - s.prompts;
        e["prompt1"] = s.prompts;
    }
    py::dict t = kind(TAG32_ElapsedTime, s.times);
    if (s.times > 0) {
        t["first_ms"] = s.first_ms;
        t["last_ms"] = s.last_ms;
        t["steps_back"] = s.steps_back;
    }
    py::dict p = kind(TAG32_HorizBedPos, s.positions);
    if (s.positions > 0) {
        p["first"] = s.first_position;
        p["last"] = s.last_position;
        p["min"] = s.min_position;
        p["max"] = s.max_position;
    }
    py::dict l = kind(TAG32_LostEventTally, s.tallies);
    if (s.tallies > 0) {
        l["first"] = s.first_tally;
        l["last"] = s.last_tally;
        l["max"] = s.max_tally;
        l["sum"] = s.lost;
    }
    kind(TAG32_Other, s.others);
    return d;
}

struct Rates {
    Column<std::int64_t> start_ms, end_ms, packets, prompts, delayeds, lost;
    Column<double> position;
    bool no_memory = false;
};

void rate_row(void *context, const PktRateRow &row)
{
    auto *r = static_cast<Rates *>(context);
    if (r->no_memory || !r->start_ms.reserve(1) || !r->end_ms.reserve(1) || !r->packets.reserve(1) ||
        !r->prompts.reserve(1) || !r->delayeds.reserve(1) || !r->lost.reserve(1) || !r->position.reserve(1)) {
        r->no_memory = true;
        return;
    }
    r->start_ms.data[r->start_ms.size++] = row.start_ms;
    r->end_ms.data[r->end_ms.size++] = row.end_ms;
    r->packets.data[r->packets.size++] = row.packets;
    r->prompts.data[r->prompts.size++] = row.prompts;
    r->delayeds.data[r->delayeds.size++] = row.delayeds;
    r->lost.data[r->lost.size++] = row.lost;
    r->position.data[r->position.size++] = row.has_position ? row.position : std::nan("");
}

py::dict rates(const py::object &path, const py::object &interval_ms, const py::object &skip, const py::object &count,
               const py::object &from_ms, const py::object &to_ms, bool bisect)
{
    const std::int64_t width = whole("interval_ms", interval_ms, 1, std::int64_t{PKT_MS_MASK} + 1);
    Reading r = start_reading(path, skip, count, from_ms, to_ms, bisect);
    Rates rows;
    {
        py::gil_scoped_release unlocked;
        std::vector<std::uint32_t> scratch(PKT_BLOCK);
        PktRates table;
        pkt_rates_start(&table, width);
        PktSpan span;
        while (!rows.no_memory && pkt_reader_next(r.reader.get(), &span))
            pkt_rates_add(&table, span, scratch.data(), rate_row, &rows);
        pkt_rates_end(&table, rate_row, &rows);
    }
    check_end(*r.reader, *r.in, rows.no_memory);
    py::dict d;
    d["start_ms"] = rows.start_ms.take();
    d["end_ms"] = rows.end_ms.take();
    d["packets"] = rows.packets.take();
    d["prompts"] = rows.prompts.take();
    d["delayeds"] = rows.delayeds.take();
    d["lost"] = rows.lost.take();
    d["position"] = rows.position.take();
    return d;
}

// Counts the events of the reader's window (up to its end) into a numpy array of `bins`, which
// widens past 2^32 events (net: 2^31). Returns the array.
py::array count_window(PktReader *reader, const Input &in, std::int64_t bins, bool net)
{
    py::array counts = net ? py::array(py::dtype("<i4"), std::vector<py::ssize_t>{bins})
                           : py::array(py::dtype("<u4"), std::vector<py::ssize_t>{2, bins});
    std::memset(counts.mutable_data(), 0, static_cast<std::size_t>(counts.nbytes()));
    PktHistogram h = {bins, net, false, counts.mutable_data(), 0, 0, 0};
    std::vector<std::uint32_t> scratch(PKT_BLOCK);
    PktSpan span;
    for (;;) {
        bool widen = false;
        {
            py::gil_scoped_release unlocked;
            while (pkt_reader_next(reader, &span)) {
                if (pkt_histogram_must_widen(h, static_cast<std::int64_t>(span.n))) {
                    widen = true;
                    break;
                }
                pkt_histogram_add(&h, span, scratch.data());
            }
        }
        if (!widen)
            break;
        py::array wide = net ? py::array(py::dtype("<i8"), std::vector<py::ssize_t>{bins})
                             : py::array(py::dtype("<u8"), std::vector<py::ssize_t>{2, bins});
        pkt_histogram_widen(&h, wide.mutable_data());
        counts = wide;
        py::gil_scoped_release unlocked;
        pkt_histogram_add(&h, span, scratch.data());
    }
    check_end(*reader, in, false);
    // The type by the events counted, as pkthist's: wide only from 2^32 events (net: 2^31).
    if (h.wide && h.events < (net ? std::int64_t{1} << 31 : std::int64_t{1} << 32))
        counts = counts.attr("astype")(net ? "<i4" : "<u4");
    return counts;
}

// The frames of `spec` (pkthist's --frames) into `*frames`; to_ms is not taken with them.
void parse_frames(const py::object &spec, const py::object &to_ms, PktFrames *frames)
{
    if (!to_ms.is_none())
        raise_value("to_ms: not with frames");
    char error[600];
    if (!pkt_frames_parse(py::str(spec).cast<std::string>().c_str(), frames, error, sizeof error))
        raise_value(std::string("frames: ") + error);
}

// Calls per_window() for the selection's window, from its start, or (unless `frames` is null) for
// the window of each frame in turn, the gaps between them read through.
template <class PerWindow>
void each_window(Reading *r, const PktSelection &sel, const PktFrames *frames, PerWindow per_window)
{
    pkt_reader_start(r->reader.get(), r->in->f, r->in->input, sel);
    if (frames == nullptr) {
        per_window();
        return;
    }
    PktFrameCursor cursor;
    pkt_frames_begin(&cursor, sel.from_ms == PKT_NO_MS ? 0 : sel.from_ms);
    PktFrameStep step;
    while (pkt_frames_next(*frames, &cursor, &step)) {
        pkt_reader_window(r->reader.get(), step.start_ms, step.end_ms - 1);
        if (!step.gap) {
            per_window();
            continue;
        }
        PktSpan span;
        py::gil_scoped_release unlocked;
        while (pkt_reader_next(r->reader.get(), &span)) {
        }
    }
    check_end(*r->reader, *r->in, false);
}

py::object histogram(const py::object &path, const py::object &bins_given, const py::object &frames_spec, bool net,
                     const py::object &skip, const py::object &count, const py::object &from_ms,
                     const py::object &to_ms, bool bisect)
{
    std::int64_t bins = -1;
    if (!bins_given.is_none())
        bins = whole("bins", bins_given, 1, PKT_MAX_BINS);
    PktFrames frames{};
    std::unique_ptr<PktFrames, void (*)(PktFrames *)> owned(&frames, pkt_frames_free);
    if (!frames_spec.is_none())
        parse_frames(frames_spec, to_ms, &frames);
    Reading r = start_reading(path, skip, count, from_ms, to_ms, bisect);
    if (bins < 0 && r.in->input != PKT_FILE)
        raise_value("bins: needed for " + py::repr(path).cast<std::string>() +
                    ", which is not a regular file and cannot be read twice");
    const PktSelection sel = r.reader->sel;
    const PktFrames *frame_windows = frames_spec.is_none() ? nullptr : &frames;
    if (bins < 0) {
        std::int64_t largest = -1;
        each_window(&r, sel, frame_windows, [&] {
            py::gil_scoped_release unlocked;
            std::vector<std::uint32_t> scratch(PKT_BLOCK);
            PktSpan span;
            while (pkt_reader_next(r.reader.get(), &span)) {
                const std::int64_t l = pkt_largest_ba(span, scratch.data());
                largest = l > largest ? l : largest;
            }
        });
        check_end(*r.reader, *r.in, false);
        bins = largest + 1;
        if (!pkt_io_seek(r.in->f, 0))
            raise_errno(EIO, path);
        std::clearerr(r.in->f);
    }
    py::list arrays;
    each_window(&r, sel, frame_windows, [&] { arrays.append(count_window(r.reader.get(), *r.in, bins, net)); });
    if (frames_spec.is_none())
        return arrays[0];
    return std::move(arrays);
}

// Where the selection lies in the file, for a caller that cuts it into parts of its own: the
// positions [start, stop) of the window's packets, or of each frame's (gaps passed over), found as
// the readers find them, by reading or by bisection, and past a window's first packet from the
// file's size wherever nothing is left to look for. (0, 0) for a window with no packet. With the
// tail: the 0 to 3 bytes after the last whole packet where the data ended inside the last window.
py::tuple windows(const py::object &path, const py::object &frames_spec, const py::object &skip,
                  const py::object &count, const py::object &from_ms, const py::object &to_ms, bool bisect)
{
    PktFrames frames{};
    std::unique_ptr<PktFrames, void (*)(PktFrames *)> owned(&frames, pkt_frames_free);
    if (!frames_spec.is_none())
        parse_frames(frames_spec, to_ms, &frames);
    Reading r = start_reading(path, skip, count, from_ms, to_ms, bisect);
    const PktSelection sel = r.reader->sel;
    py::list found;
    unsigned tail = 0;
    each_window(&r, sel, frames_spec.is_none() ? nullptr : &frames, [&] {
        std::int64_t start = -1, stop = 0;
        bool rest = false;
        {
            py::gil_scoped_release unlocked;
            PktSpan span;
            while (pkt_reader_next(r.reader.get(), &span)) {
                if (start < 0)
                    start = span.pos;
                stop = span.pos + static_cast<std::int64_t>(span.n);
                std::int64_t from = 0, to = 0;
                rest = pkt_reader_rest(r.reader.get(), &from, &to);
                if (rest)
                    stop = to;
            }
        }
        check_end(*r.reader, *r.in, false);
        // Where the rest was handed over unread, the tail is what the file's size leaves.
        std::int64_t size = 0;
        tail = 0;
        if (r.reader->end == PKT_END_DATA && !rest)
            tail = r.reader->tail;
        else if (r.reader->end == PKT_END_DATA && pkt_io_size(r.in->f, &size))
            tail = static_cast<unsigned>(size % static_cast<std::int64_t>(PKT_BYTES));
        found.append(py::make_tuple(start < 0 ? 0 : start, start < 0 ? 0 : stop));
    });
    return py::make_tuple(found, tail);
}

// Adds the events of a range of `path` (skip, count) to `counts`, in place: an array of pkthist's
// shape, (2, bins) or with `net` (bins,), of 32- or 64-bit counts (signed with net), as histogram()
// returns. For a caller that counts a file's parts one after another into one array, and makes sure
// that 32-bit counts cannot overflow (their events stay below 2^32, net 2^31).
void histogram_add(const py::array &counts, const py::object &path, bool net, const py::object &skip,
                   const py::object &count)
{
    const bool wide = counts.itemsize() == 8;
    const py::dtype want = py::dtype(net ? (wide ? "<i8" : "<i4") : (wide ? "<u8" : "<u4"));
    if (!counts.dtype().equal(want) || counts.ndim() != (net ? 1 : 2) || (!net && counts.shape(0) != 2) ||
        (counts.flags() & py::array::c_style) == 0 || !counts.writeable() || counts.shape(counts.ndim() - 1) < 1 ||
        counts.shape(counts.ndim() - 1) > PKT_MAX_BINS)
        raise_value("counts: not an array of histogram()'s shape and type");
    py::array target = counts;  // held while the GIL is released
    Reading r = start_reading(path, skip, count, py::none(), py::none(), false);
    PktHistogram h = {counts.shape(counts.ndim() - 1), net, wide, target.mutable_data(), 0, 0, 0};
    {
        py::gil_scoped_release unlocked;
        std::vector<std::uint32_t> scratch(PKT_BLOCK);
        PktSpan span;
        while (pkt_reader_next(r.reader.get(), &span))
            pkt_histogram_add(&h, span, scratch.data());
    }
    check_end(*r.reader, *r.in, false);
}

// The frames that `spec` defines, gaps not counted.
std::int64_t frame_count(const py::object &spec)
{
    PktFrames frames{};
    parse_frames(spec, py::none(), &frames);  // raises with nothing to free
    const std::int64_t total = frames.total;
    pkt_frames_free(&frames);
    return total;
}

// ---- Words and their fields ---------------------------------------------------------------------

using Words = py::array_t<std::uint32_t, py::array::c_style | py::array::forcecast>;

py::array_t<std::uint8_t> classify(const Words &words)
{
    const std::size_t n = static_cast<std::size_t>(words.size());
    py::array_t<std::uint8_t> kinds(static_cast<py::ssize_t>(n));
    const std::uint32_t *w = words.data();
    std::uint8_t *k = kinds.mutable_data();
    py::gil_scoped_release unlocked;
    for (std::size_t i = 0; i < n; ++i)
        k[i] = static_cast<std::uint8_t>(pkt_classify(w[i]));
    return kinds;
}

py::dict decode(const Words &words)
{
    const auto n = static_cast<py::ssize_t>(words.size());
    py::array_t<std::uint8_t> kind(n);
    py::array_t<std::uint32_t> ew1(n), prompt(n), ba(n), ms(n), hbp(n), lost(n);
    py::array_t<std::int32_t> hbp_se(n);
    const std::uint32_t *w = words.data();
    std::uint8_t *k = kind.mutable_data();
    std::uint32_t *e = ew1.mutable_data(), *p = prompt.mutable_data(), *b = ba.mutable_data(), *m = ms.mutable_data(),
                  *h = hbp.mutable_data(), *l = lost.mutable_data();
    std::int32_t *s = hbp_se.mutable_data();
    {
        py::gil_scoped_release unlocked;
        for (py::ssize_t i = 0; i < n; ++i) {
            const PacketFields f = pkt_decode(w[i]);
            k[i] = static_cast<std::uint8_t>(f.kind);
            e[i] = f.ew1;
            p[i] = f.prompt;
            b[i] = f.ba;
            m[i] = f.ms;
            h[i] = f.hbp;
            s[i] = f.hbp_se;
            l[i] = f.lost;
        }
    }
    py::dict d;
    d["kind"] = kind;
    d["ew1"] = ew1;
    d["prompt"] = prompt;
    d["ba"] = ba;
    d["ms"] = ms;
    d["hbp"] = hbp;
    d["hbp_se"] = hbp_se;
    d["lost"] = lost;
    return d;
}

void write_file(const py::object &path, const Words &words)
{
    const std::string name = system_path(path);
    Output out;
    if (!output_open(&out, name.c_str()))
        raise_errno(errno != 0 ? errno : EIO, path);
    bool written;
    {
        py::gil_scoped_release unlocked;
        written = pkt_put_many(out.stream, words.data(), static_cast<std::size_t>(words.size()));
    }
    const int error = errno;
    if (!output_close(&out, written))
        raise_errno(error != 0 ? error : EIO, path);
}

}  // namespace

PYBIND11_MODULE(_pkttools, m)
{
    m.doc() = "The engine of pkttools, bound for Python: see the package pkttools.";
    m.attr("version") = PACKET_VERSION;
    for (int k = EVENT; k <= TAG32_Other; ++k)
        m.attr(pkt_kind_name(static_cast<PacketKind>(k))) = k;

    m.def("summary", &summary, py::arg("path"), py::kw_only(), py::arg("kinds") = py::none(), py::arg("skip") = 0,
          py::arg("count") = py::none(), py::arg("from_ms") = py::none(), py::arg("to_ms") = py::none(),
          py::arg("bisect") = false);
    m.def(
        "events",
        [](const py::object &path, const py::object &skip, const py::object &count, const py::object &from_ms,
           const py::object &to_ms,
           bool bisect) { return read_all(EVENTS, 0, path, skip, count, from_ms, to_ms, bisect); },
        py::arg("path"), py::kw_only(), py::arg("skip") = 0, py::arg("count") = py::none(),
        py::arg("from_ms") = py::none(), py::arg("to_ms") = py::none(), py::arg("bisect") = false);
    m.def(
        "tags",
        [](const py::object &path, const py::object &kinds, const py::object &skip, const py::object &count,
           const py::object &from_ms, const py::object &to_ms, bool bisect) {
            const unsigned k = kinds_of(kinds, PKT_KINDS_ALL & ~pkt_kind_bit(EVENT));
            if ((k & pkt_kind_bit(EVENT)) != 0)
                raise_value("kinds: EVENT is no tag");
            return read_all(TAGS, k, path, skip, count, from_ms, to_ms, bisect);
        },
        py::arg("path"), py::kw_only(), py::arg("kinds") = py::none(), py::arg("skip") = 0,
        py::arg("count") = py::none(), py::arg("from_ms") = py::none(), py::arg("to_ms") = py::none(),
        py::arg("bisect") = false);
    m.def(
        "words",
        [](const py::object &path, const py::object &skip, const py::object &count, const py::object &from_ms,
           const py::object &to_ms,
           bool bisect) { return read_all(WORDS, 0, path, skip, count, from_ms, to_ms, bisect); },
        py::arg("path"), py::kw_only(), py::arg("skip") = 0, py::arg("count") = py::none(),
        py::arg("from_ms") = py::none(), py::arg("to_ms") = py::none(), py::arg("bisect") = false);
    m.def("rates", &rates, py::arg("path"), py::arg("interval_ms"), py::kw_only(), py::arg("skip") = 0,
          py::arg("count") = py::none(), py::arg("from_ms") = py::none(), py::arg("to_ms") = py::none(),
          py::arg("bisect") = false);
    m.def("histogram", &histogram, py::arg("path"), py::kw_only(), py::arg("bins") = py::none(),
          py::arg("frames") = py::none(), py::arg("net") = false, py::arg("skip") = 0, py::arg("count") = py::none(),
          py::arg("from_ms") = py::none(), py::arg("to_ms") = py::none(), py::arg("bisect") = false);

    // For pkttools.dask, which cuts selections into tasks of its own.
    m.def("windows", &windows, py::arg("path"), py::kw_only(), py::arg("frames") = py::none(), py::arg("skip") = 0,
          py::arg("count") = py::none(), py::arg("from_ms") = py::none(), py::arg("to_ms") = py::none(),
          py::arg("bisect") = false);
    m.def("frame_count", &frame_count, py::arg("frames"));
    m.def("histogram_add", &histogram_add, py::arg("counts"), py::arg("path"), py::kw_only(), py::arg("net") = false,
          py::arg("skip") = 0, py::arg("count") = py::none());

    py::class_<Iterator>(m, "Iterator").def("next", &Iterator::next);
    m.def(
        "iterate",
        [](const py::object &path, const std::string &what, const py::object &step, const py::object &kinds,
           const py::object &skip, const py::object &count, const py::object &from_ms, const py::object &to_ms,
           bool bisect) {
            What w = EVENTS;
            if (what == "tags")
                w = TAGS;
            else if (what == "words")
                w = WORDS;
            else if (what != "events")
                raise_value("what: '" + what + "' is none of events, tags, words");
            const std::int64_t n = whole("step", step, 1, std::int64_t{1} << 40);
            unsigned k = 0;
            if (w == TAGS) {
                k = kinds_of(kinds, PKT_KINDS_ALL & ~pkt_kind_bit(EVENT));
                if ((k & pkt_kind_bit(EVENT)) != 0)
                    raise_value("kinds: EVENT is no tag");
            } else if (!kinds.is_none()) {
                raise_value("kinds: only with what='tags'");
            }
            return Iterator(w, k, n, start_reading(path, skip, count, from_ms, to_ms, bisect));
        },
        py::arg("path"), py::arg("what") = "events", py::kw_only(), py::arg("step") = 1000000,
        py::arg("kinds") = py::none(), py::arg("skip") = 0, py::arg("count") = py::none(),
        py::arg("from_ms") = py::none(), py::arg("to_ms") = py::none(), py::arg("bisect") = false);

    m.def("classify", &classify, py::arg("words"));
    m.def("decode", &decode, py::arg("words"));
    m.def("make_event",
          py::vectorize([](std::uint32_t prompt, std::uint32_t ba) { return pkt_make_event(prompt, ba); }),
          py::arg("prompt"), py::arg("ba"));
    m.def("make_elapsed_time", py::vectorize([](std::uint32_t ms) { return pkt_make_elapsed_time(ms); }),
          py::arg("ms"));
    m.def("make_horiz_bed_pos", py::vectorize([](std::int32_t pos) { return pkt_make_horiz_bed_pos(pos); }),
          py::arg("pos"));
    m.def("make_lost_event_tally", py::vectorize([](std::uint32_t lost) { return pkt_make_lost_event_tally(lost); }),
          py::arg("lost"));
    m.def("write", &write_file, py::arg("path"), py::arg("words"));
}
