// The table of modes and what is read from it.
#include "modes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Checks a command line against a table of modes and makes the usage texts from that same table.
// MODE_Find picks a row by its option, MODE_Parse matches the words after the option to the row's
// params and notes their positions, and MODE_Get reads them back by name. The spelling of a
// param's name drives all of this: a leading '[' makes it optional and a '-' makes it a switch.
// The kinds table supplies the check and the error wording for each value. What MODE_Parse stores
// are indexes, so MODE_Get must be given the same words.
static int MODE_TournamentRule(const modeArgs_t *args, const char *const *words, char *error, size_t len);

// A row's params end at the first one without a name, and optional ones carry their brackets in
// the name itself, so renaming a param changes how it is parsed as well as what help prints. Rows
// that leave out the last field get a null rule, which MODE_Parse takes as no further check.
const modeRow_t MODES[] = {
    {"--direct",
     MODE_GAME,
     {{"[SWITCH...]", MODE_GAME_SWITCHES}},
     0,
     nullptr,
     "start the game itself with its switches"},
    {"--record",
     MODE_MATCH,
     {{"FILE", MODE_FILE}, {"[-windowed]"}, {"[-nosound]"}, {"[-usebot]"}},
     0,
     "recording %s",
     "play a match (splash skipped) and record every frame in FILE, a file that does not exist yet"},
    {"--replay",
     MODE_MATCH,
     {{"FILE", MODE_FILE}, {"[-nosound]"}},
     0,
     "replay of %s",
     "watch a recorded match in a window (Space pauses, Right steps, Up and Down change the speed, Escape leaves)"},
    {"--verify",
     MODE_MATCH,
     {{"FILE", MODE_FILE}},
     1,
     nullptr,
     "replay a recording without a window and check every frame against it"},
    {"--synctest",
     MODE_MATCH,
     {{"FILE", MODE_FILE}},
     1,
     nullptr,
     "as --verify, and at every frame also go back up to 10 frames and run them again, as online play may"},
    {"--host",
     MODE_MATCH,
     {{"[PORT]", MODE_PORT}, {"[--server ADDRESS[:PORT]]", MODE_HOST_PORT}, {"[-windowed]"}, {"[-nosound]"}},
     0,
     "hosting, player 1",
     "open an online match (port 31750 by default) and wait for the other player; with a meeting server "
     "(--server or HARKWIN_SERVER), show a match code for the other player to join by"},
    {"--join",
     MODE_MATCH,
     {{"[HOST[:PORT]]", MODE_HOST_PORT},
      {"[--server ADDRESS[:PORT]]", MODE_HOST_PORT},
      {"[-windowed]"},
      {"[-nosound]"}},
     0,
     "joining, player 2",
     "join an online match; without HOST, find one on the local network; HOST may be a match code (as 7KQM+4TXR), "
     "met through the meeting server (--server or HARKWIN_SERVER)"},
    {"--bot",
     MODE_MATCH,
     {{"LEVEL", MODE_LEVEL}, {"[-windowed]"}, {"[-nosound]"}},
     0,
     "against the level %s bot, player 2",
     "play against a bot of LEVEL, 1 (a first game) to 5 (hard for a practised player); you play the right half"},
    {"--tournament",
     MODE_MATCH,
     {{"A", MODE_BOT}, {"B", MODE_BOT}, {"--rounds N", MODE_ROUNDS}, {"[--seed S]", MODE_WHOLE}},
     1,
     nullptr,
     "let A and B (each a level or classic, the game's own bot) play N rounds without a window and print how many "
     "each won",
     MODE_TournamentRule},
};
const int MODE_COUNT = sizeof MODES / sizeof MODES[0];

// Read both by MODE_IsGameSwitch and by the help of the mode that takes MODE_GAME_SWITCHES, so a
// switch added here is accepted and listed together.
const char *const MODE_GAME_SWITCH_NAMES[] = {"-nosplash", "-windowed", "-nosound", "-usebot"};
const int MODE_NUM_GAME_SWITCHES = sizeof MODE_GAME_SWITCH_NAMES / sizeof MODE_GAME_SWITCH_NAMES[0];

// ===========================================================================
// Values
// ===========================================================================

int MODE_ParseWhole(const char *text, unsigned long long least, unsigned long long most, unsigned long long *value)
{
    // strtoull would skip leading spaces and accept a sign, turning "-1" into a huge number, so
    // the first character has to be a digit. This also turns away the empty string.
    if (*text < '0' || *text > '9')
        return 0;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char *end;
    unsigned long long v = strtoull(text, &end, 10);
    // `*end` catches trailing characters, as in "12x". `value` is written only when everything
    // passes.
    if (*end || errno == ERANGE || v < least || v > most)
        return 0;
    *value = v;
    return 1;
}

// Returns 0 for a bad port, which cannot be mistaken for a real one because the range starts at 1.
int MODE_ParsePort(const char *text)
{
    unsigned long long port;
    return MODE_ParseWhole(text, 1, 65535, &port) ? static_cast<int>(port) : 0;
}

// Splits at the last colon: "example:4000" gives host "example" and port 4000, while "example"
// alone takes `defaultPort`. "example:" fails, since the empty text after the colon is no port.
// `host` and `port` are written even when the result is 0, so use them only on success.
int MODE_ParseHostPort(const char *text, int defaultPort, char *host, size_t len, int *port)
{
    const char *colon = strrchr(text, ':');
    size_t hostLen = colon ? static_cast<size_t>(colon - text) : strlen(text);
    *port = colon ? MODE_ParsePort(colon + 1) : defaultPort;
    snprintf(host, len, "%.*s", static_cast<int>(hostLen), text);
    // Needs a host that is not empty and fits with its terminator; snprintf has cut a longer one
    // short by now, and this keeps the cut name from being accepted.
    return hostLen > 0 && hostLen < len && *port != 0;
}

static int MODE_IsFile(const char *text)
{
    return text[0] != '\0';
}

static int MODE_IsPort(const char *text)
{
    return MODE_ParsePort(text) != 0;
}

static int MODE_IsHostPort(const char *text)
{
    char host[256];
    int port;
    return MODE_ParseHostPort(text, 1, host, sizeof host, &port);
}

// Exactly one character is allowed, so "03" is refused although its value would be in range.
static int MODE_IsLevel(const char *text)
{
    unsigned long long level;
    return text[0] && !text[1] && MODE_ParseWhole(text, 1, MODE_MOST_LEVEL, &level);
}

static int MODE_IsBot(const char *text)
{
    return !strcmp(text, MODE_CLASSIC) || MODE_IsLevel(text);
}

static int MODE_IsRounds(const char *text)
{
    unsigned long long rounds;
    return MODE_ParseWhole(text, 1, MODE_MOST_ROUNDS, &rounds);
}

// Any number that fits an unsigned long long, 0 included; a larger one fails through ERANGE.
static int MODE_IsWhole(const char *text)
{
    unsigned long long value;
    return MODE_ParseWhole(text, 0, ~0ULL, &value);
}

// What each kind of value must be, and how a mistake is told.
struct modeKind_t {
    // The key MODE_Kind searches by, so the order of the rows does not matter.
    modeValue_t value;
    const char *noun;  // what is missing: "option '--record' needs a file name"
    const char *rule;  // what a wrong word is not: "'x' is not a port (...)"
    int (*check)(const char *text);
};

// The limits in these texts are written out by hand and must be changed along with MODE_MOST_LEVEL
// and MODE_MOST_ROUNDS, which the checks use.
static const modeKind_t MODE_KINDS[] = {
    {MODE_FILE, "a file name", "a file name", MODE_IsFile},
    {MODE_PORT, "a port", "a port (a number from 1 to 65535)", MODE_IsPort},
    {MODE_HOST_PORT, "HOST or HOST:PORT", "HOST or HOST:PORT (a port is a number from 1 to 65535)", MODE_IsHostPort},
    {MODE_LEVEL, "a level", "a bot's level (1 to 5)", MODE_IsLevel},
    {MODE_BOT, "a level or classic", "a bot's level (1 to 5) or classic", MODE_IsBot},
    {MODE_ROUNDS, "a number of rounds", "a number of rounds (1 to 1000000)", MODE_IsRounds},
    {MODE_WHOLE, "a whole number", "a whole number", MODE_IsWhole},
};

// Gives nullptr for kinds without a row, such as MODE_NONE and MODE_GAME_SWITCHES; callers test
// for that.
static const modeKind_t *MODE_Kind(modeValue_t value)
{
    for (const modeKind_t &k : MODE_KINDS) {
        if (k.value == value)
            return &k;
    }
    return nullptr;
}

// ===========================================================================
// Params
// ===========================================================================

static int MODE_IsOptional(const modeParam_t *p)
{
    return p->name[0] == '[';
}

// The param's name without its brackets and without its value's name:
// "[--seed S]" is "--seed", "[HOST[:PORT]]" is "HOST[:PORT]".
static void MODE_BareName(const modeParam_t *p, char *out, size_t len)
{
    const char *name = p->name;
    size_t n = strlen(name);
    // Traced for "[--seed S]": the length 10 becomes 8 without the brackets, then the space at
    // offset 6 cuts it to "--seed". The closing bracket is still in `name`, so only the precision
    // given to snprintf keeps it out.
    if (MODE_IsOptional(p) && n >= 2) {
        name++;
        n -= 2;
    }
    // Only switches are cut at a space, because only they carry their value's name behind them.
    if (name[0] == '-') {
        const char *space = strchr(name, ' ');
        if (space && static_cast<size_t>(space - name) < n)
            n = static_cast<size_t>(space - name);
    }
    snprintf(out, len, "%.*s", static_cast<int>(n), name);
}

// Looks past the optional bracket, so "[-nosound]" and "--rounds N" are both switches, but
// "[SWITCH...]" is not.
static int MODE_IsSwitch(const modeParam_t *p)
{
    return p->name[MODE_IsOptional(p) ? 1 : 0] == '-';
}

static int MODE_NumParams(const modeRow_t *mode)
{
    int n = 0;
    // The bound comes first, so a row that uses all MODE_MAX_PARAMS places needs no empty one at
    // its end.
    while (n < MODE_MAX_PARAMS && mode->params[n].name)
        n++;
    return n;
}

// The index of the mode's param named `name`, or -1.
static int MODE_FindParam(const modeRow_t *mode, const char *name)
{
    for (int i = 0; i < MODE_NumParams(mode); i++) {
        char bare[64];
        MODE_BareName(&mode->params[i], bare, sizeof bare);
        if (!strcmp(bare, name))
            return i;
    }
    return -1;
}

// ===========================================================================
// Reading a command line
// ===========================================================================

const modeRow_t *MODE_Find(const char *option)
{
    for (const modeRow_t &mode : MODES) {
        if (!strcmp(mode.option, option))
            return &mode;
    }
    return nullptr;
}

int MODE_IsGameSwitch(const char *word)
{
    for (int i = 0; i < MODE_NUM_GAME_SWITCHES; i++) {
        if (!strcmp(MODE_GAME_SWITCH_NAMES[i], word))
            return 1;
    }
    return 0;
}

// A needed argument, a switch's value or a needed switch is missing.
static int MODE_Missing(const modeRow_t *mode, const modeParam_t *p, bool switchGiven, char *error, size_t len)
{
    const modeKind_t *kind = MODE_Kind(p->value);
    char bare[64];
    MODE_BareName(p, bare, sizeof bare);
    // Three cases: "option '--record' needs a file name" for an argument, "option '--seed' needs a
    // whole number" for a switch given without its value, and "option '--tournament' needs
    // --rounds N" for a needed switch left out.
    if (!MODE_IsSwitch(p))
        snprintf(error, len, "option '%s' needs %s", mode->option, kind ? kind->noun : p->name);
    else if (switchGiven)
        snprintf(error, len, "option '%s' needs %s", bare, kind ? kind->noun : p->name);
    else
        snprintf(error, len, "option '%s' needs %s", mode->option, p->name);
    return 0;
}

static int MODE_CheckValue(const modeRow_t *mode, const modeParam_t *p, const char *word, char *error, size_t len)
{
    const modeKind_t *kind = MODE_Kind(p->value);
    // A kind without a row has nothing to check and accepts the word.
    if (!kind || kind->check(word))
        return 1;
    char bare[64];
    MODE_BareName(p, bare, sizeof bare);
    // The message names the switch when the value belongs to one, and the mode's option when it is
    // an argument.
    snprintf(error, len, "option '%s': '%s' is not %s", MODE_IsSwitch(p) ? bare : mode->option, word, kind->rule);
    return 0;
}

// A switch alone, without a value.
static int MODE_IsFlag(const modeParam_t *p)
{
    return MODE_IsSwitch(p) && p->value == MODE_NONE;
}

// The mode's switches (with `flagsOnly`, those without a value), as
// "-windowed -nosound -usebot"; "" for none.
static void MODE_SwitchNames(const modeRow_t *mode, bool flagsOnly, char *out, size_t len)
{
    out[0] = '\0';
    for (int i = 0; i < MODE_NumParams(mode); i++) {
        const modeParam_t *p = &mode->params[i];
        if (flagsOnly ? !MODE_IsFlag(p) : !MODE_IsSwitch(p))
            continue;
        char bare[64];
        MODE_BareName(&mode->params[i], bare, sizeof bare);
        size_t used = strlen(out);
        // Each name is written over the previous terminator, with a space before all but the
        // first.
        snprintf(out + used, len - used, "%s%s", used ? " " : "", bare);
    }
}

// Reached for unknown switches and for surplus arguments alike: "--bot 3 4" is told that '4' is
// not taken, followed by the switches it could have had.
static int MODE_NotTaken(const modeRow_t *mode, const char *word, char *error, size_t len)
{
    char switches[200];
    MODE_SwitchNames(mode, false, switches, sizeof switches);
    if (switches[0])
        snprintf(error, len, "option '%s' does not take '%s' (its switches: %s)", mode->option, word, switches);
    else
        snprintf(error, len, "option '%s' does not take '%s'", mode->option, word);
    return 0;
}

// The mode's switch that `word` names, or -1.
static int MODE_SwitchParam(const modeRow_t *mode, const char *word)
{
    int i = MODE_FindParam(mode, word);
    // A word that happens to equal an argument's name, such as "FILE", is found by MODE_FindParam
    // but must not count as a switch.
    return i >= 0 && MODE_IsSwitch(&mode->params[i]) ? i : -1;
}

// `words` starts after the mode's option. On success `args->at[i]` is the index of the word for
// param i, or -1 when it was not given. For "3 classic --rounds 100" under --tournament, `at`
// begins 0, 1, 3, -1. Returns 0 with a line in `error` at the first mistake.
int MODE_Parse(const modeRow_t *mode, const char *const *words, int count, modeArgs_t *args, char *error, size_t len)
{
    args->mode = mode;
    for (int &at : args->at)
        at = -1;
    int numParams = MODE_NumParams(mode);
    int w = 0;
    // The arguments, in their order; an optional one is left out when the
    // next word is a switch.
    for (int i = 0; i < numParams; i++) {
        const modeParam_t *p = &mode->params[i];
        if (MODE_IsSwitch(p))
            continue;
        // The words of such a mode are accepted here unchecked, with `at` left at -1 and the
        // mode's rule not run.
        if (p->value == MODE_GAME_SWITCHES)
            return 1;
        // A word starting with '-' is never taken as an argument, so arguments must come before
        // the switches: "--bot -windowed 3" fails for want of a level.
        if (w < count && words[w][0] != '-') {
            if (!MODE_CheckValue(mode, p, words[w], error, len))
                return 0;
            args->at[i] = w++;
        } else if (!MODE_IsOptional(p)) {
            return MODE_Missing(mode, p, false, error, len);
        }
    }
    // Then the switches, in any order.
    for (; w < count; w++) {
        int i = MODE_SwitchParam(mode, words[w]);
        if (i < 0)
            return MODE_NotTaken(mode, words[w], error, len);
        const modeParam_t *p = &mode->params[i];
        if (p->value != MODE_NONE) {
            if (w + 1 == count)
                return MODE_Missing(mode, p, true, error, len);
            // Steps on to the value, so `at` below records the value's index for a switch that has
            // one, and the switch's own index for a flag. A switch given twice keeps its last
            // position.
            if (!MODE_CheckValue(mode, p, words[++w], error, len))
                return 0;
        }
        args->at[i] = w;
    }
    // Needed arguments were settled in the first loop, so what this finds missing is a needed
    // switch such as "--rounds N".
    for (int i = 0; i < numParams; i++) {
        if (args->at[i] < 0 && !MODE_IsOptional(&mode->params[i]))
            return MODE_Missing(mode, &mode->params[i], false, error, len);
    }
    // The rule runs last, when every needed param is known to be present, so it can use MODE_Get
    // on those without testing for nullptr.
    return !mode->rule || mode->rule(args, words, error, len);
}

// `name` is the bare name, such as "FILE" or "--seed". nullptr means not given or no such param; a
// flag that was given yields "", so test the pointer, not the text.
const char *MODE_Get(const modeArgs_t *args, const char *const *words, const char *name)
{
    int i = MODE_FindParam(args->mode, name);
    if (i < 0 || args->at[i] < 0)
        return nullptr;
    const modeParam_t *p = &args->mode->params[i];
    return MODE_IsSwitch(p) && p->value == MODE_NONE ? "" : words[args->at[i]];
}

// The game's own bot plays player 1 only, so it cannot meet itself.
static int MODE_TournamentRule(const modeArgs_t *args, const char *const *words, char *error, size_t len)
{
    const char *a = MODE_Get(args, words, "A");
    const char *b = MODE_Get(args, words, "B");
    if (strcmp(a, MODE_CLASSIC) != 0 || strcmp(b, MODE_CLASSIC) != 0)
        return 1;
    snprintf(error, len, "option '%s': classic plays player 1 only and cannot meet itself", args->mode->option);
    return 0;
}

// An index into the words given to MODE_Parse, not the name itself; -1 when the mode takes no
// file.
int MODE_FileWord(const modeArgs_t *args)
{
    for (int i = 0; i < MODE_NumParams(args->mode); i++) {
        if (args->mode->params[i].value == MODE_FILE)
            return args->at[i];
    }
    return -1;
}

// ===========================================================================
// Usage and help
// ===========================================================================

static void MODE_Append(char *out, size_t len, const char *text)
{
    // Finds the end anew on each call, so `out` must already hold a terminated string.
    size_t used = strlen(out);
    snprintf(out + used, len - used, "%s", text);
}

// The mode's option and its params' names; without `withFlags` none of the
// switches without a value, with `flagsAsOne` those as "[SWITCH...]".
static void MODE_Words(const modeRow_t *mode, bool withFlags, bool flagsAsOne, char *out, size_t len)
{
    snprintf(out, len, "%s", mode->option);
    bool anyFlag = false;
    for (int i = 0; i < MODE_NumParams(mode); i++) {
        const modeParam_t *p = &mode->params[i];
        if (MODE_IsFlag(p)) {
            anyFlag = true;
            // Flags are skipped here both when unwanted and when they are to be merged; `anyFlag`
            // remembers them so the merged form can be added once, after the other params.
            if (!withFlags || flagsAsOne)
                continue;
        }
        MODE_Append(out, len, " ");
        MODE_Append(out, len, p->name);
    }
    if (anyFlag && withFlags && flagsAsOne)
        MODE_Append(out, len, " [SWITCH...]");
}

// Switches that take a value stay in: --tournament gives "--tournament A B --rounds N [--seed S]",
// while --record gives just "--record FILE".
void MODE_Label(const modeRow_t *mode, char *out, size_t len)
{
    MODE_Words(mode, false, false, out, len);
}

// With `switchesAsOne`, --record becomes "--record FILE [SWITCH...]"; without it, each flag is
// written out in its brackets.
void MODE_Synopsis(const modeRow_t *mode, bool switchesAsOne, char *out, size_t len)
{
    MODE_Words(mode, true, switchesAsOne, out, len);
}

void MODE_Help(const modeRow_t *mode, char *out, size_t len)
{
    char switches[200];
    // Flags only, since switches with a value already appear in the label.
    MODE_SwitchNames(mode, true, switches, sizeof switches);
    snprintf(out, len, "%s", mode->help);
    if (switches[0]) {
        MODE_Append(out, len, "; switches ");
        MODE_Append(out, len, switches);
    }
    // This mode's single param is not a switch by its name, so MODE_SwitchNames finds nothing and
    // the names come from the game's own list instead.
    if (mode->params[0].value == MODE_GAME_SWITCHES) {
        MODE_Append(out, len, " (");
        for (int i = 0; i < MODE_NUM_GAME_SWITCHES; i++) {
            MODE_Append(out, len, i ? " " : "");
            MODE_Append(out, len, MODE_GAME_SWITCH_NAMES[i]);
        }
        MODE_Append(out, len, ")");
    }
}
