// Terminal launcher: asks for game mode, video mode and sound, then starts the
// game that lies beside this program with the matching switches and waits
// until it has ended.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runner.h"

int useBot;
int windowed;
int noSound;

// What UserInput returns when no number could be read; like every result other
// than 0 and 1 it leaves the question's flag alone.
static const int NO_ANSWER = -1;

struct menu_t {
    const char *lines[3];
    int *flag;
};

static const menu_t menus[] = {
    {{"GAME MODE", "1. Player vs. Player", "2. Player vs. Bot"}, &useBot},
    {{"VIDEO SETTINGS", "1. Fullscreen", "2. Windowed"}, &windowed},
    {{"SOUND SETTINGS", "1. Use sound", "2. Disable sound"}, &noSound},
};
static const int MENU_COUNT = sizeof menus / sizeof menus[0];

// Prompts and reads one number; returns it minus 1, so answer 1 gives 0 and
// answer 2 gives 1. A reply that is not a number stays in the input, and so
// does everything after it, for the next question to meet.
int UserInput(void)
{
    printf("\nSelection: ");
    fflush(stdout);
    // "%lld" takes exactly the characters "%d" would, but a number outside the
    // int range is then seen as such instead of wrapping round to 1 or 2;
    // INT_MIN is turned away too, as minus 1 it would overflow.
    long long reply;
    if (scanf("%lld", &reply) != 1 || reply <= INT_MIN || reply > INT_MAX)
        return NO_ANSWER;
    return static_cast<int>(reply - 1);
}

// Shows one menu, sets its flag from the answer and goes on to the following
// menus; an answer other than 1 or 2 is neither reported nor asked again.
void ShowMenu(int menu)
{
    if (menu < 0 || menu >= MENU_COUNT)
        return;
    const menu_t &m = menus[menu];
    for (const char *line : m.lines)
        printf("%s\n", line);
    int answer = UserInput();
    if (answer == 0 || answer == 1)
        *m.flag = answer;
    ShowMenu(menu + 1);
}

// The game is the executable "Harkwin" in the launcher's own directory, so the
// launcher works from any working directory. Returns 0, or the error that kept
// the launcher from finding its own executable.
static int FindGame(std::string *gamePath)
{
    char self[PATH_MAX];
    ssize_t len = readlink("/proc/self/exe", self, sizeof self);
    if (len < 0)
        return errno;
    if (static_cast<size_t>(len) == sizeof self)
        return ENAMETOOLONG;
    std::string path(self, static_cast<size_t>(len));
    *gamePath = path.substr(0, path.rfind('/')) + "/Harkwin";
    return 0;
}

// The game's command line: its path, then the switches of the flags that are
// set, always in the order bot, window, sound.
static std::vector<std::string> GameCommand(const std::string &gamePath)
{
    std::vector<std::string> command{gamePath};
    if (useBot)
        command.push_back("-usebot");
    if (windowed)
        command.push_back("-windowed");
    if (noSound)
        command.push_back("-nosound");
    return command;
}

int main()
{
    printf("================\n");
    printf("Harkwin Launcher\n");
    printf("================\n");
    ShowMenu(0);

    std::string gamePath;
    int err = FindGame(&gamePath);
    if (err != 0) {
        fprintf(stderr, "launcher: cannot start Harkwin: cannot read /proc/self/exe: %s\n", strerror(err));
        return 0;
    }
    // Ctrl+C and Ctrl+\ on the terminal reach the game and the launcher alike;
    // the game decides what they mean, the launcher keeps waiting for it.
    int status;
    err = RUN_Program(gamePath, GameCommand(gamePath), false, &status);
    if (err != 0)
        fprintf(stderr, "launcher: cannot start %s: %s\n", gamePath.c_str(), strerror(err));
    return 0;
}
