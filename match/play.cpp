// Front-end helpers for deterministic matches: this computer's devices, the
// console lines typed here, the frame clock and captions.
#include <SDL_image.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "play.h"

// ===========================================================================
// Devices
// ===========================================================================

static Uint8 PLAY_KeyBits(const Uint8 *keys, int player)
{
    Uint8 bits = 0;
    for (int i = 0; i < MATCH_NUM_KEYS; i++) {
        if (keys[MATCH_Key(player, i)])
            bits = static_cast<Uint8>(bits | 1 << i);
    }
    return bits;
}

static Sint16 PLAY_ClampReading(int v)
{
    return static_cast<Sint16>(v < -127 ? -127 : v > 127 ? 127 : v);
}

// Appends a mouse event; a still motion right after another one changes
// nothing in the game and is left out, and a frame keeps the first
// MATCH_MAX_MOUSE events.
static void PLAY_AddMouse(localDevices_t *d, mouseEvent_t m)
{
    if (d->numMouse >= MATCH_MAX_MOUSE)
        return;
    if (!m.click && !m.dx && !m.dy && d->numMouse > 0) {
        const mouseEvent_t &last = d->mouse[d->numMouse - 1];
        if (!last.click && !last.dx && !last.dy)
            return;
    }
    d->mouse[d->numMouse++] = m;
}

static void PLAY_ReadEvents(localDevices_t *d)
{
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT) {
            done = 1;
        } else if (ev.type == SDL_MOUSEMOTION) {
            // Read per event, as the game does while it handles one.
            int x, y;
            SDL_GetRelativeMouseState(&x, &y);
            PLAY_AddMouse(d, mouseEvent_t{0, PLAY_ClampReading(x), PLAY_ClampReading(y)});
        } else if (ev.type == SDL_MOUSEBUTTONDOWN && ev.button.button == SDL_BUTTON_LEFT) {
            PLAY_AddMouse(d, mouseEvent_t{1, 0, 0});
        }
    }
}

static void PLAY_ReadJoysticks(localDevices_t *d)
{
    SDL_JoystickUpdate();
    for (int i = 0; i < 2; i++) {
        if (!useJoystick[i] || !joysticks[i])
            continue;
        d->stickX[i] = SDL_JoystickGetAxis(joysticks[i], 0);
        d->stickY[i] = SDL_JoystickGetAxis(joysticks[i], 1);
        d->stickFire[i] = SDL_JoystickGetButton(joysticks[i], 0) ? 1 : 0;
    }
}

// Tab asks for the console until it opens: with an input delay it opens only
// when the frame that carries the request runs, and every frame from the
// request on must hold the match.
static int consoleAsked;

void PLAY_ReadDevices(localDevices_t *d)
{
    memset(d, 0, sizeof *d);
    if (consoleActive) {
        consoleAsked = 0;
        CON_Input();
        d->wantsConsole = 1;
        return;
    }
    PLAY_ReadEvents(d);
    PLAY_ReadJoysticks(d);
    SDL_PumpEvents();
    const Uint8 *keys = SDL_GetKeyState(nullptr);
    for (int p = 0; p < 2; p++)
        d->keys[p] = PLAY_KeyBits(keys, p);
    consoleAsked |= keys[SDLK_TAB];
    d->wantsConsole = consoleAsked;
    d->opensConsole = consoleAsked;
    if (keys[SDLK_ESCAPE])
        done = 1;
}

static void PLAY_SetStick(playerInput_t *p, const localDevices_t *d, int index)
{
    p->stickX = d->stickX[index];
    p->stickY = d->stickY[index];
    p->stickFire = d->stickFire[index];
}

void PLAY_LocalInput(const localDevices_t *d, frameInput_t *in)
{
    memset(in, 0, sizeof *in);
    playerInput_t &p1 = in->players[0];
    playerInput_t &p2 = in->players[1];
    p1.keys = d->keys[0];
    p2.keys = d->keys[1];
    PLAY_SetStick(&p1, d, 1);
    PLAY_SetStick(&p2, d, 0);
    p2.numMouse = d->numMouse;
    memcpy(p2.mouse, d->mouse, sizeof p2.mouse);
    p1.paused = static_cast<Uint8>(d->wantsConsole);
}

// The stronger push of two joystick readings.
static Sint16 PLAY_Stronger(Sint16 a, Sint16 b)
{
    return (a < 0 ? -a : a) >= (b < 0 ? -b : b) ? a : b;
}

// A player-1 step or shot for each of the mouse's events.
static Uint8 PLAY_MouseAsKeys(const localDevices_t *d)
{
    Uint8 keys = 0;
    for (int i = 0; i < d->numMouse; i++) {
        const mouseEvent_t &m = d->mouse[i];
        if (m.click)
            keys |= MATCH_FIRE;
        if (m.dx < -COM_MOUSE_THRESHOLD)
            keys |= MATCH_LEFT;
        else if (m.dx > COM_MOUSE_THRESHOLD)
            keys |= MATCH_RIGHT;
        if (m.dy < -COM_MOUSE_THRESHOLD)
            keys |= MATCH_UP;
        else if (m.dy > COM_MOUSE_THRESHOLD)
            keys |= MATCH_DOWN;
    }
    return keys;
}

void PLAY_OnePlayerInput(const localDevices_t *d, int player, playerInput_t *p)
{
    memset(p, 0, sizeof *p);
    p->keys = d->keys[0] | d->keys[1];
    p->stickX = PLAY_Stronger(d->stickX[0], d->stickX[1]);
    p->stickY = PLAY_Stronger(d->stickY[0], d->stickY[1]);
    p->stickFire = d->stickFire[0] | d->stickFire[1];
    p->paused = static_cast<Uint8>(d->wantsConsole);
    if (player == 1) {
        p->numMouse = d->numMouse;
        memcpy(p->mouse, d->mouse, sizeof p->mouse);
    } else {
        p->keys |= PLAY_MouseAsKeys(d);
    }
}

// ===========================================================================
// Console lines typed here
// ===========================================================================

static constexpr int QUEUED_LINES = 16;
static char queuedLines[QUEUED_LINES][CON_LINE_LEN + 1];
static int numQueuedLines;

// What Return in the console does here: a line that changes the match waits
// for its frame; anything else runs at once.
static void PLAY_SubmitLine(void)
{
    if (!MATCH_LineChangesMatch()) {
        CON_ProcessLine();
        return;
    }
    if (numQueuedLines == QUEUED_LINES) {
        CON_AddStringToHistory("Too many lines at once: type it again in a moment.");
        CON_ClearLine();
        return;
    }
    char *text = queuedLines[numQueuedLines++];
    memcpy(text, line, lineUsed);
    text[lineUsed] = '\0';
    CON_ClearLine();
}

void PLAY_TakeConsoleLines(void)
{
    CON_SubmitLine = PLAY_SubmitLine;
}

void PLAY_MoveQueuedLines(playerInput_t *p)
{
    int n = numQueuedLines < MATCH_MAX_LINES ? numQueuedLines : MATCH_MAX_LINES;
    for (int i = 0; i < n; i++)
        memcpy(p->lines[i], queuedLines[i], sizeof p->lines[i]);
    p->numLines = n;
    memmove(queuedLines, queuedLines + n, sizeof queuedLines[0] * static_cast<size_t>(numQueuedLines - n));
    numQueuedLines -= n;
}

// Only the input that asked opens it: a frame still held after the console
// was closed must not open it again.
void PLAY_OpenConsole(int asked)
{
    if (asked && !consoleActive)
        CON_FadeIn();
}

// ===========================================================================
// Frame clock
// ===========================================================================

static constexpr Uint64 MAX_LAG_NS = 250 * PLAY_NS_PER_MS;

Uint64 PLAY_NowNs(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Uint64>(ts.tv_sec) * 1000000000ULL + static_cast<Uint64>(ts.tv_nsec);
}

void PLAY_StartPacer(pacer_t *p)
{
    p->nextNs = PLAY_NowNs();
}

int PLAY_CatchUp(pacer_t *p)
{
    Uint64 now = PLAY_NowNs();
    if (now <= p->nextNs + MAX_LAG_NS)
        return 0;
    p->nextNs = now;
    return 1;
}

void PLAY_WaitForNextFrame(pacer_t *p)
{
    p->nextNs += FRAME_MIN_MS * PLAY_NS_PER_MS;
    if (PLAY_CatchUp(p))
        return;
    timespec until;
    until.tv_sec = static_cast<time_t>(p->nextNs / 1000000000ULL);
    until.tv_nsec = static_cast<long>(p->nextNs % 1000000000ULL);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// ===========================================================================
// The window and its band
// ===========================================================================

// harkwin-match's icon, the project's 64 x 64 one, built into the program
// (tools/embed.cmake) so that no file has to be found at run time.
extern const unsigned char PLAY_ICON_PNG[];
extern const size_t PLAY_ICON_PNG_SIZE;

// The band's text: the game's own message size where a line fits, else the
// largest of the smaller sizes that lets it fit; the smallest is the
// console's.
static constexpr int CAPTION_SIZES[] = {40, 32, 28, 24, 20, 16};
static constexpr int NUM_CAPTION_SIZES = sizeof CAPTION_SIZES / sizeof CAPTION_SIZES[0];
static constexpr int CAPTION_MARGIN = 8;
static constexpr SDL_Color CAPTION_COLOR = {0, 255, 255, 0};
static constexpr SDL_Color CAPTION_SHADOW = {0, 0, 0, 0};

struct playWindow_t {
    char title[160];
    void (*whenShown)(void);
    int shown;             // the first frame has been shown
    int titleShown;        // the title is on the window made by the last video mode
    SDL_Surface *window;   // the video surface: picture and band
    SDL_Surface *picture;  // what the game draws on, as `screen`
    SDL_Surface *icon;
    int fontsHeld;  // the font system is started for the band's fonts
    TTF_Font *fonts[NUM_CAPTION_SIZES];
};

static playWindow_t playWindow;

static void PLAY_ClearBand(void)
{
    SDL_Surface *w = playWindow.window;
    SDL_Rect band = COM_MakeRect(0, SCREEN_HEIGHT, w->w, w->h - SCREEN_HEIGHT);
    SDL_FillRect(w, &band, SDL_MapRGB(w->format, 24, 24, 40));
}

// A picture for the game to draw on, in the window's own format, so that
// the pictures the game converts for the display draw on it as they would
// on the screen.
static SDL_Surface *PLAY_Picture(int width, int height)
{
    const SDL_PixelFormat *f = playWindow.window->format;
    SDL_Surface *p = playWindow.picture;
    if (p && p->w == width && p->h == height && p->format->BitsPerPixel == f->BitsPerPixel &&
        p->format->Rmask == f->Rmask && p->format->Gmask == f->Gmask && p->format->Bmask == f->Bmask)
        return p;
    COM_FreeSurface(&playWindow.picture);
    playWindow.picture =
        SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask);
    return playWindow.picture;
}

// The seam COM_SetVideoMode while the window is open.
static SDL_Surface *PLAY_SetVideoMode(int width, int height, int bpp, Uint32 flags)
{
    // Title and icon before the mode, so the window is made with them.
    SDL_WM_SetCaption(playWindow.title, nullptr);
    if (playWindow.icon)
        SDL_WM_SetIcon(playWindow.icon, nullptr);
    playWindow.titleShown = 0;
    playWindow.window = SDL_SetVideoMode(width, height + PLAY_BAND_HEIGHT, bpp, flags);
    if (!playWindow.window)
        return nullptr;
    PLAY_ClearBand();
    return PLAY_Picture(width, height);
}

void PLAY_OpenWindow(const char *title, void (*whenShown)(void))
{
    playWindow = playWindow_t{};
    snprintf(playWindow.title, sizeof playWindow.title, "Harkwin - %s", title);
    playWindow.whenShown = whenShown;
    // The band's fonts outlive the game's shut-down, which ends the font
    // system: this holds it until the window is closed.
    playWindow.fontsHeld = TTF_Init() == 0;
    SDL_RWops *rw = SDL_RWFromConstMem(PLAY_ICON_PNG, static_cast<int>(PLAY_ICON_PNG_SIZE));
    playWindow.icon = rw ? IMG_Load_RW(rw, 1) : nullptr;
    COM_SetVideoMode = PLAY_SetVideoMode;
}

void PLAY_CloseWindow(void)
{
    // `screen` is the video surface again, SDL's own, as in the game.
    if (screen == playWindow.picture && playWindow.window)
        screen = playWindow.window;
    COM_SetVideoMode = SDL_SetVideoMode;
    for (TTF_Font *&f : playWindow.fonts)
        COM_CloseFont(&f);
    if (playWindow.fontsHeld)
        TTF_Quit();
    COM_FreeSurface(&playWindow.picture);
    COM_FreeSurface(&playWindow.icon);
    playWindow = playWindow_t{};
}

// The largest caption font in which `text` fits the band's width; the
// smallest where none does (the line is then cut at the window's edge).
static TTF_Font *PLAY_FontFor(const char *text)
{
    TTF_Font *font = nullptr;
    for (int i = 0; i < NUM_CAPTION_SIZES; i++) {
        if (!playWindow.fonts[i])
            playWindow.fonts[i] = COM_OpenFont(CAPTION_SIZES[i]);
        font = playWindow.fonts[i];
        int w = 0, h = 0;
        if (font && TTF_SizeText(font, text, &w, &h) == 0 && w <= SCREEN_WIDTH - 2 * CAPTION_MARGIN)
            return font;
    }
    return font;
}

void PLAY_DrawCaption(const char *text, int row)
{
    if (!playWindow.window || !playWindow.fontsHeld || row < 0 || row >= PLAY_CAPTION_ROWS || !text[0])
        return;
    TTF_Font *font = PLAY_FontFor(text);
    if (!font)
        return;
    int y = SCREEN_HEIGHT + 4 + row * PLAY_CAPTION_ROW_HEIGHT + (PLAY_CAPTION_ROW_HEIGHT - TTF_FontHeight(font)) / 2;
    // The game's text drawing draws on `screen`: for the band, that is the
    // window for a moment.
    SDL_Surface *picture = screen;
    screen = playWindow.window;
    COM_BlitText(font, text, CAPTION_SHADOW, CAPTION_MARGIN + 2, y + 2);
    COM_BlitText(font, text, CAPTION_COLOR, CAPTION_MARGIN, y);
    screen = picture;
}

void PLAY_Flip(void)
{
    if (!playWindow.window) {
        SDL_Flip(screen);
        return;
    }
    if (!playWindow.titleShown) {
        // The game names its window as it starts; this window is the front
        // end's.
        SDL_WM_SetCaption(playWindow.title, nullptr);
        playWindow.titleShown = 1;
    }
    SDL_Rect top = COM_MakeRect(0, 0, 0, 0);
    SDL_BlitSurface(screen, nullptr, playWindow.window, &top);
    SDL_Flip(playWindow.window);
    PLAY_ClearBand();
    if (!playWindow.shown) {
        playWindow.shown = 1;
        if (playWindow.whenShown)
            playWindow.whenShown();
    }
}
