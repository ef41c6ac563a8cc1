// The drop-down console: registry of variables and commands, the input line
// and its history, the interpreter, the slide animation, drawing and keys.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "harkwin.h"

// ===========================================================================
// Registry of console variables and commands
// ===========================================================================

cvar_t *cvars;
// Nodes here are allocated by CON_AddCmd and freed by CON_FreeCmdList, whereas `cvars` links the
// callers' own objects, which are not freed.
cmd_t *cmds;

cvar_t rFullscreen = {"rFullscreen", 1, "1 = Fullscreen 0 = Windowed", 1, 0, nullptr};
cvar_t showCursor = {"showCursor", 1, "1 = Cursor visible 0 = Cursor hidden", 1, 0, nullptr};
cvar_t noSound = {"noSound", 0, "Disables sound, if true.", 1, 0, nullptr};
cvar_t useBot = {"useBot", 0, "Activates the bot, if true.", 1, 0, nullptr};

static constexpr int LIST_MAX_ROWS = 13;

// Commands and helpers defined further down.
static void CON_Exit_f(void);
static void CON_Vid_Restart_f(void);
static void CON_Snd_Restart_f(void);
static void CON_Clear_f(void);
static void CON_Fade_f(void);
static void CON_CheckCursorToggle_f(void);
static void CON_FadeOut(void);

// Variables and commands share one set of names. The match is exact, case included, although
// CON_CompareLine later ignores case when a line is run.
int CON_CVarOrCmdExist(const char *name)
{
    for (const cvar_t *v = cvars; v; v = v->next) {
        if (!strcmp(v->name, name))
            return 1;
    }
    for (const cmd_t *c = cmds; c; c = c->next) {
        if (!strcmp(c->name, name))
            return 1;
    }
    return 0;
}

// Links the caller's object itself, so it must outlive the registry. The duplicate check also
// stops an object from being linked twice, which could make the list point back into itself and
// never end.
void CON_AddCVar(cvar_t *var)
{
    if (CON_CVarOrCmdExist(var->name))
        return;
    // Whatever `value` held before is overwritten, so a different starting value has to go into
    // `defaultValue` before registration.
    var->value = var->defaultValue;
    if (!var->description)
        var->description = "No description available!";
    var->next = cvars;
    cvars = var;
}

// Keeps the `name` and `description` pointers without copying the text, so both strings must stay
// valid as long as the command is registered. A taken name or a failed allocation leaves the list
// unchanged.
void CON_AddCmd(const char *name, void (*function)(void), const char *description)
{
    if (CON_CVarOrCmdExist(name))
        return;
    cmd_t *cmd = static_cast<cmd_t *>(malloc(sizeof(cmd_t)));
    if (!cmd)
        return;
    cmd->name = name;
    cmd->function = function;
    cmd->description = description;
    cmd->next = cmds;
    cmds = cmd;
}

void CON_FreeCmdList(void)
{
    while (cmds) {
        // The link must be read before the node is freed. The loop ends with `cmds` null, so
        // commands can be registered afresh afterwards.
        cmd_t *next = cmds->next;
        free(cmds);
        cmds = next;
    }
}

static void CON_InitCVars(void)
{
    // Defaults must be adjusted before CON_AddCVar copies them: with `windowed` set, rFullscreen
    // registers with value 0 instead of 1.
    if (windowed)
        rFullscreen.defaultValue = 0;
    CON_AddCVar(&rFullscreen);
    CON_AddCVar(&showCursor);
    if (activateNoSound)
        noSound.defaultValue = 1;
    CON_AddCVar(&noSound);
    CON_AddCVar(&useBot);
}

// Each entry goes to the head of the list, so cmdlist prints them in reverse order, starting with
// cursorToggle.
static void CON_InitCmds(void)
{
    CON_AddCmd("cmdlist", CON_CmdList_f, "Lists all possible console commands.");
    CON_AddCmd("cvarlist", CON_CVarList_f, "Lists all console variables.");
    CON_AddCmd("exit", CON_Exit_f, "Quits the game.");
    CON_AddCmd("quit", CON_Exit_f, "Quits the game.");
    CON_AddCmd("vidrestart", CON_Vid_Restart_f, "Restarts the video subsystem.");
    CON_AddCmd("sndrestart", CON_Snd_Restart_f, "Restarts the audio subsystem.");
    CON_AddCmd("clear", CON_Clear_f, "Clears the console.");
    CON_AddCmd("fade", CON_Fade_f, "Fades out the console.");
    CON_AddCmd("cursorToggle", CON_CheckCursorToggle_f, "Updates the cursor state.");
}

static const char *CON_BoolWord(int value)
{
    return value ? "true" : "false";
}

void CON_CVarList_f(void)
{
    CON_AddStringToHistory(" CONSOLE VARIABLES ");
    int rows = 0;
    for (const cvar_t *v = cvars; v && rows < LIST_MAX_ROWS; v = v->next, rows++) {
        char row[CON_LINE_LEN];
        if (v->isBoolean)
            snprintf(row, sizeof row, "%s = %s default: %s type: boolean - %s", v->name, CON_BoolWord(v->value),
                     CON_BoolWord(v->defaultValue), v->description);
        else
            snprintf(row, sizeof row, "%s = %d default: %d type: integer - %s", v->name, v->value, v->defaultValue,
                     v->description);
        CON_AddStringToHistory(row);
    }
}

void CON_CmdList_f(void)
{
    CON_AddStringToHistory(" CONSOLE COMMANDS ");
    int rows = 0;
    for (const cmd_t *c = cmds; c && rows < LIST_MAX_ROWS; c = c->next) {
        // Skipped entries do not count towards LIST_MAX_ROWS. Leaving out exit hides no function,
        // since quit runs the same one.
        if (!strcmp(c->name, "cmdlist") || !strcmp(c->name, "exit"))
            continue;
        char row[CON_LINE_LEN];
        snprintf(row, sizeof row, "%s - %s", c->name, c->description ? c->description : "");
        CON_AddStringToHistory(row);
        rows++;
    }
}

static void CON_Exit_f(void)
{
    done = 1;
}

// Sets the wanted video mode; if that fails, goes back to a windowed mode so
// the game is never left without a screen.  Without any mode the program
// ends through its normal shut-down.
static void CON_SetVideoMode(void)
{
    SDL_Surface *newScreen = COM_SetScreenMode(rFullscreen.value);
    if (!newScreen)
        newScreen = COM_SetScreenMode(0);
    if (!newScreen) {
        COM_Output("Can't set video mode!");
        COM_Quit();
        exit(0);
    }
    screen = newScreen;
}

static void CON_Vid_Restart_f(void)
{
    // Assigning rFullscreen in the console only stores the number; this call applies it. The
    // screen has to be in place before the splash or game is set up again, and the call does not
    // return without one.
    CON_SetVideoMode();
    if (curState == STATE_SPLASH) {
        COM_ShutdownSplash();
        COM_InitSplash();
    } else {
        COM_ShutdownGame();
        COM_InitGame();
    }
}

static void CON_Snd_Restart_f(void)
{
    Mix_CloseAudio();
    COM_OpenAudio();
}

static void CON_Clear_f(void)
{
    CON_Clear();
}

static void CON_Fade_f(void)
{
    // The sign of yStart tells the two resting places apart: an opening ends at 0, a closing at
    // -470, and the console starts at -480. While a slide runs, CON_StartSlide ignores the
    // request.
    if (yStart < 0)
        CON_FadeIn();
    else
        CON_FadeOut();
}

static void CON_CheckCursorToggle_f(void)
{
    SDL_ShowCursor(showCursor.value);
}

// ===========================================================================
// Input line, history and interpreter
// ===========================================================================

char line[CON_LINE_LEN];
// Number of typed characters in `line`, from 0 to CON_LINE_LEN. The text has no terminating NUL;
// the cells after it are kept blank.
Uint32 lineUsed;
char oldLines[CON_HISTORY_ROWS][CON_LINE_LEN];
// Index of the next free history row. It may equal CON_HISTORY_ROWS, in which case
// CON_NextHistoryRow scrolls before anything is written.
int oldLinesUsed;

// The Return key calls through this pointer. CON_ProcessLine empties the input line itself, so a
// replacement must do so too or the old text stays.
void (*CON_SubmitLine)(void) = CON_ProcessLine;

void CON_AddCharToLine(char c)
{
    if (lineUsed < CON_LINE_LEN)
        line[lineUsed++] = c;
}

void CON_RemoveLastCharFromLine(void)
{
    // The freed cell must become blank again, because CON_CheckForAssignment scans digits beyond
    // lineUsed and would take a leftover digit into the value.
    if (lineUsed)
        line[--lineUsed] = ' ';
}

void CON_AddSign(void)
{
    // The cursor mark sits just past the typed text without raising lineUsed, so it never becomes
    // part of a command. A full line has no room for it and shows none.
    if (lineUsed < CON_LINE_LEN)
        line[lineUsed] = '_';
}

void CON_RemoveSign(void)
{
    if (lineUsed < CON_LINE_LEN)
        line[lineUsed] = ' ';
}

void CON_ClearLine(void)
{
    memset(line, ' ', sizeof line);
    lineUsed = 0;
}

static void CON_ClearHistoryLine(int row)
{
    memset(oldLines[row], ' ', CON_LINE_LEN);
}

static void CON_CpyHistLineToLine(int to, int from)
{
    memcpy(oldLines[to], oldLines[from], CON_LINE_LEN);
}

static void CON_ShiftHistoryUp(void)
{
    // Copies from the top down so that each row is read before it is overwritten. The last row is
    // left as a duplicate, which CON_NextHistoryRow then clears.
    for (int i = 0; i < CON_HISTORY_ROWS - 1; i++)
        CON_CpyHistLineToLine(i, i + 1);
    oldLinesUsed--;
}

// Scrolls the history if it is full; returns the row to write next.
static int CON_NextHistoryRow(void)
{
    while (oldLinesUsed > CON_HISTORY_ROWS - 1)
        CON_ShiftHistoryUp();
    CON_ClearHistoryLine(oldLinesUsed);
    // The count is not raised here; the caller does that after filling the row.
    return oldLinesUsed;
}

static int CON_AllowedChar(signed char c)
{
    // strchr also finds the terminating NUL of its string, so '\0' has to be ruled out first.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && strchr("_ -.:!/\\=", c));
}

// `text` must not point into oldLines, because a full history is scrolled before the text is
// copied.
void CON_AddStringToHistory(const char *text)
{
    if (!text)
        return;
    // The count includes the terminating NUL, which CON_AllowedChar rejects and the loop therefore
    // stores as a blank. "true" fills five cells, the last one a space, and the row stays padded
    // with blanks.
    size_t n = strnlen(text, CON_LINE_LEN) + 1;
    if (n > CON_LINE_LEN)
        n = CON_LINE_LEN;
    char *row = oldLines[CON_NextHistoryRow()];
    for (size_t i = 0; i < n; i++)
        row[i] = CON_AllowedChar(static_cast<signed char>(text[i])) ? text[i] : ' ';
    oldLinesUsed++;
}

static void CON_AddCurLineToHistory(void)
{
    char *row = oldLines[CON_NextHistoryRow()];
    memcpy(row, line, lineUsed);
    // A line that fills the whole row gets no NUL, so readers of a row must limit their scan to
    // CON_LINE_LEN, as CON_AddText does.
    if (lineUsed < CON_LINE_LEN)
        row[lineUsed] = '\0';
    oldLinesUsed++;
}

void CON_Clear(void)
{
    for (int i = 0; i < oldLinesUsed; i++)
        CON_ClearHistoryLine(i);
    oldLinesUsed = 0;
}

static char CON_Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares lengths first because `line` has no terminator. Case is ignored, so "CMDLIST" finds
// cmdlist, but a trailing blank makes the lengths differ and prevents a match.
int CON_CompareLine(const char *name)
{
    if (strlen(name) != lineUsed)
        return 0;
    for (Uint32 i = 0; i < lineUsed; i++) {
        if (CON_Lower(line[i]) != CON_Lower(name[i]))
            return 0;
    }
    return 1;
}

static int CON_IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Accepts the name, exactly one blank and a value; `*result` is written only when 1 is returned.
// For "useBot 1" the name length is 6, line[6] is the blank, and the value starts at position 7.
// Unlike in CON_CompareLine, case matters.
int CON_CheckForAssignment(const char *name, int *result)
{
    size_t len = strlen(name);
    if (len >= lineUsed)
        return 0;
    // Checking for the blank keeps a variable from matching a line that merely begins with its
    // name.
    if (memcmp(line, name, len) != 0 || line[len] != ' ')
        return 0;

    size_t pos = len + 1;
    // For "useBot " the position equals lineUsed, so a blank stands in for the missing value and
    // the line is not taken as an assignment.
    char first = pos < lineUsed ? line[pos] : ' ';
    if (CON_IsDigit(first)) {
        // No sign and no range check: too many digits wrap modulo 2^32.
        Uint32 value = 0;
        for (; pos < CON_LINE_LEN && CON_IsDigit(line[pos]); pos++)
            value = value * 10 + static_cast<Uint32>(line[pos] - '0');
        *result = static_cast<int>(value);
        return 1;
    }
    if (first == 't' || first == 'f') {
        // The view carries its length because `line` is not terminated. "false" is looked for
        // first, so a line holding both words gives 0.
        std::string_view typed(line, lineUsed);
        if (typed.find("false") != std::string_view::npos)
            *result = 0;
        else if (typed.find("true") != std::string_view::npos)
            *result = 1;
        else
            return 0;
        return 1;
    }
    return 0;
}

static void CON_ShowCVar(const cvar_t *v)
{
    char row[CON_LINE_LEN];
    if (v->isBoolean)
        snprintf(row, sizeof row, "%s = %s default: %s type: boolean", v->name, CON_BoolWord(v->value),
                 CON_BoolWord(v->defaultValue));
    else
        snprintf(row, sizeof row, "%s %d default: %d type: integer", v->name, v->value, v->defaultValue);
    CON_AddStringToHistory(row);
    snprintf(row, sizeof row, "Description: %s", v->description);
    CON_AddStringToHistory(row);
}

// Tries variables before commands and stops at the first match. A bare variable name shows it and
// a name with a value sets it; commands take no arguments, so they must match the whole line.
int CON_CheckLine(void)
{
    for (cvar_t *v = cvars; v; v = v->next) {
        if (CON_CompareLine(v->name)) {
            CON_ShowCVar(v);
            return 1;
        }
        int value;
        if (CON_CheckForAssignment(v->name, &value)) {
            // For example, "noSound 5" stores 1 and adds the notice to the history.
            if (v->isBoolean && value > 1) {
                value = 1;
                CON_AddStringToHistory("Variable is boolean, so everything above 1 will be interpreted as true.");
            }
            v->value = value;
            return 1;
        }
    }
    for (const cmd_t *c = cmds; c; c = c->next) {
        if (CON_CompareLine(c->name)) {
            c->function();
            return 1;
        }
    }
    return 0;
}

void CON_ProcessLine(void)
{
    // The typed line goes into the history first, so it stands above its own output and is wiped
    // along with the rest by clear. The input line is emptied last because CON_CheckLine reads it.
    // An empty line matches no name and gives "Unknown command."
    CON_AddCurLineToHistory();
    if (!CON_CheckLine())
        CON_AddStringToHistory("Unknown command.");
    CON_ClearLine();
}

// Reads one line of the log into the history.  A line of 256 characters or
// more without its newline adds nothing; the next call reads on from there.
static void CON_ReadPreConsoleLine(FILE *f)
{
    char buf[CON_LINE_LEN];
    memset(buf, ' ', sizeof buf);
    for (int pos = 0; pos < CON_LINE_LEN; pos++) {
        // The result stays an int so that EOF can be told from every real byte. Text cut off by
        // EOF before its newline is not added.
        int c = fgetc(f);
        if (c == EOF)
            return;
        if (c == '\n') {
            buf[pos] = '\0';
            CON_AddStringToHistory(buf);
            return;
        }
        buf[pos] = static_cast<char>(c);
    }
}

void CON_AddPreConsoleMessages(void)
{
    FILE *f = COM_OpenRegularFile(COM_LOG_FILE, "r");
    if (!f) {
        CON_AddStringToHistory("No pre-console messages availabe!");
        return;
    }
    CON_AddStringToHistory("Loading pre-console messages...");
    // Counts reads, not lines: a line of 300 characters takes two, the first adding nothing and
    // the second adding the last 44 characters.
    for (int i = 0; i < numPreConMsgs; i++)
        CON_ReadPreConsoleLine(f);
    fclose(f);
}

// ===========================================================================
// Display, slide animation and keys
// ===========================================================================

static constexpr int CONSOLE_FONT_SIZE = 16;
// The text's top row slides between these heights, SLIDE_STEP pixels a
// frame: an opening starts at OPEN_START_Y and ends once the next step
// would pass OPEN_LIMIT_Y (at 0); a closing starts at CLOSE_START_Y and ends
// once the next step would reach CLOSED_Y, where the console starts.
static constexpr int OPEN_START_Y = -400;
static constexpr int OPEN_LIMIT_Y = 9;
static constexpr int CLOSE_START_Y = 10;
static constexpr int CLOSED_Y = -480;
static constexpr int SLIDE_STEP = 20;
static constexpr int BAND_STEP = 14;
static constexpr int BAND_MAX = 500;
static constexpr int ROW_HEIGHT = 18;
static constexpr int TEXT_X = 10;

int consoleActive;
int consoleLoaded;
// CON_StartSlide keeps fadingIn and fadingOut from being set together; CON_Update clears each when
// its slide ends.
int fadingIn;
int fadingOut;
int yStart = CLOSED_Y;
// Height of the background band, despite its name; CON_Update copies it into bgRect.h.
int bgRectY;
SDL_Rect bgRect;
TTF_Font *font;
static Uint32 bgColor;
static const SDL_Color textColor = {0, 255, 255, 0};
static int drawTextY;

// `screen` must already exist, since its pixel format and width are read here. The rows are
// blanked before the first messages are added.
void CON_Init(void)
{
    CON_ClearLine();
    for (int i = 0; i < CON_HISTORY_ROWS; i++)
        CON_ClearHistoryLine(i);
    bgColor = SDL_MapRGB(screen->format, 0, 0, 0);
    bgRect.w = static_cast<Uint16>(screen->w);
    bgRect.h = static_cast<Uint16>(bgRectY);
    bgRect.x = 0;
    bgRect.y = 0;
    font = COM_OpenFont(CONSOLE_FONT_SIZE);
    CON_InitCVars();
    CON_InitCmds();
    CON_AddStringToHistory("Harkwin - Console");
    CON_AddStringToHistory("Use cmdlist for more infos.");
    CON_AddPreConsoleMessages();
    consoleLoaded = 1;
}

void CON_Quit(void)
{
    // Variables stay linked, so a later CON_Init skips them as duplicates and they keep their
    // current values.
    CON_FreeCmdList();
    COM_CloseFont(&font);
    consoleLoaded = 0;
}

static int CON_Sliding(void)
{
    return fadingIn || fadingOut;
}

// Starts a slide from `y`; a request during a running slide is ignored.
static void CON_StartSlide(int y, int *fading)
{
    if (CON_Sliding())
        return;
    yStart = y;
    *fading = 1;
    // Set for a closing too, so the console counts as active until CON_Update finishes the slide.
    consoleActive = 1;
}

void CON_FadeIn(void)
{
    CON_StartSlide(OPEN_START_Y, &fadingIn);
}

static void CON_FadeOut(void)
{
    CON_StartSlide(CLOSE_START_Y, &fadingOut);
}

void CON_Update(void)
{
    if (fadingIn) {
        // From -400, twenty calls bring yStart to 0; the next would give 20, above 9, so that call
        // ends the slide and leaves the text at 0.
        if (yStart + SLIDE_STEP > OPEN_LIMIT_Y) {
            fadingIn = 0;
            consoleActive = 1;
        } else {
            yStart += SLIDE_STEP;
        }
        // The band changes on the slide's final call as well: starting from 0, the 21 calls of an
        // opening bring it to 294.
        if (bgRectY + BAND_STEP < BAND_MAX)
            bgRectY += BAND_STEP;
    } else if (fadingOut) {
        // From 10, 24 calls bring yStart to -470; the next step would give -490, so the 25th call
        // ends the slide there.
        if (yStart - SLIDE_STEP > CLOSED_Y) {
            yStart -= SLIDE_STEP;
        } else {
            fadingOut = 0;
            consoleActive = 0;
        }
        // Stops short of zero: from 294 the band shrinks to 14 and stays there, since another step
        // would reach 0.
        if (bgRectY - BAND_STEP > 0)
            bgRectY -= BAND_STEP;
    }
    bgRect.h = static_cast<Uint16>(bgRectY);
}

// Renders `text` in the console font at (x, drawTextY) unless that row's top
// lies above the screen.  Trailing spaces show nothing and are not rendered.
static void CON_RenderAt(const char *text, size_t len, int x)
{
    while (len > 0 && text[len - 1] == ' ')
        len--;
    if (!font || len == 0 || drawTextY < 0)
        return;
    // One cell more than a row, because a full row has CON_LINE_LEN characters and still needs a
    // NUL for COM_BlitText.
    char buf[CON_LINE_LEN + 1];
    memcpy(buf, text, len);
    buf[len] = '\0';
    COM_BlitText(font, buf, textColor, x, drawTextY);
}

// `text` is a row of CON_LINE_LEN characters (a history row or the input
// line); its text ends at the first NUL, if any.
static void CON_AddText(const char *text, int inputLine)
{
    // The mark has to be in place before the length is measured and must come out again after
    // rendering, so that the cell is blank when the line is parsed.
    if (inputLine)
        CON_AddSign();
    CON_RenderAt(text, strnlen(text, CON_LINE_LEN), TEXT_X);
    if (inputLine) {
        CON_RemoveSign();
        CON_RenderAt(">", 1, 0);
    }
    drawTextY += ROW_HEIGHT;
}

void CON_Draw(void)
{
    // The band is filled first because the text is drawn over it. Blank history rows also advance
    // drawTextY, so the input line keeps its place below the history however few rows are used.
    SDL_FillRect(screen, &bgRect, bgColor);
    drawTextY = yStart;
    for (int i = 0; i < CON_HISTORY_ROWS; i++)
        CON_AddText(oldLines[i], 0);
    CON_AddText(line, 1);
}

// The character a key gives, or 0 for a key that types nothing.  Shift and
// Caps Lock make capitals of letters only.
static char CON_KeyChar(SDLKey key)
{
    if (key >= SDLK_a && key <= SDLK_z) {
        int upper = SDL_GetModState() & (KMOD_CAPS | KMOD_LSHIFT | KMOD_RSHIFT);
        // SDL's letter key codes equal the ASCII lower-case letters, and capitals lie 32 below:
        // 'a' is 97, 'A' is 65. Shift and Caps Lock together still give a capital.
        return static_cast<char>(upper ? key - 32 : key);
    }
    if (key == SDLK_SPACE || (key >= SDLK_0 && key <= SDLK_9))
        return static_cast<char>(key);
    return 0;
}

void CON_Input(void)
{
    char pending = 0;
    SDL_Event ev;
    // Takes events until none are left. A submitted line runs its command inside this loop, before
    // the remaining events are read.
    while (COM_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT) {
            done = 1;
        } else if (ev.type == SDL_KEYDOWN) {
            SDLKey key = ev.key.keysym.sym;
            if (char c = CON_KeyChar(key))
                pending = c;
            else if (key == SDLK_BACKSPACE)
                CON_RemoveLastCharFromLine();
            else if (key == SDLK_RETURN)
                CON_SubmitLine();
            else if (key == SDLK_TAB)
                CON_Fade_f();
        }
    }
    // At most one character per frame: the last one typed.
    if (pending)
        CON_AddCharToLine(pending);
}
