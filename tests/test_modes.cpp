// The table of modes that the command harkwin and harkwin-match read their
// command lines with: what each mode takes, the one line that says what is
// wrong, and that both programs' usage comes from it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "modes.h"
#include "online.h"
#include "tournament.h"
#include "wrapper.h"

namespace {

// With error set, the row expects a refusal and its values stay unused. In values, "" means a
// switch that was given, while nullptr means a switch or optional word that was left out.
struct parseCase_t {
    std::vector<const char *> words;                            // the mode's option first
    const char *error;                                          // nullptr: taken
    std::vector<std::pair<const char *, const char *>> values;  // MODE_Get's answers
};

// Each row is looked up by its first word, parsed without that word, and then either its exact
// message or its answers are compared. Several rows are a taken line with one word changed, so the
// message can only come from that word.
TEST(Modes, EachModeTakesWhatItsRowSaysAndNamesTheFirstMistake)
{
    // A word starting with a dash does not fill an optional place: "--host -windowed" leaves PORT
    // unset and sets the switch. For a required one it depends: "--record -windowed" counts as a
    // missing file name, but "--seed -1" as a bad value.
    const parseCase_t cases[] = {
        {{"--record", "m.hkr"}, nullptr, {{"FILE", "m.hkr"}, {"-windowed", nullptr}}},
        {{"--record", "m.hkr", "-usebot", "-windowed"},
         nullptr,
         {{"-usebot", ""}, {"-windowed", ""}, {"-nosound", nullptr}}},
        {{"--record"}, "option '--record' needs a file name", {}},
        {{"--record", "-windowed"}, "option '--record' needs a file name", {}},
        {{"--record", ""}, "option '--record': '' is not a file name", {}},
        {{"--record", "m.hkr", "-windwed"},
         "option '--record' does not take '-windwed' (its switches: -windowed -nosound -usebot)",
         {}},
        {{"--record", "m.hkr", "n.hkr"},
         "option '--record' does not take 'n.hkr' (its switches: -windowed -nosound -usebot)",
         {}},
        {{"--replay", "m.hkr", "-nosound"}, nullptr, {{"FILE", "m.hkr"}, {"-nosound", ""}}},
        {{"--replay", "m.hkr", "-usebot"}, "option '--replay' does not take '-usebot' (its switches: -nosound)", {}},
        {{"--verify", "m.hkr"}, nullptr, {{"FILE", "m.hkr"}}},
        {{"--verify", "m.hkr", "-nosound"}, "option '--verify' does not take '-nosound'", {}},
        {{"--host"}, nullptr, {{"PORT", nullptr}}},
        {{"--host", "4000", "-nosound"}, nullptr, {{"PORT", "4000"}, {"-nosound", ""}}},
        {{"--host", "-windowed"}, nullptr, {{"PORT", nullptr}, {"-windowed", ""}}},
        {{"--host", "99999"}, "option '--host': '99999' is not a port (a number from 1 to 65535)", {}},
        {{"--host", "0"}, "option '--host': '0' is not a port (a number from 1 to 65535)", {}},
        {{"--host", "40x"}, "option '--host': '40x' is not a port (a number from 1 to 65535)", {}},
        {{"--join"}, nullptr, {{"HOST[:PORT]", nullptr}}},
        {{"--join", "10.0.0.2:4000"}, nullptr, {{"HOST[:PORT]", "10.0.0.2:4000"}}},
        {{"--join", "box"}, nullptr, {{"HOST[:PORT]", "box"}}},
        {{"--join", ":4000"},
         "option '--join': ':4000' is not HOST or HOST:PORT (a port is a number from 1 to 65535)",
         {}},
        {{"--join", "box:"},
         "option '--join': 'box:' is not HOST or HOST:PORT (a port is a number from 1 to 65535)",
         {}},
        // The game's switches pass whatever they are; harkwin warns apart.
        {{"--direct", "-windwed", "--help", "x"}, nullptr, {}},
        {{"--bot", "3", "-nosound"}, nullptr, {{"LEVEL", "3"}, {"-nosound", ""}}},
        {{"--bot"}, "option '--bot' needs a level", {}},
        {{"--bot", "6"}, "option '--bot': '6' is not a bot's level (1 to 5)", {}},
        {{"--tournament", "classic", "4", "--seed", "3", "--rounds", "4"},
         nullptr,
         {{"A", "classic"}, {"B", "4"}, {"--rounds", "4"}, {"--seed", "3"}}},
        {{"--tournament", "1", "2", "--rounds", "2"}, nullptr, {{"--seed", nullptr}}},
        {{"--tournament", "1", "2"}, "option '--tournament' needs --rounds N", {}},
        {{"--tournament", "1", "champion", "--rounds", "2"},
         "option '--tournament': 'champion' is not a bot's level (1 to 5) or classic",
         {}},
        {{"--tournament", "1", "2", "--rounds", "1000001"},
         "option '--rounds': '1000001' is not a number of rounds (1 to 1000000)",
         {}},
        {{"--tournament", "1", "2", "--rounds", "2", "--seed"}, "option '--seed' needs a whole number", {}},
        {{"--tournament", "1", "2", "--rounds", "2", "--seed", "-1"},
         "option '--seed': '-1' is not a whole number",
         {}},
        {{"--tournament", "classic", "classic", "--rounds", "2"},
         "option '--tournament': classic plays player 1 only and cannot meet itself",
         {}},
    };
    for (const parseCase_t &c : cases) {
        std::string line;
        for (const char *word : c.words)
            line += std::string(" ") + word;
        SCOPED_TRACE(line);
        const modeRow_t *mode = MODE_Find(c.words[0]);
        ASSERT_NE(mode, nullptr);
        // The empty text keeps the message of the ASSERT_EQ below printable even if a refusal
        // wrote nothing.
        modeArgs_t args;
        char error[300] = "";
        // The mode's own option is skipped, so "--record m.hkr -usebot -windowed" passes 3 words
        // and a bare "--host" passes 0.
        int taken =
            MODE_Parse(mode, c.words.data() + 1, static_cast<int>(c.words.size()) - 1, &args, error, sizeof error);
        // A refused line ends here, because its args hold no answers to ask for.
        if (c.error) {
            EXPECT_EQ(taken, 0);
            EXPECT_STREQ(error, c.error);
            continue;
        }
        ASSERT_EQ(taken, 1) << error;
        for (const auto &[name, value] : c.values) {
            // The lookup gets the same shifted word list as the parse, so both count words from
            // the one after the option.
            const char *got = MODE_Get(&args, c.words.data() + 1, name);
            // EXPECT_STREQ tells "" from nullptr, so a switch that was given cannot pass for one
            // that is missing.
            if (value)
                EXPECT_STREQ(got, value) << name;
            else
                EXPECT_EQ(got, nullptr) << name;
        }
    }
    // An unknown option gives nullptr, which a caller has to check before handing the row to
    // MODE_Parse.
    EXPECT_EQ(MODE_Find("--bogus"), nullptr);
}

// Port 0 is refused as input, which leaves 0 free to be MODE_ParsePort's answer for anything that
// is not a port.
TEST(Modes, PortsAndHostsAreReadTheSameWayEverywhere)
{
    EXPECT_EQ(MODE_ParsePort("1"), 1);
    EXPECT_EQ(MODE_ParsePort("65535"), 65535);
    // Beside the two values just outside the range, these are forms a lenient number reader would
    // let through: signs, spaces around the digit and an exponent.
    for (const char *bad : {"", "0", "65536", "-1", "+1", " 1", "1 ", "1e3", "port"})
        EXPECT_EQ(MODE_ParsePort(bad), 0) << "'" << bad << "'";
    // There is room for 15 characters and the closing zero. The 27-character name at the end must
    // therefore be refused, not cut short.
    char host[16];
    int port = 0;
    // Since port starts at 0, finding the default in it afterwards shows that the call filled it
    // in.
    EXPECT_TRUE(MODE_ParseHostPort("example.org", NET_DEFAULT_PORT, host, sizeof host, &port));
    EXPECT_STREQ(host, "example.org");
    EXPECT_EQ(port, NET_DEFAULT_PORT);
    EXPECT_TRUE(MODE_ParseHostPort("10.0.0.2:4000", NET_DEFAULT_PORT, host, sizeof host, &port));
    EXPECT_STREQ(host, "10.0.0.2");
    EXPECT_EQ(port, 4000);
    EXPECT_FALSE(MODE_ParseHostPort("a-name-longer-than-the-room", NET_DEFAULT_PORT, host, sizeof host, &port));
}

// The table's bots are the bots' own: every word it takes as a level or a
// kind is one the bots take, and classic cannot meet itself there either.
TEST(Modes, TheTablesBotsAreTheBotsOwn)
{
    const char *words[] = {"0", "1", "3", "5", "6", "10", "01", "+1", "", "classic", "Classic", "bot"};
    for (const char *a : words) {
        for (const char *b : {"1", "classic"}) {
            SCOPED_TRACE(std::string("--tournament ") + a + " " + b);
            // The rounds are given because a tournament without them is refused, and then no pair
            // of bots could be taken.
            const char *tournament[] = {a, b, "--rounds", "1"};
            const char *bot[] = {a};
            modeArgs_t args;
            char error[300];
            int level, kindA, kindB;
            // The results themselves are compared, so both functions must agree on the value they
            // return for a taken level and for a refused one.
            EXPECT_EQ(MODE_Parse(MODE_Find("--bot"), bot, 1, &args, error, sizeof error), BOTS_ParseLevel(a, &level));
            // The && chain matters: kindA and kindB start without values, and TOUR_CanMeet reads
            // them only after both words were taken.
            bool meet = TOUR_ParseKind(a, &kindA) && TOUR_ParseKind(b, &kindB) && TOUR_CanMeet(kindA, kindB);
            EXPECT_EQ(MODE_Parse(MODE_Find("--tournament"), tournament, 4, &args, error, sizeof error), meet);
        }
    }
    // The limit exists as two constants, and this fails as soon as only one of them is changed.
    EXPECT_EQ(MODE_MOST_LEVEL, BOTS_MAX_LEVEL);
}

// The help of harkwin and the usage of harkwin-match both show every mode of
// theirs as the table has it, so a new row reaches both.
TEST(Modes, BothProgramsShowEveryModeOfTheirsFromTheTable)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    WRAP_PrintUsage(out);
    // The stream's text and size can be relied on only after a flush or close. The buffer then
    // belongs to the caller, hence the copy and the free.
    fclose(out);
    std::string help(text, size);
    free(text);
    RunResult match = RunProgram(MATCH_EXE, {"--help"}, ".");
    EXPECT_EQ(match.status, 0);
    for (int i = 0; i < MODE_COUNT; i++) {
        const modeRow_t &mode = MODES[i];
        SCOPED_TRACE(mode.option);
        char label[200], synopsis[200], what[400];
        MODE_Label(&mode, label, sizeof label);
        MODE_Help(&mode, what, sizeof what);
        // The option alone on its line where it is too long for its column.
        bool labelled = help.find("  " + std::string(label) + " ") != std::string::npos ||
                        help.find("  " + std::string(label) + "\n") != std::string::npos;
        // The label must stand after two spaces and end at a space or line end, so one that runs
        // on into further letters does not count.
        EXPECT_TRUE(labelled) << help;
        // Only the first 30 characters are searched for, so a line break later in a long text does
        // no harm.
        EXPECT_NE(help.find(std::string(what).substr(0, 30)), std::string::npos) << help;
        MODE_Synopsis(&mode, false, synopsis, sizeof synopsis);
        bool inMatch = match.out.find("harkwin-match " + std::string(synopsis) + "\n") != std::string::npos;
        // This checks both directions: a mode of harkwin-match must appear there with its whole
        // synopsis line, and a mode of another program must not.
        EXPECT_EQ(inMatch, std::string(mode.program) == MODE_MATCH) << match.out;
    }
    EXPECT_NE(help.find("port " + std::to_string(NET_DEFAULT_PORT) + " by default"), std::string::npos);
}

// The switches harkwin passes to the game without a warning are the ones the
// game acts on.
TEST_F(GameTest, TheGameSwitchesOfTheTableAreTheGamesOwn)
{
    // Four switches match the four checks below. A fifth stops the test here until it gets a check
    // of its own.
    ASSERT_EQ(MODE_NUM_GAME_SWITCHES, 4);
    std::vector<std::string> words{"Harkwin"};
    for (int i = 0; i < MODE_NUM_GAME_SWITCHES; i++)
        words.push_back(MODE_GAME_SWITCH_NAMES[i]);
    // The pointers lead into the strings of words, so they are collected only once that list is
    // complete; a later push_back could move the strings.
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    ParseArgs(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(noSplash, 1);
    EXPECT_EQ(windowed, 1);
    EXPECT_EQ(activateNoSound, 1);
    // The bot switch shows in the default value of useBot, unlike the other three, which set plain
    // flags.
    EXPECT_EQ(useBot.defaultValue, 1);
    // The same misspelling is taken after --direct in the table above; this lookup is what tells
    // it from a real switch.
    EXPECT_FALSE(MODE_IsGameSwitch("-windwed"));
}

}  // namespace
