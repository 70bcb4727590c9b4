// The serial driver over the platform line.
#include "host/session/serial.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "global/config.h"
#include "host/core/host.h"
#include "host/core/startup.h"
#include "platform/clock.h"

namespace cvn::host {

namespace {

// The line is read at most this often unless it says bytes are waiting in
// memory or a wait found it readable; ONLINE and OUT_CHAR ask constantly.
constexpr double PULL_INTERVAL = 0.01;
// A batch older than this goes to the line at the next poll even when small.
constexpr double BATCH_AGE = 0.05;
// Bytes read from the line in one pull at most: a flooding caller cannot
// keep the host in the read loop. No more is read than the receive ring
// has room for: the rest waits in the line (the modem bank and the socket
// hold it back), so a paste arrives whole however long it is.
constexpr std::size_t PULL_LIMIT = 64 * 1024;
// A drain gives up when the line has taken nothing for this long.
constexpr double DRAIN_STALL = 10.0;
// A line that went away is tried again this often whatever its watch says
// (a transport with no name to watch, a file system whose watch sees no
// other machine's changes), and this often for a while after its name was
// made (the bank creates the socket a moment before it accepts on it).
constexpr double REATTACH_RETRY = 5.0;
constexpr double REATTACH_QUICK = 0.25;
constexpr double REATTACH_QUICK_FOR = 2.0;

constexpr std::uint8_t FORMAT_TABLE[] = {0x03, 0x1A, 0x0A, 0x3A, 0x2A};

double now_mono(const Host& h) { return h.os.clock != nullptr ? h.os.clock->monotonic() : 0.0; }

// `now` is the caller's reading of the monotonic clock, or negative: then the
// clock is read only when the answer depends on it (clock reads are what a
// character of output would otherwise spend most of its time on).
void pull_input(Host& h, bool force, double now = -1.0);
void flush_batch(Host& h);
void drain_ring(Host& h, double now = -1.0);

// What a wait sees of the line: asking whether input is there pulls it
// through the receive rules, as the interrupt would have done, and hands
// the waiting batch to the line first.
class SerialWaitable : public platform::Waitable {
public:
    explicit SerialWaitable(Host& h) : h_(h) {}
    // With the receive ring full the line is not read, so it is no reason
    // to wake either (the key that empties the ring comes first).
    int wait_fd() const override {
        if (h_.serial.receive.full()) return -1;
        return h_.serial.line && h_.serial.line->open() ? h_.serial.line->wait_fd() : -1;
    }
    bool pending() const override {
        drain_ring(h_);
        flush_batch(h_);
        const std::size_t before = h_.serial.receive.count;
        const bool had = !h_.serial.receive.full() && h_.serial.line && h_.serial.line->pending();
        pull_input(h_, false);
        return had || h_.serial.receive.count != before;
    }
    void on_readable() override { pull_input(h_, true); }
    double wake_time() const override { return h_.serial.line ? h_.serial.line->wake_time() : -1.0; }
    int output_fd() const override {
        SerialState& s = h_.serial;
        if (!s.line) return -1;
        return s.line->output_pending() || !s.batch.empty() ? s.line->write_fd() : -1;
    }
    void on_writable() override {
        if (h_.serial.line) h_.serial.line->pump_output();
        flush_batch(h_);
    }

private:
    Host& h_;
};

void clear_receive(Host& h) {
    h.serial.receive.clear();
    h.in.stacked.clear();
}

void pull_input(Host& h, bool force, double now) {
    SerialState& s = h.serial;
    if (!s.installed || !s.line) return;
    if (now < 0) now = now_mono(h);
    if (!force && !s.line->pending() && s.last_pull >= 0 && now >= s.last_pull &&
        now - s.last_pull < PULL_INTERVAL)
        return;
    s.last_pull = now;
    std::array<std::uint8_t, 512> buf;
    std::size_t total = 0;
    while (total < PULL_LIMIT && s.installed && s.line) {
        // ^S, ^C and the like take no room, so the room is asked anew.
        const std::size_t room = s.receive.size - s.receive.count;
        if (room == 0) break;
        const std::size_t n = s.line->read(buf.data(), std::min(buf.size(), room));
        if (n == 0) break;
        total += n;
        for (std::size_t i = 0; i < n; ++i) serial_receive(h, buf[i]);
    }
}

// Bulk forms of ByteRing::put and take, position for position the same.
void ring_put_bytes(ByteRing& r, const std::uint8_t* p, std::size_t n) {  // n <= free room
    while (n > 0) {
        const std::size_t run = std::min(n, r.size - (r.head - 1));
        std::memcpy(&r.buf[r.head - 1], p, run);
        r.head = r.head + run > r.size ? 1 : r.head + run;
        r.count += run;
        p += run;
        n -= run;
    }
}

void ring_take_bytes(ByteRing& r, std::string& to, std::size_t n) {  // n <= count
    while (n > 0) {
        const std::size_t run = std::min(n, r.size - (r.tail - 1));
        to.append(reinterpret_cast<const char*>(&r.buf[r.tail - 1]), run);
        r.tail = r.tail + run > r.size ? 1 : r.tail + run;
        r.count -= run;
        n -= run;
    }
}

// The transmitter-empty interrupt: bytes leave the ring for the batch.
void drain_ring(Host& h, double now) {
    SerialState& s = h.serial;
    if (s.transmit.empty() || s.batch.size() >= SERIAL_BATCH) return;
    if (s.batch.empty()) s.batch_since = now >= 0 ? now : now_mono(h);
    ring_take_bytes(s.transmit, s.batch, std::min(s.transmit.count, SERIAL_BATCH - s.batch.size()));
}

void flush_batch(Host& h) {
    SerialState& s = h.serial;
    if (!s.line) {
        s.batch.clear();
        return;
    }
    if (s.line->output_pending()) s.line->pump_output();
    if (s.batch.empty()) return;
    if (!s.line->open()) {
        s.batch.clear();  // nobody to send to
        return;
    }
    const std::size_t n =
        s.line->write(reinterpret_cast<const std::uint8_t*>(s.batch.data()), s.batch.size());
    s.batch.erase(0, n);
    if (!s.batch.empty()) s.batch_since = now_mono(h);
}

bool all_sent(const SerialState& s) {
    return s.transmit.empty() && s.batch.empty() && !(s.line && s.line->output_pending());
}

std::size_t unsent(const SerialState& s) {
    return s.transmit.count + s.batch.size();
}

}  // namespace

void drain_output(Host& h) {
    SerialState& s = h.serial;
    if (!s.installed) return;
    drain_ring(h);
    flush_batch(h);
    if (h.os.clock == nullptr) return;
    double last_progress = now_mono(h);
    std::size_t last = unsent(s);
    while (s.installed && !all_sent(s) && s.line && s.line->open()) {
        platform::Waitable* w[1] = {s.waitable.get()};
        h.os.clock->wait(std::span<platform::Waitable* const>(w, 1), 0.1);
        act_on_stop(h);
        drain_ring(h);
        flush_batch(h);
        const std::size_t left = unsent(s);
        if (left != last) {
            last = left;
            last_progress = now_mono(h);
        } else if (now_mono(h) - last_progress >= DRAIN_STALL) {
            break;
        }
    }
}

// ------------------------------------------------------------------ rings

void ByteRing::reset(std::size_t n) {
    buf.assign(n, 0);
    size = n;
    clear();
}

void ByteRing::clear() {
    head = 1;
    tail = 1;
    count = 0;
}

void ByteRing::put(std::uint8_t b) {
    buf[head - 1] = b;
    head = head == size ? 1 : head + 1;
    ++count;
}

std::uint8_t ByteRing::take() {
    const std::uint8_t b = buf[tail - 1];
    tail = tail + 1 > size ? 1 : tail + 1;
    --count;
    return b;
}

// ------------------------------------------------------------------ driver

namespace {

void install_on(Host& h, int port, std::unique_ptr<platform::ComPort> line) {
    SerialState& s = h.serial;
    s.line = std::move(line);
    s.port = port;
    s.receive.reset(h.config.INPUT_BUF);
    s.transmit.reset(h.config.OUTPUT_BUF);
    s.batch.clear();
    s.batch_since = -1.0;
    s.last_pull = -1.0;
    s.line_control = 0x03;
    s.dtr = s.line->open();
    s.waitable = std::make_unique<SerialWaitable>(h);
    s.installed = true;
    s.line_watch.reset();
    s.watch_tried = false;
    s.retry_at = -1.0;
    s.quick_until = -1.0;
}

// The driver's side of COM_REMOVE: the line itself is handed back.
std::unique_ptr<platform::ComPort> uninstall(Host& h) {
    SerialState& s = h.serial;
    if (!s.installed) return nullptr;
    // What is already queued still goes out; the caller must see the last
    // line before a door or the next host takes the port.
    drain_ring(h);
    flush_batch(h);
    s.installed = false;
    if (s.line) {
        if (s.line->output_pending()) s.line->pump_output();
        // The modem control register goes back with DTR set: the call stays
        // up for the program that takes the port next.
        s.line->set_dtr(true);
    }
    s.dtr = true;
    std::unique_ptr<platform::ComPort> line = std::move(s.line);
    s.waitable.reset();
    s.receive.reset(0);
    s.transmit.reset(0);
    s.batch.clear();
    s.port = 0;
    return line;
}

}  // namespace

int COM_INSTALL(Host& h, int port) {
    SerialState& s = h.serial;
    if (port == 0) return platform::com_result::ok;
    if (s.installed) return platform::com_result::already_installed;
    if (port < 1 || port > 4) return platform::com_result::invalid_port;
    if (!h.os.open_line) return platform::com_result::no_hardware;
    platform::ComOpen opened = h.os.open_line(port);
    s.open_error = opened.error;
    s.open_refused = opened.refused;
    if (!opened.path.empty()) s.line_path = opened.path;
    if (!opened.port) {
        // Whatever the opener says, a missing line is "no hardware".
        return opened.result != platform::com_result::ok ? opened.result
                                                         : platform::com_result::no_hardware;
    }
    s.line_path = opened.path;
    s.line_lasting = opened.lasting;
    install_on(h, port, std::move(opened.port));
    return platform::com_result::ok;
}

void COM_REMOVE(Host& h) { uninstall(h); }

bool line_gone(const Host& h) {
    const SerialState& s = h.serial;
    return s.installed && s.line && !s.line->open();
}

bool reattach_line(Host& h) {
    SerialState& s = h.serial;
    if (!line_gone(h) || !s.line_lasting || !h.os.open_line) return false;
    const double now = now_mono(h);
    if (!s.watch_tried) {
        s.watch_tried = true;
        s.line_watch = platform::PathWatch::watch(s.line_path);
    }
    if (s.line_watch && s.line_watch->seen()) {
        s.retry_at = now;
        s.quick_until = now + REATTACH_QUICK_FOR;
    }
    if (s.retry_at >= 0 && now < s.retry_at) return false;
    platform::ComOpen opened = h.os.open_line(s.port);
    if (!opened.port || !opened.port->open()) {
        s.open_error = opened.error;
        s.retry_at = now + (now < s.quick_until ? REATTACH_QUICK : REATTACH_RETRY);
        return false;
    }
    // The old line is dropped without a drain: nobody is there to take it.
    const int port = s.port;
    s.line.reset();
    uninstall(h);
    s.line_path = opened.path.empty() ? s.line_path : opened.path;
    s.line_lasting = opened.lasting;
    install_on(h, port, std::move(opened.port));
    return true;
}

int await_com_port(Host& h, int port, double seconds) {
    SerialState& s = h.serial;
    int r = platform::com_result::no_hardware;
    if (h.os.clock == nullptr) return r;
    platform::Clock& clock = *h.os.clock;
    const std::unique_ptr<platform::PathWatch> watch = platform::PathWatch::watch(s.line_path);
    const double until = now_mono(h) + seconds;
    double next = now_mono(h) + REATTACH_RETRY;
    double quick_until = -1.0;
    for (double now = now_mono(h); now < until && clock.stop_request() == 0; now = now_mono(h)) {
        platform::Waitable* what[1] = {watch.get()};
        clock.wait(std::span<platform::Waitable* const>(what, 1), std::min(next, until) - now);
        now = now_mono(h);
        if (watch && watch->seen()) {
            next = now;
            quick_until = now + REATTACH_QUICK_FOR;
        }
        if (now < next) continue;
        r = COM_INSTALL(h, port);
        if (r != platform::com_result::no_hardware) return r;
        next = now + (now < quick_until ? REATTACH_QUICK : REATTACH_RETRY);
    }
    return r;
}

platform::Waitable* line_watch(Host& h) { return line_gone(h) ? h.serial.line_watch.get() : nullptr; }

double reattach_wait(const Host& h) {
    const SerialState& s = h.serial;
    if (!line_gone(h) || !s.line_lasting) return -1.0;
    if (s.retry_at < 0) return 0.0;
    return std::max(0.0, s.retry_at - now_mono(h));
}

std::unique_ptr<platform::ComPort> release_line(Host& h) {
    drain_output(h);
    return uninstall(h);
}

int reinstall_line(Host& h, int port, std::unique_ptr<platform::ComPort> line) {
    if (!line) return COM_INSTALL(h, port);
    if (h.serial.installed) return platform::com_result::already_installed;
    install_on(h, port, std::move(line));
    return platform::com_result::ok;
}

void SET_SPEED(Host& h, unsigned bps) {
    SerialState& s = h.serial;
    if (!s.installed) return;
    if (GETBIT(h.config.FLAGS, LOCKED_MODEM)) bps = h.config.BAUD_RATE * 300u;
    if (bps < 2) bps = 2;
    s.divisor = std::max(1u, 115200u / bps);
    if (s.line) s.line->set_speed(115200u / s.divisor);
}

void SET_FORMAT(Host& h, int code, int stop_bits) {
    SerialState& s = h.serial;
    if (!s.installed) return;
    const std::uint8_t base = code >= 0 && code < 5 ? FORMAT_TABLE[code] : FORMAT_TABLE[0];
    s.line_control = static_cast<std::uint8_t>(base | (stop_bits == 2 ? 0x04 : 0) | (s.line_control & 0x40));
}

void SEND_BYTE(Host& h, std::uint8_t b) {
    SerialState& s = h.serial;
    if (!s.installed) return;
    std::size_t last = SIZE_MAX;
    double since = 0;
    while (s.installed && s.transmit.full()) {
        drain_ring(h);
        if (!s.transmit.full()) break;
        // The batch is full: hand it over, and wait only when the line
        // will not take it.
        flush_batch(h);
        drain_ring(h);
        if (!s.transmit.full()) break;
        if (!s.line || !s.line->open() || h.os.clock == nullptr) return;  // nobody takes it
        const double now = now_mono(h);
        if (s.transmit.size == 0) {
            // A ring of no bytes would never take one: the byte goes
            // straight to the batch.
            if (s.batch.size() < SERIAL_BATCH) {
                if (s.batch.empty()) s.batch_since = now;
                s.batch.push_back(static_cast<char>(b));
                return;
            }
        }
        // A peer that takes nothing for this long is not reading: what it
        // did not take is dropped rather than the node held for ever.
        if (s.batch.size() != last) {
            last = s.batch.size();
            since = now;
        } else if (now - since >= DRAIN_STALL) {
            s.batch.clear();
            continue;
        }
        platform::Waitable* w[1] = {s.waitable.get()};
        h.os.clock->wait(std::span<platform::Waitable* const>(w, 1), 0.1);
        act_on_stop(h);
    }
    if (!s.installed) return;
    s.transmit.put(b);
}

std::size_t send_run(Host& h, const std::uint8_t* p, std::size_t n, bool& slow) {
    SerialState& s = h.serial;
    if (!s.installed) return n;
    ByteRing& r = s.transmit;
    std::size_t done = 0;
    while (done < n) {
        if (!r.full()) {
            const std::size_t k = std::min(n - done, r.size - r.count);
            ring_put_bytes(r, p + done, k);
            done += k;
            continue;
        }
        if (r.size > 0) {
            // One by one, every byte that meets a full ring first empties it
            // into the batch; so of the rest, all but the last `keep` bytes
            // pass through the ring to the batch behind what it holds.
            const std::size_t rest = n - done;
            const std::size_t keep = (rest - 1) % r.size + 1;
            const std::size_t through = rest - keep;
            if (s.batch.size() + r.count + through <= SERIAL_BATCH) {
                drain_ring(h);
                s.batch.append(reinterpret_cast<const char*>(p + done), through);
                r.head = (r.head - 1 + through) % r.size + 1;
                r.tail = r.head;
                ring_put_bytes(r, p + done + through, keep);
                return n;
            }
        }
        // No room in the batch: this byte goes the slow way.
        SEND_BYTE(h, p[done]);
        slow = true;
        return done + 1;
    }
    return done;
}

void SEND_STRING(Host& h, std::string_view text) {
    for (char c : text) SEND_BYTE(h, static_cast<std::uint8_t>(c));
}

bool BYTE_READY(Host& h) {
    SerialState& s = h.serial;
    if (!s.installed) return false;
    if (s.receive.empty()) pull_input(h, false);
    return !s.receive.empty();
}

std::uint8_t GET_BYTE(Host& h) {
    SerialState& s = h.serial;
    if (!s.installed) return 0;
    if (s.receive.empty()) pull_input(h, false);
    if (s.receive.empty()) return 0;
    return s.receive.take();
}

bool CARRIER(Host& h) {
    SerialState& s = h.serial;
    if (!s.installed || !s.line) return false;
    // Carrier changes arrive with the line's input (RFC 2217 reports).
    pull_input(h, false);
    return s.installed && s.line && s.line->carrier();
}

bool wait_for_carrier(Host& h, double seconds) {
    SerialState& s = h.serial;
    const double until = h.os.clock->monotonic() + seconds;
    while (!CARRIER(h)) {
        if (!s.installed || !s.line || !s.line->open()) return false;
        const double left = until - h.os.clock->monotonic();
        if (left <= 0) return false;
        platform::Waitable* w[1] = {s.waitable.get()};
        h.os.clock->wait(std::span<platform::Waitable* const>(w, 1), std::min(left, 0.1));
    }
    return true;
}

bool OUTPUT_EMPTY(Host& h) {
    SerialState& s = h.serial;
    if (!s.installed) return true;
    drain_ring(h);
    flush_batch(h);
    return all_sent(s);
}

void DTR_ON(Host& h) {
    SerialState& s = h.serial;
    if (!s.installed || !s.line) return;
    s.line->set_dtr(true);
    s.dtr = true;
}

void DTR_OFF(Host& h) {
    SerialState& s = h.serial;
    if (!s.installed || !s.line) return;
    s.line->set_dtr(false);
    s.dtr = false;
}

void FLUSH_INPUT(Host& h) {
    // Bytes the line already holds had reached the ring on the PC.
    pull_input(h, true);
    clear_receive(h);
}

void FLUSH_OUTPUT(Host& h) {
    h.serial.transmit.clear();
    h.serial.batch.clear();
}

void DRAIN_AND_REMOVE(Host& h) {
    drain_output(h);
    COM_REMOVE(h);
}

void DELAY_SECONDS(Host& h, double seconds) {
    SERIAL_POLL(h);
    flush_batch(h);
    if (h.os.clock == nullptr) return;
    platform::Waitable* w = h.serial.installed ? h.serial.waitable.get() : nullptr;
    if (w != nullptr)
        platform::delay_seconds(*h.os.clock, seconds, {w});
    else
        platform::delay_seconds(*h.os.clock, seconds);
    act_on_stop(h);
    SERIAL_POLL(h);
}

bool pause_for_file(Host& h, platform::File& f, const std::string& path, platform::OpenMode mode,
                    double seconds) {
    SERIAL_POLL(h);
    flush_batch(h);
    if (h.os.clock == nullptr) {
        f = platform::open_file(path, mode);
        return static_cast<bool>(f);
    }
    const double start = h.os.clock->monotonic();
    f = platform::open_file(path, mode, *h.os.clock, seconds);
    if (f) {
        SERIAL_POLL(h);
        return true;
    }
    const double left = seconds - (h.os.clock->monotonic() - start);
    if (left > 0.001) {
        DELAY_SECONDS(h, left);
    } else {
        act_on_stop(h);
        SERIAL_POLL(h);
    }
    return false;
}

void SERIAL_POLL(Host& h) {
    SerialState& s = h.serial;
    if (!s.installed) return;
    pull_input(h, false);
    drain_ring(h);
    flush_batch(h);
}

void serial_service(Host& h) { serial_service(h, now_mono(h)); }

void serial_service(Host& h, double now) {
    SerialState& s = h.serial;
    if (!s.installed) return;
    pull_input(h, false, now);
    drain_ring(h, now);
    if (!s.batch.empty() &&
        (s.batch.size() >= SERIAL_BATCH || now < s.batch_since || now - s.batch_since >= BATCH_AGE))
        flush_batch(h);
    else if (s.line && s.line->output_pending())
        s.line->pump_output();
}

bool serial_installed(const Host& h) { return h.serial.installed; }

bool carrier_as_polled(const Host& h) {
    const SerialState& s = h.serial;
    return s.installed && s.line && s.line->carrier();
}

bool serial_input_waiting(const Host& h) {
    const SerialState& s = h.serial;
    return s.installed && s.line && s.line->pending();
}

platform::Waitable* serial_waitable(Host& h) {
    return h.serial.installed ? h.serial.waitable.get() : nullptr;
}

void serial_receive(Host& h, std::uint8_t b) {
    SerialState& s = h.serial;
    if (h.in.editor_keys) {
        if (!s.receive.full()) s.receive.put(b);
        return;
    }
    switch (b) {
        case 19:  // ^S
        case 16:  // ^P
            h.out.pause = true;
            return;
        case 3:   // ^C
        case 11:  // ^K
            h.out.abort_request = true;
            clear_receive(h);
            if ((h.out.pause || h.out.enter_on_abort) && !s.receive.full()) s.receive.put(13);
            return;
        case 27:
            if (h.in.console_keys) h.console.chat_request = h.session.user_chat;
            break;
        default: break;
    }
    if (!s.receive.full()) s.receive.put(b);
}

}  // namespace cvn::host
