// The modem bank: telnet and SSH callers on their listening ports, handed to a hunt
// group of virtual Hayes modems, each reached by its host over a COM-port
// socket that speaks RFC 2217. One thread; every descriptor is a Waitable in
// one wait set of the clock's, and every pass is one wait on it, ended by
// input, room to send or the next timer, so on the fake clock a test drives
// ring, hold and guard times without real waiting.
//
// A pass costs what happened in it, not the size of the bank: what a pass
// touches (a connection that reported, a modem whose state changed) is
// noted, and only those are flushed, closed, re-timed and told to the wait
// set at its end; timers wait in order of their time.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "modem/terminal.h"
#include "modem/throttle.h"
#include "platform/clock.h"

namespace cvn::platform {
class TelnetLink;
class WaitSet;
}

namespace cvn::modem {

class SshGate;


// A ring never interrupts a host at its modem: while it types a command line
// (a reset string with "~" pauses in it), and for a while after its last
// command-mode byte, DTR raise, attach or call (the second line of
// "ATZ|~~ATH0 S0=1" is a second away), the modem is not offered a caller.
// A caller who finds every free modem so occupied waits for one, bounded.
inline constexpr double COMMAND_QUIET = 2.0;
inline constexpr double PARTIAL_LINE_LIMIT = 30.0;  // a line whose CR never comes
inline constexpr double MAX_CALLER_WAIT = 10.0;

struct BankOptions {
    std::vector<std::string> listen = {"127.0.0.1:2323"};  // telnet
    std::vector<std::string> ssh;                           // none unless asked for
    std::string host_key = "SSH_HOST.KEY";                  // made on first start when missing
    double hold_seconds = 600;
    std::vector<std::string> sockets;  // COM-port socket paths, hunt order
    ThrottleOptions throttle;
};

// What a test can see of one modem.
struct ModemView {
    bool host_attached = false;
    bool dtr = false;
    bool off_hook = false;
    bool ringing = false;
    bool connected = false;  // a caller is on this modem's line
    bool online = false;     // data mode (not command mode)
    bool held = false;       // connected with no host attached
};

class Bank {
public:
    using LogSink = std::function<void(const std::string&)>;

    Bank(BankOptions options, platform::Clock& clock, LogSink log = {});
    ~Bank();
    Bank(const Bank&) = delete;
    Bank& operator=(const Bank&) = delete;

    // Creates the COM-port sockets and the telnet and SSH listeners.
    bool start(std::string& error);
    // The first telnet address actually bound ("127.0.0.1:41234").
    const std::string& listen_address() const { return bound_; }
    // Every address bound, telnet and SSH, in the order given.
    const std::vector<std::string>& telnet_addresses() const { return telnet_bound_; }
    const std::vector<std::string>& ssh_addresses() const { return ssh_bound_; }

    // When `stop` reports input (the stop signals) the bank stops. It is
    // waited on with the bank's own descriptors and must outlive the bank.
    void set_stop(platform::Waitable& stop);
    bool stopping() const { return stopping_; }
    void request_stop() { stopping_ = true; }

    // One pass of the loop: flushes what the last pass produced, waits for
    // a descriptor or the next timer, but at most `max_wait` seconds
    // (negative: no limit beyond the timers), then runs the timers. `also`
    // are waited on in the same wait (a test's own ends); the wait ends
    // early when one of them reports.
    void run_once(double max_wait, std::span<platform::Waitable* const> also = {});
    // Runs until stopped, then shuts down.
    void run();
    // Tells every caller, disconnects everyone and removes the sockets.
    void shutdown();

    std::size_t modem_count() const;
    ModemView modem(std::size_t index) const;
    std::size_t caller_count() const;
    // Callers waiting for a modem whose host is still at a command.
    std::size_t waiting_count() const;
    // The bank's wait set (null before start() and after shutdown()).
    const platform::WaitSet* wait_set() const { return waits_.get(); }

    struct Caller;
    struct Modem;
    struct Listener;
    struct StopWatch;
    struct SshWatch;

private:
    friend struct Caller;
    friend struct Modem;
    friend struct Listener;
    friend struct StopWatch;
    friend struct SshWatch;

    double now() const { return clock_.monotonic(); }
    void log(const std::string& text);

    void accept_caller(Listener& l);
    void accept_failed();
    void take_ssh_callers();
    void add_caller(int fd, std::string addr, std::string host, bool raw, Terminal term);
    void turn_away(int fd, const std::string& host, Throttle::Verdict why);
    void hunt(Caller& c);
    bool is_free(const Modem& m) const;
    double quiet_until(const Modem& m) const;
    void serve_waiting();
    void host_at_command(Modem& m);
    void tell_busy(Caller& c);
    void close_later(Caller& c, double grace);
    void caller_input(Caller& c, const std::uint8_t* data, std::size_t size);
    void deliver_input(Caller& c, const std::uint8_t* data, std::size_t size);
    // The host's bytes for its caller, in the caller's character set.
    void to_caller(Caller& c, const std::uint8_t* data, std::size_t size);
    void terminal_option(Caller& c, std::uint8_t cmd, std::uint8_t option);
    void ask_terminal(Caller& c, std::uint8_t option);
    void terminal_reply(Caller& c, std::uint8_t option, const std::uint8_t* data, std::size_t size);
    // Everything there is to learn of the caller's terminal is in
    // c.terminal (or no more will come): its character set takes effect and
    // the output held for it goes out.
    void terminal_known(Caller& c);
    // What is known so far takes effect (at the end of the wait for it,
    // and again whenever a late answer changes it).
    void settle_terminal(Caller& c);
    void caller_gone(Caller& c, const char* why);
    void read_caller(Caller& c);
    void flush_caller(Caller& c);

    void accept_host(Modem& m);
    void take_what_host_left(Modem& m);
    void detach_host(Modem& m, const char* why);
    void read_host(Modem& m);
    void flush_host(Modem& m);
    void host_input(Modem& m, const std::uint8_t* data, std::size_t size);
    void run_command(Modem& m);
    void comport_command(Modem& m, const std::uint8_t* data, std::size_t size);
    void send_to_host(Modem& m, const std::string& text);
    void send_state(Modem& m);
    void send_charset(Modem& m);
    void set_transparent(Modem& m, bool on);
    void ring(Modem& m, Caller& c);
    void ring_once(Modem& m);
    void answer(Modem& m);
    void go_online(Modem& m);
    void hang_up(Modem& m, const char* why);
    void set_dtr(Modem& m, bool on);

    void finish_closing(Caller& c, double t);
    void run_timers();
    void run_modem_timers(Modem& m, double t);
    double next_deadline() const;
    bool accepting() const { return now() >= accept_pause_until_; }
    void listeners_changed();

    // Notes that the pass changed `c` (or `m`), and with it its partner on
    // the call: their output, timers, freeness and what they wait for are
    // seen to at the end of the pass.
    void touch(Caller& c);
    void touch(Modem& m);
    // The end of a pass: flushes and closes what it touched, frees the
    // callers that are done, and brings the timers, the free modems and
    // the wait set up to date with what changed.
    void settle();
    void book(Caller& c);
    void book(Modem& m);
    void reap(Caller& c);
    // Brings the free list up to date with the modems touched so far.
    void refresh_free();
    double modem_deadline(const Modem& m) const;
    double caller_deadline(const Caller& c) const;

    BankOptions opt_;
    platform::Clock& clock_;
    LogSink log_;
    std::vector<std::unique_ptr<Listener>> listeners_;  // telnet, then SSH
    std::unique_ptr<StopWatch> stop_;
    bool stopping_ = false;
    bool shut_down_ = false;
    bool draining_ = false;  // shutting down: only output is waited for
    double accept_pause_until_ = 0;
    std::string bound_;
    std::vector<std::string> telnet_bound_, ssh_bound_;
    std::vector<std::unique_ptr<Modem>> modems_;
    Throttle throttle_;  // before callers_: each caller releases its count as it goes
    std::list<std::unique_ptr<Caller>> callers_;
    std::unique_ptr<SshGate> ssh_;  // after callers_: gone first, its threads joined
    std::unique_ptr<SshWatch> ssh_watch_;
    std::uint64_t next_caller_ = 0;  // callers in the order they came
    std::unique_ptr<platform::WaitSet> waits_;
    // Touched in this pass, each once.
    std::vector<Caller*> touched_callers_;
    std::vector<Modem*> touched_modems_;
    std::vector<Caller*> dead_;  // to be freed at the end of the pass
    // Timers, by time; each object is in once, at its earliest.
    struct CallerOrder {
        bool operator()(const std::pair<double, Caller*>& a, const std::pair<double, Caller*>& b) const;
    };
    std::set<std::pair<double, int>> modem_timers_;  // (time, modem number)
    std::set<std::pair<double, Caller*>, CallerOrder> caller_timers_;
    std::set<int> free_;                        // numbers of the modems free to ring
    std::map<std::uint64_t, Caller*> queue_;    // waiting callers, in the order they came
    bool listeners_paused_ = false;
    // Protocol objects whose connection ended inside one of their own
    // callbacks; freed at the end of the pass.
    std::vector<std::unique_ptr<platform::TelnetLink>> graveyard_;
};

}  // namespace cvn::modem
