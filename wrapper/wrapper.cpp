// The parts of the installed command `harkwin`; main.cpp strings them
// together.
#include "wrapper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>

#include "harkwin.h"
#include "modes.h"

static const char *WRAP_DEFAULT_PROGRAM = "launcher";

// Room a window leaves free on a screen, in tenths of its height, for the
// title bar and the desktop's panels.
static const int WRAP_SCREEN_TENTHS_USED = 9;

// The help's columns: options from the third, what they do from the 25th,
// lines up to the 79th.
static const int WRAP_HELP_INDENT = 24;
static const int WRAP_HELP_WIDTH = 79;

static wrapArgs_t WRAP_UsageError(const std::string &error)
{
    wrapArgs_t args;
    args.action = WRAP_USAGE_ERROR;
    args.error = error;
    return args;
}

// A mode of the table of modes, with the words that follow it: every one of
// them belongs to the program that runs the mode. harkwin-match is told the
// mode too, under the name harkwin, so that it speaks as the command typed;
// the recording that follows some modes is the player's own file, named
// from where harkwin was started.
static wrapArgs_t WRAP_ModeArgs(wrapArgs_t args, const modeRow_t *mode, int argc, char **argv, int at)
{
    const char *const *words = argv + at + 1;
    int count = argc - at - 1;
    modeArgs_t parsed;
    char error[300];
    if (!MODE_Parse(mode, words, count, &parsed, error, sizeof error))
        return WRAP_UsageError(error);
    bool game = strcmp(mode->program, MODE_GAME) == 0;
    args.program = mode->program;
    args.programArgs.assign(argv + at + (game ? 1 : 0), argv + argc);
    int file = MODE_FileWord(&parsed);
    args.fileArg = file >= 0 ? file + (game ? 0 : 1) : -1;
    args.headless = mode->headless;
    args.reportsItself = !game;
    args.windowHeight = game ? SCREEN_HEIGHT : SCREEN_HEIGHT + MODE_BAND_HEIGHT;
    for (int i = 0; i < count; i++) {
        if (!strcmp(words[i], "-nosound"))
            args.sound = 0;
        if (game && !MODE_IsGameSwitch(words[i]))
            args.warnings.push_back(std::string("the game does not know '") + words[i] + "' and goes on without it");
    }
    if (args.headless)
        args.sound = 0;
    return args;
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
        if (arg == "--wait-on-failure") {
            args.waitOnFailure = 1;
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
        if (const modeRow_t *mode = MODE_Find(argv[i]))
            return WRAP_ModeArgs(args, mode, argc, argv, i);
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

// An option and what it does, the text wrapped into the help's right column
// (below the option where the option is too long for its own).
static void WRAP_PrintOption(FILE *out, const std::string &option, const std::string &text)
{
    const size_t indent = static_cast<size_t>(WRAP_HELP_INDENT);
    const size_t room = static_cast<size_t>(WRAP_HELP_WIDTH - WRAP_HELP_INDENT);
    std::string line = "  " + option;
    if (line.size() + 2 > indent) {
        fprintf(out, "%s\n", line.c_str());
        line.clear();
    }
    for (size_t from = 0; from < text.size();) {
        size_t to = text.size();
        if (to - from > room) {
            to = text.rfind(' ', from + room);
            if (to == std::string::npos || to <= from)
                to = text.size();
        }
        line.resize(indent, ' ');
        fprintf(out, "%s%s\n", line.c_str(), text.substr(from, to - from).c_str());
        line.clear();
        from = to + 1;
    }
}

void WRAP_PrintUsage(FILE *out)
{
    char words[200];
    const char *prefix = "[--scale FACTOR] [--sharp] ";
    // The game's mode is a choice: without it the launcher starts.
    for (int i = 0; i < MODE_COUNT; i++) {
        if (!strcmp(MODES[i].program, MODE_GAME)) {
            MODE_Synopsis(&MODES[i], true, words, sizeof words);
            fprintf(out, "Usage: harkwin %s[%s]\n", prefix, words);
        }
    }
    for (int i = 0; i < MODE_COUNT; i++) {
        if (!strcmp(MODES[i].program, MODE_GAME))
            continue;
        MODE_Synopsis(&MODES[i], true, words, sizeof words);
        fprintf(out, "       harkwin %s%s\n", MODES[i].headless ? "" : prefix, words);
    }
    fputs("       harkwin --help | --version\n"
          "Starts Harkwin, a two-player shooter: the launcher, which asks for the game\n"
          "mode, the video mode and the sound, or with --direct the game at once.\n"
          "\n",
          out);
    for (int i = 0; i < MODE_COUNT; i++) {
        char help[400];
        MODE_Label(&MODES[i], words, sizeof words);
        MODE_Help(&MODES[i], help, sizeof help);
        WRAP_PrintOption(out, words, help);
    }
    WRAP_PrintOption(out, "--scale FACTOR",
                     "window of FACTOR times 800 x 600 (2, 3, 1.5, ...); by default the largest whole factor that "
                     "fits the screen");
    WRAP_PrintOption(out, "--sharp",
                     "scale with sharp pixels instead of smoothing them, in a window and in full screen");
    WRAP_PrintOption(out, "--wait-on-failure",
                     "when what harkwin started ends with a failure, wait for Enter before ending, so that a "
                     "terminal that closes with harkwin keeps the reason on screen");
    WRAP_PrintOption(out, "-h, --help", "show this help and exit");
    WRAP_PrintOption(out, "--version", "show the game's version and exit");
    fputs("\n"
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

// The largest whole factor at which the window, 800 wide and `windowHeight`
// high, fits the screen with room for a title bar; 0 when the screen's size
// is unknown.
int WRAP_ScaleForScreen(int width, int height, int windowHeight)
{
    if (width <= 0 || height <= 0)
        return 0;
    int factor = 1;
    while (SCREEN_WIDTH * (factor + 1) <= width && windowHeight * (factor + 1) * 10 <= height * WRAP_SCREEN_TENTHS_USED)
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

void WRAP_NoteInLog(const std::string &path, const std::string &line)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string fresh = path + ".new";
    unlink(fresh.c_str());
    std::ofstream out(fresh, std::ios::binary);
    out << line << '\n' << text;
    out.close();
    if (!out || rename(fresh.c_str(), path.c_str()) != 0)
        unlink(fresh.c_str());
}
