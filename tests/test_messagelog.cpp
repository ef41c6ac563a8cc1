// The message log: exactly which lines a run leaves in messages.txt, how the
// early lines reach the console, and a run that cannot write the log at all.
#include "harness.h"

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Written before the console exists; the console reads them back.
const Lines kBeforeConsole = {
    "Initializing Simple DirectMedia Layer...",
    "Simple DirectMedia Layer initialized.",
    "Setting video mode...",
    "Video mode is working.",
    "Initializing font system...",
    "Font system working.",
    "Initializing console...",
};

const Lines kShutdown = {"Shutting down everything...", "Game is shut down."};

// Every picture of a match, in loading order.
const Lines kMatchPictures = {
    "data/background.jpg",    "data/quadOnPlayer.bmp",  "data/speedOnPlayer.bmp", "data/regenOnPlayer.bmp",
    "data/player1.bmp",       "data/player1hurt1.bmp",  "data/player1hurt2.bmp",  "data/player1hurt3.bmp",
    "data/player2.bmp",       "data/player2hurt1.bmp",  "data/player2hurt2.bmp",  "data/player2hurt3.bmp",
    "data/bullet.bmp",        "data/health.bmp",        "data/quad.bmp",          "data/speed.bmp",
    "data/regen.bmp",         "data/obstacle1pic1.bmp", "data/obstacle1pic2.bmp", "data/obstacle1pic3.bmp",
    "data/obstacle1pic4.bmp", "data/obstacle2pic1.bmp", "data/obstacle2pic2.bmp", "data/obstacle2pic3.bmp",
    "data/obstacle2pic4.bmp",
};

Lines Join(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Each loaded picture leaves two lines: the announcement and its path.
Lines Loaded(const Lines &paths)
{
    Lines lines;
    for (const std::string &path : paths)
        lines.insert(lines.end(), {"Loading image:", path});
    return lines;
}

// Freeing the splash or the match adds nothing between loading and shut-down.
Lines SplashRunLog()
{
    return Join({kBeforeConsole, {"Console initialized."}, Loaded({"data/splash.jpg"}), kShutdown});
}

Lines MatchRunLog()
{
    return Join({kBeforeConsole, {"Console initialized."}, Loaded(kMatchPictures), kShutdown});
}

const Lines kConsoleBanner = {"Harkwin - Console", "Use cmdlist for more infos."};

}  // namespace

TEST_F(GameTest, SplashRunLogsStartUpAndShutDownAndFeedsTheConsole)
{
    Start({"-windowed"});
    ASSERT_EQ(commonLoaded, 1);
    EXPECT_EQ(numPreConMsgs, 7);
    // The early lines come back from the file; later ones arrive as issued.
    EXPECT_EQ(History(), Join({kConsoleBanner,
                               {"Loading pre-console messages..."},
                               kBeforeConsole,
                               {"Console initialized."},
                               Loaded({"data/splash.jpg"})}));

    Frames(3);
    PushQuit();
    Frame();
    ASSERT_EQ(done, 1);
    EXPECT_EQ(numPreConMsgs, 7);
    COM_Quit();

    EXPECT_EQ(ReadLog(), SplashRunLog());
    // The last message comes after the console is gone: file only.
    EXPECT_EQ(numPreConMsgs, 8);
    EXPECT_EQ(History().back(), "Shutting down everything...");
}

// Real program runs, one after another in the same directory, so each run
// also shows that the previous run's lines are gone.  Runs that reach the
// main loop are ended by SIGTERM (a quit event) once start-up has finished.
TEST_F(GameTest, EachProgramRunLeavesExactlyItsOwnLog)
{
    struct ProgramRun {
        const char *what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        Lines log;
        bool reachesLoop;
    };
    const ProgramRun runs[] = {
        {"start with the splash screen", {}, {}, SplashRunLog(), true},
        {"SDL cannot start",
         {},
         {"SDL_VIDEODRIVER=bogus"},
         {"Initializing Simple DirectMedia Layer...", "Failed to init SDL!"},
         false},
        {"start straight into the match", {"-nosplash"}, {}, MatchRunLog(), true},
        // The device is opened even when the sound is switched off.
        {"audio device cannot be opened",
         {"-nosound"},
         {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir + "/missing/audio.raw"},
         Join({Lines(kBeforeConsole.begin(), kBeforeConsole.end() - 1), {"Failed to start audio subsystem!"}}),
         false},
        {"start with the splash screen again", {"-windowed"}, {}, SplashRunLog(), true},
    };
    for (const ProgramRun &run : runs) {
        SCOPED_TRACE(run.what);
        RunResult r;
        if (run.reachesLoop) {
            size_t startUpLines = run.log.size() - kShutdown.size();
            r = RunProgramUntil(HARKWIN_EXE, run.args, dir, run.env, [&] { return ReadLog().size() >= startUpLines; });
        } else {
            r = RunProgram(HARKWIN_EXE, run.args, dir, run.env);
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadLog(), run.log);
    }
}

namespace {

// Acts as an ordinary user while it lives: root writes anywhere.
struct OrdinaryUser {
    bool active = seteuid(65534) == 0;
    ~OrdinaryUser()
    {
        if (active && seteuid(0) != 0)
            abort();
    }
};

}  // namespace

TEST_F(GameTest, UnwritableWorkingDirectoryStillRunsTheGame)
{
    CopyData();
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    OrdinaryUser user;
    ASSERT_TRUE(user.active);

    Start({"-windowed"});
    ASSERT_EQ(commonLoaded, 1);
    EXPECT_EQ(curState, STATE_SPLASH);
    EXPECT_EQ(numPreConMsgs, 7);
    EXPECT_EQ(History(), Join({kConsoleBanner,
                               {"No pre-console messages availabe!", "Console initialized."},
                               Loaded({"data/splash.jpg"})}));
    PushQuit();
    Frame();
    ASSERT_EQ(done, 1);
    COM_Quit();

    EXPECT_EQ(commonLoaded, 0);
    EXPECT_EQ(numPreConMsgs, 8);
    EXPECT_FALSE(fs::exists(dir + "/messages.txt"));
}
