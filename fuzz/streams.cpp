#include "streams.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#if defined(__GLIBC__) || defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__) || \
    defined(__DragonFly__)

namespace {

struct Reader {
    std::string bytes;
    std::size_t fail_at;
    unsigned long long pos;  // wide enough for a seek far past the end, on 32-bit hosts too
    std::size_t chunk = NEVER;
    const std::string *watched = nullptr;
    std::vector<std::size_t> *seen = nullptr;
    unsigned long long fail_below = 0;
    std::size_t fail_once_at = NEVER;
};

struct Writer {
    std::string *sink;
    std::size_t fail_at;
};

}  // namespace

// Both C libraries call back with a cookie, a buffer and a size, and take the count done or -1.
static long read_some(void *cookie, char *buf, std::size_t size)
{
    auto *r = static_cast<Reader *>(cookie);
    if (r->seen != nullptr)
        r->seen->push_back(r->watched->size());
    // The medium fails at those bytes. NEVER, a size_t, is no offset: on 32-bit hosts it is below
    // the places a seek of 64 bits reaches.
    if ((r->fail_at != NEVER && r->pos >= r->fail_at) || r->pos < r->fail_below) {
        errno = EIO;
        return -1;
    }
    if (r->fail_once_at != NEVER && r->pos + size > r->fail_once_at) {
        r->fail_once_at = NEVER;
        errno = EAGAIN;
        return -1;
    }
    const std::size_t end = std::min(r->bytes.size(), r->fail_at);
    const auto left = static_cast<std::size_t>(end - std::min<unsigned long long>(end, r->pos));
    const std::size_t n = std::min({size, r->chunk, left});
    if (n == 0)
        return 0;  // the end, or a seek past it
    r->bytes.copy(buf, n, static_cast<std::size_t>(r->pos));
    r->pos += n;
    return static_cast<long>(n);
}

// A reader can be sought in, as a file can: to any offset, even past its end.
static bool seek_to(void *cookie, long long *offset, int whence)
{
    auto *r = static_cast<Reader *>(cookie);
    const long long base = whence == SEEK_SET   ? 0
                           : whence == SEEK_CUR ? static_cast<long long>(r->pos)
                                                : static_cast<long long>(r->bytes.size());
    if (base + *offset < 0)
        return false;
    r->pos = static_cast<unsigned long long>(base + *offset);
    *offset = base + *offset;
    return true;
}

static long write_some(void *cookie, const char *buf, std::size_t size)
{
    auto *w = static_cast<Writer *>(cookie);
    const std::size_t room = w->fail_at - std::min(w->fail_at, w->sink->size());
    const std::size_t n = std::min(size, room);
    w->sink->append(buf, n);
    if (n < size)
        errno = ENOSPC;
    // A short count, 0 included, is the error: stdio's cookie layer must never see a negative one.
    return static_cast<long>(n);
}

template <class T>
static int close_cookie(void *cookie)
{
    delete static_cast<T *>(cookie);
    return 0;
}

#if defined(__GLIBC__)

const bool memory_streams_available = true;

static ssize_t cookie_read(void *c, char *buf, std::size_t size)
{
    return static_cast<ssize_t>(read_some(c, buf, size));
}

static ssize_t cookie_write(void *c, const char *buf, std::size_t size)
{
    return static_cast<ssize_t>(write_some(c, buf, size));
}

static int cookie_seek(void *c, off64_t *offset, int whence)
{
    long long at = *offset;
    if (!seek_to(c, &at, whence))
        return -1;
    *offset = at;
    return 0;
}

static std::FILE *open_reader(Reader *r)
{
    return fopencookie(r, "rb", cookie_io_functions_t{cookie_read, nullptr, cookie_seek, close_cookie<Reader>});
}

static std::FILE *open_writer(Writer *w)
{
    return fopencookie(w, "wb", cookie_io_functions_t{nullptr, cookie_write, nullptr, close_cookie<Writer>});
}

#else  // the BSD family's funopen, whose sizes are ints

const bool memory_streams_available = true;

static int cookie_read(void *c, char *buf, int size)
{
    return static_cast<int>(read_some(c, buf, static_cast<std::size_t>(size)));
}

static int cookie_write(void *c, const char *buf, int size)
{
    return static_cast<int>(write_some(c, buf, static_cast<std::size_t>(size)));
}

static fpos_t cookie_seek(void *c, fpos_t offset, int whence)
{
    long long at = offset;
    return seek_to(c, &at, whence) ? static_cast<fpos_t>(at) : -1;
}

static std::FILE *open_reader(Reader *r)
{
    return funopen(r, cookie_read, nullptr, cookie_seek, close_cookie<Reader>);
}
static std::FILE *open_writer(Writer *w)
{
    return funopen(w, nullptr, cookie_write, nullptr, close_cookie<Writer>);
}

#endif

// The stream over `r`, which it then owns.
static std::FILE *reader_stream(Reader *r)
{
    std::FILE *f = open_reader(r);
    if (f == nullptr) {
        delete r;
        throw std::runtime_error("cannot open a stream over memory");
    }
    return f;
}

std::FILE *memory_reader(std::string bytes, std::size_t fail_at)
{
    return reader_stream(new Reader{std::move(bytes), fail_at, 0});
}

std::FILE *trickle_reader(std::string bytes, std::size_t chunk, const std::string *watched,
                          std::vector<std::size_t> *seen)
{
    return reader_stream(new Reader{std::move(bytes), NEVER, 0, chunk, watched, seen});
}

std::FILE *damaged_start_reader(std::string bytes, unsigned long long fail_below)
{
    auto *r = new Reader{std::move(bytes), NEVER, 0};
    r->fail_below = fail_below;
    return reader_stream(r);
}

std::FILE *stuttering_reader(std::string bytes, std::size_t at)
{
    auto *r = new Reader{std::move(bytes), NEVER, 0};
    r->fail_once_at = at;
    return reader_stream(r);
}

std::FILE *memory_writer(std::string *sink, std::size_t fail_at)
{
    auto *w = new Writer{sink, fail_at};
    std::FILE *f = open_writer(w);
    if (f == nullptr) {
        delete w;
        throw std::runtime_error("cannot open a stream over memory");
    }
    return f;
}

#else  // no stdio streams over memory: the tests that need them skip

const bool memory_streams_available = false;

std::FILE *memory_reader(std::string, std::size_t)
{
    throw std::runtime_error("this C library has no stdio streams over memory");
}

std::FILE *trickle_reader(std::string, std::size_t, const std::string *, std::vector<std::size_t> *)
{
    throw std::runtime_error("this C library has no stdio streams over memory");
}

std::FILE *damaged_start_reader(std::string, unsigned long long)
{
    throw std::runtime_error("this C library has no stdio streams over memory");
}

std::FILE *stuttering_reader(std::string, std::size_t)
{
    throw std::runtime_error("this C library has no stdio streams over memory");
}

std::FILE *memory_writer(std::string *, std::size_t)
{
    throw std::runtime_error("this C library has no stdio streams over memory");
}

#endif
