/*
 * Wraps a libtelnet state tracker and turns its events into Handler calls. Received bytes go in
 * through receive() and come out as data, option or subnegotiation calls; everything to be
 * transmitted, including the library's own negotiation replies, comes out through on_send().
 */
#include "modem/telnet_link.h"

#include <libtelnet.h>

namespace cvn::modem {

TelnetLink::TelnetLink(const telnet_telopt_t* options, Handler& handler) : handler_(handler) {
    // The library keeps this pointer for dispatch(), so the object must stay at one address;
    // copying is deleted for that reason.
    tn_ = telnet_init(options, &TelnetLink::dispatch, 0, this);
}

TelnetLink::~TelnetLink() {
    if (tn_) telnet_free(tn_);
}

void TelnetLink::receive(const std::uint8_t* data, std::size_t size) {
    // Handler calls happen inside this call, so a handler must not destroy the link from one of
    // them: the library is still using tn_.
    if (tn_) telnet_recv(tn_, reinterpret_cast<const char*>(data), size);
}

void TelnetLink::send(const std::uint8_t* data, std::size_t size) {
    if (tn_) telnet_send(tn_, reinterpret_cast<const char*>(data), size);
}

void TelnetLink::negotiate(std::uint8_t cmd, std::uint8_t option) {
    // The library tracks option states, so a request that changes nothing may send nothing.
    if (tn_) telnet_negotiate(tn_, cmd, option);
}

void TelnetLink::subnegotiate(std::uint8_t option, const std::uint8_t* data, std::size_t size) {
    if (!tn_) return;
    // telnet_subnegotiation() copies the payload raw; going through
    // telnet_send() doubles any 255 in it as the protocol wants.
    telnet_begin_sb(tn_, option);
    telnet_send(tn_, reinterpret_cast<const char*>(data), size);
    telnet_finish_sb(tn_);
}

// A static function because libtelnet takes a plain C callback; the object comes back as self_ptr.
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

}  // namespace cvn::modem
