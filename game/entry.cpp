// Program entry on platforms whose SDL has no entry glue of its own: do what
// that glue does for the game (SDL initialised without the parachute, SDL_Quit
// run at exit) and end with status 0 whatever SDL_main returns.
#include <cstdlib>

#include "harkwin.h"

int main(int argc, char **argv)
{
    if (SDL_Init(SDL_INIT_NOPARACHUTE) == 0)
        atexit(SDL_Quit);
    SDL_main(argc, argv);
    return 0;
}
