// Listening sockets of the modem bank and small descriptor helpers.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace cvn::modem {

// A listening Unix-domain socket at `path`. A socket file left by a crashed
// bank is removed; one that still answers a connect() belongs to a live
// process and is left alone (error). Anything that is not a socket is never
// removed. Returns -1 and sets `error` on failure.
int listen_unix(const std::string& path, std::string& error, dev_t* dev = nullptr,
                ino_t* ino = nullptr);

// A listening TCP socket for "ADDR:PORT" ("[ADDR]:PORT" for IPv6). `bound`
// receives the address actually bound (useful with port 0).
int listen_tcp(const std::string& addr_port, std::string& bound, std::string& error);

// A connected, non-blocking Unix-domain socket, or -1 with `error`.
int connect_unix(const std::string& path, std::string& error);

// The next connection on a listener (non-blocking, close-on-exec), or -1
// with errno as accept4 left it. `peer` is named from what accept reported:
// a caller who reset the connection while it waited in the queue is still
// known by its address, where getpeername would no longer say.
int accept_peer(int listen_fd, std::string& peer);

void set_nonblocking(int fd);
// True once the far end of a connected socket has closed or shut down its
// side, even while data it sent before is still unread.
bool peer_has_closed(int fd);
// The longest accept queue the system allows (net.core.somaxconn, else
// SOMAXCONN): a burst of callers waits in the queue instead of in the
// kernel's connect retry.
int listen_backlog();
// Connections a bank of `modems` modems keeps at once: one caller per modem
// and room beside them for callers being turned away.
std::size_t max_callers(std::size_t modems);
// Descriptors such a bank may hold at once: each modem's listener and its
// attached host, every caller it keeps, and a margin for the listeners and a
// door's pseudo-terminal.
std::size_t descriptors_needed(std::size_t modems, std::size_t callers);
// Raises the soft limit on open descriptors to `needed` when it is lower.
// False, with `error` saying what to do, when the hard limit is below it.
bool raise_descriptor_limit(std::size_t needed, std::string& error);

}  // namespace cvn::modem
