// A COM port: the host's line to its modem.
//
// Whatever carries the call (the modem bank's socket, RFC 2217 over TCP, a
// real serial port, a connection on stdin/stdout), the serial driver sees the
// same small interface: non-blocking bytes both ways, carrier, DTR, ring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"

namespace cvn::platform {

// The character set a modem bank serves the caller's terminal in.
enum class LineCharset : std::uint8_t { unknown, cp437, utf8 };

class ComPort : public Waitable {
public:
    // Reads what has arrived, without blocking. Returns the number of bytes
    // stored (0 when nothing is waiting).
    virtual std::size_t read(std::uint8_t* buf, std::size_t size) = 0;
    // Queues bytes for sending without blocking; returns how many were taken
    // (fewer than asked when the peer is slow). Bytes are sent 8-bit clean:
    // any escaping the transport needs is done here.
    virtual std::size_t write(const std::uint8_t* buf, std::size_t size) = 0;
    // True while bytes taken by write() have not yet left the process.
    virtual bool output_pending() const = 0;
    // Pushes out what write() queued, as far as the peer takes it now.
    virtual void pump_output() = 0;
    // Carrier detect as the modem last reported it.
    virtual bool carrier() const = 0;
    // Ring indicator as the modem last reported it.
    virtual bool ring() const = 0;
    virtual void set_dtr(bool on) = 0;
    virtual void set_speed(unsigned bits_per_second) = 0;
    // False once the transport is gone (peer closed, device error).
    virtual bool open() const = 0;
    // Descriptor to poll for writability while output is pending (-1: none).
    virtual int write_fd() const { return wait_fd(); }
    // True when a change of carrier wakes a wait on the port (it arrives as
    // input); false when carrier can only be learnt by asking, so an idle
    // node must look again each second.
    virtual bool carrier_changes_wake() const { return true; }

    // A modem bank translates the host's characters for a caller whose
    // terminal wants another set. What the caller is served in (unknown on
    // a line without such a bank, or with no caller on it yet):
    virtual LineCharset caller_charset() const { return LineCharset::unknown; }
    // The caller's own choice for the rest of the call; unknown goes back to
    // what the terminal said. False when the line cannot.
    virtual bool choose_charset(LineCharset) { return false; }
    // On while a program that owns the line runs: its bytes pass unchanged
    // both ways (transfers are binary).
    virtual void set_transparent(bool) {}

    // A wait that includes the port keeps its queued output moving.
    int output_fd() const override { return output_pending() ? write_fd() : -1; }
    void on_writable() override { pump_output(); }
};

// What opening a COM port gave: the port, or the driver's install result
// (2 = no hardware for port) and a line for the activity log.
struct ComOpen {
    std::unique_ptr<ComPort> port;
    int result = 0;
    std::string error;
    // Where the port lives in the file system (the bank's socket, the
    // device), empty when it has no name there (TCP): a node whose port
    // went away watches this name to learn when it is back.
    std::string path;
    // False for a line that cannot come back once it is gone: a call that
    // another program answered, on standard input and output.
    bool lasting = true;
    // No port, but its name is there and refused the connection: a modem
    // bank that ended without removing its socket, and may be starting again.
    bool refused = false;
};

}  // namespace cvn::platform
