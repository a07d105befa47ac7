/*
 * Runs ser2net as a child process with its configuration and log in a temporary directory. The
 * constructor writes the configuration, forks, and returns only once the port shows as listening,
 * so a caller can connect straight away; if the child exits or five seconds pass first, it throws
 * with the log's text. Stop() ends and reaps the child, and the destructor then deletes the
 * directory, so the log has to be read while the object still exists.
 */
#include "support/ser2net_process.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/host_clock.h"

namespace gx5t::target {

namespace {

// A port no one listens on now (the kernel's choice of an ephemeral port).
int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  // Zeroing leaves the port at 0, which asks bind to choose one; getsockname then writes the
  // choice back into the same struct.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
  }
  close(fd);
  return ntohs(a.sin_port);
}

// True when a socket listens on 127.0.0.1:port (state 0A in /proc/net/tcp);
// looking there does not open a connection, which ser2net would serve.
bool Listening(int port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A") return true;
  }
  return false;
}

}  // namespace

Ser2netProcess::Ser2netProcess(const std::string& device, const Ser2netSettings& settings) {
  std::string pattern = (std::filesystem::temp_directory_path() / "gx5t-ser2net-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  dir_ = pattern;
  port_ = settings.port ? settings.port : FreeLoopbackPort();
  {
    // The inner block closes the stream, so the whole configuration is in the file before the
    // child starts.
    std::ofstream config(dir_ + "/ser2net.yaml");
    config << "%YAML 1.1\n---\n"
           << "connection: &gx5t\n"
           << "  accepter: telnet(rfc2217)," << (settings.nodelay ? "tcp(nodelay)" : "tcp") << ",127.0.0.1," << port_
           << "\n"
           << "  connector: serialdev," << device << ",9600n81,local\n"
           << "  options:\n"
           << "    kickolduser: " << (settings.kick_old_user ? "true" : "false") << "\n"
           << "    chardelay: " << (settings.chardelay ? "true" : "false") << "\n";
    if (!settings.trace_file.empty())
      config << "    trace-both: " << settings.trace_file << "\n"
             << "    trace-hexdump: true\n";
  }
  const std::string config_path = dir_ + "/ser2net.yaml";
  const std::string log_path = dir_ + "/ser2net.log";
  // putenv keeps the pointer it is given and wants writable text, so the entries are copied into
  // strings that last until the exec.
  std::vector<std::string> env_text = settings.environment;
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    std::FILE* log = std::fopen(log_path.c_str(), "w");
    if (log) {
      dup2(fileno(log), STDOUT_FILENO);
      dup2(fileno(log), STDERR_FILENO);
    }
    for (std::string& e : env_text) putenv(e.data());
    // -n: stay in the foreground; -u: no UUCP lock files; -d: the log to stdout.
    execlp("ser2net", "ser2net", "-n", "-d", "-u", "-c", config_path.c_str(), static_cast<char*>(nullptr));
    // Reached only if the exec fails; the parent's wait loop then sees the child exit.
    _exit(127);
  }
  const double limit = MonotonicSeconds() + 5;
  while (!Listening(port_)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("ser2net did not start (is it installed? scripts/deps installs it): " + Log());
    }
    if (MonotonicSeconds() > limit) {
      // A constructor that throws gets no destructor call, so the child has to be ended here.
      Stop();
      throw std::runtime_error("ser2net does not listen on port " + std::to_string(port_) + ": " + Log());
    }
    usleep(5000);
  }
}

Ser2netProcess::~Ser2netProcess() {
  Stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string Ser2netProcess::address() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

std::string Ser2netProcess::Log() const {
  std::ifstream in(dir_ + "/ser2net.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Ser2netProcess::Stop() {
  // Besides making a second call harmless, this keeps -1 away from kill, which would signal every
  // process it may.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  const double limit = MonotonicSeconds() + 5;
  pid_t done = 0;
  while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && MonotonicSeconds() < limit) usleep(5000);
  // Zero means the child outlasted the five seconds. SIGKILL cannot be caught, so the wait after
  // it may block.
  if (done == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

}  // namespace gx5t::target
