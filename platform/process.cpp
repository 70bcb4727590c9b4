#include "platform/process.h"

#include "platform/byte_queue.h"
#include "platform/descriptor.h"
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

extern char** environ;

namespace cvn::platform {

namespace {

constexpr int kNoError = dos_error::none;
constexpr int kInvalidFunction = dos_error::invalid_function;
constexpr int kFileNotFound = dos_error::file_not_found;
constexpr int kPathNotFound = dos_error::path_not_found;
constexpr int kAccessDenied = dos_error::access_denied;
constexpr int kNotEnoughMemory = dos_error::not_enough_memory;
// The program loader's own two.
constexpr int kBadEnvironment = 10;
constexpr int kBadFormat = 11;

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

bool is_executable_file(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return access(path.c_str(), X_OK) == 0;
}

std::string join(std::string_view dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string out(dir);
    if (out.back() != '/') out += '/';
    out += name;
    return out;
}

// One directory, the rules of find_program for a single spelling: the exact
// name, then the lowest entry equal to it ignoring case.
std::optional<std::string> match_in_directory(std::string_view dir, std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::string exact = join(dir, name);
    if (is_executable_file(exact)) return exact;
    DIR* d = opendir(dir.empty() ? "." : std::string(dir).c_str());
    if (!d) return std::nullopt;
    std::vector<std::string> candidates;
    while (dirent* e = readdir(d)) {
        std::string_view entry(e->d_name);
        if (entry != name && equal_ignoring_case(entry, name)) candidates.emplace_back(entry);
    }
    closedir(d);
    std::sort(candidates.begin(), candidates.end());
    for (const std::string& c : candidates) {
        std::string full = join(dir, c);
        if (is_executable_file(full)) return full;
    }
    return std::nullopt;
}

std::optional<std::string> find_in_directory(std::string_view dir, std::string_view name) {
    if (auto hit = match_in_directory(dir, name)) return hit;
    if (name.size() > 4) {
        std::string_view ext = name.substr(name.size() - 4);
        if (equal_ignoring_case(ext, ".EXE") || equal_ignoring_case(ext, ".COM"))
            return match_in_directory(dir, name.substr(0, name.size() - 4));
    }
    return std::nullopt;
}

// The value a variable will have in the child: the override, else ours.
std::optional<std::string> child_env(const RunOptions& options, std::string_view name) {
    for (auto it = options.environment.rbegin(); it != options.environment.rend(); ++it)
        if (it->first == name) return it->second;
    if (const char* v = std::getenv(std::string(name).c_str())) return std::string(v);
    return std::nullopt;
}

// Everything the child needs, built before fork: after fork only
// async-signal-safe calls are made.
struct Prepared {
    std::string path;
    std::vector<std::string> arg_storage;
    std::vector<char*> argv;
    std::vector<std::string> env_storage;
    std::vector<char*> envp;
    std::string directory;
    bool null_stdio = false;
};

int prepare(const std::vector<std::string>& args, const RunOptions& options, Prepared& out) {
    if (args.empty() || args[0].empty()) return kFileNotFound;
    std::string search = child_env(options, "PATH").value_or("/bin:/usr/bin");
    auto path = find_program(args[0], search);
    if (!path) return kFileNotFound;
    out.path = *path;
    out.arg_storage = args;
    for (std::string& a : out.arg_storage) out.argv.push_back(a.data());
    out.argv.push_back(nullptr);

    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = std::any_of(options.environment.begin(), options.environment.end(),
                                    [&](const auto& kv) { return kv.first == name; });
        if (!replaced) out.env_storage.emplace_back(entry);
    }
    for (std::size_t i = 0; i < options.environment.size(); ++i) {
        const auto& [name, value] = options.environment[i];
        if (name.empty() || name.find('=') != std::string::npos) return kBadEnvironment;
        bool later = false;
        for (std::size_t j = i + 1; j < options.environment.size(); ++j)
            if (options.environment[j].first == name) later = true;
        if (!later) out.env_storage.push_back(name + "=" + value);
    }
    for (std::string& e : out.env_storage) out.envp.push_back(e.data());
    out.envp.push_back(nullptr);
    out.directory = options.directory;
    out.null_stdio = options.null_stdio;
    return kNoError;
}

int dos_error_for_exec(int stage, int err) {
    if (stage == 1) return (err == EACCES) ? kAccessDenied : kPathNotFound;  // chdir
    switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case ETXTBSY: return kAccessDenied;
    case ENOMEM:
    case EAGAIN: return kNotEnoughMemory;
    case E2BIG: return kBadEnvironment;
    case ENOEXEC:
    case ELIBBAD: return kBadFormat;
    default: return kAccessDenied;
    }
}

enum class ChildStdio { inherit, null, pty };

// The child's half, between fork and exec. Reports a failure to the parent
// through `report` as two ints (stage, errno) and ends.
[[noreturn]] void child_exec(const Prepared& p, ChildStdio stdio, int slave, int report) {
    // Ignored signals survive exec; the child starts with the defaults.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP) sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    // A host started with some of 0..2 closed may hold these descriptors
    // there; move them out of the way of the standard three.
    if (report <= 2) report = fcntl(report, F_DUPFD_CLOEXEC, 3);
    if (stdio == ChildStdio::pty && slave <= 2) slave = fcntl(slave, F_DUPFD_CLOEXEC, 3);

    int stage = 0;
    auto fail = [&](int st) {
        int msg[2] = {st, errno};
        ssize_t ignored = write(report, msg, sizeof msg);
        (void)ignored;
        _exit(127);
    };
    if (stdio == ChildStdio::pty) {
        if (setsid() < 0) fail(stage);
        if (ioctl(slave, TIOCSCTTY, 0) < 0) fail(stage);
        for (int fd = 0; fd <= 2; ++fd)
            if (dup2(slave, fd) < 0) fail(stage);
        if (slave > 2) close(slave);
    } else if (stdio == ChildStdio::null) {
        int null = open("/dev/null", O_RDWR);
        if (null < 0) fail(stage);
        for (int fd = 0; fd <= 2; ++fd)
            if (dup2(null, fd) < 0) fail(stage);
        if (null > 2) close(null);
    }
    if (!p.directory.empty() && chdir(p.directory.c_str()) != 0) fail(1);
    // The host's line, log and lock descriptors are not the child's business.
#ifdef SYS_close_range
    syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
#endif
    execve(p.path.c_str(), p.argv.data(), p.envp.data());
    fail(2);
    _exit(127);
}

// A child we started. Unless it has been reaped, the destructor kills it
// (its whole session when it leads one) and reaps it, so no path out of
// here leaves a program running or a zombie behind.
class Child {
public:
    Child() = default;
    Child(pid_t pid, bool leads_session) : pid_(pid), leads_session_(leads_session) {}
    ~Child() {
        if (!running()) return;
        signal(SIGKILL);
        wait();
    }
    Child(Child&& o) noexcept
        : pid_(std::exchange(o.pid_, -1)), leads_session_(o.leads_session_), reaped_(o.reaped_),
          exit_code_(o.exit_code_) {}
    Child& operator=(Child&& o) noexcept {
        if (this != &o) {
            Child gone(std::move(*this));  // ends what was held before
            pid_ = std::exchange(o.pid_, -1);
            leads_session_ = o.leads_session_;
            reaped_ = o.reaped_;
            exit_code_ = o.exit_code_;
        }
        return *this;
    }
    Child(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    bool running() const { return started() && !reaped_; }
    pid_t pid() const { return pid_; }
    // The exit code once reaped (-1 when it could not be learnt).
    int exit_code() const { return exit_code_; }

    // To the child and, when it leads one, its session's process group (a
    // child that left the group is reached too).
    void signal(int sig) const {
        if (!running()) return;
        if (leads_session_) kill(-pid_, sig);
        kill(pid_, sig);
    }
    // Reaps the child if it has ended; true once it is reaped.
    bool poll() {
        if (!running()) return reaped_;
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            exit_code_ = exit_code_from_status(status);
        } else if (r < 0 && errno != EINTR) {
            reaped_ = true;  // not our child any more (SIGCHLD ignored): nothing to wait for
        }
        return reaped_;
    }
    // Waits for the child to end; its exit code.
    int wait() {
        if (!running()) return exit_code_;
        int status = 0;
        pid_t r;
        while ((r = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        if (r == pid_) exit_code_ = exit_code_from_status(status);
        return exit_code_;
    }

private:
    pid_t pid_ = -1;
    bool leads_session_ = false;
    bool reaped_ = false;
    int exit_code_ = -1;
};

// Forks and execs; the child, or none with `error` set to a DOS error when
// the program could not be started (the failed child is reaped then).
Child spawn(const Prepared& p, ChildStdio stdio, int slave, int& error) {
    int report_fds[2];
    if (pipe2(report_fds, O_CLOEXEC) != 0) {
        error = kNotEnoughMemory;
        return {};
    }
    Descriptor report(report_fds[0]);
    Descriptor report_write(report_fds[1]);
    pid_t pid = fork();
    if (pid == 0) child_exec(p, stdio, slave, report_write.get());
    report_write.reset();
    if (pid < 0) {
        error = kNotEnoughMemory;
        return {};
    }
    Child child(pid, stdio == ChildStdio::pty);
    int msg[2] = {0, 0};
    std::size_t got = 0;
    while (got < sizeof msg) {
        ssize_t n = read(report.get(), reinterpret_cast<char*>(msg) + got, sizeof msg - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got == 0) {
        error = kNoError;
        return child;
    }
    child.wait();
    error = (got == sizeof msg) ? dos_error_for_exec(msg[0], msg[1]) : kInvalidFunction;
    return {};
}

RunResult run_prepared(const Prepared& p, ChildStdio stdio) {
    RunResult r;
    int error = 0;
    Child child = spawn(p, stdio, -1, error);
    if (!child.started()) {
        r.error = error;
        return r;
    }
    r.started = true;
    r.exit_code = child.wait();
    return r;
}

// ------------------------------------------------------------ the relay

// A descriptor of ours as a wake-up source: readable, and writable while
// bytes wait for room.
class FdWaitable final : public Waitable {
public:
    int fd = -1;
    int out_fd = -1;
    int wait_fd() const override { return fd; }
    int output_fd() const override { return out_fd; }
};

// The port as a wake-up source: its input switched off while our buffer
// towards the child is full (its pending input would otherwise end every
// wait), its output side watched while it holds bytes the peer has not
// taken yet.
class PortGate final : public Waitable {
public:
    explicit PortGate(ComPort& p) : port(p) {}
    ComPort& port;
    bool enabled = true;
    int wait_fd() const override { return enabled ? port.wait_fd() : -1; }
    bool pending() const override { return enabled && port.pending(); }
    double wake_time() const override { return enabled ? port.wake_time() : -1.0; }
    void on_readable() override {
        if (enabled) port.on_readable();
    }
    int output_fd() const override { return port.output_pending() ? port.write_fd() : -1; }
    void on_writable() override { port.pump_output(); }
};

speed_t termios_speed(unsigned bps) {
    static const std::pair<unsigned, speed_t> table[] = {
        {300, B300},     {1200, B1200},   {2400, B2400},     {4800, B4800},
        {9600, B9600},   {19200, B19200}, {38400, B38400},   {57600, B57600},
        {115200, B115200}, {230400, B230400},
    };
    speed_t best = B300;
    for (const auto& [rate, code] : table)
        if (rate <= bps) best = code;
    return best;
}

Descriptor open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return Descriptor(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return Descriptor();
#endif
}

class Relay {
public:
    Relay(ComPort& port, Clock& clock, const PortRunOptions& options)
        : port_(port), clock_(clock), options_(options), gate_(port) {}

    RunResult run(const Prepared& p);

private:
    static constexpr std::size_t kToPortCap = 64 * 1024;
    static constexpr std::size_t kToChildCap = 1024 * 1024;
    // Without a pidfd the child's end is noticed by looking this often.
    static constexpr double kReapInterval = 0.1;
    // After the child ended, a pty that stays open but silent this long is
    // held by something the child left behind; we stop reading it.
    static constexpr double kDrainIdle = 1.0;
    // After the child ended, a line that takes none of its last output for
    // this long is given up.
    static constexpr double kFlushStall = 30.0;

    bool line_up() const { return port_.open() && port_.carrier(); }
    std::size_t read_child();
    std::size_t write_port();
    void read_port();
    void write_child();
    bool check_exit();
    void wait(bool want_port_input, double timeout);
    void hang_up();
    bool stopping() const { return clock_.stop_request() != 0; }

    ComPort& port_;
    Clock& clock_;
    const PortRunOptions& options_;
    PortGate gate_;
    FdWaitable master_w_;
    FdWaitable pid_w_;

    // Declared in this order so the child is ended (and reaped) before the
    // pty is closed on every way out.
    Descriptor master_;
    Descriptor pidfd_;
    Child child_;
    bool master_eof_ = false;
    bool exited_ = false;
    ByteQueue to_port_{kToPortCap};
    ByteQueue to_child_{kToChildCap};
};

std::size_t Relay::read_child() {
    std::uint8_t buf[4096];
    std::size_t total = 0;
    while (!master_eof_ && to_port_.size() < kToPortCap) {
        std::size_t room = std::min(sizeof buf, kToPortCap - to_port_.size());
        ssize_t n = read(master_.get(), buf, room);
        if (n > 0) {
            if (options_.mirror) options_.mirror(buf, static_cast<std::size_t>(n));
            to_port_.append(buf, static_cast<std::size_t>(n));
            total += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        master_eof_ = true;  // EIO: every slave descriptor is closed
    }
    return total;
}

std::size_t Relay::write_port() {
    std::size_t total = 0;
    while (!to_port_.empty()) {
        std::size_t taken = std::min(port_.write(to_port_.data(), to_port_.size()), to_port_.size());
        if (taken == 0) break;
        to_port_.consume(taken);
        total += taken;
    }
    if (port_.output_pending()) port_.pump_output();
    return total;
}

void Relay::read_port() {
    std::uint8_t buf[4096];
    while (to_child_.size() < kToChildCap) {
        std::size_t room = std::min(sizeof buf, kToChildCap - to_child_.size());
        std::size_t n = port_.read(buf, room);
        if (n == 0) break;
        to_child_.append(buf, n);
    }
}

void Relay::write_child() {
    while (!to_child_.empty() && !master_eof_) {
        ssize_t n = write(master_.get(), to_child_.data(), to_child_.size());
        if (n > 0) {
            to_child_.consume(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        master_eof_ = true;
    }
    // Nobody is left on the other side to read it.
    if (master_eof_) to_child_.clear();
}

bool Relay::check_exit() {
    if (!exited_) exited_ = child_.poll();
    return exited_;
}

// One wait for whatever can move next.
void Relay::wait(bool want_port_input, double timeout) {
    bool want_child_input = !master_eof_ && to_port_.size() < kToPortCap;
    bool want_child_output = !master_eof_ && !to_child_.empty();
    if (!exited_ && !pidfd_ && (timeout < 0 || timeout > kReapInterval)) timeout = kReapInterval;
    // The port refused bytes without having any queued: give it a moment.
    if (!to_port_.empty() && !port_.output_pending() && (timeout < 0 || timeout > 0.05))
        timeout = 0.05;

    master_w_.fd = want_child_input ? master_.get() : -1;
    master_w_.out_fd = want_child_output ? master_.get() : -1;
    pid_w_.fd = exited_ ? -1 : pidfd_.get();
    gate_.enabled = want_port_input;
    Waitable* what[] = {&master_w_, &gate_, &pid_w_};
    clock_.wait(std::span<Waitable* const>(what, 3), timeout);
}

void Relay::hang_up() {
    // Closing the master hangs up the slave: the session gets SIGHUP. The
    // explicit signals cover a child that left the pty's process group.
    master_.reset();
    master_eof_ = true;
    to_port_.clear();  // nobody left to send it to
    if (exited_) return;
    child_.signal(SIGHUP);
    child_.signal(SIGCONT);
    double deadline = clock_.monotonic() + options_.hangup_grace_seconds;
    while (!check_exit()) {
        double left = deadline - clock_.monotonic();
        if (left <= 0) break;
        pid_w_.fd = pidfd_.get();
        Waitable* what[] = {&pid_w_};
        clock_.wait(std::span<Waitable* const>(what, 1),
                    pidfd_ ? left : std::min(left, kReapInterval));
    }
    if (!exited_) {
        child_.signal(SIGKILL);
        child_.wait();
        exited_ = true;
    }
}

RunResult Relay::run(const Prepared& p) {
    RunResult result;
    termios raw {};
    cfmakeraw(&raw);
    // Programs size their blocks and time-outs by the line's speed; B0
    // would even mean "hang up".
    cfsetspeed(&raw, termios_speed(options_.line_speed));
    winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    int master_fd = -1, slave_fd = -1;
    if (openpty(&master_fd, &slave_fd, nullptr, &raw, &size) != 0) {
        result.error = kNotEnoughMemory;
        return result;
    }
    master_.reset(master_fd);
    Descriptor slave(slave_fd);
    fcntl(master_.get(), F_SETFD, FD_CLOEXEC);
    fcntl(slave.get(), F_SETFD, FD_CLOEXEC);
    fcntl(master_.get(), F_SETFL, fcntl(master_.get(), F_GETFL) | O_NONBLOCK);

    int error = 0;
    child_ = spawn(p, ChildStdio::pty, slave.get(), error);
    slave.reset();
    if (!child_.started()) {
        master_.reset();
        result.error = error;
        return result;
    }
    result.started = true;
    pidfd_ = open_pidfd(child_.pid());

    // The program's time is counted from its start, not from the call.
    const double time_up = options_.time_limit_seconds < 0
                               ? -1.0
                               : clock_.monotonic() + options_.time_limit_seconds;
    double drain_until = 0;  // after the exit: read the pty until then
    double stall_until = 0;  // after the exit: give up sending when nothing moves by then
    for (;;) {
        if (!line_up()) {
            // A program that had already ended keeps its own result; only
            // what it wrote last may be lost with the line.
            result.carrier_lost = !exited_;
            hang_up();
            break;
        }
        std::size_t got = read_child();
        std::size_t sent = write_port();
        if (!exited_) {
            read_port();
            write_child();
            if (check_exit()) {
                double now = clock_.monotonic();
                drain_until = now + kDrainIdle;
                stall_until = now + kFlushStall;
            }
        }
        if (exited_) {
            double now = clock_.monotonic();
            if (got > 0) drain_until = now + kDrainIdle;
            if (sent > 0) stall_until = now + kFlushStall;
            // Still open but silent: something the program left behind holds it.
            if (!master_eof_ && now >= drain_until) master_eof_ = true;
            // Everything the program wrote has been read and passed on.
            if (master_eof_ && to_port_.empty() && !port_.output_pending()) break;
            // The line has taken nothing for a long while: it is dead, and
            // with the program gone nothing is waiting for it.
            if (now >= stall_until) break;
        }
        // Sending may have found the line gone; nothing would wake us for it.
        if (!line_up()) continue;
        // Checked last before the wait, so a stop that came while bytes
        // moved is not waited through.
        if (stopping()) {
            // The host is ending: the program is hung up as on a lost call,
            // and the host ends in its own frames once we are back.
            result.stopped = !exited_;
            hang_up();
            break;
        }
        if (!exited_ && time_up >= 0 && clock_.monotonic() >= time_up) {
            result.timed_out = true;
            hang_up();
            break;
        }
        bool want_port_input = !exited_ && to_child_.size() < kToChildCap;
        double timeout = want_port_input ? -1.0 : 0.5;  // else look at the carrier now and then
        if (!exited_ && time_up >= 0) {
            double left = std::max(time_up - clock_.monotonic(), 0.0);
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        if (exited_) {
            double until = master_eof_ ? stall_until : std::min(drain_until, stall_until);
            timeout = std::min(timeout, std::max(until - clock_.monotonic(), 0.0));
        }
        wait(want_port_input, timeout);
    }
    master_.reset();
    pidfd_.reset();
    result.exit_code = child_.exit_code();
    return result;
}

}  // namespace

// ------------------------------------------------------------ public


int exit_code_from_status(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return signal_exit_base + WTERMSIG(wait_status);
    return -1;
}

std::optional<std::string> find_program(std::string_view name, std::string_view search_path) {
    if (name.empty()) return std::nullopt;
    std::size_t sep = name.find_last_of("/\\");
    bool drive = name.size() >= 2 && name[1] == ':' &&
                 ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    if (sep != std::string_view::npos || drive) {
        // A stored DOS path or a host path: its directory is mapped as every
        // stored path is, the program's own name by the rules above.
        std::size_t cut = sep != std::string_view::npos ? sep + 1 : 2;
        return find_in_directory(host_path(name.substr(0, cut)), name.substr(cut));
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = search_path.find(':', start);
        std::string_view dir = search_path.substr(
            start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        if (auto hit = find_in_directory(dir, name)) return hit;
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return std::nullopt;
}

std::optional<std::string> find_program(std::string_view name) {
    const char* path = std::getenv("PATH");
    return find_program(name, path ? std::string_view(path) : std::string_view("/bin:/usr/bin"));
}

std::string own_program_directory() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::vector<std::string> split_arguments(std::string_view tail) {
    std::vector<std::string> out;
    std::string current;
    bool in_word = false;
    bool quoted = false;
    for (char c : tail) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (in_word) out.push_back(std::move(current));
            current.clear();
            in_word = false;
        } else {
            current += c;
            in_word = true;
        }
    }
    if (in_word) out.push_back(std::move(current));
    return out;
}

std::vector<std::string> shell_argv(std::string_view comspec, std::string_view dos_arguments) {
    std::vector<std::string> argv;
    argv.emplace_back(comspec.empty() ? std::string_view("/bin/sh") : comspec);
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t i = 0;
    while (i < dos_arguments.size() && blank(dos_arguments[i])) ++i;
    std::string_view rest = dos_arguments.substr(i);
    if (rest.empty()) return argv;
    if (rest.size() >= 2 && rest[0] == '/' && (rest[1] == 'c' || rest[1] == 'C') &&
        (rest.size() == 2 || blank(rest[2]))) {
        rest.remove_prefix(2);
        while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
    }
    argv.emplace_back("-c");
    argv.emplace_back(rest);
    return argv;
}

RunResult SystemProcessRunner::run(const std::vector<std::string>& argv,
                                   const RunOptions& options) {
    Prepared p;
    if (int e = prepare(argv, options, p)) {
        RunResult r;
        r.error = e;
        return r;
    }
    return run_prepared(p, options.null_stdio ? ChildStdio::null : ChildStdio::inherit);
}

RunResult SystemProcessRunner::run_shell(std::string_view dos_arguments,
                                         const RunOptions& options) {
    std::string comspec = child_env(options, "COMSPEC").value_or("");
    return run(shell_argv(comspec, dos_arguments), options);
}

RunResult SystemProcessRunner::run_interactive_shell(const ConsoleHandOver& console,
                                                     const RunOptions& options) {
    RunResult r;
    if (console.headless || options.null_stdio || !isatty(STDIN_FILENO) ||
        !isatty(STDOUT_FILENO)) {
        r.error = kInvalidFunction;
        return r;
    }
    Prepared p;
    if (int e = prepare(shell_argv(child_env(options, "COMSPEC").value_or(""), ""), options, p)) {
        r.error = e;
        return r;
    }
    if (console.suspend) console.suspend();
    // As system() does: the keyboard's interrupt keys are the shell's now.
    struct sigaction ignore {}, old_int {}, old_quit {}, old_ttou {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    r = run_prepared(p, ChildStdio::inherit);
    // A job-control shell moves the terminal to its own process group; a
    // shell that died without handing it back would leave us stopped on
    // our next key read.
    sigaction(SIGTTOU, &ignore, &old_ttou);
    if (tcgetpgrp(STDIN_FILENO) != getpgrp()) tcsetpgrp(STDIN_FILENO, getpgrp());
    sigaction(SIGTTOU, &old_ttou, nullptr);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    if (console.resume) console.resume();
    return r;
}

RunResult SystemProcessRunner::run_on_port(const std::vector<std::string>& argv, ComPort& port,
                                           Clock& clock, const PortRunOptions& options) {
    Prepared p;
    if (int e = prepare(argv, options, p)) {
        RunResult r;
        r.error = e;
        return r;
    }
    // The program's bytes are its own business (a transfer is binary): the
    // line carries them unchanged for as long as it runs.
    struct Transparent {
        ComPort& port;
        bool on;
        Transparent(ComPort& p, bool o) : port(p), on(o) { if (on) port.set_transparent(true); }
        ~Transparent() { if (on) port.set_transparent(false); }
        Transparent(const Transparent&) = delete;
        Transparent& operator=(const Transparent&) = delete;
    } transparent(port, options.transparent);
    Relay relay(port, clock, options);
    return relay.run(p);
}

}  // namespace cvn::platform
