// One caller's character set as the bank serves it: what was learnt of the
// terminal, what the caller chose for this call, and whether the host has
// the line carrying bytes unchanged (a transfer or a door running binary).
//
// Until the terminal is known the host's output to the caller is held, so
// the first screen is not sent in the wrong character set; the wait is
// bounded, and a client that says nothing is served in CP437.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "modem/charset.h"
#include "modem/terminal.h"

namespace cvn::modem {

class CallerCharset {
public:
    explicit CallerCharset(std::size_t hold_limit) : hold_limit_(hold_limit) {}

    // Output waits for the terminal until `until` at the latest (extend()
    // may move it later, never earlier).
    void learn(double until);
    void extend(double until);
    bool learning() const { return learning_; }
    double learn_deadline() const { return learning_ ? until_ : -1; }
    // What was learnt takes effect; the output held meanwhile is appended
    // to `wire` in that character set.
    void settle(Charset learnt, std::string& wire);

    Charset learnt() const { return learnt_; }
    Charset in_use() const { return chosen_ ? *chosen_ : learnt_; }
    // The caller's own choice for this call; nullopt goes back to the learnt one.
    void choose(std::optional<Charset> c) { chosen_ = c; }
    bool chosen() const { return chosen_.has_value(); }

    bool transparent() const { return transparent_; }
    // Bytes pass unchanged both ways while on. Switching on hands a
    // character the caller had begun to the host as it came (`to_host`).
    void set_transparent(bool on, std::string& to_host);

    // Host bytes pass to the caller exactly as they are.
    bool passes_output() const { return !learning_ && (transparent_ || in_use() == Charset::cp437); }
    // Caller bytes pass to the host exactly as they are.
    bool passes_input() const { return passes_output() && !reader_.partial(); }

    // Host bytes for the caller: translated into `wire`, or held while learning.
    void to_caller(const std::uint8_t* data, std::size_t size, std::string& wire);
    // No more may be held: the host is not read until the terminal is known.
    bool hold_full() const { return held_.size() >= hold_limit_; }

    // Caller bytes for the host, translated into `host`; `now` dates a
    // character left unfinished.
    void from_caller(const std::uint8_t* data, std::size_t size, double now, std::string& host);
    // When an unfinished character is given up (-1: none waits).
    double partial_deadline(double wait) const { return reader_.partial() ? partial_since_ + wait : -1; }
    void give_up_partial(std::string& host) { reader_.finish(host); }

private:
    std::size_t hold_limit_;
    bool learning_ = false;
    double until_ = 0;
    Charset learnt_ = Charset::cp437;
    std::optional<Charset> chosen_;
    bool transparent_ = false;
    std::string held_;
    Utf8Reader reader_;
    double partial_since_ = 0;
};

}  // namespace cvn::modem
