// One telnet connection's protocol state, kept by libtelnet (RFC 1143 option
// states, IAC escaping, sequences split across reads). The owner feeds it
// received bytes and gets back data, negotiations and bytes to send.
#pragma once

#include <cstddef>
#include <cstdint>

struct telnet_t;
struct telnet_telopt_t;
union telnet_event_t;

namespace cvn::modem {

class TelnetLink {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void on_data(const std::uint8_t* data, std::size_t size) = 0;
        // Bytes, already escaped, to go out on the wire.
        virtual void on_send(const std::uint8_t* data, std::size_t size) = 0;
        // cmd is 251..254 (WILL, WONT, DO, DONT) as received and accepted.
        virtual void on_option(std::uint8_t cmd, std::uint8_t option) { (void)cmd; (void)option; }
        virtual void on_subnegotiation(std::uint8_t option, const std::uint8_t* data,
                                       std::size_t size) {
            (void)option; (void)data; (void)size;
        }
        // A fatal protocol error: the connection should be dropped.
        virtual void on_fatal() {}
    };

    TelnetLink(const telnet_telopt_t* options, Handler& handler);
    ~TelnetLink();
    TelnetLink(const TelnetLink&) = delete;
    TelnetLink& operator=(const TelnetLink&) = delete;

    void receive(const std::uint8_t* data, std::size_t size);
    // Data bytes; 255 goes out as IAC IAC.
    void send(const std::uint8_t* data, std::size_t size);
    void negotiate(std::uint8_t cmd, std::uint8_t option);
    // A subnegotiation; bytes 255 in the payload are escaped.
    void subnegotiate(std::uint8_t option, const std::uint8_t* data, std::size_t size);

private:
    static void dispatch(telnet_t*, ::telnet_event_t* ev, void* self);
    telnet_t* tn_ = nullptr;
    Handler& handler_;
};

inline constexpr std::uint8_t TN_IAC = 255;
inline constexpr std::uint8_t TN_WILL = 251;
inline constexpr std::uint8_t TN_WONT = 252;
inline constexpr std::uint8_t TN_DO = 253;
inline constexpr std::uint8_t TN_DONT = 254;
inline constexpr std::uint8_t TN_SB = 250;
inline constexpr std::uint8_t TN_SE = 240;
inline constexpr std::uint8_t OPT_BINARY = 0;
inline constexpr std::uint8_t OPT_ECHO = 1;
inline constexpr std::uint8_t OPT_SGA = 3;

}  // namespace cvn::modem
