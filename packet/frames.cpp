// Frame definitions: a list of groups of frames of one duration, from a command line's SPEC or from
// a file of a line per group.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "packet/engine.h"

namespace {

// The frames and gaps of a definition may not reach past this many milliseconds, so that no start
// or end overflows.
constexpr std::int64_t MAX_SPAN_MS = std::int64_t{1} << 62;

struct Parse {
    PktFrames *f;
    std::size_t room;
    std::int64_t span;  // the milliseconds of the groups so far
    char *error;
    std::size_t size;
};

}  // namespace

// Reads a whole decimal number at *p, moving *p past it: false if there is none or it is above `max`.
static bool read_number(const char **p, std::int64_t max, std::int64_t *v)
{
    const char *s = *p;
    std::int64_t n = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        const std::int64_t d = *s - '0';
        if (n > (max - d) / 10)
            return false;
        n = n * 10 + d;
    }
    if (s == *p)
        return false;
    *p = s;
    *v = n;
    return true;
}

// Adds a group, or says what is wrong with it in `what` (the group as given, and where).
static bool add_group(Parse *q, std::int64_t frames, std::int64_t ms, const char *what)
{
    if (ms == 0) {
        std::snprintf(q->error, q->size, "%s has a duration of 0", what);
        return false;
    }
    if (frames > PKT_MAX_FRAMES - q->f->total) {
        std::snprintf(q->error, q->size, "more than %lld frames, at %s", static_cast<long long>(PKT_MAX_FRAMES), what);
        return false;
    }
    const std::int64_t length = (frames == 0 ? 1 : frames) * ms;  // both bounded: no overflow
    if (length > MAX_SPAN_MS - q->span) {
        std::snprintf(q->error, q->size, "the frames last too long, at %s", what);
        return false;
    }
    if (q->f->count == q->room) {
        const std::size_t room = q->room == 0 ? 16 : 2 * q->room;
        void *more = std::realloc(q->f->groups, room * sizeof(PktFrameGroup));
        if (more == nullptr) {
            std::snprintf(q->error, q->size, "no memory for the groups, at %s", what);
            return false;
        }
        q->f->groups = static_cast<PktFrameGroup *>(more);
        q->room = room;
    }
    q->f->groups[q->f->count++] = PktFrameGroup{frames, ms};
    q->f->total += frames;
    q->span += length;
    return true;
}

// The longest duration of a group, about 139 years: N x D then stays far below 2^63.
constexpr std::int64_t MAX_MS = std::int64_t{1} << 42;

// One group of a SPEC, "NxD" or "D", D a whole number with its unit, ms or s.
static bool parse_group(Parse *q, const char *group, std::size_t len)
{
    char what[80];
    std::snprintf(what, sizeof what, "'%.*s'", static_cast<int>(len < 60 ? len : 60), group);
    const char *p = group;
    const char *end = group + len;
    std::int64_t frames = 1, d = 0;
    const char *x = static_cast<const char *>(std::memchr(group, 'x', len));
    bool ok = true;
    if (x != nullptr) {
        ok = read_number(&p, PKT_MAX_FRAMES, &frames) && p == x;
        p = x + 1;
    }
    ok = ok && read_number(&p, MAX_MS, &d);
    std::int64_t unit = 0;
    if (ok && end - p == 2 && std::strncmp(p, "ms", 2) == 0)
        unit = 1;
    else if (ok && end - p == 1 && *p == 's')
        unit = 1000;
    if (unit == 0 || d > MAX_MS / unit) {
        std::snprintf(q->error, q->size, "%s is no group of frames (N x DURATION with its unit, as 6x10s or 500ms)",
                      what);
        return false;
    }
    return add_group(q, frames, d * unit, what);
}

// A duration in seconds, whole or with up to three decimals, as milliseconds.
static bool read_seconds(const char **p, std::int64_t *ms)
{
    std::int64_t whole = 0;
    if (!read_number(p, MAX_MS / 1000, &whole))
        return false;
    std::int64_t milli = 0;
    if (**p == '.') {
        ++*p;
        int digits = 0;
        for (; **p >= '0' && **p <= '9'; ++*p, ++digits) {
            if (digits == 3)
                return false;
            milli = milli * 10 + (**p - '0');
        }
        if (digits == 0)
            return false;
        for (; digits < 3; ++digits)
            milli *= 10;
    }
    *ms = whole * 1000 + milli;
    return true;
}

static bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// One line of a frame file: "N D", D in seconds; a comment from '#'; blank lines ignored.
static bool parse_line(Parse *q, const char *file, long line_no, char *line)
{
    char *hash = std::strchr(line, '#');
    if (hash != nullptr)
        *hash = '\0';
    const char *p = line;
    while (is_blank(*p))
        ++p;
    if (*p == '\0' || *p == '\n')
        return true;
    char what[600];
    std::snprintf(what, sizeof what, "%.500s line %ld", file, line_no);
    std::int64_t frames = 0, ms = 0;
    bool ok = read_number(&p, PKT_MAX_FRAMES, &frames) && is_blank(*p);
    while (ok && is_blank(*p))
        ++p;
    ok = ok && read_seconds(&p, &ms);
    while (ok && is_blank(*p))
        ++p;
    if (!ok || (*p != '\0' && *p != '\n')) {
        std::snprintf(q->error, q->size, "%s is no group of frames (N DURATION, the duration in seconds)", what);
        return false;
    }
    return add_group(q, frames, ms, what);
}

static bool parse_file(Parse *q, const char *file)
{
    std::FILE *in = std::fopen(file, "r");
    if (in == nullptr) {
        std::snprintf(q->error, q->size, "'%.500s' cannot be read: %s", file, std::strerror(errno));
        return false;
    }
    char line[4096];
    bool ok = true;
    for (long line_no = 1; ok && std::fgets(line, sizeof line, in) != nullptr; ++line_no) {
        if (std::strchr(line, '\n') == nullptr && std::feof(in) == 0) {
            std::snprintf(q->error, q->size, "%.500s line %ld is too long", file, line_no);
            ok = false;
        } else {
            ok = parse_line(q, file, line_no, line);
        }
    }
    if (ok && std::ferror(in) != 0) {
        std::snprintf(q->error, q->size, "'%.500s' cannot be read", file);
        ok = false;
    }
    std::fclose(in);
    return ok;
}

bool pkt_frames_parse(const char *spec, PktFrames *f, char *error, std::size_t size)
{
    *f = PktFrames{};
    Parse q{f, 0, 0, error, size};
    bool ok = true;
    if (spec[0] == '@') {
        ok = parse_file(&q, spec + 1);
    } else {
        for (const char *p = spec; ok; ++p) {
            const std::size_t len = std::strcspn(p, ",");
            ok = parse_group(&q, p, len);
            p += len;
            if (*p == '\0')
                break;
        }
    }
    if (ok && f->total == 0) {
        // A file's name whole, as in its other messages; a list as any option's value.
        std::snprintf(error, size, spec[0] == '@' ? "'%.501s' defines no frame" : "'%.60s' defines no frame", spec);
        ok = false;
    }
    if (!ok)
        pkt_frames_free(f);
    return ok;
}

void pkt_frames_free(PktFrames *f)
{
    std::free(f->groups);
    *f = PktFrames{};
}

void pkt_frames_begin(PktFrameCursor *c, std::int64_t origin)
{
    *c = PktFrameCursor{0, 0, 0, origin};
}

bool pkt_frames_next(const PktFrames &f, PktFrameCursor *c, PktFrameStep *step)
{
    while (c->group < f.count) {
        const PktFrameGroup &g = f.groups[c->group];
        if (c->done < (g.frames == 0 ? 1 : g.frames)) {
            ++c->done;
            step->gap = g.frames == 0;
            if (!step->gap)
                ++c->frame;
            step->frame = c->frame;
            step->start_ms = c->start;
            step->end_ms = c->start + g.ms;
            c->start += g.ms;
            return true;
        }
        ++c->group;
        c->done = 0;
    }
    return false;
}
