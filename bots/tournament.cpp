// Tournaments: one headless match whose rounds the two kinds play in turn;
// the next round starts at once through the console's roundrestart, the
// game's own new round with every picture and sound reloaded, instead of
// after the round-end pause that only shows the result.
#include <time.h>

#include <cstdlib>
#include <cstring>

#include "tournament.h"

static constexpr const char *CLASSIC_NAME = "classic";

int TOUR_ParseKind(const char *text, int *kind)
{
    if (!strcmp(text, CLASSIC_NAME)) {
        *kind = TOUR_CLASSIC;
        return 1;
    }
    return BOTS_ParseLevel(text, kind);
}

int TOUR_CanMeet(int a, int b)
{
    return a != TOUR_CLASSIC || b != TOUR_CLASSIC;
}

int TOUR_Start(tournament_t *t, int a, int b, int rounds, Uint64 seed)
{
    memset(t, 0, sizeof *t);
    t->kinds[0] = a;
    t->kinds[1] = b;
    t->rounds = rounds;
    t->seed = seed;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const char *switches[3] = {"-windowed", "-nosound", "-usebot"};
    int classicPlays = a == TOUR_CLASSIC || b == TOUR_CLASSIC;
    return MATCH_StartSeeded(seed, switches, classicPlays ? 3 : 2);
}

// Which of A (0) and B (1) plays player 1 in round `round`: classic always
// does; two levels take turns.
static int TOUR_PlayerOneOf(const tournament_t *t, int round)
{
    if (t->kinds[0] == TOUR_CLASSIC)
        return 0;
    if (t->kinds[1] == TOUR_CLASSIC)
        return 1;
    return round % 2;
}

static Uint64 TOUR_ProcessorNs(void)
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<Uint64>(ts.tv_sec) * 1000000000ULL + static_cast<Uint64>(ts.tv_nsec);
}

// The input of one frame: the levels' keys (classic drives player 1 from
// inside the game), and the line that starts the round when `restart`.
// sideOf[p] is A (0) or B (1), whichever plays player p + 1.
static void TOUR_FrameInput(tournament_t *t, const int (&sideOf)[2], int restart, frameInput_t *in)
{
    memset(in, 0, sizeof *in);
    for (int p = 0; p < 2; p++) {
        int side = sideOf[p];
        if (t->kinds[side] == TOUR_CLASSIC)
            continue;
        Uint64 start = TOUR_ProcessorNs();
        botView_t view;
        BOTS_See(p, &view);
        BOTS_Think(&t->bots[p], &view, &in->players[p]);
        t->thinkingNs[side] += TOUR_ProcessorNs() - start;
        t->thoughts[side]++;
    }
    if (restart) {
        snprintf(in->players[0].lines[0], sizeof in->players[0].lines[0], "roundrestart");
        in->players[0].numLines = 1;
    }
}

// Counts the ended round for the side whose enemy died alone.
static void TOUR_Count(tournament_t *t, int playerOne, int ended)
{
    if (!ended || player1.dead == player2.dead) {
        t->drawn++;
        return;
    }
    int winnerIsPlayerOne = player2.dead;
    t->won[winnerIsPlayerOne ? playerOne : 1 - playerOne]++;
}

int TOUR_PlayRound(tournament_t *t)
{
    if (t->played >= t->rounds)
        return 0;
    int playerOne = TOUR_PlayerOneOf(t, t->played);
    int sideOf[2] = {playerOne, 1 - playerOne};
    for (int p = 0; p < 2; p++) {
        int kind = t->kinds[sideOf[p]];
        if (kind != TOUR_CLASSIC)
            BOTS_Init(&t->bots[p], kind, p, t->seed + static_cast<Uint64>(t->played));
    }
    // The first round is the one the match started with; every later one
    // starts in its first frame.
    int restart = t->played > 0;
    Uint32 frames = 0;
    do {
        frameInput_t in;
        TOUR_FrameInput(t, sideOf, restart && frames == 0, &in);
        MATCH_Step(&in, -1);
        frames++;
    } while (!roundEnd && frames < TOUR_ROUND_FRAMES);
    TOUR_Count(t, playerOne, roundEnd);
    t->frames += frames;
    t->played++;
    return 1;
}

void TOUR_End(void)
{
    MATCH_End();
}

static void TOUR_KindName(int kind, char *name, size_t len)
{
    if (kind == TOUR_CLASSIC)
        snprintf(name, len, "%s", CLASSIC_NAME);
    else
        snprintf(name, len, "%d", kind);
}

void TOUR_Line(const tournament_t *t, char *line, size_t len)
{
    char a[16], b[16];
    TOUR_KindName(t->kinds[0], a, sizeof a);
    TOUR_KindName(t->kinds[1], b, sizeof b);
    snprintf(line, len, "%s vs %s: %s won %d, %s won %d, drawn %d of %d rounds", a, b, a, t->won[0], b, t->won[1],
             t->drawn, t->played);
}
