// What the front ends of deterministic matches share: reading this
// computer's devices into input records, the console lines typed here,
// keeping time, and the window with a band for their texts.
#ifndef HARKWIN_PLAY_H
#define HARKWIN_PLAY_H

#include "match.h"

// This computer's devices as read at the start of a frame.
struct localDevices_t {
    Uint8 keys[2];     // MATCH_* bits of player 1's keys (W A S D, Left Ctrl) and player 2's
    Sint16 stickX[2];  // joysticks 0 and 1: axes 0 and 1 and button 0
    Sint16 stickY[2];
    Uint8 stickFire[2];
    int numMouse;  // mouse motions and left clicks, in order
    mouseEvent_t mouse[MATCH_MAX_MOUSE];
    int wantsConsole;  // the match must stand still: the console is open, or asked for
    int opensConsole;  // Tab asked for the closed console: the frame this input is for opens it
};

// Reads the devices as the game does in a running match: Escape and closing
// the window set `done`. While the console is open it has the keyboard
// instead, and this only runs the console's input.
void PLAY_ReadDevices(localDevices_t *d);
// Both players at one computer, as in the game: player 1 with W A S D, Left
// Ctrl and the second joystick, player 2 with the arrows, Right Ctrl, the
// mouse and the first joystick. The console pauses the match for both.
void PLAY_LocalInput(const localDevices_t *d, frameInput_t *in);

// Every device of this computer steering one player, as in online play:
// both key sets, either joystick, and the mouse (by the game's own rule for
// player 2; for player 1 a quick motion is a step and a click fires).
void PLAY_OnePlayerInput(const localDevices_t *d, int player, playerInput_t *p);

// Console lines typed here that change the match wait in a queue for the
// frame that runs them; everything else runs at once, as in the game.
void PLAY_TakeConsoleLines(void);
void PLAY_MoveQueuedLines(playerInput_t *p);
// Opens the console for a frame whose input asked for it (opensConsole).
void PLAY_OpenConsole(int asked);

// Frames start every FRAME_MIN_MS on the monotonic clock; the program sleeps
// in between. Deadlines are absolute, so a long match does not drift.
constexpr Uint64 PLAY_NS_PER_MS = 1000000;
struct pacer_t {
    Uint64 nextNs;
};
Uint64 PLAY_NowNs(void);
void PLAY_StartPacer(pacer_t *p);
void PLAY_WaitForNextFrame(pacer_t *p);
// Further behind its schedule than a few frames (the machine was suspended,
// say), the clock starts afresh from now instead of running the missed
// frames in a rush; 1 when it did.
int PLAY_CatchUp(pacer_t *p);

// The window: the match's picture of the game's own size at the top, and
// below it a band of its own for the front end's texts, so that no text ever
// covers the fighters or the play. The band holds PLAY_CAPTION_ROWS rows of
// one line each, on a dark backing, as large as the game's own messages
// where a line fits and smaller where it would not.
constexpr int PLAY_CAPTION_ROWS = 3;
constexpr int PLAY_CAPTION_ROW_HEIGHT = 48;
constexpr int PLAY_BAND_HEIGHT = PLAY_CAPTION_ROWS * PLAY_CAPTION_ROW_HEIGHT + 8;

// Before the match starts: every video mode the game sets from now on is a
// window that much taller, with the title "Harkwin - `title`" and the
// project's icon (the title in ASCII: in the C locale, which programs start
// in, X11 cannot take a title outside it); the game draws the match on a picture of its own size
// (`screen`). `whenShown`, if given, runs once the first frame is shown.
void PLAY_OpenWindow(const char *title, void (*whenShown)(void));
// After the match has ended: lets go of what the window needed.
void PLAY_CloseWindow(void);
// A line of text in row `row` (0 at the top) of the band, shown with the
// next PLAY_Flip; without a band (PLAY_OpenWindow not called) nothing.
void PLAY_DrawCaption(const char *text, int row);
// Shows the frame: the match as the game drew it and the band with the
// captions drawn since the last flip.
void PLAY_Flip(void);

#endif
