// Name watches on inotify.
#include "platform/path_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace cvn::platform {

std::unique_ptr<PathWatch> PathWatch::watch(const std::string& path) {
    if (path.empty()) return nullptr;
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return nullptr;
    Descriptor fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd) return nullptr;
    // A socket is made by bind (a create); a device node or a file put in
    // place by rename arrives as a create or a move.
    if (inotify_add_watch(fd.get(), dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB) < 0) return nullptr;
    return std::unique_ptr<PathWatch>(new PathWatch(std::move(fd), std::move(name)));
}

void PathWatch::on_readable() {
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = read(fd_.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
            // The queue overflowed: what was made is unknown, so look.
            if ((ev->mask & IN_Q_OVERFLOW) != 0) seen_ = true;
            if (ev->len > 0 && name_ == ev->name) seen_ = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
}

bool PathWatch::seen() {
    const bool s = seen_;
    seen_ = false;
    return s;
}

}  // namespace cvn::platform
