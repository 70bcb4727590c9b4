#include "platform/telnet_link.h"

#include <cstddef>  // libtelnet.h uses size_t without including it
#include <libtelnet.h>

namespace cvn::platform {

TelnetLink::TelnetLink(std::span<const TelnetOption> options, Handler& handler)
    : handler_(handler) {
    table_.reserve(options.size() + 1);
    for (const TelnetOption& o : options) {
        table_.push_back(telnet_telopt_t{static_cast<short>(o.code),
                                         static_cast<unsigned char>(o.local ? TELNET_WILL : TELNET_WONT),
                                         static_cast<unsigned char>(o.remote ? TELNET_DO : TELNET_DONT)});
    }
    table_.push_back(telnet_telopt_t{-1, 0, 0});
    tn_ = telnet_init(table_.data(), &TelnetLink::dispatch, 0, this);
}

TelnetLink::~TelnetLink() {
    if (tn_) telnet_free(tn_);
}

void TelnetLink::receive(const std::uint8_t* data, std::size_t size) {
    if (!tn_) return;
    if (watch_) scan(data, size);
    telnet_recv(tn_, reinterpret_cast<const char*>(data), size);
}

// Follows the stream only as far as finding negotiation commands: data,
// IAC, the option byte after WILL/WONT/DO/DONT, and subnegotiations (whose
// bytes are not commands) up to their IAC SE.
void TelnetLink::scan(const std::uint8_t* data, std::size_t size) {
    enum : std::uint8_t { DATA, IAC, OPTION, SB, SB_IAC };
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        switch (scan_state_) {
            case DATA: if (b == TN_IAC) scan_state_ = IAC; break;
            case IAC:
                if (b >= TN_WILL && b <= TN_DONT) {
                    scan_cmd_ = b;
                    scan_state_ = OPTION;
                } else {
                    scan_state_ = b == TN_SB ? SB : DATA;
                }
                break;
            case OPTION:
                scan_state_ = DATA;
                handler_.on_peer_negotiation(scan_cmd_, b);
                break;
            case SB: if (b == TN_IAC) scan_state_ = SB_IAC; break;
            case SB_IAC:
                // IAC IAC is a data byte; any other command ends the
                // subnegotiation as the library takes it.
                if (b == TN_IAC) scan_state_ = SB;
                else if (b == TN_SE) scan_state_ = DATA;
                else if (b >= TN_WILL && b <= TN_DONT) { scan_cmd_ = b; scan_state_ = OPTION; }
                else scan_state_ = b == TN_SB ? SB : DATA;
                break;
        }
    }
}

void TelnetLink::send(const std::uint8_t* data, std::size_t size) {
    if (tn_) telnet_send(tn_, reinterpret_cast<const char*>(data), size);
}

void TelnetLink::negotiate(std::uint8_t cmd, std::uint8_t option) {
    if (tn_) telnet_negotiate(tn_, cmd, option);
}

void TelnetLink::subnegotiate(std::uint8_t option, const std::uint8_t* data, std::size_t size) {
    // The library doubles the 255s of the payload itself; escaping them here
    // as well would send each one four times.
    if (tn_) telnet_subnegotiation(tn_, option, reinterpret_cast<const char*>(data), size);
}

void TelnetLink::dispatch(telnet_t*, telnet_event_t* ev, void* self_ptr) {
    auto* self = static_cast<TelnetLink*>(self_ptr);
    Handler& h = self->handler_;
    switch (ev->type) {
    case TELNET_EV_DATA:
        h.on_data(reinterpret_cast<const std::uint8_t*>(ev->data.buffer), ev->data.size);
        break;
    case TELNET_EV_SEND:
        h.on_send(reinterpret_cast<const std::uint8_t*>(ev->data.buffer), ev->data.size);
        break;
    case TELNET_EV_WILL: h.on_option(TN_WILL, ev->neg.telopt); break;
    case TELNET_EV_WONT: h.on_option(TN_WONT, ev->neg.telopt); break;
    case TELNET_EV_DO: h.on_option(TN_DO, ev->neg.telopt); break;
    case TELNET_EV_DONT: h.on_option(TN_DONT, ev->neg.telopt); break;
    case TELNET_EV_SUBNEGOTIATION:
        h.on_subnegotiation(ev->sub.telopt, reinterpret_cast<const std::uint8_t*>(ev->sub.buffer),
                            ev->sub.size);
        break;
    case TELNET_EV_ERROR: h.on_fatal(); break;
    default: break;  // warnings, IAC commands, compression: nothing to do
    }
}

}  // namespace cvn::platform
