#include "platform/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "platform/failure.h"

namespace gx5t {

namespace {

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(int out, pid_t parent, char* const* argv) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(128 + SIGTERM);  // the parent went before the line above
  setpgid(0, 0);
  // Until the exec the parent's handlers are this process's: a signal
  // passed on now would only be noted here and lost with the exec. The
  // parent blocked every signal for the fork; with the default actions
  // back, one that came meanwhile ends the child when it is unblocked.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action {};
    if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL) {
      action.sa_handler = SIG_DFL;
      action.sa_flags = 0;
      sigaction(sig, &action, nullptr);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int in = open("/dev/null", O_RDONLY);
  if (in >= 0 && in != 0) {
    dup2(in, 0);
    close(in);
  }
  dup2(out, 1);
  dup2(out, 2);
  if (out > 2) close(out);
  execv(argv[0], argv);
  const int err = errno;
  const char* text = "cannot start the program: ";
  (void)!write(2, text, std::strlen(text));
  (void)!write(2, argv[0], std::strlen(argv[0]));
  (void)!write(2, ": ", 2);
  (void)!write(2, std::strerror(err), std::strlen(std::strerror(err)));
  (void)!write(2, "\n", 1);
  _exit(127);
}

}  // namespace

HostChildProcesses::~HostChildProcesses() {
  for (Child& child : children_)
    if (child.out >= 0) close(child.out);
}

int HostChildProcesses::Start(const std::vector<std::string>& argv) {
  if (argv.empty()) throw Failure(kIllegalArgument, "no program to start");
  std::vector<std::string> copy = argv;
  std::vector<char*> pointers;
  for (std::string& a : copy) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw Failure(FailureCodeForErrno(errno), std::string("no pipe for a child: ") + std::strerror(errno));
  const pid_t parent = getpid();
  sigset_t all, previous;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  const pid_t pid = fork();
  if (pid != 0) sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) {
    const int err = errno;
    close(fds[0]);
    close(fds[1]);
    throw Failure(FailureCodeForErrno(err), std::string("cannot start ") + argv[0] + ": " + std::strerror(err));
  }
  if (pid == 0) ExecChild(fds[1], parent, pointers.data());
  close(fds[1]);
  // Either side may set the group first; both do, so a signal sent right
  // after this finds the child in its own group.
  setpgid(pid, pid);
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  children_.push_back(Child{pid, fds[0]});
  return static_cast<int>(children_.size()) - 1;
}

void HostChildProcesses::Wait(double until) {
  std::vector<pollfd> fds;
  std::vector<Child*> polled;
  bool unreaped_without_pipe = false;
  for (Child& child : children_) {
    if (child.out >= 0) {
      fds.push_back(pollfd{child.out, POLLIN, 0});
      polled.push_back(&child);
    } else if (!child.reaped) {
      unreaped_without_pipe = true;
    }
  }
  const double left = until - clock_.Now();
  if (left <= 0) return;
  // A child that ends closes its pipe, which wakes the poll; one whose
  // pipe is closed already is looked at again within 50 ms.
  const double bound = unreaped_without_pipe ? std::min(left, 0.05) : left;
  if (fds.empty()) {
    clock_.SleepUntil(clock_.Now() + bound);
    return;
  }
  const int ms = static_cast<int>(std::ceil(bound * 1000));
  if (poll(fds.data(), fds.size(), ms) < 0) return;  // EINTR: a signal came; the caller looks
  for (std::size_t i = 0; i < fds.size(); ++i)
    if (fds[i].revents != 0) polled[i]->readable = true;
}

// Reads only what poll found, so that idle children cost no calls; a
// short read means the pipe is empty for now.
std::string HostChildProcesses::Read(int number) {
  Child& child = children_.at(static_cast<std::size_t>(number));
  std::string text;
  if (!child.readable && !child.reaped) return text;
  child.readable = false;
  while (child.out >= 0) {
    char buffer[16384];
    const ssize_t n = read(child.out, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < sizeof buffer && !child.reaped) break;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {  // the end of its output (or a pipe that failed)
      close(child.out);
      child.out = -1;
    }
  }
  return text;
}

std::optional<int> HostChildProcesses::Ended(int number) {
  Child& child = children_.at(static_cast<std::size_t>(number));
  if (!child.reaped) {
    // A child that ends closes its pipe; while the pipe is open, waitpid
    // is asked now and then only (a child may close its output and go on).
    if (child.out >= 0) {
      const double now = clock_.Now();
      if (now < child.next_reap) return std::nullopt;
      child.next_reap = now + 0.1;
    }
    int status = 0;
    pid_t r;
    do {
      r = waitpid(child.pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return std::nullopt;
    child.reaped = true;
    if (r < 0)
      child.status = 127;  // not ours to wait for: cannot happen with our own children
    else if (WIFEXITED(status))
      child.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
      child.status = 128 + WTERMSIG(status);
  }
  return child.status;
}

void HostChildProcesses::Signal(int number, int signal) {
  Child& child = children_.at(static_cast<std::size_t>(number));
  if (!child.reaped) kill(child.pid, signal);
}

std::string SelfProgram() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "/proc/self/exe";
  path[n] = '\0';
  return path;
}

}  // namespace gx5t
