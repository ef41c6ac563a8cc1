// The installed command `harkwin`. The game reads data/ from its working
// directory and writes its message log there, so it runs in a folder of the
// player's own, ${XDG_STATE_HOME:-~/.local/state}/harkwin, which holds a link
// to the installed data and the log. The programs and the data are found
// relative to this program's own place, so an install works under any prefix
// and can be moved as a whole.
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "harkwin.h"
#include "modes.h"
#include "runner.h"
#include "wrapper.h"

#ifndef HARKWIN_BIN_TO_PROGRAMS
#error "HARKWIN_BIN_TO_PROGRAMS: the program folder, relative to harkwin's own folder"
#endif
#ifndef HARKWIN_BIN_TO_DATA
#error "HARKWIN_BIN_TO_DATA: the data folder, relative to harkwin's own folder"
#endif

static int WRAP_Fail(const char *what, const std::string &path, int err)
{
    fprintf(stderr, "harkwin: %s %s: %s\n", what, path.c_str(), strerror(err));
    return EXIT_FAILURE;
}

// The path relative to the folder that holds this program, named in full.
static std::string WRAP_InstallPath(const char *relative)
{
    char self[PATH_MAX];
    ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len < 0)
        return relative;
    std::string path(self, static_cast<size_t>(len));
    return path.substr(0, path.rfind('/')) + "/" + relative;
}

// That folder with every link resolved; empty where it does not exist.
static std::string WRAP_InstallDir(const char *relative)
{
    char resolved[PATH_MAX];
    return realpath(WRAP_InstallPath(relative).c_str(), resolved) ? resolved : "";
}

// Sound and window size for the program about to start, through the
// environment it inherits. Without a working sound device the program plays
// silently, and the player is told where sound would be played: here for
// the game and the launcher (whose questions include the sound), by
// harkwin-match once its match shows. Returns SDL's reason when told here,
// for the message log.
static std::string WRAP_ChooseEnvironment(const wrapArgs_t &args)
{
    int wantScreen = args.scale.empty() && !getenv(WRAP_SCALE_VARIABLE);
    wrapProbe_t probe;
    WRAP_Probe(&probe, wantScreen);
    std::string told;
    unsetenv(MODE_NO_SOUND_VARIABLE);
    if (!probe.audioWorks) {
        std::string reason = probe.audioError.empty() ? "no reason given" : probe.audioError;
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (args.reportsItself) {
            setenv(MODE_NO_SOUND_VARIABLE, reason.c_str(), 1);
        } else if (args.sound) {
            fprintf(stderr, "harkwin: %s\n", MODE_NO_SOUND_LINE);
            told = reason;
        }
    }
    if (!args.scale.empty()) {
        setenv(WRAP_SCALE_VARIABLE, args.scale.c_str(), 1);
    } else if (int factor = WRAP_ScaleForScreen(probe.screenWidth, probe.screenHeight, args.windowHeight)) {
        setenv(WRAP_SCALE_VARIABLE, std::to_string(factor).c_str(), 1);
    }
    if (args.sharp)
        setenv(WRAP_METHOD_VARIABLE, "nearest", 1);
    return told;
}

// harkwin's exit status once the program has ended, with what the player
// must be told: a game that did not end well shows its log's last lines.
static int WRAP_Outcome(const wrapArgs_t &args, int status, const std::string &log)
{
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT && access(log.c_str(), F_OK) != 0)
        return 128 + SIGINT;  // Ctrl+C at the launcher's questions
    int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : EXIT_FAILURE;
    // harkwin-match says what went wrong and ends with a status of its own;
    // the log is shown as well when its game started and did not end well.
    if (args.reportsItself) {
        if (exitStatus != 0 && access(log.c_str(), F_OK) == 0 && !WRAP_LogEndedNormally(log))
            WRAP_ReportFailedStart(log, stderr);
        return exitStatus;
    }
    if (!WRAP_LogEndedNormally(log)) {
        WRAP_ReportFailedStart(log, stderr);
        return EXIT_FAILURE;
    }
    return exitStatus;
}

// With --wait-on-failure, a terminal that closes as soon as harkwin ends
// keeps the reason for a failure on screen until the player has read it.
static void WRAP_WaitForEnter(void)
{
    fprintf(stderr, "harkwin: press Enter to close.\n");
    int c;
    do
        c = getchar();
    while (c != EOF && c != '\n');
}

static int WRAP_Run(const wrapArgs_t &args)
{
    std::string programs = WRAP_InstallDir(HARKWIN_BIN_TO_PROGRAMS);
    std::string data = WRAP_InstallDir(HARKWIN_BIN_TO_DATA);
    std::string program = programs + "/" + args.program;
    if (programs.empty())
        return WRAP_Fail("cannot find the program folder", WRAP_InstallPath(HARKWIN_BIN_TO_PROGRAMS), ENOENT);
    if (access(program.c_str(), X_OK) != 0)
        return WRAP_Fail("cannot find the program", program, errno);
    if (data.empty())
        return WRAP_Fail("cannot find the game's data", WRAP_InstallPath(HARKWIN_BIN_TO_DATA), ENOENT);

    std::string userDir = WRAP_EnvDir("XDG_STATE_HOME", ".local/state");
    std::string oldDir = WRAP_EnvDir("XDG_DATA_HOME", ".local/share");
    if (userDir.empty()) {
        fprintf(stderr, "harkwin: HOME is not set\n");
        return EXIT_FAILURE;
    }
    if (WRAP_MoveOldUserDir(oldDir, userDir))
        fprintf(stderr, "harkwin: your game folder is now %s (moved from %s)\n", userDir.c_str(), oldDir.c_str());
    if (int err = WRAP_PrepareUserDir(userDir, data))
        return WRAP_Fail("cannot prepare", userDir, err);
    std::string noSound = args.headless ? "" : WRAP_ChooseEnvironment(args);
    std::vector<std::string> programArgs = args.programArgs;
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here))
        return WRAP_Fail("cannot tell the folder it was started in:", ".", errno);
    if (args.fileArg >= 0) {
        std::string &file = programArgs[static_cast<size_t>(args.fileArg)];
        file = WRAP_PathFrom(here, file);
    }
    if (args.reportsItself)
        setenv(MODE_TYPED_IN_VARIABLE, here, 1);

    if (chdir(userDir.c_str()) != 0)
        return WRAP_Fail("cannot enter", userDir, errno);
    // The game rewrites its log at every start; without the old one, a game
    // that never started cannot pass for one that ended well.
    std::string log = userDir + "/" + COM_LOG_FILE;
    unlink(log.c_str());

    // harkwin-match speaks as harkwin: it takes its name from its first
    // argument, as programs do.
    std::vector<std::string> command{args.reportsItself ? "harkwin" : program};
    command.insert(command.end(), programArgs.begin(), programArgs.end());
    int status;
    if (int err = RUN_Program(program, command, true, &status))
        fprintf(stderr, "harkwin: cannot start %s: %s\n", program.c_str(), strerror(err));
    int exitStatus = WRAP_Outcome(args, status, log);
    if (!noSound.empty())
        WRAP_NoteInLog(log, "harkwin: no sound: the audio device cannot be opened (" + noSound +
                                "); the game played silently");
    return exitStatus;
}

int main(int argc, char **argv)
{
    wrapArgs_t args = WRAP_ParseArgs(argc, argv);
    if (args.action == WRAP_HELP) {
        WRAP_PrintUsage(stdout);
        return EXIT_SUCCESS;
    }
    if (args.action == WRAP_VERSION) {
        printf("harkwin %s\n", GAME_VERSION);
        return EXIT_SUCCESS;
    }
    if (args.action == WRAP_USAGE_ERROR) {
        fprintf(stderr, "harkwin: %s\nTry 'harkwin --help' for more information.\n", args.error.c_str());
        return WRAP_USAGE_STATUS;
    }
    for (const std::string &warning : args.warnings)
        fprintf(stderr, "harkwin: %s\n", warning.c_str());
    int status = WRAP_Run(args);
    if (args.waitOnFailure && status != EXIT_SUCCESS && status != 128 + SIGINT)
        WRAP_WaitForEnter();
    return status;
}
