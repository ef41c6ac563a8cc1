// Running one program as a child and waiting for it: the launcher runs the
// game with it, the command harkwin runs the launcher, the game or
// harkwin-match.
#ifndef HARKWIN_RUNNER_H
#define HARKWIN_RUNNER_H

#include <string>
#include <vector>

// Starts the program at `path` with the arguments `args` (args[0] is the name
// it is told) and waits until it has ended. No shell is involved, so no
// character of the path or the arguments is ever interpreted.
//
// Ctrl+C and Ctrl+\ on the terminal reach the program and this one alike: the
// program starts with the dispositions this one had and decides what they
// mean, this one ignores them while it waits. With `forwardTerm`, a SIGTERM
// for this program is meant for the game: it goes on to the program's own
// children (the game the launcher runs), or to the program itself while it
// has none; without, SIGTERM does to this program what it did before.
//
// Returns 0 with the program's wait status in `*status`, or the errno value
// that kept the program from starting (then `*status` says it ended with
// status 127).
int RUN_Program(const std::string &path, const std::vector<std::string> &args, bool forwardTerm, int *status);

#endif
