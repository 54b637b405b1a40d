// Child processes on Windows: CreateProcess with a command line quoted as the C runtime parses it.
#include <windows.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <stdexcept>
#include <thread>

#include "proc.h"

// One argument as the runtime's parser gives it back: quoted when it is empty or holds a blank or a
// quote; backslashes are doubled only where a quote follows them.
static std::string quoted(const std::string &arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string q = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        q.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        q += c;
    }
    q.append(2 * backslashes, '\\');
    return q + "\"";
}

static std::string temp_path()
{
    char dir[MAX_PATH + 1], name[MAX_PATH + 1];
    if (GetTempPathA(sizeof dir, dir) == 0 || GetTempFileNameA(dir, "prc", 0, name) == 0)
        throw std::runtime_error("cannot name a temporary file");
    return name;
}

static HANDLE inheritable_file(const std::string &path, DWORD disposition)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path);
    return h;
}

// Starts `program` with the command line of `argv`, its standard input, output and error on `in`,
// `out` and `err`. hProcess is null if it could not start; the caller closes its ends of the
// handles either way.
static PROCESS_INFORMATION start(const std::vector<std::string> &argv, const std::string &program,
                                 const std::string &cwd, HANDLE in, HANDLE out, HANDLE err)
{
    std::string cmd;
    for (const std::string &a : argv)
        cmd += (cmd.empty() ? "" : " ") + quoted(a);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(program.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        cwd.empty() ? nullptr : cwd.c_str(), &si, &pi))
        pi.hProcess = nullptr;
    return pi;
}

static void wait_for(HANDLE process, int limit_s, ProcResult *r)
{
    if (WaitForSingleObject(process, static_cast<DWORD>(limit_s) * 1000) == WAIT_TIMEOUT) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
        r->timed_out = true;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    r->status = static_cast<int>(code);
}

ProcResult run_proc(const ProcSpec &spec, int limit_s)
{
    if (spec.argv.empty() || spec.out == Stdout::closed || spec.stdin_closed || spec.ignore_sigpipe ||
        spec.fsize_limit >= 0 || spec.memory_limit_mib >= 0)
        throw std::runtime_error("not on Windows: the test should have skipped");
    const std::string &program = spec.program.empty() ? spec.argv.front() : spec.program;

    std::string out_path;
    HANDLE out = INVALID_HANDLE_VALUE;
    switch (spec.out) {
    case Stdout::capture:
        out_path = temp_path();
        out = inheritable_file(out_path, CREATE_ALWAYS);
        break;
    case Stdout::path:
        out = inheritable_file(spec.stdout_path, CREATE_ALWAYS);
        break;
    case Stdout::append:  // as cmd's >>: the file opened, or created, and written from its end
        out = inheritable_file(spec.stdout_path, OPEN_ALWAYS);
        SetFilePointer(out, 0, nullptr, FILE_END);
        break;
    case Stdout::broken_pipe: {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE reader;
        if (!CreatePipe(&reader, &out, &sa, 0))
            throw std::runtime_error("CreatePipe failed");
        CloseHandle(reader);  // the reader is gone before the writer starts
        break;
    }
    case Stdout::closed:
        break;
    }
    const std::string err_path = temp_path();
    const HANDLE err = inheritable_file(err_path, CREATE_ALWAYS);

    // Standard input from a file, or from a pipe that a thread of ours fills and closes.
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE feed = nullptr;
    if (spec.stdin_pipe) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        if (!CreatePipe(&in, &feed, &sa, 0))
            throw std::runtime_error("CreatePipe failed");
        SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0);  // the child gets the reading end only
    } else if (!spec.stdin_path.empty()) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        in = CreateFileA(spec.stdin_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
        if (in == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot open " + spec.stdin_path);
    }

    const PROCESS_INFORMATION pi = start(spec.argv, program, spec.cwd, in, out, err);
    CloseHandle(out);
    CloseHandle(err);
    if (spec.stdin_pipe || !spec.stdin_path.empty())
        CloseHandle(in);
    if (pi.hProcess == nullptr) {
        if (feed != nullptr)
            CloseHandle(feed);
        throw std::runtime_error("cannot start " + program);
    }
    CloseHandle(pi.hThread);
    std::thread feeder;
    if (feed != nullptr) {
        feeder = std::thread([feed, &bytes = *spec.stdin_pipe] {
            for (std::size_t done = 0; done < bytes.size();) {
                DWORD n = 0;
                const auto ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 65536));
                if (!WriteFile(feed, bytes.data() + done, ask, &n, nullptr) || n == 0)
                    break;  // the child has stopped reading
                done += n;
            }
            CloseHandle(feed);
        });
    }

    ProcResult r;
    wait_for(pi.hProcess, limit_s, &r);
    if (feeder.joinable())
        feeder.join();
    CloseHandle(pi.hProcess);
    if (!out_path.empty()) {
        r.out = read_file(out_path);
        DeleteFileA(out_path.c_str());
    }
    r.err = read_file(err_path);
    DeleteFileA(err_path.c_str());
    return r;
}

LiveProc start_live(const std::vector<std::string> &argv)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE reader, writer;
    if (!CreatePipe(&reader, &writer, &sa, 0))
        throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);  // the child gets the writing end only
    const PROCESS_INFORMATION pi =
        start(argv, argv.at(0), "", GetStdHandle(STD_INPUT_HANDLE), writer, GetStdHandle(STD_ERROR_HANDLE));
    CloseHandle(writer);
    if (pi.hProcess == nullptr) {
        CloseHandle(reader);
        throw std::runtime_error("cannot start " + argv.at(0));
    }
    CloseHandle(pi.hThread);
    LiveProc p;
    p.process = reinterpret_cast<std::intptr_t>(pi.hProcess);
    p.out = reinterpret_cast<std::intptr_t>(reader);
    return p;
}

LiveProc start_live_terminal(const std::vector<std::string> &)
{
    throw std::runtime_error("not on Windows: the test should have skipped");
}

std::string read_live(const LiveProc &p, std::size_t want, int limit_ms)
{
    const auto pipe = reinterpret_cast<HANDLE>(p.out);
    std::string got;
    for (int waited_ms = 0; got.size() < want && waited_ms < limit_ms;) {
        DWORD ready = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &ready, nullptr))
            break;  // the writer has gone, and all it wrote is read
        if (ready == 0) {
            Sleep(10);
            waited_ms += 10;
            continue;
        }
        char buf[4096];
        DWORD n = 0;
        const auto ask = static_cast<DWORD>(std::min({sizeof buf, want - got.size(), std::size_t{ready}}));
        if (!ReadFile(pipe, buf, ask, &n, nullptr) || n == 0)
            break;
        got.append(buf, n);
    }
    return got;
}

ProcResult end_live(LiveProc *p, int limit_s)
{
    ProcResult r;
    r.out = read_live(*p, static_cast<std::size_t>(-1), limit_s * 1000);
    CloseHandle(reinterpret_cast<HANDLE>(p->out));
    const auto process = reinterpret_cast<HANDLE>(p->process);
    wait_for(process, limit_s, &r);
    CloseHandle(process);
    p->process = -1;
    return r;
}

Fifo make_fifo(const TempDir &dir, const std::string &name)
{
    // Pipe names have a namespace of their own; the temporary folder's name makes this one unique.
    Fifo f;
    f.path = "\\\\.\\pipe\\" + std::filesystem::path(dir.path).filename().string() + "-" + name;
    // No-wait mode, so that the writer can ask whether a reader has come without waiting for one.
    const HANDLE h = CreateNamedPipeA(f.path.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 65536,
                                      65536, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot make the named pipe " + f.path);
    f.pipe = reinterpret_cast<std::intptr_t>(h);
    return f;
}

std::FILE *open_fifo_writer(Fifo *fifo, int limit_ms)
{
    const auto pipe = reinterpret_cast<HANDLE>(fifo->pipe);
    for (int waited_ms = 0; waited_ms < limit_ms; waited_ms += 10) {
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() == ERROR_PIPE_CONNECTED) {
            DWORD mode = PIPE_READMODE_BYTE | PIPE_WAIT;  // from now on a write waits for room
            SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
            const int fd = _open_osfhandle(fifo->pipe, _O_WRONLY | _O_BINARY);
            if (fd < 0)
                return nullptr;
            fifo->pipe = -1;  // the stream owns it now
            std::FILE *f = _fdopen(fd, "wb");
            if (f != nullptr)
                std::setvbuf(f, nullptr, _IONBF, 0);
            return f;
        }
        Sleep(10);
    }
    return nullptr;
}
