// Programs started in the background by the tests and the benchmarks: the
// program, its arguments, working directory, environment and standard
// streams in one record.
#ifndef HARKWIN_LAUNCH_H
#define HARKWIN_LAUNCH_H

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct launch_t {
    std::string exe;
    std::vector<std::string> args;
    std::string dir;               // its working directory; "" for this one's
    std::vector<std::string> env;  // NAME=value over this process's environment; NAME removes it
    std::string in = "/dev/null";  // files for its standard streams
    std::string out = "/dev/null";
    std::string err = "/dev/null";
};

// Starts the program; -1 when it could not be started.
pid_t Launch(const launch_t &child);
// Waits for its end and returns its exit status, or 128 + the signal that
// ended it; fills `usage` when given.
int WaitForExit(pid_t pid, rusage *usage = nullptr);
// Whether it has ended, checked without reaping it (a child that has ended
// and is not yet waited for still takes signals, so kill(pid, 0) cannot tell).
bool HasEnded(pid_t pid);

#endif
