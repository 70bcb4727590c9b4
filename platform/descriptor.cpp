#include "platform/descriptor.h"

#include <unistd.h>

namespace cvn::platform {

void Descriptor::reset(int fd) {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

}  // namespace cvn::platform
