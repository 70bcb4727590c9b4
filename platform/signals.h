// Stop signals as an event a wait can be woken by.
//
// A program that must end in order on TERM (and INT, HUP) holds one
// StopSignals for as long as it wants to hear of them. The handler only
// notes the signal and wakes a pipe; the program learns of it at its next
// wait (the object is a Waitable) and ends in its own frames, never from
// inside the handler.
#pragma once

#include "platform/clock.h"

namespace cvn::platform {

// Which signals ask for a stop.
enum StopSignalSet : unsigned {
    stop_on_term = 1u << 0,
    stop_on_int = 1u << 1,
    stop_on_hup = 1u << 2,
};

// The numbers a caller may compare stop signal() against.
extern const int signal_term;
extern const int signal_int;
extern const int signal_hup;

class StopSignals : public Waitable {
public:
    // Catches the signals of `which` until destroyed; a broken pipe and a
    // file grown past the size limit are ignored as long as well (the write
    // to a caller who left, or past the limit, fails instead).
    // Only one StopSignals may live at a time: a second one is not ok().
    explicit StopSignals(unsigned which);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // False when the signals could not be caught (no pipe, another holder).
    bool ok() const { return read_fd_ >= 0; }

    // The first stop signal caught since construction or clear(), 0 for none.
    int signal() const;
    // Forgets a caught signal (a new host run in the same process).
    void clear();

    // Readable once a signal came; on_readable() empties the pipe.
    int wait_fd() const override { return read_fd_; }
    bool pending() const override { return false; }
    void on_readable() override;

private:
    unsigned which_;
    int read_fd_ = -1;
    int write_fd_ = -1;
};

}  // namespace cvn::platform
