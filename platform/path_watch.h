// Waking when a name appears: how a node whose COM port went away (the modem
// bank ended, a serial adapter was unplugged) sleeps until it may be back,
// instead of trying it again and again.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/descriptor.h"

namespace cvn::platform {

// Watches the directory of `path` for `path` being made (created, or moved
// or linked there). A wait on it ends when that has happened; seen() tells,
// and forgets it.
class PathWatch final : public Waitable {
public:
    // Null when the directory cannot be watched (it is not there, or the
    // system has no watches left): the caller then tries the path now and then.
    static std::unique_ptr<PathWatch> watch(const std::string& path);

    int wait_fd() const override { return fd_.get(); }
    bool pending() const override { return seen_; }
    void on_readable() override;
    // True once `path` was made since the last call.
    bool seen();

private:
    PathWatch(Descriptor fd, std::string name) : fd_(std::move(fd)), name_(std::move(name)) {}

    Descriptor fd_;
    std::string name_;
    bool seen_ = false;
};

}  // namespace cvn::platform
