#include "platform/wait_set.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "platform/descriptor.h"
#include "platform/wait_internal.h"

namespace cvn::platform {

namespace {

// What an object asked to be watched for when last read.
struct Interest {
    int in = -1;
    bool want = true;
    int out = -1;
    bool operator==(const Interest&) const = default;
};

Interest interest_of(const Waitable& w) { return Interest{w.wait_fd(), w.wants_input(), w.output_fd()}; }

// The bookkeeping both kinds of set share: what each object asked for, and
// which objects must be read again before the next wait.
class TrackingWaitSet : public WaitSet {
public:
    void add(Waitable& w) override {
        auto [it, fresh] = entries_.try_emplace(&w);
        if (fresh) it->second.generation = ++generation_;
        changed(w);
    }
    void changed(Waitable& w) override {
        auto it = entries_.find(&w);
        if (it == entries_.end() || it->second.queued) return;
        it->second.queued = true;
        queue_.push_back(&w);
    }
    void remove(Waitable& w) override {
        auto it = entries_.find(&w);
        if (it == entries_.end()) return;
        forget(w, it->second.now);
        entries_.erase(it);
    }

protected:
    struct Entry {
        Interest now;  // as last read, and as watched
        bool queued = false;
        std::uint64_t generation = 0;
    };

    // Reads every queued object again and passes on what differs.
    void refresh() {
        last_reads_ = 0;
        // A callback below never runs, so the queue cannot grow meanwhile.
        for (Waitable* w : queue_) {
            auto it = entries_.find(w);
            if (it == entries_.end()) continue;
            Entry& e = it->second;
            e.queued = false;
            ++last_reads_;
            const Interest next = interest_of(*w);
            if (next == e.now) continue;
            apply(*w, e.now, next);
            e.now = next;
        }
        queue_.clear();
    }
    // True when `w` is still watched as the object it was at `generation`.
    bool live(Waitable* w, std::uint64_t generation) const {
        auto it = entries_.find(w);
        return it != entries_.end() && it->second.generation == generation;
    }
    // Runs a callback of a watched object; it is read again afterwards.
    template <class F>
    void run_for(Waitable& w, F&& callback) {
        callback();
        changed(w);
    }

    virtual void apply(Waitable& w, const Interest& before, const Interest& after) = 0;
    virtual void forget(Waitable& w, const Interest& before) = 0;

    std::unordered_map<Waitable*, Entry> entries_;
    std::vector<Waitable*> queue_;
    std::uint64_t generation_ = 0;
};

// ---- any clock: stand-ins handed to Clock::wait() ----------------------------

class ListedWaitSet final : public TrackingWaitSet {
public:
    ListedWaitSet(Clock& clock, bool check) : clock_(clock), check_(check) {}

    bool wait(double seconds, std::span<Waitable* const> also) override {
        refresh();
        if (check_) verify();
        std::vector<StandIn> stand_ins;
        stand_ins.reserve(entries_.size());
        for (auto& [w, e] : entries_)
            if (e.now.in >= 0 || e.now.out >= 0) stand_ins.emplace_back(*this, *w, e);
        // In the order they were added, so what a pass does first does not
        // depend on where the objects happen to lie in memory.
        std::sort(stand_ins.begin(), stand_ins.end(),
                  [](const StandIn& a, const StandIn& b) { return a.generation() < b.generation(); });
        std::vector<Waitable*> what;
        what.reserve(stand_ins.size() + also.size());
        for (StandIn& s : stand_ins) what.push_back(&s);
        what.insert(what.end(), also.begin(), also.end());
        return clock_.wait(std::span<Waitable* const>(what), seconds);
    }

private:
    // An object as the set watches it: the interest last read, and its
    // callbacks passed on while it is still in the set.
    class StandIn : public Waitable {
    public:
        StandIn(ListedWaitSet& set, Waitable& w, const Entry& e)
            : set_(&set), w_(&w), seen_(e.now), generation_(e.generation) {}
        int wait_fd() const override { return seen_.in; }
        bool wants_input() const override { return seen_.want; }
        int output_fd() const override { return seen_.out; }
        void on_readable() override { pass([this] { w_->on_readable(); }); }
        void on_hangup() override { pass([this] { w_->on_hangup(); }); }
        void on_writable() override { pass([this] { w_->on_writable(); }); }
        std::uint64_t generation() const { return generation_; }

    private:
        template <class F>
        void pass(F&& f) {
            if (set_->live(w_, generation_)) set_->run_for(*w_, f);
        }
        ListedWaitSet* set_;
        Waitable* w_;
        Interest seen_;
        std::uint64_t generation_;
    };

    void apply(Waitable&, const Interest&, const Interest&) override {}
    void forget(Waitable&, const Interest&) override {}

    void verify() const {
        for (const auto& [w, e] : entries_) {
            const Interest fresh = interest_of(*w);
            if (fresh == e.now) continue;
            std::fprintf(stderr,
                         "WaitSet: an object changed what it waits for without telling the set "
                         "(watched: in %d%s, out %d; now: in %d%s, out %d)\n",
                         e.now.in, e.now.want ? "" : " hang-up only", e.now.out, fresh.in,
                         fresh.want ? "" : " hang-up only", fresh.out);
            std::fflush(stderr);
            std::abort();
        }
    }

    Clock& clock_;
    bool check_;
};

// ---- the real clock: epoll -----------------------------------------------------

class EpollWaitSet final : public TrackingWaitSet {
public:
    explicit EpollWaitSet(Clock& clock) : clock_(clock), ep_(::epoll_create1(EPOLL_CLOEXEC)), self_(*this) {}
    bool ok() const { return static_cast<bool>(ep_); }

    bool wait(double seconds, std::span<Waitable* const> also) override {
        refresh();
        if (!also.empty()) {
            // The epoll descriptor is readable while anything in it is
            // ready, so it waits beside the others like one more object.
            std::vector<Waitable*> all{&self_};
            all.insert(all.end(), also.begin(), also.end());
            reported_ = false;
            const bool any = clock_.wait(std::span<Waitable* const>(all), seconds);
            return any || reported_;
        }
        if (std::isnan(seconds)) seconds = 0;
        const bool limited = seconds >= 0;
        const double deadline = limited ? clock_.monotonic() + seconds : INFINITY;
        for (;;) {
            const int timeout = limited ? detail::timeout_ms(deadline - clock_.monotonic()) : -1;
            const int n = ::epoll_wait(ep_.get(), events_, kBatch, timeout);
            if (n > 0) {
                dispatch(n);
                return true;
            }
            if (n < 0 && errno != EINTR) return false;
            if (limited && clock_.monotonic() >= deadline) return false;
        }
    }

private:
    static constexpr int kBatch = 256;

    struct Watch {
        Waitable* w = nullptr;
        std::uint64_t generation = 0;
        detail::FdRole role;
        std::uint32_t events = 0;
    };

    class Self : public Waitable {
    public:
        explicit Self(EpollWaitSet& set) : set_(set) {}
        int wait_fd() const override { return set_.ep_.get(); }
        void on_readable() override {
            int n;
            do {
                n = ::epoll_wait(set_.ep_.get(), set_.events_, kBatch, 0);
            } while (n < 0 && errno == EINTR);
            if (n > 0) {
                set_.dispatch(n);
                set_.reported_ = true;
            }
        }

    private:
        EpollWaitSet& set_;
    };

    void dispatch(int n) {
        for (int i = 0; i < n; ++i) {
            const int fd = events_[i].data.fd;
            // A callback before this one may have removed the object.
            if (fd < 0 || static_cast<std::size_t>(fd) >= watches_.size()) continue;
            Watch& wt = watches_[static_cast<std::size_t>(fd)];
            if (!wt.w || !live(wt.w, wt.generation)) continue;
            Waitable& w = *wt.w;
            const detail::FdRole role = wt.role;
            run_for(w, [&] { detail::deliver(w, role, events_[i].events); });
        }
    }

    // The descriptors `i` watches and how.
    static void wanted(const Interest& i, int (&fd)[2], detail::FdRole (&role)[2], std::uint32_t (&ev)[2]) {
        fd[0] = fd[1] = -1;
        if (i.in >= 0) {
            fd[0] = i.in;
            role[0] = detail::FdRole{true, i.out == i.in, !i.want};
            ev[0] = i.want ? EPOLLIN : EPOLLRDHUP;
            if (i.out == i.in) ev[0] |= EPOLLOUT;
        }
        if (i.out >= 0 && i.out != i.in) {
            fd[1] = i.out;
            role[1] = detail::FdRole{false, true, false};
            ev[1] = EPOLLOUT;
        }
    }

    Watch* slot(int fd) {
        if (fd < 0) return nullptr;
        if (static_cast<std::size_t>(fd) >= watches_.size()) watches_.resize(static_cast<std::size_t>(fd) + 64);
        return &watches_[static_cast<std::size_t>(fd)];
    }

    void unwatch(Waitable& w, int fd) {
        Watch* s = slot(fd);
        // Only our own registration: the number may be another's by now.
        if (!s || s->w != &w) return;
        ::epoll_ctl(ep_.get(), EPOLL_CTL_DEL, fd, nullptr);
        *s = Watch{};
    }

    void apply(Waitable& w, const Interest& before, const Interest& after) override {
        int old_fd[2], new_fd[2];
        detail::FdRole old_role[2], new_role[2];
        std::uint32_t old_ev[2], new_ev[2];
        wanted(before, old_fd, old_role, old_ev);
        wanted(after, new_fd, new_role, new_ev);
        for (int fd : old_fd)
            if (fd >= 0 && fd != new_fd[0] && fd != new_fd[1]) unwatch(w, fd);
        const std::uint64_t generation = entries_.at(&w).generation;
        for (int k = 0; k < 2; ++k) {
            const int fd = new_fd[k];
            if (fd < 0) continue;
            Watch* s = slot(fd);
            epoll_event ev{};
            ev.events = new_ev[k];
            ev.data.fd = fd;
            // A number still listed under another object was closed without
            // the set being told; the system dropped that registration.
            const bool ours = s->w == &w;
            if (ours && s->events == new_ev[k] && s->role.input == new_role[k].input &&
                s->role.output == new_role[k].output && s->role.hangup_only == new_role[k].hangup_only)
                continue;
            int rc = ::epoll_ctl(ep_.get(), s->w ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev);
            if (rc != 0 && errno == ENOENT) rc = ::epoll_ctl(ep_.get(), EPOLL_CTL_ADD, fd, &ev);
            else if (rc != 0 && errno == EEXIST) rc = ::epoll_ctl(ep_.get(), EPOLL_CTL_MOD, fd, &ev);
            if (rc != 0) {
                *s = Watch{};
                continue;
            }
            *s = Watch{&w, generation, new_role[k], new_ev[k]};
        }
    }

    void forget(Waitable& w, const Interest& before) override {
        if (before.in >= 0) unwatch(w, before.in);
        if (before.out >= 0) unwatch(w, before.out);
    }

    Clock& clock_;
    Descriptor ep_;
    Self self_;
    bool reported_ = false;
    epoll_event events_[kBatch];
    std::vector<Watch> watches_;  // by descriptor number
};

}  // namespace

std::unique_ptr<WaitSet> make_listed_wait_set(Clock& clock, bool check) {
    return std::make_unique<ListedWaitSet>(clock, check);
}

std::unique_ptr<WaitSet> Clock::make_wait_set() { return make_listed_wait_set(*this, false); }

std::unique_ptr<WaitSet> RealClock::make_wait_set() {
    auto set = std::make_unique<EpollWaitSet>(*this);
    // Without an epoll descriptor (none left) the plain wait still works.
    if (!set->ok()) return make_listed_wait_set(*this, false);
    return set;
}

}  // namespace cvn::platform
