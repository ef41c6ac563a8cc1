// LeakSanitizer suppression for the media library, for test programs that
// set the video mode more than once (vidrestart). SDL2 beneath the SDL 1.2
// compatibility layer loses a small block at every SDL_SetVideoMode after the
// first, as a plain C program that only sets the mode twice shows. Its
// allocations carry no frames of ours (the fast unwinder stops inside the
// library), so the library is suppressed as a whole. On the X11 video driver
// SDL2 also opens D-Bus, whose library keeps a block of its own to the end
// (SDL never shuts D-Bus down); that library is suppressed too. Include this
// from exactly one source file of a program.
#ifndef HARKWIN_SDL_LEAK_SUPPRESSION_H
#define HARKWIN_SDL_LEAK_SUPPRESSION_H

extern "C" const char *__lsan_default_suppressions(void)
{
    return "leak:libSDL2-2.0.so\n"
           "leak:libdbus-1.so\n";
}

// Allocations made by `body` are not reported as leaks. When the video
// restarts, SDL2 unloads the OpenGL driver it loaded for the renderer, and
// the blocks the driver loses then carry no frame that LeakSanitizer can
// name (the library is gone), so no suppression can match them.
extern "C" void __lsan_disable(void) __attribute__((weak));
extern "C" void __lsan_enable(void) __attribute__((weak));

template <typename Body>
void WithoutLeakChecks(Body body)
{
    if (__lsan_disable)
        __lsan_disable();
    body();
    if (__lsan_enable)
        __lsan_enable();
}

#endif
