// The client end of a COM-port socket: what a program attached to a modem
// of the bank sees. Speaks RFC 2217 as the client: DTR goes out as
// SET-CONTROL, carrier and ring come back in NOTIFY-MODEMSTATE.
#pragma once

#include <memory>
#include <string>

#include "modem/byte_queue.h"
#include "modem/telnet_link.h"
#include "platform/line.h"

namespace cvn::modem {

class SocketComPort final : public platform::ComPort, private TelnetLink::Handler {
public:
    // Connects to the modem socket at `path`; nullptr and `error` on failure.
    static std::unique_ptr<SocketComPort> connect(const std::string& path, std::string& error);
    ~SocketComPort() override;

    int wait_fd() const override { return fd_; }
    bool pending() const override { return !rx_.empty(); }
    void on_readable() override;

    std::size_t read(std::uint8_t* buf, std::size_t size) override;
    std::size_t write(const std::uint8_t* buf, std::size_t size) override;
    bool output_pending() const override { return !tx_.empty(); }
    void pump_output() override;
    bool carrier() const override { return dcd_; }
    bool ring() const override { return ri_; }
    void set_dtr(bool on) override;
    void set_speed(unsigned bits_per_second) override;
    bool open() const override { return fd_ >= 0; }

    // True once the modem has reported its lines at least once.
    bool state_known() const { return state_known_; }
    // Bytes received but not yet read.
    std::size_t buffered() const { return rx_.size(); }
    // Closes the socket as it is: no DTR drop, so a call stays held.
    void close_keep_call();

private:
    explicit SocketComPort(int fd);
    void on_data(const std::uint8_t* data, std::size_t size) override;
    void on_send(const std::uint8_t* data, std::size_t size) override;
    void on_subnegotiation(std::uint8_t option, const std::uint8_t* data,
                           std::size_t size) override;
    void on_fatal() override { close_keep_call(); }

    int fd_ = -1;
    std::unique_ptr<TelnetLink> tn_;
    ByteQueue rx_{1 << 20};
    ByteQueue tx_{1 << 20};
    bool dcd_ = false;
    bool ri_ = false;
    bool state_known_ = false;
};

}  // namespace cvn::modem
