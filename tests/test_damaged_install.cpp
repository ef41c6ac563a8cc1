// A damaged or unusual install must never crash or hang the game: every asset
// file in turn removed or cut to half its size, data/ a plain file, an empty
// font, a message log that cannot be written, and a read-only working
// directory. Each case plays a bot match through a round end and the reload
// of the next round, opens and closes the console, and quits the normal way.
#include "harness.h"
#include "sdl_leak_suppression.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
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

// Whether process `pid` has a handler for signal `sig`.
static bool Catches(pid_t pid, int sig)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    }
    return false;
}

// SDL catches SIGTERM from its start on and turns it into a quit event, so
// from then on SIGTERM ends the game the normal way. Looks at the process
// this test started last.
static bool GameCatchesSigterm()
{
    std::ifstream children("/proc/self/task/" + std::to_string(getpid()) + "/children");
    pid_t pid = 0;
    while (children >> pid) {
    }
    return Catches(pid, SIGTERM);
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

// ---------------------------------------------------------------------------
// Hostile surroundings: data files or a log that are no regular files, the
// terminal closed under the game, a full disk, a backdrop that fails to load.
// ---------------------------------------------------------------------------

struct SignalledRun {
    bool ready;  // `ready` held before the signal
    bool ended;  // on its own or within ten seconds of the signal
    int status;  // exit status, or 128 + the signal that ended it
    std::string err;
};

// Runs `argv` (the game, or a command that ends by running it in its own
// process) in `cwd`, its standard error collected in cwd/stderr.txt. Once
// `ready` holds for its PID (polled for at most a minute; then it gets the
// signal all the same) it gets `sig` and ten seconds to end; a process still
// there then is killed and counts as hung.
static SignalledRun RunUntilSignalled(std::vector<std::string> argv, const std::string &cwd,
                                      const std::function<bool(pid_t)> &ready, int sig)
{
    const std::string errPath = cwd + "/stderr.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    std::vector<char *> args;
    for (std::string &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid;
    SignalledRun run{false, false, -1, ""};
    int spawned = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (spawned != 0)
        return run;

    auto endsBy = [&](std::chrono::steady_clock::time_point deadline, const std::function<bool()> &stop) {
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline && !stop()) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    using std::chrono::seconds;
    run.ended = endsBy(std::chrono::steady_clock::now() + seconds(60), [&] { return run.ready = ready(pid); });
    if (!run.ended) {
        kill(pid, sig);
        run.ended = endsBy(std::chrono::steady_clock::now() + seconds(10), [] { return false; });
    }
    if (!run.ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    run.err = ReadFile(errPath);
    return run;
}

// CPU time that the main thread of process `pid` has used, in clock ticks.
static long MainThreadCpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string field;
    long ticks = 0;
    // utime and stime are the 14th and 15th fields, the 12th and 13th after
    // the name's closing parenthesis.
    for (int i = 1; i <= 13 && fields >> field; i++) {
        if (i >= 12)
            ticks += std::stol(field);
    }
    return ticks;
}

// Holds once `loaded` holds and the main thread has since run for a tenth of
// a second of CPU time: the frame loop busy-waits, so it runs all the time,
// while a thread blocked in opening a file uses none.
static std::function<bool(pid_t)> RunsOnceLoaded(std::function<bool(pid_t)> loaded)
{
    auto since = std::make_shared<long>(-1);
    return [loaded, since](pid_t pid) {
        if (*since < 0 && loaded(pid))
            *since = MainThreadCpuTicks(pid);
        return *since >= 0 && MainThreadCpuTicks(pid) - *since >= sysconf(_SC_CLK_TCK) / 10;
    };
}

class HostileTest : public GameTest {
protected:
    std::vector<std::string> Game() const { return {HARKWIN_EXE, "-nosplash", "-usebot", "-windowed"}; }

    bool MatchLoaded() const
    {
        auto log = ReadLog();
        return std::find(log.begin(), log.end(), "data/obstacle2pic4.bmp") != log.end();
    }

    void ExpectShutDownLogged() const
    {
        auto log = ReadLog();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "Shutting down everything...");
        EXPECT_EQ(log.back(), "Game is shut down.");
    }
};

// A FIFO in place of a data file or of the log: opening one waits for its
// other end, for ever here. The game takes it for a file it cannot load (or
// a log it cannot write), plays, and ends on SIGTERM through its shut-down.
struct FifoCase {
    const char *name;
    const char *path;
    bool isPicture;
};

static const FifoCase FIFO_CASES[] = {
    {"Font", "data/font.ttf", false},      {"Background", "data/background.jpg", true},
    {"Sound", "data/shooting.wav", false}, {"Music", "data/music.wav", false},
    {"Log", "messages.txt", false},
};

static void PrintTo(const FifoCase &c, std::ostream *os)
{
    *os << c.name;
}

class FifoTest : public HostileTest, public ::testing::WithParamInterface<FifoCase> {};

TEST_P(FifoTest, IsNotLoadedAndTheGameEndsOnSigterm)
{
    CopyData();
    const std::string fifo = dir + "/" + GetParam().path;
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const bool logIsFifo = std::string(GetParam().path) == "messages.txt";

    SignalledRun run = RunUntilSignalled(
        Game(), dir, RunsOnceLoaded([&](pid_t pid) { return Catches(pid, SIGTERM) && (logIsFifo || MatchLoaded()); }),
        SIGTERM);
    EXPECT_TRUE(run.ready) << "the game did not reach its frame loop";
    ASSERT_TRUE(run.ended) << "the game hung";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_fifo(fifo));
    if (logIsFifo)
        return;
    ExpectShutDownLogged();
    if (GetParam().isPicture) {
        auto log = ReadLog();
        auto at = std::find(log.begin(), log.end(), GetParam().path);
        ASSERT_LT(at + 1, log.end());
        EXPECT_EQ(at[1], "Image loading error!");
    }
}

INSTANTIATE_TEST_SUITE_P(InPlaceOf, FifoTest, ::testing::ValuesIn(FIFO_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// Closing the terminal sends SIGHUP: the game ends as if its window were
// closed, with its last lines in the log and status 0.
TEST_F(HostileTest, HangUpEndsTheGameTheNormalWay)
{
    SignalledRun run = RunUntilSignalled(
        Game(), dir, [&](pid_t) { return MatchLoaded(); }, SIGHUP);
    EXPECT_TRUE(run.ready) << "the match was not loaded";
    ASSERT_TRUE(run.ended) << "the game hung";
    EXPECT_EQ(run.status, 0) << run.err;
    ExpectShutDownLogged();
}

// The working directory on a full file system (a tmpfs of 16 KiB, filled,
// in mount and user namespaces of its own): the log is created but no line
// fits. Standard error says so once; the game plays and ends as usual.
TEST_F(HostileTest, FullDiskIsReportedOnceOnStandardError)
{
    const std::string full = dir + "/full";
    fs::create_directory(full);
    const std::string mount = "mount -t tmpfs -o size=16k tmpfs \"$1\"";
    RunResult probe =
        RunProgram("/usr/bin/unshare", {"--user", "--map-root-user", "--mount", "sh", "-c", mount, "sh", full}, dir);
    if (probe.status != 0)
        GTEST_SKIP() << "cannot mount a tmpfs in namespaces of its own: " << probe.err;

    const std::string script = mount + " && ln -s \"$2\" \"$1/data\" && { cat /dev/zero >\"$1/fill\"; } 2>/dev/null;"
                                       " cd \"$1\" && shift 2 && exec \"$@\"";
    std::vector<std::string> argv = {
        "/usr/bin/unshare", "--user", "--map-root-user", "--mount", "sh", "-c", script, "sh", full, dir + "/data"};
    for (const std::string &a : Game())
        argv.push_back(a);
    SignalledRun run = RunUntilSignalled(
        argv, dir, [&](pid_t pid) { return Catches(pid, SIGTERM) && !ReadFile(dir + "/stderr.txt").empty(); }, SIGTERM);
    EXPECT_TRUE(run.ready) << "nothing on standard error";
    ASSERT_TRUE(run.ended) << "the game hung";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "Harkwin: cannot write the message log messages.txt: No space left on device\n");
}

// A splash or background picture that failed to load leaves a black screen,
// not the frames drawn before.
TEST_F(HostileTest, MissingBackdropClearsTheScreen)
{
    struct {
        const char *file;
        int state;
    } cases[] = {{"splash.jpg", STATE_SPLASH}, {"background.jpg", STATE_GAME}};
    CopyData();
    for (const auto &c : cases)
        fs::remove(fs::path(dir) / "data" / c.file);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        if (c.state == STATE_SPLASH) {
            Start({"-windowed"});
        } else {
            Hold(SDLK_RETURN);
            Frame();
            Hold(SDLK_RETURN, false);
        }
        ASSERT_EQ(curState, c.state);
        SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 255, 255));
        Frame();
        // Away from the players, who stand at the top.
        for (int y : {200, 400, SCREEN_HEIGHT - 1}) {
            for (int x : {0, SCREEN_WIDTH / 2, SCREEN_WIDTH - 1})
                EXPECT_EQ(PixelRGB(screen, x, y), 0u) << "at " << x << "," << y;
        }
    }
}
