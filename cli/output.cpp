/*
 * Writes each named output file so it appears under its name only once it is complete. output_open
 * writes into a temporary ".NAME.XXXXXX" in the same directory, and output_close renames it over
 * the name, or removes it on failure. Standard output ("-") and existing files that are neither
 * regular nor directories are written directly. output_copy moves a byte range of the input to an
 * output, in the kernel where Linux allows and through a static buffer otherwise. The OutputFiles
 * functions fit this to the callbacks of Outputs: they name each frame's file from its pattern and
 * draw a progress line on standard error between reports.
 */
#include "cli/output.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "cli/platform.h"
#include "packet/io.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/sendfile.h>
#endif
#endif

// The directory part of `name`, up to and with its last separator, and the rest.
static void split_name(const char *name, std::size_t *dir_len)
{
    // On Windows, whichever separator, '/' or '\\', comes last marks the end of the directory.
    const char *slash = std::strrchr(name, '/');
#if defined(_WIN32)
    const char *back = std::strrchr(name, '\\');
    if (back != nullptr && (slash == nullptr || back > slash))
        slash = back;
#endif
    *dir_len = slash != nullptr ? static_cast<std::size_t>(slash - name) + 1 : 0;
}

// The temporary name of `name`: ".NAME.XXXXXX" in its directory; false if it is too long, or if
// `name` is empty or ends in a separator, which names no file to put in place.
static bool temp_name(Output *o, const char *name)
{
    std::size_t dir_len = 0;
    split_name(name, &dir_len);
    if (name[dir_len] == '\0')
        return false;
    // Trace "out/a.bin": dir_len is 4, so temp is "out/.a.bin.XXXXXX". The six X's are replaced
    // when the file is made.
    const int n =
        std::snprintf(o->temp, sizeof o->temp, "%.*s.%s.XXXXXX", static_cast<int>(dir_len), name, name + dir_len);
    // snprintf returns the full length it wanted, so n at or above the buffer size means the name
    // was cut.
    return n > 0 && static_cast<std::size_t>(n) < sizeof o->temp;
}

#if defined(_WIN32)

bool output_open(Output *o, const char *name)
{
    o->name = name;
    o->temp[0] = '\0';
    o->stream = nullptr;
    if (std::strcmp(name, "-") == 0) {
        // Binary mode keeps bytes such as '\n' from being translated on their way to standard
        // output.
        _setmode(_fileno(stdout), _O_BINARY);
        o->stream = stdout;
        return true;
    }
    struct _stat64 st;
    const bool exists = _stat64(name, &st) == 0;
    if (exists && (st.st_mode & _S_IFMT) == _S_IFDIR)
        return false;
    if (exists && (st.st_mode & _S_IFMT) != _S_IFREG) {  // a device such as NUL
        o->stream = std::fopen(name, "wb");
        return o->stream != nullptr;
    }
    if (!temp_name(o, name))
        return false;
    // Names are tried until one is new: _O_EXCL refuses an existing file.
    char *x = o->temp + std::strlen(o->temp) - 6;
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        // Mixes the process id, the tick count and the attempt into six digits. The 7 bytes hold
        // them and the '\0' over the X's.
        const auto n =
            static_cast<unsigned>((GetCurrentProcessId() * 7919u + GetTickCount() + attempt * 104729u) % 1000000u);
        std::snprintf(x, 7, "%06u", n);
        const int fd = _open(o->temp, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            o->stream = _fdopen(fd, "wb");
            if (o->stream == nullptr) {
                _close(fd);
                std::remove(o->temp);
                return false;
            }
            return true;
        }
        // Only a name already taken is retried. Any other failure ends the attempts.
        if (errno != EEXIST)
            break;
    }
    // temp is cleared so that no later rename or remove touches a name that was never created.
    o->temp[0] = '\0';
    return false;
}

static bool put_in_place(const Output *o)
{
    // MOVEFILE_REPLACE_EXISTING lets the temporary replace a file already under the name.
    return MoveFileExA(o->temp, o->name, MOVEFILE_REPLACE_EXISTING) != 0;
}

// The volume and index of a file, which tell it apart from every other.
static bool identity(HANDLE h, BY_HANDLE_FILE_INFORMATION *info)
{
    return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, info) != 0;
}

bool output_is_input(const char *name, std::FILE *in)
{
    BY_HANDLE_FILE_INFORMATION a, b;
    // Two files are the same when their volume serial and file index match. Any failed lookup
    // answers false.
    if (_fileno(in) < 0 || !identity(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(in))), &a))
        return false;
    if (std::strcmp(name, "-") == 0)
        return identity(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))), &b) &&
               a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
               a.nFileIndexLow == b.nFileIndexLow;
    // Access 0 with backup semantics opens the name only to read its identity. The share flags
    // keep it from clashing with the input already open.
    const HANDLE h = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool known = identity(h, &b);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return known && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

bool output_is_directory(const char *name)
{
    const DWORD attributes = GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Windows has no copy in the kernel for this: the bytes go through a buffer.
static OutputCopy copy_in_kernel(std::FILE *, std::int64_t *, std::int64_t *, std::FILE *)
{
    // bytes is left unchanged, so output_copy sends the whole range through its buffer.
    return COPY_DONE;
}

#else

bool output_open(Output *o, const char *name)
{
    o->name = name;
    o->temp[0] = '\0';
    o->stream = nullptr;
    if (std::strcmp(name, "-") == 0) {
        o->stream = stdout;
        return true;
    }
    struct stat st;
    const bool exists = stat(name, &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        return false;
    // A device or FIFO is written in place, since a temporary renamed over it would replace it.
    if (exists && !S_ISREG(st.st_mode)) {
        o->stream = std::fopen(name, "wb");
        return o->stream != nullptr;
    }
    if (!temp_name(o, name))
        return false;
    // mkstemp replaces the X's with a name that is new and creates that file.
    const int fd = mkstemp(o->temp);
    if (fd < 0) {
        o->temp[0] = '\0';
        return false;
    }
    // The permissions a file of that name has, or would be created with.
    mode_t mode = 0;
    if (exists) {
        // Keeps every permission bit of the file being replaced, special bits included.
        mode = st.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is set to 0 and put back at once.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // The mode is set before the rename, so the file put in place has the permissions computed
    // above rather than those mkstemp created it with.
    o->stream = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
    if (o->stream == nullptr) {
        close(fd);
        unlink(o->temp);
        o->temp[0] = '\0';
        return false;
    }
    return true;
}

static bool put_in_place(const Output *o)
{
    return std::rename(o->temp, o->name) == 0;
}

bool output_is_input(const char *name, std::FILE *in)
{
    struct stat a, b;
    if (fileno(in) < 0 || fstat(fileno(in), &a) != 0)
        return false;
    const bool known = std::strcmp(name, "-") == 0 ? fstat(fileno(stdout), &b) == 0 : stat(name, &b) == 0;
    // The same device and inode mean the same file, even reached through another name or link.
    return known && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool output_is_directory(const char *name)
{
    struct stat st;
    return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies what it can of the bytes in the kernel, moving *offset and *bytes on: copy_file_range, then
// sendfile where that cannot (another file system). COPY_DONE unless a copy failed for good; where
// the system can do neither, the rest is left for a buffer.
static OutputCopy copy_in_kernel(std::FILE *in, std::int64_t *offset, std::int64_t *bytes, std::FILE *out)
{
#if defined(__linux__)
    const int from = fileno(in), to = fileno(out);
    if (from < 0 || to < 0)
        return COPY_DONE;
    constexpr std::int64_t most = std::int64_t{1} << 30;  // per call, below what a 32-bit size holds
    auto off = static_cast<off_t>(*offset);
    bool kernel = true;
    while (*bytes > 0 && kernel) {
        // copy_file_range advances off for the input only. The null output offset writes at the
        // output's own file position and moves it, which is why output_copy flushes the stream
        // first.
        const ssize_t n = copy_file_range(from, &off, to, nullptr, static_cast<std::size_t>(std::min(*bytes, most)), 0);
        if (n > 0)
            *bytes -= n;
        else if (n == 0)
            return COPY_READ_ERROR;  // the file is shorter than the selection
        else if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
            kernel = false;
        else if (errno != EINTR)
            return COPY_WRITE_ERROR;
    }
    while (*bytes > 0) {
        const ssize_t n = sendfile(to, from, &off, static_cast<std::size_t>(std::min(*bytes, most)));
        if (n > 0)
            *bytes -= n;
        else if (n == 0)
            return COPY_READ_ERROR;
        else if (errno == EINVAL || errno == ENOSYS)
            break;
        else if (errno != EINTR)
            return COPY_WRITE_ERROR;
    }
    *offset = off;
#else
    (void)in;
    (void)offset;
    (void)bytes;
    (void)out;
#endif
    return COPY_DONE;
}

#endif

bool output_close(Output *o, bool complete)
{
    // Standard output is flushed but stays open, for what the program prints later and for
    // cli_ended to close.
    if (o->stream == stdout)
        return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 && complete;
    // The stream is closed even when complete is false, and an incomplete output is never put in
    // place.
    bool ok = complete && std::fflush(o->stream) == 0 && std::ferror(o->stream) == 0;
    ok = std::fclose(o->stream) == 0 && ok;
    o->stream = nullptr;
    if (o->temp[0] != '\0') {
        // Only a complete, closed temporary replaces the name. Otherwise it is removed, and any
        // earlier file under that name stays as it was.
        ok = ok && put_in_place(o);
        if (!ok)
            std::remove(o->temp);
        o->temp[0] = '\0';
    }
    return ok;
}

OutputCopy output_copy(std::FILE *in, std::int64_t offset, std::int64_t bytes, std::FILE *out)
{
    // Buffered writes go out first, because the kernel copy writes straight to the descriptor
    // after whatever is already there.
    if (std::fflush(out) != 0)
        return COPY_WRITE_ERROR;
    const OutputCopy kernel = copy_in_kernel(in, &offset, &bytes, out);
    if (kernel != COPY_DONE)
        return kernel;
    // One static buffer serves every call.
    static char buf[256 * 1024];
    while (bytes > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(bytes, sizeof buf));
        const long long got = pkt_io_read_at(in, offset, buf, want);
        // A read of 0 bytes or less means the input gave out before the range did.
        if (got <= 0)
            return COPY_READ_ERROR;
        if (std::fwrite(buf, 1, static_cast<std::size_t>(got), out) != static_cast<std::size_t>(got))
            return COPY_WRITE_ERROR;
        offset += got;
        bytes -= got;
    }
    return COPY_DONE;
}

static const char *file_name(void *context, std::int64_t frame)
{
    auto *f = static_cast<OutputFiles *>(context);
    // Without a pattern, every frame goes to the one name. With one, the name is built in the
    // shared frame_name, so each call overwrites the last.
    if (f->pattern == nullptr)
        return f->name;
    if (!cli_frame_name(*f->pattern, frame, f->frame_name, sizeof f->frame_name))
        std::snprintf(f->frame_name, sizeof f->frame_name, "%s", f->name);  // too long to open anyway
    return f->frame_name;
}

static std::FILE *open_file(void *context, std::int64_t frame)
{
    auto *f = static_cast<OutputFiles *>(context);
    return output_open(&f->out, file_name(context, frame)) ? f->out.stream : nullptr;
}

static bool close_file(void *context, std::FILE *, bool complete)
{
    auto *f = static_cast<OutputFiles *>(context);
    output_files_end(f);  // a report line comes next
    return output_close(&f->out, complete);
}

// At most ten times a second: bytes read of the input's size, the share, and the speed.
static void show_progress(void *context, std::int64_t bytes)
{
    auto *f = static_cast<OutputFiles *>(context);
    const std::int64_t now = platform_now_ms();
    // At most one update per 100 ms.
    if (now - f->shown_at < 100)
        return;
    f->shown_at = now;
    const double mb = static_cast<double>(bytes) / 1e6;
    // Megabytes per second from the milliseconds elapsed: 50 MB after 500 ms gives 100 MB/s.
    const double rate = now > f->started ? mb * 1000 / static_cast<double>(now - f->started) : 0;
    // The share is shown only when the size is known (above 0). "\r\033[K" goes back to the start
    // of the line and clears it, so each update overwrites the last.
    if (f->size > 0)
        std::fprintf(stderr, "\r\033[K%s: %.0f MB of %.0f MB (%d%%), %.0f MB/s", f->program, mb,
                     static_cast<double>(f->size) / 1e6, static_cast<int>(bytes * 100 / f->size), rate);
    else
        std::fprintf(stderr, "\r\033[K%s: %.0f MB, %.0f MB/s", f->program, mb, rate);
    std::fflush(stderr);
    // shown tells output_files_end there is a line to clear.
    f->shown = true;
}

void output_files_start(OutputFiles *f, const char *program, const char *name, const CliFramePattern *pattern,
                        std::int64_t input_size)
{
    f->program = program;
    f->name = name;
    f->pattern = pattern;
    f->frame_name[0] = '\0';
    // Progress is drawn only when standard error is a terminal.
    f->progress = platform_terminal(stderr);
    f->size = input_size;
    f->started = platform_now_ms();
    // shown_at starts at started, so the first update comes only after 100 ms.
    f->shown_at = f->started;
    f->shown = false;
}

Outputs output_files(OutputFiles *f)
{
    // The progress callback is null when progress is off.
    return {open_file, close_file, file_name, f->progress ? show_progress : nullptr, f};
}

const char *output_files_same_as_input(OutputFiles *f, const PktFrames *frames, std::FILE *in)
{
    // Without frames there is one name to compare. With them, each frame's name is built and
    // compared, and gaps are skipped.
    if (f->pattern == nullptr || frames == nullptr)
        return output_is_input(f->name, in) ? f->name : nullptr;
    PktFrameCursor cursor;
    pkt_frames_begin(&cursor, 0);
    PktFrameStep step;
    while (pkt_frames_next(*frames, &cursor, &step)) {
        if (!step.gap && output_is_input(file_name(f, step.frame), in))
            return file_name(f, step.frame);
    }
    return nullptr;
}

void output_files_end(OutputFiles *f)
{
    if (f->shown)
        std::fputs("\r\033[K", stderr);
    f->shown = false;
}

void output_size_limit_is_an_error()
{
#if defined(SIGXFSZ)
    // Ignoring SIGXFSZ makes a write past the file size limit fail with EFBIG instead of ending
    // the process, so output_close reports it as a write failure.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}
