// An SSH caller for tests and benchmarks: a libssh client that checks the
// bank's host key against the one the bank printed, logs in with any
// password, and opens one session channel (pty with TERM, LANG sent, shell).
// Blocking calls: for a bank running as its own process.
#pragma once

#include <libssh/libssh.h>

#include <string>

#include "modem_test_util.h"

namespace cvn::modem::test {

struct SshCallOptions {
    std::string term = "ansi";
    std::string lang;  // sent as LANG when not empty
    bool pty = true;
};

class SshCaller : public Pumped {
public:
    // `host_key`: "ssh-ed25519 AAAA..." as the bank logged it.
    SshCaller(const std::string& addr_port, const std::string& host_key) {
        session_ = ssh_new();
        auto colon = addr_port.rfind(':');
        std::string host = addr_port.substr(0, colon);
        if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
        unsigned port = static_cast<unsigned>(std::stoul(addr_port.substr(colon + 1)));
        long timeout = 10;
        ssh_options_set(session_, SSH_OPTIONS_HOST, host.c_str());
        ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
        ssh_options_set(session_, SSH_OPTIONS_USER, "guest");
        ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &timeout);
        int no = 0;
        ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
        if (ssh_connect(session_) != SSH_OK) {
            error_ = std::string("connect: ") + ssh_get_error(session_);
            return;
        }
        ssh_key key = nullptr;
        char* b64 = nullptr;
        if (ssh_get_server_publickey(session_, &key) == SSH_OK && ssh_pki_export_pubkey_base64(key, &b64) == SSH_OK)
            presented_ = std::string(ssh_key_type_to_char(ssh_key_type(key))) + " " + b64;
        if (b64) ssh_string_free_char(b64);
        ssh_key_free(key);
        if (presented_ != host_key) {
            error_ = "host key " + presented_ + " is not the one printed, " + host_key;
            return;
        }
        connected_ = true;
    }
    ~SshCaller() override { close(); }
    SshCaller(const SshCaller&) = delete;
    SshCaller& operator=(const SshCaller&) = delete;

    bool log_in(const std::string& password = "anything") {
        if (!connected_) return false;
        if (ssh_userauth_password(session_, nullptr, password.c_str()) != SSH_AUTH_SUCCESS) {
            error_ = std::string("password refused: ") + ssh_get_error(session_);
            return false;
        }
        return true;
    }
    // A session channel with a pty and a shell.
    bool open_shell(const SshCallOptions& o = {}) {
        channel_ = ssh_channel_new(session_);
        if (!channel_ || ssh_channel_open_session(channel_) != SSH_OK) {
            error_ = std::string("channel: ") + ssh_get_error(session_);
            return false;
        }
        if (!o.lang.empty()) ssh_channel_request_env(channel_, "LANG", o.lang.c_str());
        if (o.pty && ssh_channel_request_pty_size(channel_, o.term.c_str(), 80, 24) != SSH_OK) {
            error_ = std::string("pty: ") + ssh_get_error(session_);
            return false;
        }
        if (ssh_channel_request_shell(channel_) != SSH_OK) {
            error_ = std::string("shell: ") + ssh_get_error(session_);
            return false;
        }
        return true;
    }
    bool call(const SshCallOptions& o = {}) { return log_in() && open_shell(o); }

    int fd() const override { return closed_ || !session_ ? -1 : ssh_get_fd(session_); }
    void pump() override {
        if (!channel_ || closed_) return;
        char buf[16384];
        while (true) {
            int n = ssh_channel_read_nonblocking(channel_, buf, sizeof buf, 0);
            if (n > 0) {
                data_.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 || ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_)) eof_ = true;
            break;
        }
    }
    void send(const std::string& s) {
        std::size_t done = 0;
        while (done < s.size()) {
            int n = ssh_channel_write(channel_, s.data() + done, static_cast<std::uint32_t>(s.size() - done));
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    void close() {
        if (closed_ || !session_) return;
        closed_ = true;
        if (channel_) ssh_channel_free(channel_);
        channel_ = nullptr;
        ssh_disconnect(session_);
        ssh_free(session_);
        session_ = nullptr;
    }

    bool connected() const { return connected_; }
    bool eof() const { return eof_; }
    std::string& data() { return data_; }
    const std::string& error() const { return error_; }
    ssh_session session() const { return session_; }
    ssh_channel channel() const { return channel_; }

private:
    ssh_session session_ = nullptr;
    ssh_channel channel_ = nullptr;
    bool connected_ = false, closed_ = false, eof_ = false;
    std::string presented_, error_, data_;
};

}  // namespace cvn::modem::test
