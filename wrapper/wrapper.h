// The installed command `harkwin`: reads its own options, prepares the
// player's own folder, finds out whether the sound works and how large the
// screen is, then runs the launcher or the game there and reports a start
// that went wrong.
#ifndef HARKWIN_WRAPPER_H
#define HARKWIN_WRAPPER_H

#include <cstdio>
#include <string>
#include <vector>

#include "harkwin.h"

// What a command line asks for.
constexpr int WRAP_RUN = 0;
constexpr int WRAP_HELP = 1;
constexpr int WRAP_VERSION = 2;
constexpr int WRAP_USAGE_ERROR = 3;

// Exit status of a command line that cannot be understood.
constexpr int WRAP_USAGE_STATUS = 2;

// How many lines of the message log a failed start shows.
constexpr int WRAP_REPORT_LINES = 10;

// sdl12-compat's own knobs for the window's size and the scaling filter.
constexpr const char *WRAP_SCALE_VARIABLE = "SDL12COMPAT_WINDOW_SCALING";
constexpr const char *WRAP_METHOD_VARIABLE = "SDL12COMPAT_SCALE_METHOD";

struct wrapArgs_t {
    int action = WRAP_RUN;
    std::string error;  // what was wrong, for WRAP_USAGE_ERROR
    std::string scale;  // --scale FACTOR, empty when not given
    int sharp = 0;
    int waitOnFailure = 0;  // --wait-on-failure
    std::string program;    // file name in the install's program folder
    std::vector<std::string> programArgs;
    int fileArg = -1;       // programArgs[fileArg] is a file named from the starting folder
    int headless = 0;       // no sound to hear and no window: nothing to probe
    int reportsItself = 0;  // harkwin-match: it tells its own failures, as harkwin, and ends with a status
    int sound = 1;          // the program may play sound (no -nosound)
    int windowHeight = SCREEN_HEIGHT;
    std::vector<std::string> warnings;  // one line each, before the program starts
};

struct wrapProbe_t {
    int audioWorks = 0;
    std::string audioError;
    int screenWidth = 0;  // 0 when the screen's size could not be read
    int screenHeight = 0;
};

wrapArgs_t WRAP_ParseArgs(int argc, char **argv);
// `path` as named from folder `from`.
std::string WRAP_PathFrom(const std::string &from, const std::string &path);
void WRAP_PrintUsage(FILE *out);
int WRAP_ValidScale(const std::string &text);
int WRAP_ScaleForScreen(int width, int height, int windowHeight = SCREEN_HEIGHT);

std::string WRAP_EnvDir(const char *variable, const char *underHome);
int WRAP_MoveOldUserDir(const std::string &oldDir, const std::string &userDir);
int WRAP_PrepareUserDir(const std::string &userDir, const std::string &dataDir);

void WRAP_Probe(wrapProbe_t *probe, int wantScreen);

int WRAP_LogEndedNormally(const std::string &path);
void WRAP_ReportFailedStart(const std::string &path, FILE *out);
// Puts `line` first in the message log at `path`, if there is one.
void WRAP_NoteInLog(const std::string &path, const std::string &line);

#endif
