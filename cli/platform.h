// What the programs ask of their host beyond standard C++, in one place: each piece behind its
// guard, with a standard fallback, so that the rest of each program is plain C++.
#ifndef CLI_PLATFORM_H
#define CLI_PLATFORM_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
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

// Makes standard input ready to be read as a packet file: on Windows, binary mode, without which
// the runtime would turn CRLF into LF and stop at the first 0x1A byte. Returns the stream.
inline std::FILE *platform_binary_stdin()
{
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    return stdin;
}

// Whether `f` is a terminal, where a line of progress may be shown.
inline bool platform_terminal(std::FILE *f)
{
#if defined(_WIN32)
    return _isatty(_fileno(f)) != 0;
#elif defined(__unix__) || defined(__APPLE__)
    return isatty(fileno(f)) != 0;
#else
    (void)f;
    return false;
#endif
}

// Milliseconds from some fixed moment, never going back: for rates and for spacing out updates.
inline std::int64_t platform_now_ms()
{
#if defined(_WIN32)
    return static_cast<std::int64_t>(GetTickCount64());
#elif defined(__unix__) || defined(__APPLE__)
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
#else
    return 0;
#endif
}

#endif
