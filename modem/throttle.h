// Per-address limits on callers: new connections per minute and connections
// at once. A refused connection never reaches a modem; the bank turns it away
// at the door with a short text.
#pragma once

#include <cstddef>
#include <deque>
#include <set>
#include <string>
#include <unordered_map>

namespace cvn::modem {

struct ThrottleOptions {
    unsigned per_minute = 10;  // new connections admitted per address in any 60 s; 0: no limit
    unsigned concurrent = 3;   // connections at once per address; 0: no limit
    // Addresses never throttled, so the sysop can test from the machine
    // itself. Only these exact addresses: 127.0.0.2 is throttled like a caller.
    std::set<std::string> exempt = {"127.0.0.1", "::1"};
};

// The host part of "ADDR:PORT" / "[ADDR]:PORT", with an IPv4 address seen
// through an IPv6 socket ("::ffff:10.0.0.1") given as the plain IPv4 one.
std::string address_of(const std::string& addr_port);

class Throttle {
public:
    enum class Verdict { Admit, TooOften, TooMany };
    static constexpr double WINDOW = 60.0;
    // Addresses tracked at most; beyond it a new address is refused until
    // older entries expire, so a spread-out flood cannot grow the table.
    static constexpr std::size_t MAX_TRACKED = 65536;

    explicit Throttle(ThrottleOptions opt) : opt_(std::move(opt)) {}

    // A connection from `addr` at `now`. An admitted one counts until
    // release(addr) is called for it.
    Verdict admit(const std::string& addr, double now);
    void release(const std::string& addr);
    // True at most once per address per minute: whether a refusal is logged.
    bool log_refusal(const std::string& addr, double now);
    // Entries held (for tests: the table shrinks back once a flood is over).
    std::size_t tracked() const { return table_.size(); }

private:
    struct Entry {
        std::deque<double> admitted;  // times within the window, oldest first
        unsigned open = 0;
        double logged = -1e18;
    };
    void expire(Entry& e, double now) const;
    void prune(double now);

    ThrottleOptions opt_;
    std::unordered_map<std::string, Entry> table_;
    double last_prune_ = -1e18;
};

}  // namespace cvn::modem
