// SSH callers of the modem bank. Each SSH connection runs in a thread of its
// own that speaks SSH (libssh) to the client and relays the session's bytes
// to one end of a socket pair; the bank sees only the other end, a caller
// whose transport is plain bytes. The bank's loop stays single-threaded and
// knows nothing of libssh: it hands accepted connections in, waits on one
// descriptor for news, and takes over a connection once its client has a
// shell (or exec) channel.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "modem/terminal.h"
#include "platform/descriptor.h"

namespace cvn::modem {

// A connection whose client has not got as far as a shell in this time is
// dropped: a stalled key exchange never holds a thread for long.
inline constexpr double SSH_LOGIN_GRACE = 30.0;

// The host key: loaded from `path`, or generated there (ed25519, mode 0600)
// when the file does not exist. A file that exists but cannot be read as a
// private key is refused, never replaced.
struct HostKeyInfo {
    std::string fingerprint;  // "SHA256:..."
    std::string public_key;   // "ssh-ed25519 AAAA...", as a known_hosts entry wants it
    bool created = false;
};


class SshGate {
public:
    SshGate();
    ~SshGate();
    SshGate(const SshGate&) = delete;
    SshGate& operator=(const SshGate&) = delete;

    // Loads or makes the host key and prepares for connections.
    bool start(const std::string& key_path, HostKeyInfo& info, std::string& error);

    // Takes over an accepted TCP connection (non-blocking or not). `deadline`
    // is the bank's clock reading by which the client must have its shell.
    // False (the connection closed) when no session could be set up.
    bool admit(platform::Descriptor tcp, const std::string& addr, const std::string& host,
               double deadline, std::string& error);

    // Readable when a connection is ready or has ended; collect() clears it.
    int wake_fd() const { return wake_.get(); }

    struct Ready {
        platform::Descriptor fd;  // the bank's end of the relay
        std::string addr;         // "ADDR:PORT" of the client
        std::string host;         // the address the throttle counts
        Terminal terminal;  // TERM from the pty request, the locale from env requests
    };
    struct Ended {
        std::string addr;
        std::string host;
        std::string why;
    };
    // Connections whose client now has a shell, and those that ended before
    // that (their throttle counts are the bank's to release). Finished
    // threads are joined here.
    void collect(std::vector<Ready>& ready, std::vector<Ended>& ended);

    // Connections still setting up, and the earliest deadline among them
    // (negative when there is none).
    std::size_t pending() const;
    std::size_t threads() const { return conns_.size(); }
    double next_deadline() const;
    // Drops every connection still setting up whose deadline is at or before
    // `now`; each is reported by a later collect().
    void expire(double now);

    // Lets every relay deliver what it has (bounded), then ends all
    // connections and joins their threads.
    void shutdown();

    struct Conn;

private:
    std::list<std::unique_ptr<Conn>> conns_;
    // The ones not handed to the bank yet: what the bank's every pass asks
    // about, kept apart so a pass does not walk every live session.
    std::vector<Conn*> setting_up_;
    platform::Descriptor wake_;  // eventfd: a thread has news
    platform::Descriptor stop_;  // eventfd: the gate is shutting down
    struct Bind;
    std::unique_ptr<Bind> bind_;
};

}  // namespace cvn::modem
