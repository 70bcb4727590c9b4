#include "modem/throttle.h"

namespace cvn::modem {

std::string address_of(const std::string& addr_port) {
    std::string host;
    if (!addr_port.empty() && addr_port.front() == '[') {
        auto close = addr_port.find(']');
        host = addr_port.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
        auto colon = addr_port.rfind(':');
        host = addr_port.substr(0, colon);
    }
    static const std::string mapped = "::ffff:";
    if (host.size() > mapped.size() && host.compare(0, mapped.size(), mapped) == 0 &&
        host.find('.') != std::string::npos)
        host = host.substr(mapped.size());
    return host;
}

void Throttle::expire(Entry& e, double now) const {
    while (!e.admitted.empty() && e.admitted.front() <= now - WINDOW) e.admitted.pop_front();
}

void Throttle::prune(double now) {
    for (auto it = table_.begin(); it != table_.end();) {
        Entry& e = it->second;
        expire(e, now);
        if (e.open == 0 && e.admitted.empty() && e.logged <= now - WINDOW) it = table_.erase(it);
        else ++it;
    }
    last_prune_ = now;
}

Throttle::Verdict Throttle::admit(const std::string& addr, double now) {
    if (opt_.exempt.count(addr)) return Verdict::Admit;
    if (now - last_prune_ >= WINDOW) prune(now);
    auto it = table_.find(addr);
    if (it == table_.end()) {
        if (table_.size() >= MAX_TRACKED) {
            prune(now);
            if (table_.size() >= MAX_TRACKED) return Verdict::TooOften;
        }
        it = table_.emplace(addr, Entry{}).first;
    }
    Entry& e = it->second;
    expire(e, now);
    if (opt_.concurrent && e.open >= opt_.concurrent) return Verdict::TooMany;
    if (opt_.per_minute && e.admitted.size() >= opt_.per_minute) return Verdict::TooOften;
    if (opt_.per_minute) e.admitted.push_back(now);
    ++e.open;
    return Verdict::Admit;
}

void Throttle::release(const std::string& addr) {
    auto it = table_.find(addr);
    if (it != table_.end() && it->second.open > 0) --it->second.open;
}

bool Throttle::log_refusal(const std::string& addr, double now) {
    auto it = table_.find(addr);
    if (it == table_.end()) return true;
    if (it->second.logged > now - WINDOW) return false;
    it->second.logged = now;
    return true;
}

}  // namespace cvn::modem
