#include "modem/ssh.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace cvn::modem {

using platform::Descriptor;

namespace {

constexpr std::size_t RELAY_CHUNK = 32 * 1024;
constexpr std::size_t TO_BANK_LIMIT = 64 * 1024;
// libssh's own time-out for a blocking exchange; the bank's grace ends a
// stalled one sooner.
constexpr long SSH_IO_TIMEOUT = 60;
// Delivering the last output once the bank has hung up, and once the bank is
// shutting down: a client that stopped reading cannot hold the thread.
constexpr double GOODBYE_LIMIT = 10.0;
constexpr double STOP_LIMIT = 1.0;

double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void signal_event(int fd) {
    const std::uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
}

// Writes `text` to a new file at `path` with mode 0600, never over an
// existing one: the key appears whole or not at all.
bool write_private_file(const std::string& path, const std::string& text, std::string& error) {
    const std::string tmp = path + ".new";
    unlink(tmp.c_str());
    Descriptor fd(open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) {
        error = "cannot create the host key file " + tmp + ": " + std::strerror(errno);
        return false;
    }
    // The umask may only take bits away; make sure nobody else may read it.
    bool ok = fchmod(fd.get(), 0600) == 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        ssize_t n = write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    ok = ok && fsync(fd.get()) == 0;
    fd.reset();
    // link() refuses to replace a key another bank made meanwhile.
    if (ok && link(tmp.c_str(), path.c_str()) != 0) ok = false;
    const int err = errno;
    unlink(tmp.c_str());
    if (!ok) {
        error = "cannot write the host key file " + path + ": " + std::strerror(err);
        return false;
    }
    return true;
}

// The public half of `key` as a known_hosts entry and its SHA-256
// fingerprint.
bool describe_key(ssh_key key, HostKeyInfo& info, std::string& error) {
    ssh_key pub = nullptr;
    if (ssh_pki_export_privkey_to_pubkey(key, &pub) != SSH_OK) {
        error = "cannot take the public key from the host key";
        return false;
    }
    char* b64 = nullptr;
    unsigned char* hash = nullptr;
    std::size_t hlen = 0;
    bool ok = ssh_pki_export_pubkey_base64(pub, &b64) == SSH_OK &&
              ssh_get_publickey_hash(pub, SSH_PUBLICKEY_HASH_SHA256, &hash, &hlen) == 0;
    if (ok) {
        info.public_key = std::string(ssh_key_type_to_char(ssh_key_type(pub))) + " " + b64;
        char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hlen);
        if (fp) {
            info.fingerprint = fp;
            ssh_string_free_char(fp);
        } else {
            ok = false;
        }
    }
    if (b64) ssh_string_free_char(b64);
    if (hash) ssh_clean_pubkey_hash(&hash);
    ssh_key_free(pub);
    if (!ok) error = "cannot compute the host key's fingerprint";
    return ok;
}

ssh_key load_or_create_key(const std::string& path, HostKeyInfo& info, std::string& error) {
    struct stat st;
    ssh_key key = nullptr;
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) ||
            ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
            error = "the SSH host key file " + path +
                    " is damaged or not a private key without a passphrase; move it away and a new key is made";
            return nullptr;
        }
        info.created = false;
        return key;
    }
    if (errno != ENOENT) {
        error = "cannot read the SSH host key file " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) {
        error = "cannot generate an ed25519 host key";
        return nullptr;
    }
    char* text = nullptr;
    if (ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text) != SSH_OK) {
        ssh_key_free(key);
        error = "cannot encode the new host key";
        return nullptr;
    }
    std::string body = text;
    ssh_string_free_char(text);
    if (body.empty() || body.back() != '\n') body += '\n';
    if (!write_private_file(path, body, error)) {
        ssh_key_free(key);
        return nullptr;
    }
    info.created = true;
    return key;
}

}  // namespace

struct SshGate::Bind {
    ssh_bind bind = nullptr;
    ~Bind() {
        if (bind) ssh_bind_free(bind);
    }
};

// One SSH connection: set up by the bank's thread, then served by its own.
struct SshGate::Conn {
    enum State { Setup, Ready, Done };

    // Guards the TCP descriptor (which the session closes when it ends)
    // against the bank's thread shutting it down to end a stalled exchange.
    std::mutex mu;
    int tcp_fd = -1;
    bool tcp_open = true;

    ssh_session session = nullptr;
    Descriptor bank_end;   // handed to the bank once ready
    Descriptor relay_end;  // this connection's thread's side
    std::string addr, host;
    double deadline = 0;
    int wake_fd = -1;
    int stop_fd = -1;

    std::atomic<int> state{Setup};
    bool handed = false;    // the bank's thread only
    Terminal terminal;   // written before Ready
    std::string why;        // written before Done
    const char* aborted = nullptr;  // under mu: why the bank ended the setup
    std::thread thread;

    // The thread's own state.
    ssh_channel channel = nullptr;
    bool authenticated = false;
    bool shell = false;
    bool client_eof = false;
    ssh_server_callbacks_struct server_cb{};
    ssh_channel_callbacks_struct channel_cb{};

    // finish() frees the session when the thread ran; this is for one that
    // never started.
    ~Conn() {
        if (session) ssh_free(session);
    }

    // Ends a connection still setting up; one already relaying is left be.
    void abort(const char* reason) {
        std::lock_guard<std::mutex> lock(mu);
        if (state.load(std::memory_order_acquire) != Setup || !tcp_open) return;
        aborted = reason;
        ::shutdown(tcp_fd, SHUT_RDWR);
    }
    bool stop_requested() const {
        pollfd p{stop_fd, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }

    void run();
    bool set_up(ssh_event ev);
    void relay(ssh_event ev);
    void finish();
};

namespace {

int on_password(ssh_session, const char*, const char*, void* ud) {
    // Anyone may come in: the board's own logon follows.
    static_cast<SshGate::Conn*>(ud)->authenticated = true;
    return SSH_AUTH_SUCCESS;
}

int on_pty(ssh_session, ssh_channel, const char* term, int, int, int, int, void* ud) {
    auto* c = static_cast<SshGate::Conn*>(ud);
    c->terminal.term = term ? term : "";
    return 0;
}

int on_window_change(ssh_session, ssh_channel, int, int, int, int, void*) {
    // The board's screen is 80 columns whatever the window; nothing to do.
    return 0;
}

int on_shell(ssh_session, ssh_channel, void* ud) {
    auto* c = static_cast<SshGate::Conn*>(ud);
    if (c->shell) return 1;
    c->shell = true;
    return 0;
}

int on_exec(ssh_session s, ssh_channel ch, const char*, void* ud) {
    // Whatever the command, the caller reaches the board.
    return on_shell(s, ch, ud);
}

int on_env(ssh_session, ssh_channel, const char* name, const char* value, void* ud) {
    auto* c = static_cast<SshGate::Conn*>(ud);
    // Only the variables that name the character set are taken.
    return c->terminal.set_env(name ? name : "", value ? value : "") ? 0 : 1;
}

int on_subsystem(ssh_session, ssh_channel, const char*, void*) { return 1; }

void on_channel_eof(ssh_session, ssh_channel, void* ud) {
    static_cast<SshGate::Conn*>(ud)->client_eof = true;
}

ssh_channel on_open_session(ssh_session s, void* ud) {
    auto* c = static_cast<SshGate::Conn*>(ud);
    // One session channel per connection; any further one is refused.
    if (c->channel || !c->authenticated) return nullptr;
    c->channel = ssh_channel_new(s);
    if (!c->channel) return nullptr;
    ssh_callbacks_init(&c->channel_cb);
    c->channel_cb.userdata = c;
    c->channel_cb.channel_pty_request_function = on_pty;
    c->channel_cb.channel_pty_window_change_function = on_window_change;
    c->channel_cb.channel_shell_request_function = on_shell;
    c->channel_cb.channel_exec_request_function = on_exec;
    c->channel_cb.channel_env_request_function = on_env;
    c->channel_cb.channel_subsystem_request_function = on_subsystem;
    c->channel_cb.channel_eof_function = on_channel_eof;
    // Agent and X11 forwarding have no handlers: libssh refuses them, as
    // it refuses port forwarding and channels of any other type.
    ssh_set_channel_callbacks(c->channel, &c->channel_cb);
    return c->channel;
}

int ignore_fd(socket_t, int, void*) { return 0; }

}  // namespace

void SshGate::Conn::run() {
    ssh_event ev = ssh_event_new();
    if (!ev) {
        why = "out of memory";
    } else if (set_up(ev)) {
        bool go = false;
        {
            std::lock_guard<std::mutex> lock(mu);
            if (!aborted) {
                state.store(Ready, std::memory_order_release);
                go = true;
            }
        }
        if (go) {
            signal_event(wake_fd);
            relay(ev);
        }
    }
    if (ev) {
        ssh_event_remove_session(ev, session);
        ssh_event_free(ev);
    }
    finish();
}

// Key exchange, any password, one session channel with a shell or exec.
bool SshGate::Conn::set_up(ssh_event ev) {
    ssh_callbacks_init(&server_cb);
    server_cb.userdata = this;
    server_cb.auth_password_function = on_password;
    server_cb.channel_open_request_session_function = on_open_session;
    ssh_set_server_callbacks(session, &server_cb);
    ssh_set_auth_methods(session, SSH_AUTH_METHOD_PASSWORD);
    if (ssh_handle_key_exchange(session) != SSH_OK) {
        why = std::string("key exchange failed: ") + ssh_get_error(session);
        return false;
    }
    ssh_event_add_session(ev, session);
    while (!shell) {
        if (ssh_event_dopoll(ev, 1000) == SSH_ERROR || !ssh_is_connected(session)) {
            why = "left before a shell";
            return false;
        }
        if (stop_requested()) {
            why = "shutting down";
            return false;
        }
    }
    return true;
}

// Bytes both ways until either side ends. Input from the client is read
// from the channel only while the bank has room, so the SSH window holds a
// fast sender back; output is written only as far as the client's window
// allows and the rest waits here, with the bank's end unread meanwhile.
void SshGate::Conn::relay(ssh_event ev) {
    ssh_set_blocking(session, 0);
    ssh_event_add_fd(ev, stop_fd, POLLIN, ignore_fd, nullptr);
    std::string to_bank, to_client;
    std::size_t to_client_at = 0;
    bool bank_eof = false;
    bool bank_gone = false;
    short registered = 0;
    double goodbye_by = -1;
    char buf[RELAY_CHUNK];

    while (true) {
        // Client to bank.
        while (to_bank.size() < TO_BANK_LIMIT) {
            int n = ssh_channel_read_nonblocking(channel, buf, sizeof buf, 0);
            if (n <= 0) break;
            to_bank.append(buf, static_cast<std::size_t>(n));
        }
        while (!to_bank.empty() && !bank_gone) {
            ssize_t n = send(relay_end.get(), to_bank.data(), to_bank.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                to_bank.erase(0, static_cast<std::size_t>(n));
            } else {
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) bank_gone = true;
                break;
            }
        }
        if (bank_gone) to_bank.clear();

        // Bank to client.
        if (to_client_at == to_client.size() && !bank_eof) {
            to_client.clear();
            to_client_at = 0;
            ssize_t n = recv(relay_end.get(), buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) to_client.assign(buf, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) bank_eof = true;
        }
        while (to_client_at < to_client.size()) {
            const std::uint32_t window = ssh_channel_window_size(channel);
            const std::size_t left = to_client.size() - to_client_at;
            const std::size_t len = std::min<std::size_t>(left, window);
            if (len == 0) break;
            int n = ssh_channel_write(channel, to_client.data() + to_client_at, static_cast<std::uint32_t>(len));
            if (n <= 0) break;
            to_client_at += static_cast<std::size_t>(n);
        }
        const bool all_out = to_client_at == to_client.size();

        if (!ssh_is_connected(session) || ssh_channel_is_closed(channel)) {
            why = "client closed";
            break;
        }
        // The client will send no more: the bank sees its caller hang up,
        // as with a telnet caller's close, and what it still sends is
        // delivered until it lets go of its end.
        if (client_eof && ssh_channel_is_eof(channel) && to_bank.empty() && !bank_gone) {
            ::shutdown(relay_end.get(), SHUT_WR);
            bank_gone = true;
        }
        if (bank_eof && all_out) {
            why = "hung up";
            break;
        }
        const double now = steady_seconds();
        if (stop_requested()) {
            if (goodbye_by < 0 || goodbye_by > now + STOP_LIMIT) goodbye_by = now + STOP_LIMIT;
        }
        if (bank_eof && goodbye_by < 0) goodbye_by = now + GOODBYE_LIMIT;
        if (goodbye_by >= 0 && now >= goodbye_by) {
            why = "client stopped reading";
            break;
        }

        short want = 0;
        if (all_out && !bank_eof) want |= POLLIN;
        if (!to_bank.empty() && !bank_gone) want |= POLLOUT;
        if (want != registered) {
            if (registered) ssh_event_remove_fd(ev, relay_end.get());
            if (want) ssh_event_add_fd(ev, relay_end.get(), want, ignore_fd, nullptr);
            registered = want;
        }
        // Idle, the thread sleeps until the client, the bank's end or the
        // stop signal has something; only a last delivery is paced.
        if (ssh_event_dopoll(ev, goodbye_by >= 0 ? 100 : -1) == SSH_ERROR && !ssh_is_connected(session)) {
            why = "client gone";
            break;
        }
    }
    if (registered) ssh_event_remove_fd(ev, relay_end.get());
    ssh_event_remove_fd(ev, stop_fd);
    // The bank sees its caller go at once.
    relay_end.reset();
    if (ssh_is_connected(session) && !ssh_channel_is_closed(channel)) {
        ssh_channel_request_send_exit_status(channel, 0);
        ssh_channel_send_eof(channel);
        ssh_channel_close(channel);
        ssh_blocking_flush(session, 2000);
    }
}

void SshGate::Conn::finish() {
    relay_end.reset();
    {
        std::lock_guard<std::mutex> lock(mu);
        tcp_open = false;
        if (ssh_is_connected(session)) ssh_disconnect(session);
        // Frees the channel too, and closes the TCP descriptor.
        ssh_free(session);
        session = nullptr;
        if (aborted) why = aborted;
    }
    state.store(Done, std::memory_order_release);
    signal_event(wake_fd);
}

SshGate::SshGate() = default;

SshGate::~SshGate() {
    shutdown();
    if (bind_) {
        bind_.reset();
        ssh_finalize();
    }
}

bool SshGate::start(const std::string& key_path, HostKeyInfo& info, std::string& error) {
    ssh_init();
    bind_ = std::make_unique<Bind>();
    wake_.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    stop_.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake_ || !stop_) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    ssh_key key = load_or_create_key(key_path, info, error);
    if (!key) return false;
    if (!describe_key(key, info, error)) {
        ssh_key_free(key);
        return false;
    }
    bind_->bind = ssh_bind_new();
    // The bind owns the key from here on.
    if (!bind_->bind || ssh_bind_options_set(bind_->bind, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK) {
        ssh_key_free(key);
        error = "cannot prepare the SSH server";
        return false;
    }
    return true;
}

bool SshGate::admit(Descriptor tcp, const std::string& addr, const std::string& host, double deadline,
                    std::string& error) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
        error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    auto c = std::make_unique<Conn>();
    c->bank_end.reset(pair[0]);
    c->relay_end.reset(pair[1]);
    c->addr = addr;
    c->host = host;
    c->deadline = deadline;
    c->wake_fd = wake_.get();
    c->stop_fd = stop_.get();
    c->session = ssh_new();
    if (!c->session) {
        error = "out of memory";
        return false;
    }
    // The key exchange blocks in the connection's thread.
    const int fd = tcp.get();
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    long timeout = SSH_IO_TIMEOUT;
    ssh_options_set(c->session, SSH_OPTIONS_TIMEOUT, &timeout);
    // From here the session owns the descriptor and closes it.
    c->tcp_fd = tcp.release();
    if (ssh_bind_accept_fd(bind_->bind, c->session, c->tcp_fd) != SSH_OK) {
        error = std::string("cannot start an SSH session: ") + ssh_get_error(bind_->bind);
        return false;
    }
    Conn* raw = c.get();
    try {
        raw->thread = std::thread([raw] { raw->run(); });
    } catch (const std::system_error& e) {
        error = std::string("cannot start a thread: ") + e.what();
        return false;
    }
    conns_.push_back(std::move(c));
    setting_up_.push_back(raw);
    return true;
}

void SshGate::collect(std::vector<Ready>& ready, std::vector<Ended>& ended) {
    std::uint64_t v;
    if (wake_) (void)!read(wake_.get(), &v, sizeof v);
    for (auto it = conns_.begin(); it != conns_.end();) {
        Conn& c = **it;
        const int st = c.state.load(std::memory_order_acquire);
        if (st == Conn::Ready && !c.handed) {
            c.handed = true;
            std::erase(setting_up_, &c);
            ready.push_back(Ready{std::move(c.bank_end), c.addr, c.host, c.terminal});
        }
        if (st == Conn::Done) {
            if (c.thread.joinable()) c.thread.join();
            if (!c.handed) {
                std::erase(setting_up_, &c);
                ended.push_back(Ended{c.addr, c.host, c.why});
            }
            it = conns_.erase(it);
            continue;
        }
        ++it;
    }
}

std::size_t SshGate::pending() const { return setting_up_.size(); }

double SshGate::next_deadline() const {
    double d = -1;
    for (const Conn* c : setting_up_)
        if (d < 0 || c->deadline < d) d = c->deadline;
    return d;
}

void SshGate::expire(double now) {
    for (Conn* c : setting_up_) {
        if (c->deadline > now) continue;
        c->deadline = now + 1e9;  // once
        c->abort("no shell in time");
    }
}

void SshGate::shutdown() {
    if (stop_) signal_event(stop_.get());
    for (auto& c : conns_) {
        c->abort("shutting down");
        // A relay the bank never took sees its end close.
        if (!c->handed) c->bank_end.reset();
    }
    for (auto& c : conns_)
        if (c->thread.joinable()) c->thread.join();
    setting_up_.clear();
    conns_.clear();
}

}  // namespace cvn::modem
