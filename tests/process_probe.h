// What a test can see of its own process from outside the library: the open
// file descriptors, whether a file is locked or opens for writing, a file made
// immutable, and a child process with little memory to spare.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace vorn_test {

// True when the file opens for reading and writing.
inline bool OpensForWriting(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

// Sets or clears the immutable attribute, as `chattr +i` / `chattr -i` do.
inline bool SetImmutable(const std::string& path, bool on) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

// The process's open descriptors and what each one names.
inline std::map<int, std::string> OpenDescriptors() {
  std::map<int, std::string> out;
  for (int fd = 0; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) continue;
    char target[512] = {};
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t got = readlink(link.c_str(), target, sizeof target - 1);
    out[fd] = got > 0 ? std::string(target, static_cast<size_t>(got)) : "?";
  }
  return out;
}

// Another program could lock the file exclusively now.
inline bool Lockable(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) close(fd);
  return locked;
}

// Runs `session` in a child process whose address space may grow by only
// `margin` bytes beyond what it uses now; returns the child's exit code, or
// -signal when it died of one. (AddressSanitizer reserves far more address
// space than any margin, so sanitized builds leave these sessions out.)
inline int WithLittleMemory(size_t margin, const std::function<int()>& session) {
  pid_t child = fork();
  if (child < 0) return -1000;
  if (child == 0) {
    alarm(60);
    long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    if (pages <= 0) _exit(90);
    rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + margin;
    rlimit lim{limit, limit};
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(91);
    _exit(session());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace vorn_test
