// Child processes on POSIX hosts: fork and exec, through the build's emulator where there is one.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "emulator.h"
#include "proc.h"

// What to exec and with which arguments: the program itself, or the emulator, told the program's
// argv[0] with its -0 option (qemu-user's), then the program and the rest.
static std::vector<std::string> command(const ProcSpec &spec)
{
    const std::string &program = spec.program.empty() ? spec.argv.at(0) : spec.program;
    std::vector<std::string> words{PROGRAM_EMULATOR};
    // cppcheck-suppress knownConditionTrueFalse ; the build decides: empty only where it runs natively
    if (words.empty()) {
        words = spec.argv;
        words.insert(words.begin(), program);  // what to exec, then the program's own argv
        return words;
    }
    words.insert(words.begin(), words.front());
    words.push_back("-0");
    words.push_back(spec.argv.empty() ? std::string() : spec.argv.front());
    words.push_back(program);
    for (std::size_t i = 1; i < spec.argv.size(); ++i)
        words.push_back(spec.argv[i]);
    return words;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] static void exec_child(const ProcSpec &spec, const char *path, char *const *argv, int in_fd, int out_fd,
                                    int err_fd)
{
    if (!spec.cwd.empty() && chdir(spec.cwd.c_str()) != 0)
        _exit(126);
    if (in_fd >= 0 && (dup2(in_fd, 0) < 0 || close(in_fd) != 0))
        _exit(126);
    if (spec.stdin_closed)
        close(0);
    if (dup2(err_fd, 2) < 0)
        _exit(126);
    if (spec.out == Stdout::closed)
        close(1);
    else if (dup2(out_fd, 1) < 0)
        _exit(126);
    if (out_fd > 2)
        close(out_fd);
    if (err_fd > 2)
        close(err_fd);
    if (spec.ignore_sigpipe)
        signal(SIGPIPE, SIG_IGN);
    // The size limit's signal at its default action, as a shell starts a program: dealing with it
    // is the program's own job, which the tests must see it do.
    signal(SIGXFSZ, SIG_DFL);
    if (spec.fsize_limit >= 0) {
        const rlimit lim{static_cast<rlim_t>(spec.fsize_limit), static_cast<rlim_t>(spec.fsize_limit)};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
            _exit(126);
    }
    if (spec.memory_limit_mib >= 0) {
        const auto bytes = static_cast<rlim_t>(spec.memory_limit_mib) << 20;
        const rlimit lim{bytes, bytes};
        if (setrlimit(RLIMIT_AS, &lim) != 0)
            _exit(126);
    }
    execvp(path, argv);  // an emulator may be named without its folder
    _exit(127);
}

static int temp_fd(std::string *path)
{
    std::string templ = (std::filesystem::temp_directory_path() / "proc-XXXXXX").string();
    const int fd = mkstemp(templ.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    *path = templ;
    return fd;
}

// Starts the child with `in_fd` as its standard input (-1: the test's own), `out_fd` as its standard
// output and `err_fd` as its standard error.
static pid_t spawn(const ProcSpec &spec, int in_fd, int out_fd, int err_fd)
{
    const std::vector<std::string> words = command(spec);
    std::vector<char *> argv;
    for (std::size_t i = 1; i < words.size(); ++i)
        argv.push_back(const_cast<char *>(words[i].c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
        exec_child(spec, words[0].c_str(), argv.data(), in_fd, out_fd, err_fd);
    return pid;
}

static void wait_for(pid_t pid, int limit_s, ProcResult *r)
{
    int wstatus = 0;
    for (int waited_ms = 0;; waited_ms += 10) {
        const pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            throw std::runtime_error("waitpid failed");
        if (waited_ms >= limit_s * 1000 && !r->timed_out) {
            kill(pid, SIGKILL);
            r->timed_out = true;
        }
        usleep(10000);
    }
    if (WIFEXITED(wstatus))
        r->status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        r->signal = WTERMSIG(wstatus);
}

ProcResult run_proc(const ProcSpec &spec, int limit_s)
{
    std::string out_path, err_path;
    int out_fd = -1;
    int pipe_fds[2] = {-1, -1};
    switch (spec.out) {
    case Stdout::capture:
        out_fd = temp_fd(&out_path);
        break;
    case Stdout::closed:
        break;
    case Stdout::path:
        out_fd = open(spec.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        break;
    case Stdout::append:
        out_fd = open(spec.stdout_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        break;
    case Stdout::broken_pipe:
        if (pipe(pipe_fds) != 0)
            throw std::runtime_error("pipe failed");
        close(pipe_fds[0]);  // the reader is gone before the writer starts
        out_fd = pipe_fds[1];
        break;
    }
    if (out_fd < 0 && spec.out != Stdout::closed)
        throw std::runtime_error("cannot open the child's standard output");
    const int err_fd = temp_fd(&err_path);

    // Standard input from a file, or from a pipe that a thread of ours fills and closes, so that
    // input larger than the pipe's buffer does not wait for a reader that waits for us.
    int in_fd = -1;
    int feed_fd = -1;
    if (spec.stdin_pipe) {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        in_fd = fds[0];
        feed_fd = fds[1];
        fcntl(feed_fd, F_SETFD, FD_CLOEXEC);
    } else if (!spec.stdin_path.empty()) {
        in_fd = open(spec.stdin_path.c_str(), O_RDONLY);
        if (in_fd < 0)
            throw std::runtime_error("cannot open " + spec.stdin_path);
    }

    const pid_t pid = spawn(spec, in_fd, out_fd, err_fd);
    if (in_fd >= 0)
        close(in_fd);
    if (out_fd >= 0)
        close(out_fd);
    close(err_fd);
    std::thread feeder;
    if (feed_fd >= 0) {
        feeder = std::thread([feed_fd, &bytes = *spec.stdin_pipe] {
            // A child that stops reading must not end the test by SIGPIPE: the write just fails.
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
            for (std::size_t done = 0; done < bytes.size();) {
                const ssize_t n = write(feed_fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            close(feed_fd);
        });
    }

    ProcResult r;
    wait_for(pid, limit_s, &r);
    if (feeder.joinable())
        feeder.join();
    if (!out_path.empty()) {
        r.out = read_file(out_path);
        unlink(out_path.c_str());
    }
    r.err = read_file(err_path);
    unlink(err_path.c_str());
    return r;
}

LiveProc start_live(const std::vector<std::string> &argv)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    ProcSpec spec;
    spec.argv = argv;
    LiveProc p;
    p.process = spawn(spec, -1, fds[1], 2);
    close(fds[1]);
    p.out = fds[0];
    return p;
}

LiveProc start_live_terminal(const std::vector<std::string> &argv)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    fcntl(master, F_SETFD, FD_CLOEXEC);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    const int null = open("/dev/null", O_WRONLY);
    if (terminal < 0 || null < 0)
        throw std::runtime_error("cannot open the terminal or /dev/null");
    termios raw;
    tcgetattr(terminal, &raw);
    cfmakeraw(&raw);  // the bytes as written: no newline turned into CR LF
    tcsetattr(terminal, TCSANOW, &raw);
    ProcSpec spec;
    spec.argv = argv;
    LiveProc p;
    p.process = spawn(spec, -1, null, terminal);
    close(terminal);
    close(null);
    p.out = master;
    return p;
}

std::string read_live(const LiveProc &p, std::size_t want, int limit_ms)
{
    std::string got;
    for (int waited_ms = 0; got.size() < want && waited_ms < limit_ms; waited_ms += 10) {
        pollfd pfd{static_cast<int>(p.out), POLLIN, 0};
        if (poll(&pfd, 1, 10) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = read(static_cast<int>(p.out), buf, std::min(sizeof buf, want - got.size()));
        if (n <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

ProcResult end_live(LiveProc *p, int limit_s)
{
    ProcResult r;
    r.out = read_live(*p, static_cast<std::size_t>(-1), limit_s * 1000);
    close(static_cast<int>(p->out));
    wait_for(static_cast<pid_t>(p->process), limit_s, &r);
    p->process = -1;
    return r;
}

Fifo make_fifo(const TempDir &dir, const std::string &name)
{
    Fifo f;
    f.path = dir.file(name);
    if (mkfifo(f.path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed: " + std::string(std::strerror(errno)));
    return f;
}

std::FILE *open_fifo_writer(Fifo *fifo, int limit_ms)
{
    // Without a reader, a non-blocking open fails at once (ENXIO) instead of waiting for ever.
    for (int waited_ms = 0; waited_ms < limit_ms; waited_ms += 10) {
        const int fd = open(fifo->path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            std::FILE *f = fdopen(fd, "wb");
            if (f != nullptr)
                std::setvbuf(f, nullptr, _IONBF, 0);
            return f;
        }
        usleep(10000);
    }
    return nullptr;
}
