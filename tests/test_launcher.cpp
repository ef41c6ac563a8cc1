// The launcher binary, run with scripted answers on standard input, starting a
// stand-in game that records how it was started.
#include "harness.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// The whole terminal text: the replies are not echoed, as they come from a
// file, so each prompt runs straight into the next menu.
static const std::string DIALOGUE = "================\n"
                                    "Harkwin Launcher\n"
                                    "================\n"
                                    "GAME MODE\n"
                                    "1. Player vs. Player\n"
                                    "2. Player vs. Bot\n"
                                    "\n"
                                    "Selection: "
                                    "VIDEO SETTINGS\n"
                                    "1. Fullscreen\n"
                                    "2. Windowed\n"
                                    "\n"
                                    "Selection: "
                                    "SOUND SETTINGS\n"
                                    "1. Use sound\n"
                                    "2. Disable sound\n"
                                    "\n"
                                    "Selection: ";

// Stand-in game: records the path it was started by, its arguments and its
// working directory, one per line. On request it then interrupts the launcher
// and itself, as Ctrl+C and Ctrl+\ on the terminal would. It ends with status
// 127, which the launcher must not mistake for a failed start.
static const char STAND_IN[] = "#!/bin/sh\n"
                               "{ printf '%s\\n' \"$0\" \"$@\"; pwd -P; } > \"$HARKWIN_RECORD\"\n"
                               "if [ -n \"$HARKWIN_INTERRUPT\" ]; then\n"
                               "  kill -INT $PPID; kill -QUIT $PPID\n"
                               "  kill -INT $$\n"
                               "  echo survived >> \"$HARKWIN_RECORD\"\n"
                               "fi\n"
                               "exit 127\n";

class LauncherTest : public ::testing::Test {
protected:
    fs::path scratch;
    fs::path workDir;      // the launcher's working directory
    fs::path launcherDir;  // where the launcher and the stand-in lie

    void SetUp() override
    {
        std::string made = MakeScratchDir("launcher");
        ASSERT_NE(made, "");
        scratch = fs::canonical(made);
        workDir = scratch / "work";
        fs::create_directory(workDir);
    }

    void TearDown() override { RemoveScratchDir(scratch); }

    void Install(const std::string &dirName, bool withGame = true)
    {
        launcherDir = scratch / dirName;
        fs::create_directory(launcherDir);
        fs::copy_file(LAUNCHER_EXE, launcherDir / "launcher");
        if (!withGame)
            return;
        std::ofstream(launcherDir / "Harkwin") << STAND_IN;
        fs::permissions(launcherDir / "Harkwin", fs::perms::owner_all);
    }

    // The launcher must ignore its own arguments; these would show among the
    // game's switches if it passed them on.
    RunResult Run(const std::string &input, std::vector<std::string> env = {})
    {
        env.push_back("HARKWIN_RECORD=" + RecordPath());
        return RunProgram((launcherDir / "launcher").string(), {"-nosplash", "-usebot"}, workDir.string(), env, input);
    }

    std::string RecordPath() const { return (scratch / "record").string(); }

    // What the game would have been started with, the path first, then the
    // working directory it would have found.
    std::vector<std::string> Started(const std::vector<std::string> &switches) const
    {
        std::vector<std::string> lines{(launcherDir / "Harkwin").string()};
        lines.insert(lines.end(), switches.begin(), switches.end());
        lines.push_back(workDir.string());
        return lines;
    }
};

struct AnswerCase {
    const char *what;
    const char *input;
    std::vector<std::string> switches;
};

TEST_F(LauncherTest, AnswersSelectSwitchesInFixedOrder)
{
    const AnswerCase cases[] = {
        {"defaults", "1\n1\n1\n", {}},
        {"all three", "2\n2\n2\n", {"-usebot", "-windowed", "-nosound"}},
        {"bot and no sound", "2\n1\n2\n", {"-usebot", "-nosound"}},
        {"window only", "1\n2\n1\n", {"-windowed"}},
        {"answers outside 1 and 2", "3\n0\n-1\n", {}},
        {"outside answer does not disturb the next", "0\n2\n3\n", {"-windowed"}},
        {"number too large for an int", "4294967298\n2\n2\n", {"-windowed", "-nosound"}},
        {"empty lines before the numbers", "\n\n2\n\n \n1\n\t\n2\n", {"-usebot", "-nosound"}},
        {"signed replies on one line", "+2 -2 +2\n", {"-usebot", "-nosound"}},
        {"letter after the first number poisons the rest", "2x\n2\n2\n", {"-usebot"}},
        {"no number at all", "yes\n2\n2\n", {}},
        {"end of input before any answer", "", {}},
        {"end of input after the first answer", "2\n", {"-usebot"}},
    };
    Install("bin");
    for (const AnswerCase &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(RecordPath());
        RunResult r = Run(c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, DIALOGUE);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(SplitLines(ReadFile(RecordPath())), Started(c.switches));
    }
}

TEST_F(LauncherTest, MissingGameIsReportedOnceAndStillExitsZero)
{
    Install("bin", false);
    RunResult r = Run("2\n2\n2\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, DIALOGUE);
    EXPECT_EQ(r.err, "launcher: cannot start " + (launcherDir / "Harkwin").string() + ": No such file or directory\n");
}

TEST_F(LauncherTest, DirectoryWithShellCharactersIsNeverInterpreted)
{
    Install("a b;$(touch pwned)'\"&|*`touch pwned`");
    RunResult r = Run("2\n2\n2\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(SplitLines(ReadFile(RecordPath())), Started({"-usebot", "-windowed", "-nosound"}));
    for (const auto &entry : fs::recursive_directory_iterator(scratch))
        EXPECT_NE(entry.path().filename(), "pwned") << entry.path();
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(LauncherTest, InterruptWaitsForGameWhichKeepsDefaultHandling)
{
    // The launcher hands on the dispositions it was started with.
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    Install("bin");
    RunResult r = Run("1\n1\n1\n", {"HARKWIN_INTERRUPT=1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, DIALOGUE);
    EXPECT_EQ(r.err, "");
    // The stand-in died of its own SIGINT before it could add "survived".
    EXPECT_EQ(SplitLines(ReadFile(RecordPath())), Started({}));
}

// Reads the launcher's output until the prompt number `count` stands at its
// end. Gives up if the launcher stays silent for long: a prompt still sitting
// in its output buffer would never arrive.
static bool AwaitPrompt(int fd, std::string *text, int count)
{
    const std::string prompt = "Selection: ";
    for (;;) {
        int seen = 0;
        for (size_t at = text->find(prompt); at != std::string::npos; at = text->find(prompt, at + 1))
            seen++;
        if (seen == count && text->size() >= prompt.size() &&
            text->compare(text->size() - prompt.size(), prompt.size(), prompt) == 0)
            return true;
        pollfd p{fd, POLLIN, 0};
        char buf[256];
        ssize_t n = poll(&p, 1, 10000) == 1 ? read(fd, buf, sizeof buf) : -1;
        if (n <= 0)
            return false;
        text->append(buf, static_cast<size_t>(n));
    }
}

// Talks to the launcher through pipes like a user at the terminal: each answer
// is typed only once its prompt has been shown.
TEST_F(LauncherTest, EachPromptIsShownBeforeItsAnswerIsRead)
{
    Install("bin");
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]})
        posix_spawn_file_actions_addclose(&fa, fd);
    setenv("HARKWIN_RECORD", RecordPath().c_str(), 1);
    std::string exe = (launcherDir / "launcher").string();
    char *argv[] = {exe.data(), nullptr};
    fs::path oldDir = fs::current_path();
    fs::current_path(workDir);
    pid_t pid;
    int spawned = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ);
    fs::current_path(oldDir);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    ASSERT_EQ(spawned, 0);

    std::string text;
    for (int question = 1; question <= 3; question++) {
        bool prompted = AwaitPrompt(out[0], &text, question);
        EXPECT_TRUE(prompted) << "no prompt for question " << question << " after:\n" << text;
        if (!prompted)
            break;
        ASSERT_EQ(write(in[1], "2\n", 2), 2);
    }
    close(in[1]);
    EXPECT_FALSE(AwaitPrompt(out[0], &text, 4));
    close(out[0]);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(text, DIALOGUE);
    EXPECT_EQ(SplitLines(ReadFile(RecordPath())), Started({"-usebot", "-windowed", "-nosound"}));
}
