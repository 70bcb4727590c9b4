// One telnet connection's protocol state, kept by libtelnet (RFC 1143 option
// states, IAC escaping, sequences split across reads). The owner feeds it
// received bytes and gets back data, negotiations and bytes to send. The modem
// bank's caller and host sides and the host's RFC 2217 client all speak
// telnet through this one class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct telnet_t;
struct telnet_telopt_t;
union telnet_event_t;

namespace cvn::platform {

// How one side answers a request for an option; every option not listed is
// refused.
struct TelnetOption {
    std::uint8_t code;
    bool local;   // a DO is agreed to: we enable it on our side
    bool remote;  // a WILL is agreed to: the peer may enable it on its side
};

class TelnetLink {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void on_data(const std::uint8_t* data, std::size_t size) = 0;
        // Bytes, already escaped, to go out on the wire.
        virtual void on_send(const std::uint8_t* data, std::size_t size) = 0;
        // An option changed state: cmd is WILL/WONT (the peer's side) or
        // DO/DONT (ours), reported once the change is agreed.
        virtual void on_option(std::uint8_t cmd, std::uint8_t option) { (void)cmd; (void)option; }
        // A complete subnegotiation, its payload with doubled 255s undone.
        virtual void on_subnegotiation(std::uint8_t option, const std::uint8_t* data,
                                       std::size_t size) {
            (void)option; (void)data; (void)size;
        }
        // A fatal protocol error: the connection should be dropped.
        virtual void on_fatal() {}
        // With watch_negotiation(): each WILL/WONT/DO/DONT as the peer sent
        // it, before it is acted on. The library reports no refusal of an
        // option we asked for; here it shows.
        virtual void on_peer_negotiation(std::uint8_t cmd, std::uint8_t option) {
            (void)cmd; (void)option;
        }
    };

    TelnetLink(std::span<const TelnetOption> options, Handler& handler);
    ~TelnetLink();
    TelnetLink(const TelnetLink&) = delete;
    TelnetLink& operator=(const TelnetLink&) = delete;

    // False when the protocol state could not be set up (out of memory); the
    // other calls then do nothing.
    bool ok() const { return tn_ != nullptr; }

    void receive(const std::uint8_t* data, std::size_t size);
    // Data bytes; 255 goes out as IAC IAC.
    void send(const std::uint8_t* data, std::size_t size);
    // Asks for (or withdraws) an option: cmd is WILL, WONT, DO or DONT.
    void negotiate(std::uint8_t cmd, std::uint8_t option);
    // IAC SB option payload IAC SE, with every 255 in the payload doubled.
    void subnegotiate(std::uint8_t option, const std::uint8_t* data, std::size_t size);
    // Reports the peer's negotiation commands to on_peer_negotiation().
    void watch_negotiation() { watch_ = true; }

private:
    void scan(const std::uint8_t* data, std::size_t size);
    bool watch_ = false;
    std::uint8_t scan_state_ = 0;
    std::uint8_t scan_cmd_ = 0;
    static void dispatch(telnet_t*, ::telnet_event_t* ev, void* self);
    // libtelnet keeps a pointer to the table, so it lives as long as we do.
    std::vector<telnet_telopt_t> table_;
    telnet_t* tn_ = nullptr;
    Handler& handler_;
};

inline constexpr std::uint8_t TN_IAC = 255;
inline constexpr std::uint8_t TN_DONT = 254;
inline constexpr std::uint8_t TN_DO = 253;
inline constexpr std::uint8_t TN_WONT = 252;
inline constexpr std::uint8_t TN_WILL = 251;
inline constexpr std::uint8_t TN_SB = 250;
inline constexpr std::uint8_t TN_SE = 240;
inline constexpr std::uint8_t OPT_BINARY = 0;
inline constexpr std::uint8_t OPT_ECHO = 1;
inline constexpr std::uint8_t OPT_SGA = 3;

}  // namespace cvn::platform
