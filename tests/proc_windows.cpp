// Child processes on Windows: CreateProcess with a command line quoted as the C runtime parses it.
#include <windows.h>

#include <stdexcept>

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

ProcResult run_proc(const ProcSpec &spec, int limit_s)
{
    if (spec.argv.empty() || spec.out == Stdout::closed || spec.ignore_sigpipe || spec.fsize_limit >= 0)
        throw std::runtime_error("not on Windows: the test should have skipped");
    std::string cmd;
    for (const std::string &a : spec.argv)
        cmd += (cmd.empty() ? "" : " ") + quoted(a);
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

    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessA(program.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        spec.cwd.empty() ? nullptr : spec.cwd.c_str(), &si, &pi);
    CloseHandle(out);
    CloseHandle(err);
    if (!started)
        throw std::runtime_error("cannot start " + program);

    ProcResult r;
    if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(limit_s) * 1000) == WAIT_TIMEOUT) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, INFINITE);
        r.timed_out = true;
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    r.status = static_cast<int>(code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (!out_path.empty()) {
        r.out = read_file(out_path);
        DeleteFileA(out_path.c_str());
    }
    r.err = read_file(err_path);
    DeleteFileA(err_path.c_str());
    return r;
}

// Live children and FIFOs: the tests that use them skip on Windows first.
LiveProc start_live(const std::vector<std::string> &)
{
    throw std::runtime_error("not on Windows: the test should have skipped");
}

std::string read_live(const LiveProc &, std::size_t, int)
{
    throw std::runtime_error("not on Windows: the test should have skipped");
}

ProcResult end_live(LiveProc *, int)
{
    throw std::runtime_error("not on Windows: the test should have skipped");
}

void make_fifo(const std::string &)
{
    throw std::runtime_error("not on Windows: the test should have skipped");
}

std::FILE *open_fifo_writer(const std::string &, int)
{
    throw std::runtime_error("not on Windows: the test should have skipped");
}
