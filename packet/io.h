// What the engine asks of its host beyond standard C++, in one place, each piece behind its guard
// with a standard fallback. Part of the library's build and of this tree's programs, not of the
// library's interface: it is not installed.
#ifndef PACKET_IO_H
#define PACKET_IO_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#elif defined(__unix__) || defined(__APPLE__)
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

// Moves `in` to byte `offset` from its start; false where that is not possible (a stream that
// cannot seek), and then nothing has changed. Files of many gigabytes need 64-bit offsets, even on
// 32-bit hosts.
inline bool pkt_io_seek(std::FILE *in, std::int64_t offset)
{
#if defined(_WIN32)
    return _fseeki64(in, offset, SEEK_SET) == 0;
#elif defined(__unix__) || defined(__APPLE__)
    static_assert(sizeof(off_t) >= 8, "build with _FILE_OFFSET_BITS=64");
    return fseeko(in, static_cast<off_t>(offset), SEEK_SET) == 0;
#else
    return offset <= LONG_MAX && std::fseek(in, static_cast<long>(offset), SEEK_SET) == 0;
#endif
}

// The size in bytes of the file under `in`: its descriptor's where it has one, otherwise by seeking
// to its end and back. False if neither works.
inline bool pkt_io_size(std::FILE *in, std::int64_t *size)
{
#if defined(_WIN32)
    struct _stati64 st;
    if (_fileno(in) >= 0 && _fstati64(_fileno(in), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG) {
        *size = st.st_size;
        return true;
    }
    const std::int64_t at = _ftelli64(in);
    if (at < 0 || _fseeki64(in, 0, SEEK_END) != 0)
        return false;
    *size = _ftelli64(in);
    return _fseeki64(in, at, SEEK_SET) == 0 && *size >= 0;
#elif defined(__unix__) || defined(__APPLE__)
    struct stat st;
    if (fileno(in) >= 0 && fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode)) {
        *size = st.st_size;
        return true;
    }
    const off_t at = ftello(in);
    if (at < 0 || fseeko(in, 0, SEEK_END) != 0)
        return false;
    *size = ftello(in);
    return fseeko(in, at, SEEK_SET) == 0 && *size >= 0;
#else
    const long at = std::ftell(in);
    if (at < 0 || std::fseek(in, 0, SEEK_END) != 0)
        return false;
    *size = std::ftell(in);
    return std::fseek(in, at, SEEK_SET) == 0 && *size >= 0;
#endif
}

// The bytes that `in` has read from its file and not yet handed out: while 4 or more wait, the next
// packet needs no read. 0 where the C library does not show it, which makes a reader of live input
// read a packet at a time: slower, never late.
inline std::size_t pkt_io_waiting(std::FILE *in)
{
#if defined(__GLIBC__) && !defined(__UCLIBC__)
    return static_cast<std::size_t>(in->_IO_read_end - in->_IO_read_ptr);
#elif defined(__MINGW32__) && !defined(_UCRT)
    return in->_cnt > 0 ? static_cast<std::size_t>(in->_cnt) : 0;
#else
    (void)in;
    return 0;
#endif
}

// Reads up to `len` bytes at byte `offset` of the file under `in` into `buf`, and returns how many
// (fewer at its end), or -1 if the read failed. Where the stream has a descriptor it is read
// directly, as much as asked and no more, and the stream is left as it was; otherwise through the
// stream, whose place then changes.
inline long long pkt_io_read_at(std::FILE *in, std::int64_t offset, void *buf, std::size_t len)
{
#if defined(__unix__) || defined(__APPLE__)
    if (fileno(in) >= 0) {
        std::size_t got = 0;
        while (got < len) {
            const ssize_t n = pread(fileno(in), static_cast<char *>(buf) + got, len - got,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return static_cast<long long>(got);
    }
#endif
    if (!pkt_io_seek(in, offset))
        return -1;
    const std::size_t got = std::fread(buf, 1, len, in);
    return std::ferror(in) != 0 ? -1 : static_cast<long long>(got);
}

#endif
