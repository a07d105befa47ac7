/*
 * Runs a program with its standard output on a pipe, takes the first line it prints as the tty
 * path, and later ends it within a bounded wait. The constructor and Stop share the child's pid
 * and the read end of the pipe. Stop resets both to -1, so the destructor does nothing after an
 * explicit Stop. The constructor calls Stop before it throws, because no destructor runs for a
 * half-built object.
 */
#include "support/target_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/host_clock.h"

namespace gx5t::target {

TargetProcess::TargetProcess(const std::string& program, const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent holds a write end, read would not see end of file when the child exits early.
  close(pipe_fds[1]);
  out_ = pipe_fds[0];
  const double limit = MonotonicSeconds() + 5;
  std::string line;
  while (line.find('\n') == std::string::npos) {
    const double left = limit - MonotonicSeconds();
    pollfd p{out_, POLLIN, 0};
    // The + 1 makes up for the cut fraction: 0.4 ms left waits 1 ms instead of polling with 0.
    if (left <= 0 || poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) break;
    char buffer[256];
    ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  if (line.find('\n') == std::string::npos) {
    Stop();
    throw std::runtime_error(program + " did not tell its tty");
  }
  tty_path_ = line.substr(0, line.find('\n'));
}

TargetProcess::~TargetProcess() { Stop(); }

int TargetProcess::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  const double limit = MonotonicSeconds() + 5;
  pid_t done = 0;
  while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && MonotonicSeconds() < limit) usleep(10000);
  int result = -1;
  if (done == pid_ && WIFEXITED(status)) {
    result = WEXITSTATUS(status);
  } else if (done == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  if (out_ >= 0) close(out_);
  out_ = -1;
  return result;
}

}  // namespace gx5t::target
