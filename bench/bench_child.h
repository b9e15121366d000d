#pragma once
// Runs a piece of benchmark work in a child process of its own, so that the
// peak resident memory it reports is that work's alone (plus what the parent
// held before the fork).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

// The child's peak resident memory in MB, or a negative value when the child
// could not be started or waited for.
inline double run_in_child(const std::function<void()>& work) {
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    work();
    std::fflush(stdout);
    std::_Exit(0);
  }
  if (child < 0) {
    std::perror("fork");
    return -1;
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) < 0) {
    std::perror("wait4");
    return -1;
  }
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}
