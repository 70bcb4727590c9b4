// Opening the host's COM port: which transport CVNCOM<port> names, and the
// transports themselves.
//
//   unset             the modem bank's socket MODEM.<node> in the work directory
//   a Unix socket     that modem bank socket (RFC 2217)
//   rfc2217:HOST:PORT RFC 2217 over TCP (HOST may be [v6-address])
//   a character device  a serial port with a Hayes modem (termios)
//   stdio             a call another program already answered, on stdin/stdout
//
// A line that is not there (no such path, a regular file, a refused or failed
// connection, a device that is not a terminal) is result 2, the driver's
// "no hardware"; the error text says why, for the activity log.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/line.h"

namespace cvn::platform {

// COM_INSTALL's result codes.
namespace com_result {
inline constexpr int ok = 0;
inline constexpr int invalid_port = 1;
inline constexpr int no_hardware = 2;
inline constexpr int already_installed = 3;
}  // namespace com_result

// Looks up an environment variable; nullopt when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> process_env(const std::string& name);

// The COM port for COMM_PORT `port` of node `node`. work_dir is the board's
// work directory as a host path. Port 0 gives result 0 and no port (a
// local-only node); a port outside 0..4 gives result 1.
ComOpen open_com_port(int port, int node, const std::string& work_dir,
                      const EnvLookup& env = process_env);

// Where the modem bank's socket for `node` lives.
std::string modem_socket_path(const std::string& work_dir, int node);

// RFC 2217 client on a Unix-domain stream socket (paths longer than a socket
// address holds are reached through their directory).
ComOpen open_unix_com_port(const std::string& path);
// RFC 2217 client over TCP; gives up after `timeout_seconds` of connecting.
ComOpen open_tcp_com_port(const std::string& host, const std::string& service,
                          double timeout_seconds = 10.0);
// A serial device: raw 8N1, CLOCAL, HUPCL cleared, non-blocking.
ComOpen open_serial_com_port(const std::string& device);
// A connection on two descriptors (normally 0 and 1). Their file status flags
// and terminal modes are put back when the port is destroyed.
ComOpen open_stdio_com_port(int in_fd = 0, int out_fd = 1);

// The RFC 2217 client over an already connected stream socket, which it owns.
std::unique_ptr<ComPort> make_rfc2217_client(int fd);

}  // namespace cvn::platform
