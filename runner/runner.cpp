// One child program, started and waited for.
#include "runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

static constexpr int RUN_EXEC_FAILED_STATUS = 127;

// The SIGTERM goes to the children of the program started, or to that
// program itself while it has none, so the game shuts down the normal way.
static void RUN_ForwardTerm(pid_t child)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task/%d/children", static_cast<int>(child), static_cast<int>(child));
    int forwarded = 0;
    if (FILE *children = fopen(path, "r")) {
        int grandchild;
        while (fscanf(children, "%d", &grandchild) == 1) {
            kill(static_cast<pid_t>(grandchild), SIGTERM);
            forwarded = 1;
        }
        fclose(children);
    }
    if (!forwarded)
        kill(child, SIGTERM);
}

// A failed exec is reported through the pipe; a successful one closes it
// unwritten, so the program's own exit status is never mistaken for it.
static int RUN_ExecError(int fd)
{
    int err = 0;
    ssize_t got;
    do
        got = read(fd, &err, sizeof err);
    while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof err) ? err : 0;
}

static void RUN_Wait(pid_t pid, bool forwardTerm, const sigset_t *waitFor, int *status)
{
    if (!forwardTerm) {
        while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
        }
        return;
    }
    for (;;) {
        int sig = 0;
        sigwait(waitFor, &sig);
        if (sig == SIGTERM)
            RUN_ForwardTerm(pid);
        else if (waitpid(pid, status, WNOHANG) == pid)
            return;
    }
}

int RUN_Program(const std::string &path, const std::vector<std::string> &args, bool forwardTerm, int *status)
{
    *status = RUN_EXEC_FAILED_STATUS << 8;
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return errno;

    // SIGTERM and the child's end are taken by sigwait while it runs.
    sigset_t waitFor, oldMask;
    sigemptyset(&waitFor);
    if (forwardTerm) {
        sigaddset(&waitFor, SIGCHLD);
        sigaddset(&waitFor, SIGTERM);
    }
    sigprocmask(SIG_BLOCK, &waitFor, &oldMask);
    struct sigaction ignore, oldInt, oldQuit;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    pid_t pid = fork();
    if (pid == 0) {
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        sigprocmask(SIG_SETMASK, &oldMask, nullptr);
        execv(path.c_str(), argv.data());
        int err = errno;
        while (write(report[1], &err, sizeof err) < 0 && errno == EINTR) {
        }
        _exit(RUN_EXEC_FAILED_STATUS);
    }
    int err = pid < 0 ? errno : 0;
    close(report[1]);
    if (pid > 0) {
        err = RUN_ExecError(report[0]);
        RUN_Wait(pid, forwardTerm, &waitFor, status);
    }
    close(report[0]);

    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    return err;
}
