// The console's text side: the grammar of typed lines, the history rows and
// the early messages read back from the message log.
#include "harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

static const char *const kUnknown = "Unknown command.";

struct LineCase {
    const char *typed;
    cvar_t *var;                    // variable the line may change; nullptr for none
    int before;                     // its value before the line
    int after;                      // its value after the line
    std::vector<std::string> rows;  // rows added after the echo
};

// One table of typed lines in a running match, with the variables at their
// defaults unless `before` says otherwise.
static std::vector<LineCase> GrammarCases()
{
    const std::vector<std::string> showSpeed = {"playerSpeed 4 default: 4 type: integer",
                                                "Description: Moving speed of the player in the game."};
    const std::vector<std::string> clamp = {"Variable is boolean  so everything above 1 will be interpreted as true."};
    return {
        // Showing: the whole line is the name, letter case ignored.
        {"playerSpeed", &playerSpeed, 4, 4, showSpeed},
        {"PLAYERSPEED", &playerSpeed, 4, 4, showSpeed},
        {"playerspeed", &playerSpeed, 4, 4, showSpeed},
        {"cheats",
         &cheats,
         0,
         0,
         {"cheats = false default: false type: boolean", "Description: Allows cheating  if true."}},
        {"noSound",
         &noSound,
         1,
         1,
         {"noSound = true default: false type: boolean", "Description: Disables sound  if true."}},
        {"reloadTime",
         &reloadTime,
         150,
         150,
         {"reloadTime 150 default: 400 type: integer", "Description: Time a player needs to reload in miliseconds."}},
        // Assigning: exact name, one space, a value.
        {"playerSpeed 8", &playerSpeed, 4, 8, {}},
        {"playerspeed 8", &playerSpeed, 4, 4, {kUnknown}},
        {"PLAYERSPEED 8", &playerSpeed, 4, 4, {kUnknown}},
        {"reloadTime 5000", &reloadTime, 400, 5000, {}},
        {"playerSpeed 0", &playerSpeed, 4, 0, {}},
        {"playerSpeed 12abc", &playerSpeed, 4, 12, {}},
        {"playerSpeed 8 9", &playerSpeed, 4, 8, {}},
        {"playerSpeed 007", &playerSpeed, 4, 7, {}},
        {"playerSpeed 4294967297", &playerSpeed, 4, 1, {}},
        {"playerSpeed 2147483648", &playerSpeed, 4, INT32_MIN, {}},
        {"playerSpeed 99999999999", &playerSpeed, 4, 1215752191, {}},
        // Spaces: none before or after a name, exactly one before a value.
        {" playerSpeed", &playerSpeed, 4, 4, {kUnknown}},
        {"playerSpeed ", &playerSpeed, 4, 4, {kUnknown}},
        {"playerSpeed  8", &playerSpeed, 4, 4, {kUnknown}},
        {" playerSpeed 8", &playerSpeed, 4, 4, {kUnknown}},
        {" cvarlist", nullptr, 0, 0, {kUnknown}},
        {"cvarlist ", nullptr, 0, 0, {kUnknown}},
        // No sign, no capital letters as values.
        {"playerSpeed -3", &playerSpeed, 4, 4, {kUnknown}},
        {"playerSpeed True", &playerSpeed, 4, 4, {kUnknown}},
        {"playerSpeedx 8", &playerSpeed, 4, 4, {kUnknown}},
        // Boolean clamp.
        {"cheats 5", &cheats, 0, 1, clamp},
        {"cheats 1", &cheats, 0, 1, {}},
        {"cheats 0", &cheats, 1, 0, {}},
        {"cheats 4294967296", &cheats, 1, 0, {}},
        // The words true and false, searched in the whole line.
        {"cheats true", &cheats, 0, 1, {}},
        {"cheats false", &cheats, 1, 0, {}},
        {"cheats true false", &cheats, 1, 0, {}},
        {"cheats false true", &cheats, 1, 0, {}},
        {"cheats fine true", &cheats, 0, 1, {}},
        {"cheats t", &cheats, 0, 0, {kUnknown}},
        {"cheats tru", &cheats, 0, 0, {kUnknown}},
        {"cheats fals", &cheats, 1, 1, {kUnknown}},
        {"cheats xtrue", &cheats, 0, 0, {kUnknown}},
        {"playerSpeed true", &playerSpeed, 4, 1, {}},
        {"playerSpeed false", &playerSpeed, 4, 0, {}},
        // Commands: the whole line, letter case ignored, no arguments.
        {"showVersion", nullptr, 0, 0, {"0.01d"}},
        {"SHOWVERSION", nullptr, 0, 0, {"0.01d"}},
        {"showVersion x", nullptr, 0, 0, {kUnknown}},
        {"cmdlist x", nullptr, 0, 0, {kUnknown}},
        {"CMDLIST",
         nullptr,
         0,
         0,
         {" CONSOLE COMMANDS", "giveAll - More powerups...", "god - Activates/deactivates god mode.",
          "roundrestart - Restarts the round.", "showVersion - Shows the version of the game.",
          "cursorToggle - Updates the cursor state.", "fade - Fades out the console.", "clear - Clears the console.",
          "sndrestart - Restarts the audio subsystem.", "vidrestart - Restarts the video subsystem.",
          "quit - Quits the game.", "cvarlist - Lists all console variables."}},
        {"", nullptr, 0, 0, {kUnknown}},
        {"nonsense", nullptr, 0, 0, {kUnknown}},
    };
}

static void ResetVariables(void)
{
    for (cvar_t *v = cvars; v; v = v->next)
        v->value = v->defaultValue;
}

static std::string Describe(const LineCase &c)
{
    return std::string("typed \"") + c.typed + "\"";
}

static void CheckCase(const LineCase &c, const std::vector<std::string> &history)
{
    std::vector<std::string> expected = {c.typed};
    expected.back().erase(expected.back().find_last_not_of(' ') + 1);  // History() trims
    expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(history, expected) << Describe(c);
    if (c.var) {
        EXPECT_EQ(c.var->value, c.after) << Describe(c);
    }
    EXPECT_EQ(lineUsed, 0u) << Describe(c);
}

TEST_F(GameTest, InterpreterGrammar)
{
    StartMatch();
    for (const LineCase &c : GrammarCases()) {
        ResetVariables();
        if (c.var)
            c.var->value = c.before;
        CON_Clear();
        SubmitLine(c.typed);
        CheckCase(c, History());
    }
}

// The same grammar through real key presses in frames of the open console.
TEST_F(GameTest, InterpreterGrammarThroughKeys)
{
    StartMatch();
    OpenConsole();
    for (const LineCase &c : GrammarCases()) {
        std::string typed = c.typed;
        if (typed.find('-') != std::string::npos)
            continue;  // the minus key types nothing in the console
        ResetVariables();
        if (c.var)
            c.var->value = c.before;
        CON_Clear();
        TypeLine(typed);
        CheckCase(c, History());
    }
    EXPECT_EQ(consoleActive, 1);
}

// The echo of a typed line is the line as typed, without the character
// filter that other history texts get.
TEST_F(GameTest, EchoKeepsTheTypedCharacters)
{
    StartMatch();
    CON_Clear();
    SubmitLine("a,b'c\x80(");
    EXPECT_STREQ(oldLines[0], "a,b'c\x80(");
    EXPECT_EQ(History()[1], kUnknown);

    std::string full(CON_LINE_LEN, 'q');
    CON_Clear();
    SubmitLine(full);
    EXPECT_EQ(std::string(oldLines[0], CON_LINE_LEN), full);
    EXPECT_EQ(History()[1], kUnknown);
}

TEST_F(GameTest, HistoryFilterKeepsOnlyAllowedCharacters)
{
    struct {
        std::string text;
        const char *row;
    } cases[] = {
        {"God mode disabled, you're human again...", "God mode disabled  you re human again..."},
        {"azAZ09_ -.:!/\\=", "azAZ09_ -.:!/\\="},
        {"(a)?b\nc\td\"e;f*g+h", " a  b c d e f g h"},
        {"x\x80y\xffz\xc3\xa9", "x y z"},
        {"", ""},
    };
    for (const auto &c : cases) {
        CON_Clear();
        CON_AddStringToHistory(c.text.c_str());
        ASSERT_EQ(oldLinesUsed, 1) << c.text;
        EXPECT_EQ(History()[0], c.row) << c.text;
        // The terminator is written as a space and nothing past it changes.
        EXPECT_EQ(std::string(oldLines[0], CON_LINE_LEN).find('\0'), std::string::npos) << c.text;
    }

    CON_Clear();
    CON_AddStringToHistory(nullptr);
    EXPECT_EQ(oldLinesUsed, 0);
}

TEST_F(GameTest, HistoryRowsAreCutTo256Characters)
{
    std::string longText(300, 'x');
    CON_AddStringToHistory(longText.c_str());
    EXPECT_EQ(std::string(oldLines[0], CON_LINE_LEN), std::string(CON_LINE_LEN, 'x'));

    std::string text255(255, 'y');
    CON_AddStringToHistory(text255.c_str());
    EXPECT_EQ(std::string(oldLines[1], CON_LINE_LEN), text255 + " ");
    EXPECT_EQ(oldLinesUsed, 2);
}

// The history holds 15 rows; each further row drops the oldest, and one
// typed line with its answers may push out several.
TEST_F(GameTest, HistoryScrollsAtFifteenRows)
{
    StartMatch();
    CON_Clear();
    std::vector<std::string> expected;
    for (int i = 0; i < 16; i++) {
        std::string row = "row " + std::to_string(i);
        CON_AddStringToHistory(row.c_str());
        expected.push_back(row);
    }
    expected.erase(expected.begin());
    EXPECT_EQ(oldLinesUsed, 15);
    EXPECT_EQ(History(), expected);

    SubmitLine("cheats");
    expected.erase(expected.begin(), expected.begin() + 3);
    expected.insert(expected.end(), {"cheats", "cheats = false default: false type: boolean",
                                     "Description: Allows cheating  if true."});
    EXPECT_EQ(History(), expected);
}

// clear empties the history, its own echo included, and blanks the rows.
TEST_F(GameTest, ClearEmptiesTheHistory)
{
    StartMatch();
    ASSERT_GT(oldLinesUsed, 0);
    SubmitLine("clear");
    EXPECT_EQ(oldLinesUsed, 0);
    for (const auto &row : oldLines)
        EXPECT_EQ(std::string(row, CON_LINE_LEN), std::string(CON_LINE_LEN, ' '));
    SubmitLine("showVersion");
    EXPECT_EQ(History(), (std::vector<std::string>{"showVersion", "0.01d"}));
}

// The console starts with its banner and then the messages that the log got
// before the console existed, in their order, followed by the later ones.
TEST_F(GameTest, StartUpHistoryReadsTheEarlyMessagesBack)
{
    Start({"-windowed"});
    auto log = ReadLog();
    ASSERT_GT(numPreConMsgs, 0);
    ASSERT_GE(log.size(), static_cast<size_t>(numPreConMsgs) + 1);

    std::vector<std::string> expected = {"Harkwin - Console", "Use cmdlist for more infos.",
                                         "Loading pre-console messages..."};
    expected.insert(expected.end(), log.begin(), log.begin() + numPreConMsgs + 1);
    EXPECT_EQ(expected.back(), "Console initialized.");
    auto history = History();
    ASSERT_GE(history.size(), expected.size());
    history.resize(expected.size());
    EXPECT_EQ(history, expected);
}

// Each early message is one line of the log: a line of 256 characters or more
// adds nothing for that message, the next one reads on from there, and
// messages past the end of the log add nothing.
TEST_F(GameTest, EarlyMessagesAreReadLineByLine)
{
    std::ofstream(dir + "/messages.txt") << "first\n"
                                         << std::string(300, 'y') << "\n"
                                         << "third, x\n";
    numPreConMsgs = 5;
    CON_AddPreConsoleMessages();
    EXPECT_EQ(History(), (std::vector<std::string>{"Loading pre-console messages...", "first",
                                                   std::string(300 - CON_LINE_LEN, 'y'), "third  x"}));
}

// A message log that can be neither written nor read (here a link into a
// missing directory, which holds for root too): the console says so.
TEST_F(GameTest, UnreadableLogIsReported)
{
    ASSERT_EQ(symlink("missing/dir/messages.txt", (dir + "/messages.txt").c_str()), 0);
    Start({"-windowed"});
    ASSERT_EQ(commonLoaded, 1);
    auto history = History();
    ASSERT_GE(history.size(), 4u);
    history.resize(4);
    EXPECT_EQ(history, (std::vector<std::string>{"Harkwin - Console", "Use cmdlist for more infos.",
                                                 "No pre-console messages availabe!", "Console initialized."}));
}
