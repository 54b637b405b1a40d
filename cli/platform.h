// What pktdump asks of its host beyond standard C++, in one place: each piece behind its guard,
// with a standard fallback, so that the rest of the program is plain C++.
#ifndef PKTDUMP_PLATFORM_H
#define PKTDUMP_PLATFORM_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#elif defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Makes `out` ready for the listing's blocks. On Windows that is binary mode: the lines carry their
// own CRLF, and the runtime would otherwise look at every character. Into a Linux pipe, a larger
// pipe buffer means fewer waits for the reader; where that is not allowed, or `out` is no pipe, the
// call fails harmlessly.
inline void platform_listing_output(std::FILE *out)
{
#if defined(_WIN32)
    _setmode(_fileno(out), _O_BINARY);
#elif defined(F_SETPIPE_SZ)
    fcntl(fileno(out), F_SETPIPE_SZ, 1024 * 1024);
#else
    (void)out;
#endif
}

// Makes `in` ready for live input: a larger pipe buffer where Linux allows it, so that input fed
// in bulk arrives in fewer, larger reads; elsewhere, or for no pipe, nothing.
inline void platform_live_input(std::FILE *in)
{
#if defined(F_SETPIPE_SZ)
    fcntl(fileno(in), F_SETPIPE_SZ, 1024 * 1024);
#else
    (void)in;
#endif
}

// Whether `in` is a regular file, all of whose data are there to be read. Anything else (a pipe, a
// FIFO, a terminal, a device) may keep a read waiting for data that is still to come; so may a
// stream of unknown kind.
inline bool platform_regular_file(std::FILE *in)
{
#if defined(_WIN32)
    struct _stat st;
    return _fstat(_fileno(in), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#elif defined(__unix__) || defined(__APPLE__)
    struct stat st;
    return fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode);
#else
    (void)in;
    return false;
#endif
}

// Whether `f` is a directory, which some systems open as a stream that then fails to read.
inline bool platform_directory(std::FILE *f)
{
#if defined(_WIN32)
    struct _stat st;
    return _fstat(_fileno(f), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
#elif defined(__unix__) || defined(__APPLE__)
    struct stat st;
    return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
#else
    (void)f;
    return false;
#endif
}

// The bytes that `in` has read from its file and not yet handed out: while 4 or more wait, the next
// packet needs no read. 0 where the C library does not show it, which makes a caller that flushes
// before a possible wait flush after every packet: slower, never late.
inline std::size_t platform_input_waiting(std::FILE *in)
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

// Makes standard input ready to be read as a packet file: on Windows, binary mode, without which
// the runtime would turn CRLF into LF and stop at the first 0x1A byte. Returns the stream.
inline std::FILE *platform_binary_stdin()
{
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    return stdin;
}

// Moves `in`, before anything is read from it, to byte `offset` from its start; false where that is
// not possible (a stream that cannot seek), and then nothing has changed. Files of many gigabytes
// need 64-bit offsets, even on 32-bit hosts.
inline bool platform_seek(std::FILE *in, std::int64_t offset)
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

#endif
