// The parts of the installed command `harkwin`; main.cpp strings them
// together.
#include "wrapper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>

#include "harkwin.h"

// Options that choose what runs instead of the launcher; every argument after
// one of them belongs to that program. harkwin-match is told its mode too,
// and the recording that follows some modes is the player's own file, named
// from where harkwin was started.
struct wrapMode_t {
    const char *option;
    const char *program;
    int passOption;
    int takesFile;
    int headless;  // nothing to hear or see: no sound or screen to look at
};

static const wrapMode_t wrapModes[] = {
    {"--direct", "Harkwin", 0, 0, 0},       {"--record", "harkwin-match", 1, 1, 0},
    {"--replay", "harkwin-match", 1, 1, 0}, {"--verify", "harkwin-match", 1, 1, 1},
    {"--host", "harkwin-match", 1, 0, 0},   {"--join", "harkwin-match", 1, 0, 0},
    {"--bot", "harkwin-match", 1, 0, 0},    {"--tournament", "harkwin-match", 1, 0, 1},
};

static const char *WRAP_DEFAULT_PROGRAM = "launcher";

// Room a window leaves free on a screen, in tenths of its height, for the
// title bar and the desktop's panels.
static const int WRAP_SCREEN_TENTHS_USED = 9;

static wrapArgs_t WRAP_UsageError(const std::string &error)
{
    wrapArgs_t args;
    args.action = WRAP_USAGE_ERROR;
    args.error = error;
    return args;
}

static const wrapMode_t *WRAP_FindMode(const std::string &option)
{
    for (const wrapMode_t &mode : wrapModes)
        if (option == mode.option)
            return &mode;
    return nullptr;
}

wrapArgs_t WRAP_ParseArgs(int argc, char **argv)
{
    wrapArgs_t args;
    args.program = WRAP_DEFAULT_PROGRAM;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            args.action = WRAP_HELP;
            return args;
        }
        if (arg == "--version") {
            args.action = WRAP_VERSION;
            return args;
        }
        if (arg == "--sharp") {
            args.sharp = 1;
            continue;
        }
        if (arg == "--scale" || arg.rfind("--scale=", 0) == 0) {
            if (arg == "--scale") {
                if (i + 1 == argc)
                    return WRAP_UsageError("option '--scale' needs a factor");
                args.scale = argv[++i];
            } else {
                args.scale = arg.substr(strlen("--scale="));
            }
            if (!WRAP_ValidScale(args.scale))
                return WRAP_UsageError("invalid scale factor '" + args.scale +
                                       "' (a number above 0, such as 2 or 1.5)");
            continue;
        }
        if (const wrapMode_t *mode = WRAP_FindMode(arg)) {
            args.program = mode->program;
            args.programArgs.assign(argv + i + (mode->passOption ? 0 : 1), argv + argc);
            args.fileArg = mode->takesFile && argc > i + 1 ? 1 : -1;
            args.headless = mode->headless;
            args.reportsItself = mode->passOption;
            return args;
        }
        if (arg.size() > 1 && arg[0] == '-')
            return WRAP_UsageError("unknown option '" + arg + "'");
        return WRAP_UsageError("unexpected argument '" + arg + "'");
    }
    return args;
}

std::string WRAP_PathFrom(const std::string &from, const std::string &path)
{
    if (path.empty() || path[0] == '/')
        return path;
    return from + "/" + path;
}

void WRAP_PrintUsage(FILE *out)
{
    fputs("Usage: harkwin [--scale FACTOR] [--sharp] [--direct [SWITCH...]]\n"
          "       harkwin [--scale FACTOR] [--sharp] --record FILE [SWITCH...]\n"
          "       harkwin [--scale FACTOR] [--sharp] --replay FILE [-nosound]\n"
          "       harkwin --verify FILE\n"
          "       harkwin [--scale FACTOR] [--sharp] --host [PORT] [SWITCH...]\n"
          "       harkwin [--scale FACTOR] [--sharp] --join [HOST[:PORT]] [SWITCH...]\n"
          "       harkwin [--scale FACTOR] [--sharp] --bot LEVEL [SWITCH...]\n"
          "       harkwin --tournament A B --rounds N [--seed S]\n"
          "       harkwin --help | --version\n"
          "Starts Harkwin, a two-player shooter: the launcher, which asks for the game\n"
          "mode, the video mode and the sound, or with --direct the game at once.\n"
          "\n"
          "  --direct [SWITCH...]  start the game itself with its switches\n"
          "                        (-nosplash -windowed -nosound -usebot)\n"
          "  --record FILE         play a match (splash skipped) and record every frame\n"
          "                        in FILE; switches -windowed -nosound -usebot\n"
          "  --replay FILE         watch a recorded match in a window (Space pauses,\n"
          "                        Right steps, Up and Down change the speed, Escape leaves)\n"
          "  --verify FILE         replay a recording without a window and check every\n"
          "                        frame against it\n"
          "  --host [PORT]         open an online match (port 31750 by default) and wait\n"
          "                        for the other player; switches -windowed -nosound\n"
          "  --join [HOST[:PORT]]  join an online match; without HOST, find one on the\n"
          "                        local network\n"
          "  --bot LEVEL           play against a bot of LEVEL, 1 (a first game) to 5\n"
          "                        (hard for a practised player); you play the right\n"
          "                        half; switches -windowed -nosound\n"
          "  --tournament A B --rounds N [--seed S]\n"
          "                        let A and B (each a level or classic, the game's own\n"
          "                        bot) play N rounds without a window and print how\n"
          "                        many each won\n"
          "  --scale FACTOR        window of FACTOR times 800 x 600 (2, 3, 1.5, ...);\n"
          "                        by default the largest whole factor that fits the screen\n"
          "  --sharp               scale with sharp pixels instead of smoothing them,\n"
          "                        in a window and in full screen\n"
          "  -h, --help            show this help and exit\n"
          "  --version             show the game's version and exit\n"
          "\n"
          "The game runs in ${XDG_STATE_HOME:-~/.local/state}/harkwin and writes its\n"
          "message log messages.txt there; online matches and matches against a bot\n"
          "are recorded in its recordings/ folder. Without a working sound device it\n"
          "plays silently.\n"
          "See harkwin(6).\n",
          out);
}

// A decimal number above 0: digits with an optional fraction.
int WRAP_ValidScale(const std::string &text)
{
    size_t digits = 0, points = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digits++;
        else if (c == '.')
            points++;
        else
            return 0;
    }
    return digits > 0 && points <= 1 && strtod(text.c_str(), nullptr) > 0;
}

// The largest whole factor at which the 800 x 600 window fits the screen with
// room for a title bar; 0 when the screen's size is unknown.
int WRAP_ScaleForScreen(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    int factor = 1;
    while (SCREEN_WIDTH * (factor + 1) <= width &&
           SCREEN_HEIGHT * (factor + 1) * 10 <= height * WRAP_SCREEN_TENTHS_USED)
        factor++;
    return factor;
}

// ${variable}/harkwin, or ~/underHome/harkwin where the variable is unset or
// not an absolute path (such values are to be ignored); empty without HOME.
std::string WRAP_EnvDir(const char *variable, const char *underHome)
{
    const char *value = getenv(variable);
    if (value && value[0] == '/')
        return std::string(value) + "/harkwin";
    const char *home = getenv("HOME");
    if (!home || !home[0])
        return "";
    return std::string(home) + "/" + underHome + "/harkwin";
}

static int WRAP_Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

static int WRAP_IsLink(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// mkdir -p.
static int WRAP_MakeDirs(const std::string &path)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            return 0;
    }
}

// rename(), or a copy and a removal where the two lie on different file
// systems.
static int WRAP_MoveFile(const std::string &from, const std::string &to)
{
    if (rename(from.c_str(), to.c_str()) == 0)
        return 0;
    if (errno != EXDEV)
        return errno;
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    out.close();
    if (!in || !out)
        return EIO;
    return unlink(from.c_str()) == 0 ? 0 : errno;
}

// The player's folder used to be ${XDG_DATA_HOME:-~/.local/share}/harkwin,
// which is also where an install with the prefix ~/.local puts the game's
// data. Once, when the new folder does not exist yet, the message log moves
// over and the old link to the data goes; anything else there (an install's
// data, a data/ folder of the player's) stays. Returns 1 when it moved.
int WRAP_MoveOldUserDir(const std::string &oldDir, const std::string &userDir)
{
    struct stat st;
    if (oldDir == userDir || WRAP_Exists(userDir) || stat(oldDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    if (WRAP_MakeDirs(userDir) != 0)
        return 0;
    std::string log = oldDir + "/" + COM_LOG_FILE;
    if (WRAP_Exists(log))
        WRAP_MoveFile(log, userDir + "/" + COM_LOG_FILE);
    if (WRAP_IsLink(oldDir + "/data"))
        unlink((oldDir + "/data").c_str());
    rmdir(oldDir.c_str());  // only when nothing else is left
    return 1;
}

// Makes the player's folder and links the installed data into it as data.
// A data/ folder that the player put there is left alone; the link is renewed,
// so it follows an install that has moved. Returns 0 or an errno value.
int WRAP_PrepareUserDir(const std::string &userDir, const std::string &dataDir)
{
    int err = WRAP_MakeDirs(userDir);
    if (err != 0)
        return err;
    std::string link = userDir + "/data";
    if (WRAP_Exists(link) && !WRAP_IsLink(link))
        return 0;
    char target[4096];
    ssize_t len = readlink(link.c_str(), target, sizeof target);
    if (len >= 0 && std::string(target, static_cast<size_t>(len)) == dataDir)
        return 0;
    if (len >= 0 && unlink(link.c_str()) != 0)
        return errno;
    return symlink(dataDir.c_str(), link.c_str()) == 0 ? 0 : errno;
}

// Opens the audio device exactly as the game does and reads the desktop's
// size before any video mode is set. What the audio libraries print while
// they fail is kept off the terminal: the caller says it in one line.
void WRAP_Probe(wrapProbe_t *probe, int wantScreen)
{
    fflush(stderr);
    int savedErr = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDERR_FILENO);
        close(null);
    }

    if (wantScreen && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        const SDL_VideoInfo *info = SDL_GetVideoInfo();
        if (info) {
            probe->screenWidth = info->current_w;
            probe->screenHeight = info->current_h;
        }
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && COM_OpenAudio() == 0) {
        probe->audioWorks = 1;
        Mix_CloseAudio();
    } else {
        probe->audioWorks = 0;
        probe->audioError = SDL_GetError();
    }
    SDL_Quit();

    if (savedErr >= 0) {
        dup2(savedErr, STDERR_FILENO);
        close(savedErr);
    }
}

// A SIGTERM for harkwin is meant for the game: it goes to the children of the
// program harkwin started (the game the launcher runs), or to that program
// itself while it has none, so the game shuts down the normal way.
static void WRAP_ForwardTerm(pid_t child)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task/%d/children", static_cast<int>(child), static_cast<int>(child));
    std::ifstream children(path);
    int grandchild, forwarded = 0;
    while (children >> grandchild) {
        kill(static_cast<pid_t>(grandchild), SIGTERM);
        forwarded = 1;
    }
    if (!forwarded)
        kill(child, SIGTERM);
}

// Runs the command and waits for it; returns its wait status. Like the
// launcher, harkwin lets Ctrl+C and Ctrl+\ on the terminal reach the program
// and keeps waiting; SIGTERM is forwarded.
int WRAP_RunProgram(const std::vector<std::string> &command)
{
    std::vector<char *> argv;
    for (const std::string &arg : command)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);

    sigset_t waitFor, oldMask;
    sigemptyset(&waitFor);
    sigaddset(&waitFor, SIGCHLD);
    sigaddset(&waitFor, SIGTERM);
    sigprocmask(SIG_BLOCK, &waitFor, &oldMask);
    struct sigaction ignore, oldInt, oldQuit;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    int status = 127 << 8;
    pid_t pid = fork();
    if (pid == 0) {
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        sigprocmask(SIG_SETMASK, &oldMask, nullptr);
        execv(argv[0], argv.data());
        fprintf(stderr, "harkwin: cannot start %s: %s\n", argv[0], strerror(errno));
        _exit(127);
    }
    if (pid < 0) {
        fprintf(stderr, "harkwin: cannot start %s: %s\n", argv[0], strerror(errno));
    } else {
        for (;;) {
            int sig = 0;
            sigwait(&waitFor, &sig);
            if (sig == SIGTERM)
                WRAP_ForwardTerm(pid);
            else if (waitpid(pid, &status, WNOHANG) == pid)
                break;
        }
    }

    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    return status;
}

static std::vector<std::string> WRAP_LastLines(const std::string &path, int count)
{
    std::ifstream in(path);
    std::deque<std::string> last;
    std::string line;
    while (std::getline(in, line)) {
        last.push_back(line);
        if (static_cast<int>(last.size()) > count)
            last.pop_front();
    }
    return std::vector<std::string>(last.begin(), last.end());
}

int WRAP_LogEndedNormally(const std::string &path)
{
    std::vector<std::string> last = WRAP_LastLines(path, 1);
    return !last.empty() && last[0] == COM_SHUTDOWN_LINE;
}

void WRAP_ReportFailedStart(const std::string &path, FILE *out)
{
    if (!WRAP_Exists(path)) {
        fprintf(out, "harkwin: the game did not start: it wrote no message log %s\n", path.c_str());
        return;
    }
    fprintf(out, "harkwin: the game did not shut down normally; the last lines of its message log %s:\n", path.c_str());
    for (const std::string &line : WRAP_LastLines(path, WRAP_REPORT_LINES))
        fprintf(out, "  %s\n", line.c_str());
}
