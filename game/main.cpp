// Entry point of the game, command-line switches and the frame-rate floor.
#include <cstring>

#include "harkwin.h"

int noSplash;
int windowed;
int activateNoSound;

void ParseArgs(int argc, char **argv)
{
    for (int i = 0; i < argc; i++) {
        if (!strcmp(argv[i], "-nosplash"))
            noSplash = 1;
        if (!strcmp(argv[i], "-windowed"))
            windowed = 1;
        if (!strcmp(argv[i], "-nosound"))
            activateNoSound = 1;
        if (!strcmp(argv[i], "-usebot"))
            useBot.defaultValue = 1;
    }
}

// Busy-waits so that a frame lasts at least FRAME_MIN_MS.  All motion is
// counted per frame, so this floor fixes the game's top speed.  Unsigned
// subtraction keeps the wait right across a wrap of the tick counter.
void ForceMaxFPS(Uint32 startTick)
{
    while (COM_GetTicks() - startTick < FRAME_MIN_MS) {
    }
}

int SDL_main(int argc, char **argv)
{
    ParseArgs(argc, argv);
    COM_Init();
    if (!commonLoaded)
        return 0;

    do {
        Uint32 start = COM_GetTicks();
        COM_Input();
        COM_Update();
        COM_Draw();
        SDL_Flip(screen);
        ForceMaxFPS(start);
    } while (!done);

    COM_Quit();
    return 0;
}
