// A damaged or unusual install must never crash or hang the game: every asset
// file in turn removed or cut to half its size, data/ a plain file, an empty
// font, a message log that cannot be written, and a read-only working
// directory. Each case plays a bot match through a round end and the reload
// of the next round, opens and closes the console, and quits the normal way.
#include "harness.h"
#include "sdl_leak_suppression.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

namespace fs = std::filesystem;

static const char *const ASSETS[] = {
    "font.ttf",          "splash.jpg",        "background.jpg",    "player1.bmp",       "player1hurt1.bmp",
    "player1hurt2.bmp",  "player1hurt3.bmp",  "player2.bmp",       "player2hurt1.bmp",  "player2hurt2.bmp",
    "player2hurt3.bmp",  "quadOnPlayer.bmp",  "speedOnPlayer.bmp", "regenOnPlayer.bmp", "bullet.bmp",
    "health.bmp",        "quad.bmp",          "speed.bmp",         "regen.bmp",         "obstacle1pic1.bmp",
    "obstacle1pic2.bmp", "obstacle1pic3.bmp", "obstacle1pic4.bmp", "obstacle2pic1.bmp", "obstacle2pic2.bmp",
    "obstacle2pic3.bmp", "obstacle2pic4.bmp", "explosion.wav",     "shooting.wav",      "quad.wav",
    "speed.wav",         "regeneration.wav",  "music.wav",
};

enum class Damage { Removed, Truncated };

static void PrintTo(Damage damage, std::ostream *os)
{
    *os << (damage == Damage::Removed ? "removed" : "truncated");
}

static void DamageFile(const fs::path &path, Damage damage)
{
    if (damage == Damage::Removed)
        fs::remove(path);
    else
        fs::resize_file(path, fs::file_size(path) / 2);
}

static bool IsPicture(const std::string &file)
{
    const std::string ext = fs::path(file).extension();
    return ext == ".bmp" || ext == ".jpg";
}

// Frames generous enough for any of the cases below to reach what the
// scenario waits for; a case that needs more has a fault.
static constexpr int MAX_FRAMES_TO_ROUND_END = 1000;
static constexpr int FRAMES_AFTER_RELOAD = 100;

class RobustnessTest : public GameTest {
protected:
    int framesPlayed = 0;
    bool logWritable = true;

    // Player 2 keeps to the bot's line of fire with the arrow keys, so the
    // bot's shots hit it.
    void Play(int n)
    {
        for (int i = 0; i < n; i++) {
            Hold(SDLK_DOWN, player2.y < player1.y);
            Hold(SDLK_UP, player2.y > player1.y);
            Frame();
            framesPlayed++;
        }
        ReleaseAll();
    }

    // Puts every power-up and obstacle picture on the field: one power-up of
    // each type out of everybody's way, quad damage, speed and regeneration
    // right on player 2 (so their sounds play and the overlays show), and
    // the five obstacles in a row below the players' paths, the first four
    // of kind `firstKind` at damage 0 to 3, the fifth of the other kind.
    void StageField(int firstKind)
    {
        QueueRand({PU_HEALTH, PU_QUAD, PU_SPEED, PU_REGEN, PU_QUAD, PU_SPEED, PU_REGEN});
        for (int type = 0; type < PU_NUM_TYPES; type++)
            PU_SpawnPowerup(420 + 60 * type, 520);
        for (int i = 0; i < 3; i++)
            PU_SpawnPowerup(player2.x, player2.y);
        int other = 1 - firstKind;
        QueueRand({firstKind, firstKind, firstKind, firstKind, other});
        for (int i = 0; i < MAX_OBSTACLES; i++) {
            OBST_SpawnObstacle(100 + 80 * i, 400);
            obstacles[i].damage = i < 4 ? i : 0;
        }
    }

    // The bot hits player 2 three times; the round ends and the next one is
    // loaded after the pause.
    void PlayRoundToReload()
    {
        StageField(0);
        int frames = 0;
        while (!roundEnd && frames < MAX_FRAMES_TO_ROUND_END) {
            Play(1);
            frames++;
        }
        ASSERT_EQ(roundEnd, 1) << "no round end after " << frames << " frames";
        EXPECT_TRUE(player2.dead);
        while (roundEnd && frames < MAX_FRAMES_TO_ROUND_END) {
            Play(1);
            frames++;
        }
        ASSERT_EQ(roundEnd, 0) << "no new round after " << frames << " frames";
        EXPECT_EQ(player2.hits, 0);
        StageField(1);
        Play(FRAMES_AFTER_RELOAD);
    }

    // Tab opens the console; a listing fills its rows with text, the video
    // restart reloads the match, the sound restart reopens the audio device
    // under the playing music; Tab closes it.
    void UseConsole()
    {
        OpenConsole();
        ASSERT_EQ(consoleActive, 1);
        for (const char *line : {"cvarlist", "vidrestart", "sndrestart"})
            TypeLine(line);
        PushKey(SDLK_TAB);
        int frames = 0;
        while (consoleActive && frames < 100) {
            Frame();
            frames++;
        }
        EXPECT_EQ(consoleActive, 0);
    }

    // Window close ends the game the normal way; the log, where it can be
    // written, ends with the two shut-down lines, and the console received
    // the first of them in any case.
    void QuitAndCheckLog()
    {
        PushQuit();
        Frame();
        ASSERT_EQ(done, 1);
        COM_Quit();
        auto rows = History();
        EXPECT_NE(std::find(rows.begin(), rows.end(), "Shutting down everything..."), rows.end());
        if (!logWritable)
            return;
        auto log = ReadLog();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "Shutting down everything...");
        EXPECT_EQ(log.back(), "Game is shut down.");
    }

    void PlayMatch()
    {
        ASSERT_NO_FATAL_FAILURE(PlayRoundToReload());
        ASSERT_NO_FATAL_FAILURE(UseConsole());
        ASSERT_NO_FATAL_FAILURE(QuitAndCheckLog());
        EXPECT_GE(framesPlayed, 200);
    }

    // The pictures whose loading the log reports as failed, and how many
    // loads of any picture were reported in all.
    std::multiset<std::string> FailedPictures(int *loads) const
    {
        auto log = ReadLog();
        std::multiset<std::string> failed;
        *loads = 0;
        for (size_t i = 0; i + 1 < log.size(); i++) {
            if (log[i] != "Loading image:")
                continue;
            ++*loads;
            if (i + 2 < log.size() && log[i + 2] == "Image loading error!")
                failed.insert(log[i + 1]);
        }
        return failed;
    }
};

class DamagedAssetTest : public RobustnessTest,
                         public ::testing::WithParamInterface<std::tuple<const char *, Damage>> {};

TEST_P(DamagedAssetTest, PlaysThroughRoundEndAndQuits)
{
    const std::string file = std::get<0>(GetParam());
    const Damage damage = std::get<1>(GetParam());
    CopyData();
    DamageFile(fs::path(dir) / "data" / file, damage);

    // The splash picture is only loaded when the splash screen shows.
    if (file == "splash.jpg") {
        Start({"-windowed", "-usebot"});
        ASSERT_EQ(curState, STATE_SPLASH);
        Frames(10);
        Hold(SDLK_RETURN);
        Frame();
        Hold(SDLK_RETURN, false);
        ASSERT_EQ(curState, STATE_GAME);
    } else {
        StartMatch({"-usebot"});
    }
    PlayMatch();

    int loads = 0;
    auto failed = FailedPictures(&loads);
    const std::string path = "data/" + file;
    if (damage == Damage::Removed && IsPicture(file)) {
        // Reported at each load: the first round's, the new round's and the
        // video restart's (the splash picture is loaded once).
        EXPECT_EQ(failed.count(path), file == "splash.jpg" ? 1u : 3u);
        EXPECT_EQ(failed.count(path), failed.size()) << "another picture reported as failed";
    } else {
        EXPECT_EQ(failed.size(), failed.count(path)) << "another picture reported as failed";
    }
    // Both rounds and the video restart loaded all 25 pictures of a match.
    EXPECT_EQ(loads, 75 + (file == "splash.jpg" ? 1 : 0));
}

static std::string DamagedAssetName(const ::testing::TestParamInfo<DamagedAssetTest::ParamType> &info)
{
    std::string name = std::get<0>(info.param);
    for (char &c : name) {
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name + (std::get<1>(info.param) == Damage::Removed ? "_removed" : "_truncated");
}

INSTANTIATE_TEST_SUITE_P(EveryAsset, DamagedAssetTest,
                         ::testing::Combine(::testing::ValuesIn(ASSETS),
                                            ::testing::Values(Damage::Removed, Damage::Truncated)),
                         DamagedAssetName);

// Installs that are broken as a whole rather than in one file.
static void DataIsFile(const fs::path &dir)
{
    fs::remove_all(dir / "data");
    std::ofstream(dir / "data") << "not a folder\n";
}

static void EmptyFont(const fs::path &dir)
{
    fs::resize_file(dir / "data" / "font.ttf", 0);
}

// The log cannot be opened for writing (for root as for anyone), though it
// can be opened for reading, where every read fails.
static void LogIsFolder(const fs::path &dir)
{
    fs::create_directory(dir / "messages.txt");
}

struct BrokenInstall {
    const char *name;
    void (*breakIt)(const fs::path &dir);
    bool picturesLoad;
    bool logWritable;
};

static const BrokenInstall BROKEN_INSTALLS[] = {
    {"DataIsFile", DataIsFile, false, true},
    {"EmptyFont", EmptyFont, true, true},
    {"LogIsFolder", LogIsFolder, true, false},
};

static void PrintTo(const BrokenInstall &install, std::ostream *os)
{
    *os << install.name;
}

class BrokenInstallTest : public RobustnessTest, public ::testing::WithParamInterface<BrokenInstall> {};

TEST_P(BrokenInstallTest, PlaysThroughRoundEndAndQuits)
{
    CopyData();
    GetParam().breakIt(dir);
    logWritable = GetParam().logWritable;
    StartMatch({"-usebot"});
    PlayMatch();
    if (!logWritable) {
        EXPECT_TRUE(fs::is_directory(fs::path(dir) / "messages.txt"));
        return;
    }
    int loads = 0;
    auto failed = FailedPictures(&loads);
    EXPECT_EQ(loads, 75);
    EXPECT_EQ(static_cast<int>(failed.size()), GetParam().picturesLoad ? 0 : loads);
}

INSTANTIATE_TEST_SUITE_P(Whole, BrokenInstallTest, ::testing::ValuesIn(BROKEN_INSTALLS),
                         [](const auto &info) { return std::string(info.param.name); });

// The real program on a few of these installs: it starts, reaches its loop,
// ends on SIGTERM through its normal shut-down and exits with status 0.

// SDL catches SIGTERM from its start on and turns it into a quit event, so
// from then on SIGTERM ends the game the normal way. Looks at the process
// this test started last.
static bool GameCatchesSigterm()
{
    std::ifstream children("/proc/self/task/" + std::to_string(getpid()) + "/children");
    pid_t pid = 0;
    while (children >> pid) {
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

static constexpr uid_t NOBODY = 65534;
static const char SETPRIV[] = "/usr/bin/setpriv";

// A working directory that only root could write to, with the game and its
// data readable by everyone; the game then runs as nobody.
static void ReadOnlyDirectory(const fs::path &dir)
{
    fs::copy_file(HARKWIN_EXE, dir / "Harkwin");
    fs::permissions(dir / "Harkwin", fs::perms(0755));
    fs::permissions(dir / "data", fs::perms(0755));
    for (const auto &entry : fs::directory_iterator(dir / "data"))
        fs::permissions(entry.path(), fs::perms(0644));
    fs::permissions(dir, fs::perms(0555));
}

struct ProgramCase {
    const char *name;
    void (*prepare)(const fs::path &dir);
    bool asNobody;
};

static const ProgramCase PROGRAM_CASES[] = {
    {"PlayerPictureRemoved", [](const fs::path &d) { DamageFile(d / "data/player1.bmp", Damage::Removed); }, false},
    {"BackgroundTruncated", [](const fs::path &d) { DamageFile(d / "data/background.jpg", Damage::Truncated); }, false},
    {"FontRemoved", [](const fs::path &d) { DamageFile(d / "data/font.ttf", Damage::Removed); }, false},
    {"FontTruncated", [](const fs::path &d) { DamageFile(d / "data/font.ttf", Damage::Truncated); }, false},
    {"MusicTruncated", [](const fs::path &d) { DamageFile(d / "data/music.wav", Damage::Truncated); }, false},
    {"DataIsFile", DataIsFile, false},
    {"EmptyFont", EmptyFont, false},
    {"ReadOnlyDirectory", ReadOnlyDirectory, true},
};

static void PrintTo(const ProgramCase &c, std::ostream *os)
{
    *os << c.name;
}

class DamagedProgramTest : public GameTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(DamagedProgramTest, StartsAndEndsWithStatusZero)
{
    CopyData();
    GetParam().prepare(dir);
    std::string exe = HARKWIN_EXE;
    std::vector<std::string> args = {"-nosplash", "-usebot", "-windowed"};
    if (GetParam().asNobody) {
        if (!fs::exists(SETPRIV) || getuid() != 0)
            GTEST_SKIP() << "needs root and " << SETPRIV;
        const std::string id = std::to_string(NOBODY);
        args.insert(args.begin(), {"--reuid=" + id, "--regid=" + id, "--clear-groups", dir + "/Harkwin"});
        exe = SETPRIV;
    }
    RunResult r = RunProgramUntil(exe, args, dir, {}, GameCatchesSigterm);
    EXPECT_EQ(r.status, 0) << r.err;
    if (GetParam().asNobody) {
        EXPECT_FALSE(fs::exists(fs::path(dir) / "messages.txt"));
        return;
    }
    auto log = ReadLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "data/obstacle2pic4.bmp"), log.end()) << "the match was not loaded";
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Shutting down everything...");
    EXPECT_EQ(log.back(), "Game is shut down.");
}

INSTANTIATE_TEST_SUITE_P(Representative, DamagedProgramTest, ::testing::ValuesIn(PROGRAM_CASES),
                         [](const auto &info) { return std::string(info.param.name); });
