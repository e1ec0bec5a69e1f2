// Runs a command and records its wall time and its peak resident set:
//
//   child_peak RECORD COMMAND [ARGS...]
//
// Forks, runs COMMAND in the child (its output goes where this program's
// goes), waits for it with wait4 and writes one JSON object to the file
// RECORD: {"seconds": wall time from fork to exit, "max_rss_kib": the
// child's ru_maxrss, "exit": its exit status (128 + N when killed by signal
// N)}. Exits with the child's status.
//
// bench/run_benchmarks.py starts `pdev check` through this program instead
// of reading ru_maxrss itself: Linux carries a process's high-water mark of
// resident memory across fork and execve, so a child of the Python runner
// would report at least the runner's own peak. A child of this program
// starts from this program's resident set, a few hundred KiB to a couple of
// MiB, which is the floor of every figure it reports.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: child_peak RECORD COMMAND [ARGS...]\n", stderr);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("child_peak: fork");
    return 1;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "child_peak: cannot run %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) < 0) {
    std::perror("child_peak: wait4");
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  FILE* record = std::fopen(argv[1], "w");
  if (record == nullptr) {
    std::perror("child_peak: cannot write the record");
    return 1;
  }
  std::fprintf(record, "{\"seconds\": %.9f, \"max_rss_kib\": %ld, \"exit\": %d}\n", seconds, usage.ru_maxrss,
               exit_status);
  std::fclose(record);
  return exit_status;
}
