// The modes that the command harkwin and harkwin-match are started in, with
// the arguments and switches each takes, in one table: both programs' usage
// texts and argument checks come from it. A new mode is a new row (and, in
// the program that runs it, what it does). Also what the command harkwin
// tells harkwin-match when it starts it.
//
// MODE_ is this module. It depends on nothing but the C++ library, so that
// both programs can use it.
#ifndef HARKWIN_MODES_H
#define HARKWIN_MODES_H

#include <cstddef>
#include <cstdio>

// What an argument of a mode, or the value after a switch, must be.
enum modeValue_t {
    MODE_NONE,           // a switch alone
    MODE_FILE,           // a file name, named from the folder the command was typed in
    MODE_PORT,           // a UDP port, 1 to 65535
    MODE_HOST_PORT,      // HOST or HOST:PORT
    MODE_LEVEL,          // a bot's level, 1 to MODE_MOST_LEVEL
    MODE_BOT,            // a level or "classic", the game's own bot
    MODE_ROUNDS,         // a number of rounds, 1 to MODE_MOST_ROUNDS
    MODE_WHOLE,          // a whole number, 0 to 2^64 - 1
    MODE_GAME_SWITCHES,  // every word that follows, for the game (which ignores what it does not know)
};

// The bots' levels (bots.h holds the bots themselves; a test holds the two
// to the same words), and the most rounds a tournament plays.
constexpr int MODE_MOST_LEVEL = 5;
constexpr const char *MODE_CLASSIC = "classic";
constexpr unsigned long long MODE_MOST_ROUNDS = 1000000;

constexpr int MODE_MAX_PARAMS = 6;

// An argument or a switch, named as the usage shows it: "FILE", "[PORT]",
// "[-windowed]", "--rounds N", "[--seed S]". Brackets make it optional;
// a name starting with '-' is a switch, and the word after its space names
// its value.
struct modeParam_t {
    const char *name;
    modeValue_t value = MODE_NONE;
};

// Which program runs a mode.
constexpr const char *MODE_GAME = "Harkwin";
constexpr const char *MODE_MATCH = "harkwin-match";

struct modeArgs_t;

struct modeRow_t {
    const char *option;  // "--record"
    const char *program;
    modeParam_t params[MODE_MAX_PARAMS];  // arguments first, then switches
    int headless;                         // neither window nor sound
    const char *title;                    // the window's, after "Harkwin - "; %s is the first argument
    const char *help;                     // what the mode does
    // A rule between the mode's values, or nullptr: 0 and `error` filled
    // when they break it.
    int (*rule)(const modeArgs_t *args, const char *const *words, char *error, size_t len) = nullptr;
};

extern const modeRow_t MODES[];
extern const int MODE_COUNT;

// The game's own switches, which --direct passes on.
extern const char *const MODE_GAME_SWITCH_NAMES[];
extern const int MODE_NUM_GAME_SWITCHES;

// A mode's words taken apart: for each of the mode's params, the index in the
// words of the argument or of the switch's value (of the switch itself for
// one without a value), or -1 when it was not given.
struct modeArgs_t {
    const modeRow_t *mode;
    int at[MODE_MAX_PARAMS];
};

// The mode of `option` ("--record"), or nullptr.
const modeRow_t *MODE_Find(const char *option);
// Takes apart the `count` words that follow the mode's option. 0, with what
// is wrong in one line in `error` (without the program's name), when they
// are not what the mode takes.
int MODE_Parse(const modeRow_t *mode, const char *const *words, int count, modeArgs_t *args, char *error, size_t len);
// The argument or switch value of the param named `name` (without brackets or
// value: "FILE", "PORT", "-nosound"); "" for a switch alone that was given,
// nullptr for what was not given.
const char *MODE_Get(const modeArgs_t *args, const char *const *words, const char *name);
// The index in the words of the mode's FILE, or -1.
int MODE_FileWord(const modeArgs_t *args);
// Whether the game knows the switch.
int MODE_IsGameSwitch(const char *word);

// Whether `text` is a whole number from `least` to `most`, all digits;
// `*value` gets it.
int MODE_ParseWhole(const char *text, unsigned long long least, unsigned long long most, unsigned long long *value);
// A port number from 1 to 65535, all digits; 0 otherwise.
int MODE_ParsePort(const char *text);
// "HOST" or "HOST:PORT": the host into `host` and the port, or
// `defaultPort` where none is given; 0 when there is no host or the port is
// no port.
int MODE_ParseHostPort(const char *text, int defaultPort, char *host, size_t len, int *port);

// The mode's option, its arguments and the switches with a value, as
// "--join [HOST[:PORT]]" or "--tournament A B --rounds N [--seed S]".
void MODE_Label(const modeRow_t *mode, char *out, size_t len);
// The mode's whole usage, as "--record FILE [-windowed] [-nosound] [-usebot]";
// with `switchesAsOne`, its switches without a value as "[SWITCH...]".
void MODE_Synopsis(const modeRow_t *mode, bool switchesAsOne, char *out, size_t len);
// What the mode does, with the switches without a value that it takes named.
void MODE_Help(const modeRow_t *mode, char *out, size_t len);

// --- The command harkwin and harkwin-match -----------------------------------

// harkwin-match's windows show the match with a band of this height below
// it for their texts; the command harkwin fits such a window to the screen.
constexpr int MODE_BAND_HEIGHT = 152;

// Where the sound device cannot be opened, the command harkwin starts its
// programs with SDL's silent audio driver and, for harkwin-match, SDL's
// reason in this variable: harkwin-match tells the player once its match
// plays.
constexpr const char *MODE_NO_SOUND_VARIABLE = "HARKWIN_NO_SOUND";
// What the player is told, after the program's name and ": ".
constexpr const char *MODE_NO_SOUND_LINE = "no sound: the audio device cannot be opened; playing silently";
// The folder the command harkwin was typed in: harkwin-match, which runs in
// the player's folder, names the files it chooses itself in full there.
constexpr const char *MODE_TYPED_IN_VARIABLE = "HARKWIN_TYPED_IN";

#endif
