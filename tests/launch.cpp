/*
 * Runs child programs through posix_spawn. Launch first builds the environment and argument
 * strings, then passes pointers into them and returns a pid. HasEnded can poll that pid without
 * consuming the exit status, which WaitForExit collects once.
 */
#include "launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// Sets NAME=value in an environment list, replacing an earlier NAME (getenv
// returns the first match, so an appended duplicate would be ignored); a bare
// NAME removes it.
static void PutEnv(std::vector<std::string> &envStore, const std::string &entry)
{
    size_t eq = entry.find('=');
    // The '=' stays in the prefix, so removing PATH leaves PATHEXT=x alone.
    std::string prefix = eq == std::string::npos ? entry + "=" : entry.substr(0, eq + 1);
    for (auto e = envStore.begin(); e != envStore.end(); ++e) {
        if (e->compare(0, prefix.size(), prefix) == 0) {
            envStore.erase(e);
            break;
        }
    }
    if (eq != std::string::npos)
        envStore.push_back(entry);
}

// The pointers borrow from `strings`, which must outlive them unchanged; the closing null ends the
// list for posix_spawn.
static std::vector<char *> Pointers(std::vector<std::string> &strings)
{
    std::vector<char *> p;
    for (std::string &s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

pid_t Launch(const launch_t &child)
{
    std::vector<std::string> envStore;
    for (char **e = environ; *e; e++)
        envStore.push_back(*e);
    for (const std::string &e : child.env)
        PutEnv(envStore, e);
    std::vector<std::string> argStore{child.exe};
    argStore.insert(argStore.end(), child.args.begin(), child.args.end());
    std::vector<char *> envp = Pointers(envStore), argv = Pointers(argStore);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // File actions run in the order they were added, so relative stream paths resolve inside
    // child.dir.
    if (!child.dir.empty())
        posix_spawn_file_actions_addchdir_np(&fa, child.dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, child.in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    if (posix_spawn(&pid, child.exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

int WaitForExit(pid_t pid, rusage *usage)
{
    int status = 0;
    rusage ignored;
    // wait4 would take -1, which a failed Launch returns, to mean any child.
    if (pid <= 0 || wait4(pid, &status, 0, usage ? usage : &ignored) < 0)
        return -1;
    // A child killed by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool HasEnded(pid_t pid)
{
    // With WNOHANG, waitid also returns 0 while the child still runs; si_pid then stays 0.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}
