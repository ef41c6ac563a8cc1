// libFuzzer target for the launcher's questions: arbitrary bytes as its
// standard input. launcher.cpp is compiled in with its main renamed, so the
// questions run as they do in the launcher but no game is ever started.
//
// After the three questions every flag must still be 0 or 1, and the game's
// command line must be the game followed by its switches, each at most once,
// in the order bot, window, sound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define main LauncherMain
#include "../launcher/launcher.cpp"
#undef main

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The menus' text would only slow the fuzzer down.
    if (!freopen("/dev/null", "w", stdout))
        abort();
    return 0;
}

static void CheckCommand(void)
{
    for (int flag : {useBot, windowed, noSound}) {
        if (flag != 0 && flag != 1)
            abort();
    }
    std::vector<std::string> expected{"Harkwin"};
    if (useBot)
        expected.push_back("-usebot");
    if (windowed)
        expected.push_back("-windowed");
    if (noSound)
        expected.push_back("-nosound");
    if (GameCommand("Harkwin") != expected)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // fmemopen would allocate a buffer of its own for a null one.
    static uint8_t none;
    FILE *in = fmemopen(const_cast<uint8_t *>(data ? data : &none), size, "r");
    if (!in)
        abort();
    FILE *oldStdin = stdin;
    stdin = in;
    useBot = windowed = noSound = 0;
    ShowMenu(0);
    CheckCommand();
    stdin = oldStdin;
    fclose(in);
    return 0;
}
