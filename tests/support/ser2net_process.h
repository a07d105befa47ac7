#pragma once
// Debian's ser2net run as a child process for the real-time tests and the
// benchmark: one RFC 2217 accepter on a free loopback port (127.0.0.1)
// whose device is `device` (a pseudo-terminal, such as gx5t-target's), set
// up by a configuration file of its own, started and stopped here.
#include <sys/types.h>

#include <string>
#include <vector>

namespace gx5t::target {

struct Ser2netSettings {
  // ser2net's hold of what the device sends before it goes to the network:
  // by default 2 character times, at least 1000 us (chardelay-scale 20,
  // chardelay-min 1000); `chardelay = false` sends each read at once.
  bool chardelay = true;
  // TCP_NODELAY on ser2net's side (the accepter tcp(nodelay)); without it
  // an answer written in pieces waits for the client's TCP acknowledgement.
  bool nodelay = false;
  // A second client takes the port over (true) or is told "Port already in
  // use" and hung up on (false, as the README recommends).
  bool kick_old_user = false;
  std::string trace_file;  // ser2net's trace of both directions, "" for none
  // The loopback port to listen on; 0 takes a free one. A server started
  // again on the port of one stopped is the same server come back.
  int port = 0;
  // Environment entries for ser2net ("NAME=VALUE"), e.g. LD_PRELOAD.
  std::vector<std::string> environment;
};

class Ser2netProcess {
 public:
  // Starts ser2net and waits up to 5 s for its accepter to listen; throws
  // std::runtime_error when ser2net is missing or does not come up.
  Ser2netProcess(const std::string& device, const Ser2netSettings& settings = {});
  ~Ser2netProcess();
  Ser2netProcess(const Ser2netProcess&) = delete;
  Ser2netProcess& operator=(const Ser2netProcess&) = delete;

  int port() const { return port_; }
  // rfc2217://127.0.0.1:PORT, for --port N=...
  std::string address() const;
  // ser2net's own output (its log), read after Stop().
  std::string Log() const;
  // SIGTERM, then waits (SIGKILL after 5 s). Safe to call twice.
  void Stop();

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace gx5t::target
