#include "modem/bank.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modem/caller_charset.h"
#include "modem/hayes.h"
#include "modem/sockets.h"
#include "modem/ssh.h"
#include "modem/telnet_scan.h"
#include "modem/terminal.h"
#include "platform/byte_queue.h"
#include "platform/rfc2217.h"
#include "platform/rfc2217_codec.h"
#include "platform/telnet_link.h"
#include "platform/wait_set.h"

namespace cvn::modem {

using platform::ByteQueue;
using platform::TelnetLink;
using platform::TelnetOption;
using platform::OPT_BINARY;
using platform::OPT_ECHO;
using platform::OPT_SGA;
using platform::TN_DO;
using platform::TN_WILL;
using platform::TN_WONT;

namespace {

constexpr std::size_t QUEUE_LIMIT = 64 * 1024;  // per direction, per connection
constexpr std::size_t READ_CHUNK = 64 * 1024;
constexpr double RING_PERIOD = 6.0;
constexpr double RING_LENGTH = 2.0;
constexpr unsigned MAX_RINGS = 10;               // unanswered: the caller is sent away
constexpr double BUSY_GRACE = 5.0;               // to deliver the busy text before closing
constexpr double HANGUP_GRACE = 10.0;            // to deliver the host's last words
// A timer is looked at when its time is this close: the checks it runs
// compare times their own way, and rounding must not leave one waiting a
// pass too long.
constexpr double TIMER_SLACK = 1e-6;
// How long the host's first output waits for the caller's terminal to be
// known: a client silent this long is taken to speak no telnet options, one
// that answers may take longer to tell its type and locale.
constexpr double LEARN_SILENT = 1.0;
constexpr double LEARN_ANSWERING = 3.0;
// A UTF-8 character begun and not finished this long is given up.
constexpr double PARTIAL_CHARACTER_WAIT = 0.5;

const char BUSY_TEXT[] = "\r\nAll lines of this board are busy. Please call again later.\r\n";
const char NO_ANSWER_TEXT[] = "\r\nNo answer. Please call again later.\r\n";
const char THROTTLE_TEXT[] = "\r\nToo many calls from your address. Please call again later.\r\n";
const char SHUTDOWN_TEXT[] = "\r\nThe board is shutting down. Please call again later.\r\n";

const TelnetOption CALLER_OPTIONS[] = {
    {OPT_BINARY, true, true},
    {OPT_ECHO, true, false},
    {OPT_SGA, true, true},
    {OPT_TTYPE, false, true},
    {OPT_NEW_ENVIRON, false, true},
};

const TelnetOption HOST_OPTIONS[] = {
    {OPT_BINARY, true, true},
    {OPT_SGA, true, true},
    {rfc2217::COM_PORT_OPTION, false, true},
};

std::string stamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

}  // namespace

// A listening socket: a modem's COM port, or (modem null) a telnet or SSH
// port.
struct Bank::Listener : platform::Waitable {
    Bank& bank;
    Modem* modem;
    bool ssh = false;
    int fd = -1;

    Listener(Bank& b, Modem* m, bool s = false, int f = -1) : bank(b), modem(m), ssh(s), fd(f) {}
    int wait_fd() const override;
    void on_readable() override;
};

// News from the SSH connections' threads.
struct Bank::SshWatch : platform::Waitable {
    Bank& bank;

    explicit SshWatch(Bank& b) : bank(b) {}
    int wait_fd() const override { return bank.draining_ ? -1 : bank.ssh_->wake_fd(); }
    void on_readable() override { bank.take_ssh_callers(); }
};

// The stop signals, waited on with everything else.
struct Bank::StopWatch : platform::Waitable {
    Bank& bank;
    platform::Waitable& inner;

    StopWatch(Bank& b, platform::Waitable& w) : bank(b), inner(w) {}
    int wait_fd() const override { return bank.draining_ ? -1 : inner.wait_fd(); }
    void on_readable() override {
        inner.on_readable();
        bank.stopping_ = true;
    }
};

// A caller's connection: telnet on a TCP socket, or (raw) the bank's end of
// an SSH relay, which carries the session's bytes unchanged.
struct Bank::Caller : TelnetLink::Handler, platform::Waitable {
    Bank& bank;
    int fd;
    std::string addr;
    std::unique_ptr<TelnetLink> tn;  // null for a raw caller
    Terminal terminal;
    ByteQueue out{QUEUE_LIMIT};
    bool binary_in = false;  // the client sends in binary mode (RFC 856)
    bool after_cr = false;
    Modem* modem = nullptr;
    bool queued = false;  // waiting for a modem whose host is at a command
    double queued_until = 0;
    bool queue_logged = false;
    bool closing = false;  // flushing its last output, input discarded
    double close_by = 0;
    bool shut_wr = false;
    bool dead = false;
    std::string host_addr;  // counted by the throttle while this connection lasts
    std::uint64_t seq = 0;  // the order callers came in
    std::list<std::unique_ptr<Caller>>::iterator self;
    bool touched = false;   // in this pass's list
    bool reaping = false;   // being freed: no longer noted as touched
    bool in_dead = false;   // in the list of callers to free
    double timer_at = -1;   // where it stands among the timers
    CallerCharset charset{QUEUE_LIMIT};
    // A telnet client may offer and tell its terminal before it is asked;
    // what it tells counts either way.
    bool ttype_pending = true;  // not told yet
    bool environ_pending = true;
    bool ttype_on = false;  // the client agreed to tell it
    bool environ_on = false;
    bool terminal_asked = false;
    double rung_at = 0;

    Caller(Bank& b, int f, std::string a, std::string h, bool raw, Terminal t)
        : bank(b), fd(f), addr(std::move(a)), terminal(std::move(t)), host_addr(std::move(h)) {
        if (!raw) {
            tn = std::make_unique<TelnetLink>(CALLER_OPTIONS, *this);
            tn->watch_negotiation();
        }
    }
    ~Caller() override { bank.throttle_.release(host_addr); }

    // Data for the caller, escaped as its transport needs.
    void send(const std::uint8_t* data, std::size_t size) {
        if (tn) {
            tn->send(data, size);
        } else if (!dead) {
            out.append(data, size);
            bank.touch(*this);
        }
    }
    void send(const char* text, std::size_t size) {
        send(reinterpret_cast<const std::uint8_t*>(text), size);
    }
    // Bytes that arrived from the caller.
    void receive(const std::uint8_t* data, std::size_t size) {
        if (tn) tn->receive(data, size);
        else bank.caller_input(*this, data, size);
    }

    void on_data(const std::uint8_t* data, std::size_t size) override {
        if (binary_in) {
            after_cr = false;
            bank.caller_input(*this, data, size);
            return;
        }
        // Normal mode: the NVT end of line (CR LF, CR NUL) reaches the host
        // as the single CR a modem user's terminal sends.
        std::uint8_t buf[READ_CHUNK];
        std::size_t n = 0;
        for (std::size_t i = 0; i < size; ++i) {
            std::uint8_t b = data[i];
            if (after_cr && (b == 0 || b == 10)) {
                after_cr = false;
                continue;
            }
            after_cr = b == 13;
            buf[n++] = b;
            if (n == sizeof buf) {
                bank.caller_input(*this, buf, n);
                n = 0;
            }
        }
        if (n) bank.caller_input(*this, buf, n);
    }
    void on_send(const std::uint8_t* data, std::size_t size) override {
        if (dead) return;
        out.append(data, size);
        bank.touch(*this);
    }
    void on_option(std::uint8_t cmd, std::uint8_t option) override {
        if (option == OPT_TTYPE || option == OPT_NEW_ENVIRON) {
            (option == OPT_TTYPE ? ttype_on : environ_on) = cmd == TN_WILL;
            bank.terminal_option(*this, cmd, option);
            return;
        }
        if (option != OPT_BINARY) return;
        if (cmd == TN_WILL) binary_in = true;
        if (cmd == TN_WONT) binary_in = false;
    }
    void on_subnegotiation(std::uint8_t option, const std::uint8_t* data, std::size_t size) override {
        bank.terminal_reply(*this, option, data, size);
    }
    // A refusal of the terminal options, which on_option() never hears of.
    void on_peer_negotiation(std::uint8_t cmd, std::uint8_t option) override {
        if (cmd == TN_WONT && (option == OPT_TTYPE || option == OPT_NEW_ENVIRON))
            bank.terminal_option(*this, cmd, option);
    }
    void on_fatal() override { bank.caller_gone(*this, "telnet protocol error"); }

    // The connection as the bank's wait sees it.
    int wait_fd() const override { return dead || bank.draining_ ? -1 : fd; }
    bool wants_input() const override;
    void on_readable() override {
        if (!dead) bank.read_caller(*this);
    }
    void on_hangup() override {
        if (!dead) bank.caller_gone(*this, "disconnected");
    }
    int output_fd() const override { return dead || out.empty() ? -1 : fd; }
    void on_writable() override { bank.flush_caller(*this); }
};

// A modem; as a Waitable, its host's connection.
struct Bank::Modem : TelnetLink::Handler, platform::Waitable {
    // Connected covers three cases: online (bytes relayed), not online (the host escaped to
    // command mode) and no host attached (the call is held).
    enum class Line { Idle, Ringing, Connected };

    Bank& bank;
    int number;  // 1-based, as logged
    std::string path;
    int listen_fd = -1;
    Listener listener{bank, this};
    // Identity of the socket file made by start(); shutdown() compares it before removing the
    // name.
    dev_t dev = 0;
    ino_t ino = 0;

    int host_fd = -1;
    std::unique_ptr<TelnetLink> host;
    // Its state belongs to one byte stream, so accept_host starts a new one for every host.
    TelnetScan scan;  // spots plain data in the host's stream
    ByteQueue host_out{QUEUE_LIMIT};
    bool comport = false;  // the host agreed to RFC 2217
    bool dtr = false;

    HayesSettings hs;
    CommandLineBuffer cmd;
    EscapeDetector esc;
    // Set by the OffHook action and keeps the modem out of is_free. It stays set when the host
    // detaches; a HangUp action clears it.
    bool off_hook = false;
    Line line = Line::Idle;
    bool online = false;
    Caller* caller = nullptr;
    ByteQueue waiting{QUEUE_LIMIT};  // caller input the host has not been given yet
    // When the host left a live call, or -1 when no call is held.
    double held_since = -1;
    // The starting value lies far in the past, so no quiet period is pending.
    double last_command = -1e9;  // the host last worked the modem in command mode

    unsigned rings = 0;
    double next_ring = 0;
    double ri_off = 0;
    bool ri = false;
    // High four bits of the last report sent. As the low four are stored as zero, 0xff can't be a
    // real report and serves as the mark for "report in full".
    std::uint8_t last_state = 0;

    // Remembered so that the host's queries get back what it set. Nothing here paces or converts
    // data by them.
    std::uint32_t baud = CONNECT_SPEED;
    std::uint8_t datasize = 8, parity = 1, stopsize = 1;

    bool touched = false;     // in this pass's list
    bool listed_free = false; // in the bank's list of free modems
    double timer_at = -1;     // where it stands among the timers

    Modem(Bank& b, int n, std::string p) : bank(b), number(n), path(std::move(p)) {}

    void on_data(const std::uint8_t* data, std::size_t size) override {
        bank.host_input(*this, data, size);
    }
    void on_send(const std::uint8_t* data, std::size_t size) override {
        if (host_fd < 0) return;
        host_out.append(data, size);
        bank.touch(*this);
    }
    void on_option(std::uint8_t cmd_, std::uint8_t option) override {
        if (option == rfc2217::COM_PORT_OPTION && cmd_ == TN_WILL) {
            comport = true;
            last_state = 0xff;  // force a full report
            bank.send_state(*this);
            bank.send_charset(*this);
        }
    }
    void on_subnegotiation(std::uint8_t option, const std::uint8_t* data,
                           std::size_t size) override {
        if (option == rfc2217::COM_PORT_OPTION) bank.comport_command(*this, data, size);
    }
    void on_fatal() override { bank.detach_host(*this, "protocol error"); }

    int wait_fd() const override { return bank.draining_ ? -1 : host_fd; }
    // Back-pressure: the host is not read while its bytes have nowhere to go.
    bool wants_input() const override {
        const bool to_caller = line == Line::Connected && online && caller;
        return !host_out.full() && !(to_caller && (caller->out.full() || caller->charset.hold_full()));
    }
    void on_readable() override {
        if (host_fd >= 0) bank.read_host(*this);
    }
    int output_fd() const override { return host_out.empty() ? -1 : host_fd; }
    void on_writable() override { bank.flush_host(*this); }
};

int Bank::Listener::wait_fd() const {
    if (bank.draining_ || !bank.accepting()) return -1;
    return modem ? modem->listen_fd : fd;
}

void Bank::Listener::on_readable() {
    if (modem) bank.accept_host(*modem);
    else bank.accept_caller(*this);
}

bool Bank::Caller::wants_input() const {
    if (closing) return true;  // read and discarded, so the close is orderly
    if (queued) return false;  // what it types waits in the kernel for its modem
    if (const Modem* m = modem) {
        const bool direct = m->line == Modem::Line::Connected && m->online && m->host_fd >= 0;
        // Back-pressure: the bytes stay in the kernel, but a caller who
        // hangs up meanwhile is still noticed.
        return direct ? !m->host_out.full() && !out.full() : !m->waiting.full() && !out.full();
    }
    return true;
}

Bank::Bank(BankOptions options, platform::Clock& clock, LogSink log)
    : opt_(std::move(options)), clock_(clock), log_(std::move(log)),
      throttle_(opt_.throttle), waits_(clock.make_wait_set()) {
    int n = 1;
    for (const auto& p : opt_.sockets) modems_.push_back(std::make_unique<Modem>(*this, n++, p));
}

// Does nothing when run() has already shut the bank down.
Bank::~Bank() { shutdown(); }

void Bank::log(const std::string& text) {
    if (log_) log_(text);
    else std::fprintf(stderr, "cvmodem %s %s\n", stamp().c_str(), text.c_str());
}

bool Bank::start(std::string& error) {
    // An SSH caller holds its TCP socket and both ends of its relay.
    const std::size_t per_caller = opt_.ssh.empty() ? 1 : 3;
    if (!raise_descriptor_limit(descriptors_needed(modems_.size(), per_caller * max_callers(modems_.size())), error))
        return false;
    for (auto& m : modems_) {
        m->listen_fd = listen_unix(m->path, error, &m->dev, &m->ino);
        if (m->listen_fd < 0) return false;
    }
    if (opt_.listen.empty() && opt_.ssh.empty()) {
        error = "no address to listen on";
        return false;
    }
    auto open = [&](const std::string& where, bool ssh) {
        std::string bound;
        int fd = listen_tcp(where, bound, error);
        if (fd < 0) return false;
        listeners_.push_back(std::make_unique<Listener>(*this, nullptr, ssh, fd));
        (ssh ? ssh_bound_ : telnet_bound_).push_back(bound);
        return true;
    };
    for (const auto& a : opt_.listen)
        if (!open(a, false)) return false;
    if (!opt_.ssh.empty()) {
        ssh_ = std::make_unique<SshGate>();
        ssh_watch_ = std::make_unique<SshWatch>(*this);
        HostKeyInfo key;
        if (!ssh_->start(opt_.host_key, key, error)) return false;
        log(std::string(key.created ? "made a new SSH host key in " : "SSH host key ") + opt_.host_key +
            ": " + key.public_key);
        log("SSH host key fingerprint " + key.fingerprint);
        for (const auto& a : opt_.ssh)
            if (!open(a, true)) return false;
    }
    bound_ = telnet_bound_.empty() ? ssh_bound_.front() : telnet_bound_.front();
    const std::string modems = " with " + std::to_string(modems_.size()) + " modem(s)";
    if (!telnet_bound_.empty()) log("listening on " + telnet_bound_.front() + modems);
    for (std::size_t i = 1; i < telnet_bound_.size(); ++i) log("listening on telnet " + telnet_bound_[i]);
    for (const auto& a : ssh_bound_) log("listening on ssh " + a + (telnet_bound_.empty() ? modems : ""));
    for (auto& l : listeners_) waits_->add(*l);
    if (ssh_watch_) waits_->add(*ssh_watch_);
    for (auto& m : modems_) {
        waits_->add(m->listener);
        waits_->add(*m);
    }
    return true;
}

std::size_t Bank::modem_count() const { return modems_.size(); }

// Dead callers stay in the list until the next reap, so they have to be skipped.
std::size_t Bank::caller_count() const {
    std::size_t n = 0;
    for (const auto& c : callers_)
        if (!c->dead) ++n;
    return n;
}

std::size_t Bank::waiting_count() const {
    std::size_t n = 0;
    for (const auto& [seq, c] : queue_)
        if (c->queued && !c->dead && !c->closing) ++n;
    return n;
}

// at() throws std::out_of_range for an index with no modem. Held is not stored anywhere: it is a
// connected line without a host.
ModemView Bank::modem(std::size_t i) const {
    const Modem& m = *modems_.at(i);
    ModemView v;
    v.host_attached = m.host_fd >= 0;
    v.dtr = m.dtr;
    v.off_hook = m.off_hook;
    v.ringing = m.line == Modem::Line::Ringing;
    v.connected = m.line == Modem::Line::Connected;
    v.online = v.connected && m.online;
    v.held = v.connected && m.host_fd < 0;
    return v;
}

// ---- callers -------------------------------------------------------------

void Bank::accept_caller(Listener& l) {
    for (int i = 0; i < 16; ++i) {
        std::string addr;
        int fd = accept_peer(l.fd, addr);
        if (fd < 0) {
            accept_failed();
            return;
        }
        const std::size_t setting_up = ssh_ ? ssh_->pending() : 0;
        if (callers_.size() + setting_up >= max_callers(modems_.size())) {
            // A flood of connections: no room even for the busy text.
            close(fd);
            continue;
        }
        std::string host = address_of(addr);
        if (auto v = throttle_.admit(host, now()); v != Throttle::Verdict::Admit) {
            turn_away(fd, host, v);
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (!l.ssh) {
            add_caller(fd, std::move(addr), std::move(host), false, {});
            continue;
        }
        // The SSH side sets the session up in its own thread; the caller
        // joins the hunt once it has a shell, and counts for the throttle
        // meanwhile.
        std::string error;
        if (!ssh_->admit(platform::Descriptor(fd), addr, host, now() + SSH_LOGIN_GRACE, error)) {
            log("ssh " + addr + " refused: " + error);
            throttle_.release(host);
        }
    }
}

void Bank::add_caller(int fd, std::string addr, std::string host, bool raw, Terminal term) {
    callers_.push_back(std::make_unique<Caller>(*this, fd, std::move(addr), std::move(host), raw, std::move(term)));
    Caller& c = *callers_.back();
    c.self = std::prev(callers_.end());
    c.seq = next_caller_++;
    waits_->add(c);
    if (raw) {
        log("connect from " + c.addr + " (ssh" + (c.terminal.term.empty() ? "" : ", TERM " + c.terminal.term) +
            (c.terminal.locale().empty() ? "" : ", LANG " + c.terminal.locale()) + ")");
    } else {
        log("connect from " + c.addr);
    }
    hunt(c);
}

void Bank::take_ssh_callers() {
    std::vector<SshGate::Ready> ready;
    std::vector<SshGate::Ended> ended;
    ssh_->collect(ready, ended);
    for (auto& e : ended) {
        log("ssh " + e.addr + " gone before a shell (" + e.why + ")");
        throttle_.release(e.host);
    }
    for (auto& r : ready) {
        if (stopping_) {
            throttle_.release(r.host);
            continue;
        }
        add_caller(r.fd.release(), std::move(r.addr), std::move(r.host), true, std::move(r.terminal));
    }
}

// Over an address's limits: one try at the short text, and the connection is
// closed at once, before any telnet or modem sees it.
void Bank::turn_away(int fd, const std::string& host, Throttle::Verdict why) {
    (void)!send(fd, THROTTLE_TEXT, sizeof THROTTLE_TEXT - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    close(fd);
    if (throttle_.log_refusal(host, now()))
        log("throttled: " + host + (why == Throttle::Verdict::TooMany
                                        ? " has too many calls open"
                                        : " calls too often") +
            ", refusing it for now");
}

void Bank::accept_failed() {
    // Out of descriptors or memory: the pending connection stays readable,
    // so the listeners rest a moment instead of spinning on it.
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        if (now() >= accept_pause_until_)
            log(std::string("cannot accept: ") + std::strerror(errno) + ", pausing");
        accept_pause_until_ = now() + 1.0;
        listeners_paused_ = true;
        listeners_changed();
    }
}

// Free does not mean ready to ring: serve_waiting also wants the host quiet, see quiet_until.
bool Bank::is_free(const Modem& m) const {
    return m.host_fd >= 0 && m.dtr && !m.off_hook && m.line == Modem::Line::Idle;
}

// When a free modem may ring again after its host's last command-mode byte.
double Bank::quiet_until(const Modem& m) const {
    // A half-typed command line gets its own limit, as a RING sent now would land in the middle of
    // it.
    return m.last_command + (m.cmd.partial() ? PARTIAL_LINE_LIMIT : COMMAND_QUIET);
}

void Bank::host_at_command(Modem& m) { m.last_command = now(); }

void Bank::hunt(Caller& c) {
    touch(c);
    c.queued = true;
    queue_[c.seq] = &c;
    c.queue_logged = false;
    c.queued_until = now() + MAX_CALLER_WAIT;
    serve_waiting();
}

// Waiting callers in the order they came: each gets the first free modem
// whose host is quiet; a caller no modem could take, or who has waited too
// long, is told the board is busy.
void Bank::serve_waiting() {
    refresh_free();
    const double t = now();
    for (auto it = queue_.begin(); it != queue_.end();) {
        Caller& c = *it->second;
        if (c.dead || c.closing) {
            c.queued = false;
            touch(c);
            it = queue_.erase(it);
            continue;
        }
        Modem* ready = nullptr;
        bool any_free = false;
        if (!stopping_) {
            for (int n : free_) {
                Modem& m = *modems_[static_cast<std::size_t>(n - 1)];
                if (!is_free(m)) continue;  // rung for an earlier caller just now
                any_free = true;
                if (t >= quiet_until(m)) {
                    ready = &m;
                    break;
                }
            }
        }
        if (ready) {
            c.queued = false;
            it = queue_.erase(it);
            ring(*ready, c);
        } else if (!any_free || t >= c.queued_until) {
            c.queued = false;
            it = queue_.erase(it);
            tell_busy(c);
        } else {
            if (!c.queue_logged) {
                c.queue_logged = true;
                log("waiting: " + c.addr + ", every free modem's host is at a command");
            }
            ++it;
        }
    }
}

void Bank::tell_busy(Caller& c) {
    touch(c);
    log("busy: " + c.addr + " turned away");
    c.send(BUSY_TEXT, sizeof BUSY_TEXT - 1);
    close_later(c, BUSY_GRACE);
}

void Bank::close_later(Caller& c, double grace) {
    touch(c);
    c.modem = nullptr;
    if (c.closing || c.dead) return;
    // The host's last words go out, in whatever is known of the terminal.
    if (c.charset.learning()) settle_terminal(c);
    c.closing = true;
    c.close_by = now() + grace;
    // Nothing more will be read from this caller; a half-close tells the
    // client so once the last output is out.
}

void Bank::caller_input(Caller& c, const std::uint8_t* data, std::size_t size) {
    if (!c.modem || c.closing || c.dead) return;
    touch(c);
    if (c.charset.passes_input()) {
        deliver_input(c, data, size);
        return;
    }
    std::string text;
    c.charset.from_caller(data, size, now(), text);
    deliver_input(c, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void Bank::deliver_input(Caller& c, const std::uint8_t* data, std::size_t size) {
    Modem* m = c.modem;
    if (!m || size == 0) return;
    const auto to_host = [](const Modem& x) { return x.line == Modem::Line::Connected && x.online && x.host_fd >= 0; };
    // A door that has just ended still looks attached while its close waits
    // behind this caller in the same pass. What it left is taken first, so
    // the keys stay with the call for whoever takes the line next.
    if (to_host(*m) && peer_has_closed(m->host_fd)) {
        take_what_host_left(*m);
        m = c.modem;  // its last words may have hung up
        if (!m) return;
    }
    if (to_host(*m)) {
        m->host->send(data, size);
        return;
    }
    // Ringing, held or in command mode: kept for the host, up to a bound.
    std::size_t limit = 2 * QUEUE_LIMIT;
    std::size_t room = m->waiting.size() < limit ? limit - m->waiting.size() : 0;
    m->waiting.append(data, std::min(room, size));
}

void Bank::caller_gone(Caller& c, const char* why) {
    if (c.dead) return;
    touch(c);
    if (Modem* m = c.modem) {
        log("modem " + std::to_string(m->number) + ": caller " + c.addr + " gone (" + why + ")");
        c.modem = nullptr;
        m->caller = nullptr;
        bool was_connected = m->line == Modem::Line::Connected;
        if (was_connected) host_at_command(*m);
        m->line = Modem::Line::Idle;
        m->online = false;
        m->ri = false;
        m->waiting.clear();
        m->held_since = -1;
        m->cmd.clear();
        send_state(*m);
        if (was_connected) send_to_host(*m, "NO CARRIER\r\n");
    } else if (!c.closing) {
        log("caller " + c.addr + " gone (" + why + ")");
    }
    c.dead = true;
    c.out.clear();
}

void Bank::read_caller(Caller& c) {
    touch(c);
    std::uint8_t buf[READ_CHUNK];
    ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
        // A caller being turned away is not listened to.
        if (!c.closing) c.receive(buf, static_cast<std::size_t>(n));
        return;
    }
    if (n == 0) {
        caller_gone(c, "disconnected");
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        caller_gone(c, std::strerror(errno));
    }
}

void Bank::flush_caller(Caller& c) {
    if (c.out.empty()) return;
    touch(c);
    while (!c.dead && !c.out.empty()) {
        ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            c.out.consume(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        caller_gone(c, n < 0 ? std::strerror(errno) : "closed");
        return;
    }
}

// ---- the caller's terminal ---------------------------------------------------

void Bank::to_caller(Caller& c, const std::uint8_t* data, std::size_t size) {
    if (c.charset.passes_output()) {
        c.send(data, size);
        return;
    }
    std::string wire;
    c.charset.to_caller(data, size, wire);
    if (!wire.empty()) c.send(wire.data(), wire.size());
}

void Bank::terminal_option(Caller& c, std::uint8_t cmd, std::uint8_t option) {
    bool& pending = option == OPT_TTYPE ? c.ttype_pending : c.environ_pending;
    if (!pending) return;
    if (cmd == TN_WILL) {
        ask_terminal(c, option);
    } else if (cmd == TN_WONT) {
        pending = false;
        if (c.terminal_asked && !c.ttype_pending && !c.environ_pending) settle_terminal(c);
    }
}

void Bank::ask_terminal(Caller& c, std::uint8_t option) {
    // A client that answers is given longer to tell the rest.
    if (c.terminal_asked) c.charset.extend(c.rung_at + LEARN_ANSWERING);
    const auto ask = option == OPT_TTYPE ? ttype_send() : environ_send();
    c.tn->subnegotiate(option, ask.data(), ask.size());
}

void Bank::terminal_reply(Caller& c, std::uint8_t option, const std::uint8_t* data, std::size_t size) {
    bool taken = false;
    if (option == OPT_TTYPE && c.ttype_pending) {
        // The first name a client gives is its own choice; later ones
        // (RFC 1091 lets us cycle) are not asked for.
        taken = parse_ttype(data, size, c.terminal.term);
        if (taken) c.ttype_pending = false;
    } else if (option == OPT_NEW_ENVIRON && c.environ_pending) {
        taken = parse_environ(data, size, c.terminal);
        if (taken) c.environ_pending = false;
    }
    // A reply that comes after the wait still counts, from then on.
    if (taken && c.terminal_asked && ((!c.ttype_pending && !c.environ_pending) || !c.charset.learning()))
        settle_terminal(c);
}

void Bank::terminal_known(Caller& c) {
    c.ttype_pending = c.environ_pending = false;
    settle_terminal(c);
}

void Bank::settle_terminal(Caller& c) {
    const bool was_learning = c.charset.learning();
    const Charset before = c.charset.in_use();
    std::string wire;
    c.charset.settle(charset_for(c.terminal), wire);
    if (!wire.empty()) c.send(wire.data(), wire.size());
    if (!was_learning && c.charset.in_use() == before) return;
    const Terminal& t = c.terminal;
    log("caller " + c.addr + ": terminal \"" + t.term + "\", locale \"" + t.locale() + "\", served in " +
        charset_name(c.charset.in_use()));
    if (c.modem) send_charset(*c.modem);
}

// ---- hosts ---------------------------------------------------------------

void Bank::accept_host(Modem& m) {
    int fd = accept4(m.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        accept_failed();
        return;
    }
    take_what_host_left(m);
    if (m.host_fd >= 0 || stopping_) {
        log("modem " + std::to_string(m.number) + ": second program refused, port in use");
        close(fd);
        return;
    }
    touch(m);
    m.host_fd = fd;
    m.host_out.clear();
    m.host = std::make_unique<TelnetLink>(HOST_OPTIONS, m);
    m.scan = TelnetScan();
    m.comport = false;
    // Opening a serial port raises DTR; the host lowers it explicitly.
    m.dtr = true;
    m.cmd.clear();
    m.last_state = 0;
    // A host that has just opened its port sets its modem up next.
    host_at_command(m);
    m.host->negotiate(TN_DO, rfc2217::COM_PORT_OPTION);
    m.host->negotiate(TN_WILL, OPT_BINARY);
    m.host->negotiate(TN_DO, OPT_BINARY);
    if (m.line == Modem::Line::Connected) {
        m.held_since = -1;
        // Whatever ran binary before has ended with its connection.
        set_transparent(m, false);
        log("modem " + std::to_string(m.number) + ": resumed, caller " +
            (m.caller ? m.caller->addr : std::string("?")) + " still on line");
        if (m.online) go_online(m);
    } else {
        log("modem " + std::to_string(m.number) + ": host attached");
    }
}

// A door that has just ended and the host started after it can reach us in
// one pass, the new connection seen before the old one's close. Whatever the
// old program sent before it closed is taken first; a program still there
// (nothing pending, no end of file) stays attached.
void Bank::take_what_host_left(Modem& m) {
    // Bounded, so a live program that never stops writing cannot hold us.
    for (int reads = 0; m.host_fd >= 0 && reads < 256; ++reads) {
        std::uint8_t probe;
        const ssize_t n = recv(m.host_fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        read_host(m);  // its data, or the close
    }
}

void Bank::detach_host(Modem& m, const char* why) {
    if (m.host_fd < 0) return;
    touch(m);
    // The set must let go of the number before the system can reuse it.
    waits_->remove(m);
    close(m.host_fd);
    m.host_fd = -1;
    waits_->add(m);
    if (m.host) graveyard_.push_back(std::move(m.host));
    m.host_out.clear();
    m.comport = false;
    m.cmd.clear();
    const std::string name = "modem " + std::to_string(m.number);
    if (m.line == Modem::Line::Connected) {
        set_transparent(m, false);
        if (m.dtr) {
            m.held_since = now();
            log(name + ": host gone (" + why + "), call held");
        } else {
            hang_up(m, "host gone with DTR down");
        }
    } else if (m.line == Modem::Line::Ringing) {
        log(name + ": host gone (" + why + ") while ringing");
        Caller* c = m.caller;
        m.caller = nullptr;
        m.line = Modem::Line::Idle;
        m.ri = false;
        m.waiting.clear();
        if (c) {
            c->modem = nullptr;
            hunt(*c);
        }
    } else {
        log(name + ": host gone (" + why + ")");
    }
    m.dtr = false;
}

void Bank::read_host(Modem& m) {
    touch(m);
    std::uint8_t buf[READ_CHUNK];
    ssize_t n = recv(m.host_fd, buf, sizeof buf, 0);
    if (n > 0) {
        const std::size_t len = static_cast<std::size_t>(n);
        const bool plain = m.scan.plain_data(buf, len);
        // Bulk data on line: already escaped as the caller's side needs it.
        // Short arrivals go the full way, the escape may be in them.
        // A raw caller takes it only when nothing in it was escaped.
        if (plain && len >= 4 && m.line == Modem::Line::Connected && m.online && m.caller &&
            !m.caller->dead && (m.caller->tn || !std::memchr(buf, 0xff, len)) &&
            m.caller->charset.passes_output()) {
            m.esc.on_bytes(buf, len, now(), m.hs);
            m.caller->out.append(buf, len);
            touch(*m.caller);
            return;
        }
        m.host->receive(buf, len);
        return;
    }
    if (n == 0) detach_host(m, "closed");
    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) detach_host(m, std::strerror(errno));
}

void Bank::flush_host(Modem& m) {
    if (m.host_out.empty()) return;
    touch(m);
    while (m.host_fd >= 0 && !m.host_out.empty()) {
        ssize_t n = send(m.host_fd, m.host_out.data(), m.host_out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            m.host_out.consume(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        detach_host(m, n < 0 ? std::strerror(errno) : "closed");
        return;
    }
}

void Bank::send_to_host(Modem& m, const std::string& text) {
    if (m.host_fd >= 0 && m.host)
        m.host->send(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Reports carrier and ring when either has changed. Callers set line and ri first and then call
// this; before the host has agreed to RFC 2217 it does nothing.
void Bank::send_state(Modem& m) {
    if (m.host_fd < 0 || !m.comport) return;
    // Carrier follows the call and not the mode, so it stays up when the host escapes to commands.
    const bool dcd = m.line == Modem::Line::Connected;
    const bool first = m.last_state == 0xff;
    // On a full report the changes are reckoned from all signals down.
    const std::uint8_t previous = first ? 0 : m.last_state;
    if (!first && dcd == ((previous & rfc2217::MODEM_DCD) != 0) &&
        m.ri == ((previous & rfc2217::MODEM_RI) != 0))
        return;
    // DSR and CTS: the modem is there and ready.
    const std::uint8_t st = rfc2217::modem_state(dcd, m.ri, previous) | rfc2217::MODEM_DSR |
                            rfc2217::MODEM_CTS;
    // The high half holds the signal levels, the low half the "changed" flags, which must not
    // count as levels next time. Ringing is kept as 0x70, a connected line as 0xb0, an idle one as
    // 0x30.
    m.last_state = st & 0xf0;
    const rfc2217::Payload msg = rfc2217::notify_modemstate(st);
    m.host->subnegotiate(rfc2217::COM_PORT_OPTION, msg.data(), msg.size());
}

// Which character set the modem's caller is served in, for the host's
// settings; nothing while it is still being learnt.
void Bank::send_charset(Modem& m) {
    if (m.host_fd < 0 || !m.comport) return;
    std::uint8_t v = rfc2217::CHARSET_NONE;
    if (m.caller && m.line == Modem::Line::Connected) {
        if (m.caller->charset.learning()) return;
        v = m.caller->charset.in_use() == Charset::utf8 ? rfc2217::CHARSET_UTF8 : rfc2217::CHARSET_CP437;
    }
    const rfc2217::Payload msg = rfc2217::one_byte(rfc2217::CHARSET, v, true);
    m.host->subnegotiate(rfc2217::COM_PORT_OPTION, msg.data(), msg.size());
}

void Bank::set_transparent(Modem& m, bool on) {
    Caller* c = m.caller;
    if (!c || c->charset.transparent() == on) return;
    std::string begun;
    c->charset.set_transparent(on, begun);
    deliver_input(*c, reinterpret_cast<const std::uint8_t*>(begun.data()), begun.size());
}

void Bank::host_input(Modem& m, const std::uint8_t* data, std::size_t size) {
    touch(m);
    std::size_t i = 0;
    const double t = now();
    while (i < size && m.host_fd >= 0) {
        if (m.line == Modem::Line::Connected && m.online) {
            // On line: data for the caller, watched for the escape.
            m.esc.on_bytes(data + i, size - i, t, m.hs);
            if (m.caller && !m.caller->dead) to_caller(*m.caller, data + i, size - i);
            i = size;
            continue;
        }
        std::uint8_t b = data[i++];
        m.last_command = t;
        if (m.hs.echo && b != 10) {
            std::uint8_t e = b;
            m.host->send(&e, 1);
        }
        if (m.cmd.feed(b, m.hs)) run_command(m);
    }
}

void Bank::run_command(Modem& m) {
    touch(m);
    if (m.cmd.overflowed()) {
        send_to_host(m, "ERROR\r\n");
        return;
    }
    bool is_command = false;
    HayesResult r = execute_command_line(m.hs, m.cmd.line(), &is_command);
    if (!is_command) return;
    if (!r.info.empty()) send_to_host(m, r.info);
    if (r.error) {
        send_to_host(m, "ERROR\r\n");
        return;
    }
    for (HayesAction a : r.actions) {
        switch (a) {
        case HayesAction::Answer:
            if (m.line == Modem::Line::Ringing) answer(m);
            else send_to_host(m, "NO CARRIER\r\n");
            return;
        case HayesAction::Online:
            if (m.line == Modem::Line::Connected) {
                send_to_host(m, "CONNECT " + std::to_string(CONNECT_SPEED) + "\r\n");
                go_online(m);
            } else {
                send_to_host(m, "NO CARRIER\r\n");
            }
            return;
        case HayesAction::Dial:
            // No telephone line behind this modem.
            send_to_host(m, "NO CARRIER\r\n");
            return;
        case HayesAction::HangUp:
            m.off_hook = false;
            if (m.line != Modem::Line::Idle) hang_up(m, "ATH");
            break;
        case HayesAction::OffHook:
            if (m.line != Modem::Line::Idle) hang_up(m, "ATH1");
            m.off_hook = true;
            break;
        case HayesAction::Reset:
            // Settings only: a reset never drops a caller who is on line.
            break;
        }
    }
    send_to_host(m, "OK\r\n");
}

void Bank::comport_command(Modem& m, const std::uint8_t* d, std::size_t n) {
    auto cmd = rfc2217::parse(std::span<const std::uint8_t>(d, n));
    if (!cmd || cmd->from_server()) return;
    const std::uint8_t code = cmd->code;
    auto send = [&](const rfc2217::Payload& p) {
        if (m.host_fd >= 0) m.host->subnegotiate(rfc2217::COM_PORT_OPTION, p.data(), p.size());
    };
    auto reply = [&](std::uint8_t v) { send(rfc2217::one_byte(code, v, true)); };
    const bool has_value = !cmd->value.empty();
    const std::uint8_t v = has_value ? cmd->value[0] : 0;
    switch (code) {
    case rfc2217::SIGNATURE: {
        static const std::uint8_t sig[] = {'c', 'v', 'm', 'o', 'd', 'e', 'm'};
        send(rfc2217::command(rfc2217::SIGNATURE + rfc2217::SERVER_OFFSET, sig));
        break;
    }
    case rfc2217::SET_BAUDRATE:
        if (auto b = rfc2217::baudrate_of(cmd->value); b && *b) m.baud = *b;
        send(rfc2217::set_baudrate(m.baud, true));
        break;
    case rfc2217::SET_DATASIZE:
        if (v) m.datasize = v;
        reply(m.datasize);
        break;
    case rfc2217::SET_PARITY:
        if (v) m.parity = v;
        reply(m.parity);
        break;
    case rfc2217::SET_STOPSIZE:
        if (v) m.stopsize = v;
        reply(m.stopsize);
        break;
    case rfc2217::SET_CONTROL:
        if (!has_value) return;
        if (v == rfc2217::CONTROL_DTR_ON) set_dtr(m, true);
        else if (v == rfc2217::CONTROL_DTR_OFF) set_dtr(m, false);
        if (v == rfc2217::CONTROL_REQUEST_DTR)
            reply(m.dtr ? rfc2217::CONTROL_DTR_ON : rfc2217::CONTROL_DTR_OFF);
        else if (v == 0) reply(1);  // flow control: none
        else if (v == 4) reply(6);  // break: off
        else if (v == 10) reply(rfc2217::CONTROL_RTS_ON);
        else reply(v);
        break;
    case rfc2217::CHARSET:
        if (m.caller && m.line == Modem::Line::Connected) {
            if (v == rfc2217::CHARSET_CP437) m.caller->charset.choose(Charset::cp437);
            else if (v == rfc2217::CHARSET_UTF8) m.caller->charset.choose(Charset::utf8);
            else if (v == rfc2217::CHARSET_LEARNT) m.caller->charset.choose(std::nullopt);
        }
        send_charset(m);
        break;
    case rfc2217::TRANSPARENT:
        set_transparent(m, v != 0);
        reply(v != 0 ? 1 : 0);
        break;
    case rfc2217::SET_LINESTATE_MASK:
    case rfc2217::SET_MODEMSTATE_MASK:
    case rfc2217::PURGE_DATA:
        if (has_value) reply(v);
        break;
    default:
        break;  // notifications and flow control from a client: nothing to do
    }
}

void Bank::set_dtr(Modem& m, bool on) {
    if (m.dtr == on) return;
    touch(m);
    m.dtr = on;
    // The host raises DTR to send a command (and waits a moment first).
    if (on) host_at_command(m);
    if (!on && m.line != Modem::Line::Idle) {
        hang_up(m, "DTR dropped");
    }
    if (!on) {
        m.online = false;
        m.cmd.clear();
    }
}

void Bank::ring(Modem& m, Caller& c) {
    touch(m);
    touch(c);
    m.line = Modem::Line::Ringing;
    m.caller = &c;
    c.modem = &m;
    m.rings = 0;
    m.waiting.clear();
    // What a telnet caller should use: we echo, no go-aheads, 8-bit both ways.
    if (c.tn) {
        c.tn->negotiate(TN_WILL, OPT_ECHO);
        c.tn->negotiate(TN_WILL, OPT_SGA);
        c.tn->negotiate(TN_DO, OPT_SGA);
        c.tn->negotiate(TN_WILL, OPT_BINARY);
        c.tn->negotiate(TN_DO, OPT_BINARY);
    }
    // And what its terminal is, once: a caller who is rung again after a
    // host went away keeps what was learnt. An SSH caller told it before
    // it joined the hunt.
    if (!c.terminal_asked) {
        c.terminal_asked = true;
        c.rung_at = now();
        if (c.tn && (c.ttype_pending || c.environ_pending)) {
            c.charset.learn(c.rung_at + LEARN_SILENT);
            c.tn->negotiate(TN_DO, OPT_TTYPE);
            c.tn->negotiate(TN_DO, OPT_NEW_ENVIRON);
            // Offered already: the DO changes nothing, so ask outright.
            if (c.ttype_pending && c.ttype_on) ask_terminal(c, OPT_TTYPE);
            if (c.environ_pending && c.environ_on) ask_terminal(c, OPT_NEW_ENVIRON);
        } else {
            c.charset.learn(c.rung_at);
            terminal_known(c);
        }
    }
    log("modem " + std::to_string(m.number) + ": ringing for " + c.addr);
    ring_once(m);
}

void Bank::ring_once(Modem& m) {
    touch(m);
    ++m.rings;
    m.hs.s[1] = static_cast<std::uint8_t>(std::min(m.rings, 255u));
    m.ri = true;
    send_state(m);
    send_to_host(m, "RING\r\n");
    const double t = now();
    m.ri_off = t + RING_LENGTH;
    m.next_ring = t + RING_PERIOD;
    if (m.hs.auto_answer_rings() >= 1) answer(m);
}

void Bank::answer(Modem& m) {
    touch(m);
    m.line = Modem::Line::Connected;
    m.ri = false;
    m.hs.s[1] = 0;
    m.held_since = -1;
    send_to_host(m, "CONNECT " + std::to_string(CONNECT_SPEED) + "\r\n");
    send_state(m);
    send_charset(m);
    log("modem " + std::to_string(m.number) + ": answered " + (m.caller ? m.caller->addr : "?"));
    go_online(m);
}

void Bank::go_online(Modem& m) {
    touch(m);
    m.online = true;
    m.esc.reset(now());
    if (m.host_fd >= 0 && !m.waiting.empty()) {
        m.host->send(m.waiting.data(), m.waiting.size());
        m.waiting.clear();
    }
}

void Bank::hang_up(Modem& m, const char* why) {
    touch(m);
    Caller* c = m.caller;
    // After a call the host resets its modem: no ring in between.
    if (m.line == Modem::Line::Connected) host_at_command(m);
    log("modem " + std::to_string(m.number) + ": hang-up (" + why + ")" +
        (c ? " " + c->addr : std::string()));
    m.caller = nullptr;
    m.line = Modem::Line::Idle;
    m.online = false;
    m.ri = false;
    m.waiting.clear();
    m.held_since = -1;
    send_state(m);
    if (c) close_later(*c, HANGUP_GRACE);
}

// ---- loop ----------------------------------------------------------------

bool Bank::CallerOrder::operator()(const std::pair<double, Caller*>& a,
                                   const std::pair<double, Caller*>& b) const {
    if (a.first != b.first) return a.first < b.first;
    return a.second->seq < b.second->seq;
}

namespace {

// The earlier of two times, a negative one meaning none.
void earliest(double& d, double t) {
    if (d < 0 || t < d) d = t;
}

}  // namespace

double Bank::modem_deadline(const Modem& m) const {
    double d = -1;
    if (m.line == Modem::Line::Ringing) {
        if (m.ri) earliest(d, m.ri_off);
        earliest(d, m.next_ring);
    }
    if (m.line == Modem::Line::Connected && m.online && m.esc.deadline() >= 0)
        earliest(d, m.esc.deadline());
    if (m.line == Modem::Line::Connected && m.host_fd < 0 && m.held_since >= 0)
        earliest(d, m.held_since + opt_.hold_seconds);
    return d;
}

double Bank::caller_deadline(const Caller& c) const {
    if (c.dead) return -1;
    if (c.closing) return c.close_by;
    double d = c.queued ? c.queued_until : -1;
    if (c.charset.learning()) earliest(d, c.charset.learn_deadline());
    if (c.modem) {
        if (double p = c.charset.partial_deadline(PARTIAL_CHARACTER_WAIT); p >= 0) earliest(d, p);
    }
    return d;
}

double Bank::next_deadline() const {
    double d = -1;
    if (!modem_timers_.empty()) earliest(d, modem_timers_.begin()->first);
    if (!caller_timers_.empty()) earliest(d, caller_timers_.begin()->first);
    if (!queue_.empty()) {
        const double t = now();
        for (int n : free_) {
            const Modem& m = *modems_[static_cast<std::size_t>(n - 1)];
            if (is_free(m) && quiet_until(m) > t) earliest(d, quiet_until(m));
        }
    }
    if (accept_pause_until_ > 0 && now() < accept_pause_until_) earliest(d, accept_pause_until_);
    if (ssh_)
        if (double s = ssh_->next_deadline(); s >= 0) earliest(d, s);
    return d;
}

void Bank::run_modem_timers(Modem& m, double t) {
    touch(m);
    if (m.line == Modem::Line::Ringing) {
        if (m.ri && t >= m.ri_off) {
            m.ri = false;
            send_state(m);
        }
        if (t >= m.next_ring) {
            if (m.rings >= MAX_RINGS) {
                Caller* c = m.caller;
                log("modem " + std::to_string(m.number) + ": no answer");
                m.caller = nullptr;
                m.line = Modem::Line::Idle;
                m.ri = false;
                send_state(m);
                if (c) {
                    c->send(NO_ANSWER_TEXT, sizeof NO_ANSWER_TEXT - 1);
                    close_later(*c, BUSY_GRACE);
                }
            } else {
                ring_once(m);
            }
        }
    }
    if (m.line == Modem::Line::Connected && m.online && m.esc.complete(t)) {
        m.online = false;
        send_to_host(m, "OK\r\n");
    }
    if (m.line == Modem::Line::Connected && m.host_fd < 0 && m.held_since >= 0 &&
        t - m.held_since >= opt_.hold_seconds) {
        hang_up(m, "held too long with nobody attached");
    }
}

void Bank::run_timers() {
    const double t = now();
    if (listeners_paused_ && accepting()) {
        listeners_paused_ = false;
        listeners_changed();
    }
    // Modems whose time has come, in hunt order as a sweep over all would.
    std::vector<int> due;
    for (auto it = modem_timers_.begin(); it != modem_timers_.end() && it->first <= t + TIMER_SLACK; ++it)
        due.push_back(it->second);
    std::sort(due.begin(), due.end());
    for (int n : due) run_modem_timers(*modems_[static_cast<std::size_t>(n - 1)], t);
    if (ssh_) ssh_->expire(t);
    if (!queue_.empty()) serve_waiting();
    std::vector<Caller*> due_callers;
    for (auto it = caller_timers_.begin(); it != caller_timers_.end() && it->first <= t + TIMER_SLACK; ++it)
        if (!it->second->dead) due_callers.push_back(it->second);
    std::sort(due_callers.begin(), due_callers.end(), [](const Caller* a, const Caller* b) { return a->seq < b->seq; });
    for (Caller* c : due_callers) {
        touch(*c);
        if (c->closing) {
            finish_closing(*c, t);
            continue;
        }
        if (c->charset.learning() && t + TIMER_SLACK >= c->charset.learn_deadline()) settle_terminal(*c);
        const double p = c->charset.partial_deadline(PARTIAL_CHARACTER_WAIT);
        if (p >= 0 && t + TIMER_SLACK >= p) {
            std::string given_up;
            c->charset.give_up_partial(given_up);
            deliver_input(*c, reinterpret_cast<const std::uint8_t*>(given_up.data()), given_up.size());
        }
    }
}

void Bank::finish_closing(Caller& c, double t) {
    // Ends the wait for a client that does not read or does not close. The caller has no modem by
    // now, so marking it dead is enough.
    if (t >= c.close_by) {
        c.dead = true;
        return;
    }
    // Last output out: say so with a FIN and wait for the client's own
    // close, so unread input on our side cannot turn the close into a reset
    // that loses what was just sent.
    if (c.out.empty() && !c.shut_wr) {
        ::shutdown(c.fd, SHUT_WR);
        c.shut_wr = true;
    }
}

void Bank::touch(Caller& c) {
    if (!c.touched && !c.reaping) {
        c.touched = true;
        touched_callers_.push_back(&c);
    }
    if (Modem* m = c.modem; m && !m->touched) {
        m->touched = true;
        touched_modems_.push_back(m);
    }
}

void Bank::touch(Modem& m) {
    if (!m.touched) {
        m.touched = true;
        touched_modems_.push_back(&m);
    }
    if (Caller* c = m.caller; c && !c->touched && !c->reaping) {
        c->touched = true;
        touched_callers_.push_back(c);
    }
}

void Bank::book(Caller& c) {
    const double d = caller_deadline(c);
    if (d != c.timer_at) {
        if (c.timer_at >= 0) caller_timers_.erase({c.timer_at, &c});
        if (d >= 0) caller_timers_.insert({d, &c});
        c.timer_at = d;
    }
    if (waits_) waits_->changed(c);
    if (c.dead && !c.in_dead) {
        c.in_dead = true;
        dead_.push_back(&c);
    }
}

namespace {

template <class M>
void list_free(std::set<int>& free, M& m, bool is) {
    if (is == m.listed_free) return;
    m.listed_free = is;
    if (is) free.insert(m.number);
    else free.erase(m.number);
}

}  // namespace

void Bank::book(Modem& m) {
    const double d = modem_deadline(m);
    if (d != m.timer_at) {
        if (m.timer_at >= 0) modem_timers_.erase({m.timer_at, m.number});
        if (d >= 0) modem_timers_.insert({d, m.number});
        m.timer_at = d;
    }
    list_free(free_, m, is_free(m));
    if (waits_) waits_->changed(m);
}

void Bank::refresh_free() {
    for (Modem* m : touched_modems_) list_free(free_, *m, is_free(*m));
}

void Bank::reap(Caller& c) {
    c.reaping = true;
    if (c.modem) {
        c.dead = false;
        caller_gone(c, "closed");
    }
    if (c.timer_at >= 0) caller_timers_.erase({c.timer_at, &c});
    queue_.erase(c.seq);
    waits_->remove(c);
    close(c.fd);
    callers_.erase(c.self);
}

void Bank::settle() {
    for (;;) {
        // Output out first, and the closes that waited for it; each of
        // these may touch more.
        std::size_t ci = 0, mi = 0;
        while (ci < touched_callers_.size() || mi < touched_modems_.size()) {
            while (ci < touched_callers_.size()) {
                Caller& c = *touched_callers_[ci++];
                flush_caller(c);
                if (c.closing && !c.dead) finish_closing(c, now());
            }
            while (mi < touched_modems_.size()) flush_host(*touched_modems_[mi++]);
        }
        for (Caller* c : touched_callers_) {
            book(*c);
            if (c->modem) book(*c->modem);
        }
        for (Modem* m : touched_modems_) {
            book(*m);
            if (m->caller) book(*m->caller);
        }
        for (Caller* c : touched_callers_) c->touched = false;
        for (Modem* m : touched_modems_) m->touched = false;
        touched_callers_.clear();
        touched_modems_.clear();
        if (dead_.empty()) break;
        // Freed in the order they came; a caller still on a modem takes its
        // carrier down first, which touches the modem for another round.
        std::vector<Caller*> dead;
        dead.swap(dead_);
        std::sort(dead.begin(), dead.end(), [](const Caller* a, const Caller* b) { return a->seq < b->seq; });
        for (Caller* c : dead) reap(*c);
    }
    graveyard_.clear();
}

void Bank::listeners_changed() {
    if (!waits_) return;
    for (auto& l : listeners_) waits_->changed(*l);
    for (auto& m : modems_) waits_->changed(m->listener);
}

void Bank::set_stop(platform::Waitable& stop) {
    if (stop_ && waits_) waits_->remove(*stop_);
    stop_ = std::make_unique<StopWatch>(*this, stop);
    if (waits_) waits_->add(*stop_);
}

void Bank::run_once(double max_wait, std::span<platform::Waitable* const> also) {
    if (shut_down_) return;
    // Everything produced by the last pass goes out first.
    settle();

    double wait = -1;
    if (double d = next_deadline(); d >= 0) wait = std::max(0.0, d - now());
    if (max_wait >= 0 && (wait < 0 || max_wait < wait)) wait = max_wait;
    waits_->wait(wait, also);

    run_timers();
    settle();
}

void Bank::run() {
    while (!stopping_) run_once(-1);
    shutdown();
}

void Bank::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    stopping_ = true;
    for (auto& c : callers_) {
        if (c->dead) continue;
        if (!c->closing) c->send(SHUTDOWN_TEXT, sizeof SHUTDOWN_TEXT - 1);
        c->closing = true;
    }
    for (auto& m : modems_) {
        if (m->line == Modem::Line::Connected) {
            m->line = Modem::Line::Idle;
            m->caller = nullptr;
            send_state(*m);
            send_to_host(*m, "NO CARRIER\r\n");
        }
    }
    // Give the last words a moment to leave, bounded; nothing more is read.
    draining_ = true;
    if (stop_) waits_->changed(*stop_);
    if (ssh_watch_) waits_->changed(*ssh_watch_);
    listeners_changed();
    const double until = now() + 2.0;
    while (true) {
        bool unsent = false;
        for (auto& c : callers_) {
            flush_caller(*c);
            waits_->changed(*c);
            if (!c->dead && !c->out.empty()) unsent = true;
        }
        for (auto& m : modems_) {
            flush_host(*m);
            waits_->changed(*m);
            if (m->host_fd >= 0 && !m->host_out.empty()) unsent = true;
        }
        const double left = until - now();
        if (!unsent || left <= 0) break;
        waits_->wait(left);
    }
    // The descriptors close below; the set goes first.
    waits_.reset();
    touched_callers_.clear();
    touched_modems_.clear();
    dead_.clear();
    queue_.clear();
    caller_timers_.clear();
    modem_timers_.clear();
    free_.clear();
    std::size_t n = 0;
    for (auto& c : callers_) {
        if (!c->dead) ++n;
        close(c->fd);
    }
    callers_.clear();
    // The SSH relays now see their ends close and pass the last words on.
    if (ssh_) ssh_->shutdown();
    for (auto& m : modems_) {
        if (m->host_fd >= 0) close(m->host_fd);
        m->host_fd = -1;
        m->host.reset();
        if (m->listen_fd >= 0) {
            close(m->listen_fd);
            m->listen_fd = -1;
            // Only our own socket file; another bank may have taken the name.
            struct stat st;
            if (lstat(m->path.c_str(), &st) == 0 && st.st_dev == m->dev && st.st_ino == m->ino)
                unlink(m->path.c_str());
        }
    }
    if (!listeners_.empty()) {
        for (auto& l : listeners_) close(l->fd);
        listeners_.clear();
        log("shut down, " + std::to_string(n) + " caller(s) disconnected");
    }
    graveyard_.clear();
}

}  // namespace cvn::modem
