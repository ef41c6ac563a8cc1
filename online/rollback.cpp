// The frame core of online play (see rollback.h): records of both
// computers in rings indexed by frame, the latest run of every frame that
// may still change, and the checksums of confirmed frames on both sides.
#include "rollback.h"

#include <cstring>

// Frames the other computer may speak of: it is never further from this
// one than a window or two delays, so anything outside this range is not
// believed.
static int ROLL_InRange(const rollCore_t *c, Uint32 frame)
{
    return frame + ROLL_RING / 2 > c->next && frame < c->next + ROLL_RING / 2;
}

// ===========================================================================
// The other computer's records
// ===========================================================================

// Whether the other computer's true record of `frame` is here: the record,
// and the texts of every line it announces.
static int ROLL_TheirsKnown(const rollCore_t *c, Uint32 frame)
{
    const rollTheirs_t &s = c->theirs[frame % ROLL_RING];
    return s.frame == frame && s.have && (s.input.numLines == 0 || s.lines == s.input.numLines);
}

// The other computer's input for `frame`: its true record, or a guess: the
// last true record before it, held.
static void ROLL_TheirInput(const rollCore_t *c, Uint32 frame, playerInput_t *in, int *onTruth)
{
    *onTruth = ROLL_TheirsKnown(c, frame);
    if (*onTruth) {
        *in = c->theirs[frame % ROLL_RING].input;
        return;
    }
    for (Uint32 f = frame; f-- > 0 && frame - f < ROLL_RING;) {
        if (ROLL_TheirsKnown(c, f)) {
            MATCH_HoldInput(&c->theirs[f % ROLL_RING].input, in);
            return;
        }
    }
    memset(in, 0, sizeof *in);
}

// The slot of `frame`, emptied first if it held an older frame.
static rollTheirs_t *ROLL_TheirSlot(rollCore_t *c, Uint32 frame)
{
    rollTheirs_t &s = c->theirs[frame % ROLL_RING];
    if (s.frame != frame) {
        s.frame = frame;
        s.have = 0;
        s.lines = -1;
        memset(&s.input, 0, sizeof s.input);
    }
    return &s;
}

// A true record has completed: a frame that ran on a guess either ran right
// after all, or must run again.
static void ROLL_Completed(rollCore_t *c, Uint32 frame)
{
    rollRun_t &run = c->runs[frame % ROLL_RING];
    if (frame < c->next && run.frame == frame && !run.onTruth) {
        if (MATCH_SameInput(&run.theirs, &c->theirs[frame % ROLL_RING].input))
            run.onTruth = 1;
        else if (c->again == ROLL_NONE || frame < c->again)
            c->again = frame;
    }
    while (ROLL_TheirsKnown(c, c->contiguous))
        c->contiguous++;
}

static void ROLL_TakeRecord(rollCore_t *c, Uint32 frame, const playerInput_t *record)
{
    if (frame < c->contiguous)
        return;
    rollTheirs_t *s = ROLL_TheirSlot(c, frame);
    if (s->have)
        return;  // a repeat
    char texts[MATCH_MAX_LINES][CON_LINE_LEN + 1];
    memcpy(texts, s->input.lines, sizeof texts);
    s->input = *record;
    memcpy(s->input.lines, texts, sizeof texts);
    s->have = 1;
    if (s->lines >= 0 && s->lines != record->numLines)
        c->broken = 1;
    if (ROLL_TheirsKnown(c, frame))
        ROLL_Completed(c, frame);
}

void ROLL_TakeLines(rollCore_t *c, Uint32 frame, const playerInput_t *lines)
{
    if (frame < c->contiguous || !ROLL_InRange(c, frame))
        return;
    rollTheirs_t *s = ROLL_TheirSlot(c, frame);
    if (s->lines >= 0)
        return;
    memcpy(s->input.lines, lines->lines, sizeof s->input.lines);
    s->lines = lines->numLines;
    if (s->have && s->input.numLines != s->lines)
        c->broken = 1;
    if (ROLL_TheirsKnown(c, frame))
        ROLL_Completed(c, frame);
}

// ===========================================================================
// Checksums of confirmed frames
// ===========================================================================

static void ROLL_Desync(rollCore_t *c, Uint32 frame)
{
    if (c->desyncFrame == ROLL_NONE || frame < c->desyncFrame)
        c->desyncFrame = frame;
}

// Whether both computers' checksums of `frame` are here: 1 when the same,
// -1 when they differ, 0 while one is missing.
static int ROLL_Agreement(const rollCore_t *c, Uint32 frame)
{
    const rollChecksum_t &mine = c->myChecksums[frame % ROLL_RING];
    const rollChecksum_t &theirs = c->theirChecksums[frame % ROLL_RING];
    if (mine.frame != frame || theirs.frame != frame)
        return 0;
    return mine.checksum == theirs.checksum ? 1 : -1;
}

static void ROLL_Compare(rollCore_t *c, Uint32 frame)
{
    if (ROLL_Agreement(c, frame) < 0)
        ROLL_Desync(c, frame);
    while (c->agreed < c->confirmed && ROLL_Agreement(c, c->agreed) > 0)
        c->agreed++;
}

int ROLL_TakeDesync(rollCore_t *c, Uint32 frame)
{
    if (frame >= c->confirmed || frame < c->agreed || ROLL_Agreement(c, frame) > 0)
        return 0;
    ROLL_Desync(c, frame);
    return 1;
}

// The other computer sends its checksums from the first this one has not
// acknowledged; one it could no longer keep is passed over.
static void ROLL_TakeChecksums(rollCore_t *c, const rollExchange_t *x)
{
    for (int i = 0; i < x->numChecksums; i++) {
        Uint32 frame = x->firstChecksum + static_cast<Uint32>(i);
        if (frame < c->checksumsHere || !ROLL_InRange(c, frame))
            continue;
        c->theirChecksums[frame % ROLL_RING] = rollChecksum_t{frame, x->checksums[i]};
        ROLL_Compare(c, frame);
    }
    Uint32 after = x->firstChecksum + static_cast<Uint32>(x->numChecksums);
    if (x->numChecksums > 0 && after > c->checksumsHere && ROLL_InRange(c, x->firstChecksum))
        c->checksumsHere = after;
}

void ROLL_TakeExchange(rollCore_t *c, const rollExchange_t *x)
{
    Uint32 last = x->firstFrame + static_cast<Uint32>(x->numRecords) - 1;
    if (x->numRecords < 1 || last < x->firstFrame || !ROLL_InRange(c, x->firstFrame))
        return;
    for (int i = 0; i < x->numRecords; i++) {
        Uint32 frame = x->firstFrame + static_cast<Uint32>(i);
        if (ROLL_InRange(c, frame))
            ROLL_TakeRecord(c, frame, &x->records[i]);
    }
    if (x->ack > c->acked && x->ack <= c->captured)
        c->acked = x->ack;
    if (x->checksumAck > c->checksumsAcked && x->checksumAck <= c->confirmed)
        c->checksumsAcked = x->checksumAck;
    ROLL_TakeChecksums(c, x);
    c->theirPresent = x->present;
    c->theirAdvantage = x->advantage;
}

void ROLL_TakeEnd(rollCore_t *c, Uint32 frames)
{
    if (frames < c->confirmed)
        return;  // it cannot end before frames both have played
    if (c->end == ROLL_NONE || frames < c->end)
        c->end = frames;
}

// ===========================================================================
// This computer's records
// ===========================================================================

void ROLL_Start(rollCore_t *c, int local, int window, int delay, const rollCallbacks_t *cb)
{
    memset(c, 0, sizeof *c);
    c->cb = *cb;
    c->local = local;
    c->window = window < 0 ? 0 : window > ROLL_MAX_WINDOW ? ROLL_MAX_WINDOW : window;
    c->again = ROLL_NONE;
    c->end = ROLL_NONE;
    c->desyncFrame = ROLL_NONE;
    c->theirPresent = ROLL_NONE;
    for (int i = 0; i < ROLL_RING; i++) {
        c->theirs[i].frame = ROLL_NONE;
        c->runs[i].frame = ROLL_NONE;
        c->myChecksums[i].frame = ROLL_NONE;
        c->theirChecksums[i].frame = ROLL_NONE;
    }
    ROLL_SetDelay(c, delay);
}

void ROLL_SetDelay(rollCore_t *c, int delay)
{
    c->delay = delay < 0 ? 0 : delay > ROLL_MAX_DELAY ? ROLL_MAX_DELAY : delay;
    while (c->captured < c->next + static_cast<Uint32>(c->delay)) {
        playerInput_t held;
        memset(&held, 0, sizeof held);
        if (c->captured > 0)
            MATCH_HoldInput(&c->mine[(c->captured - 1) % ROLL_RING], &held);
        c->mine[c->captured % ROLL_RING] = held;
        c->captured++;
    }
}

Uint32 ROLL_WantsInput(const rollCore_t *c)
{
    Uint32 frame = c->next + static_cast<Uint32>(c->delay);
    if (c->captured != frame || !ROLL_CanRun(c) || (c->end != ROLL_NONE && frame >= c->end))
        return ROLL_NONE;
    return frame;
}

void ROLL_AddMine(rollCore_t *c, const playerInput_t *in)
{
    c->mine[c->captured % ROLL_RING] = *in;
    c->captured++;
}

// ===========================================================================
// Running frames
// ===========================================================================

static void ROLL_Input(const rollCore_t *c, Uint32 frame, const playerInput_t *theirs, frameInput_t *in)
{
    in->players[c->local] = c->mine[frame % ROLL_RING];
    in->players[1 - c->local] = *theirs;
}

static void ROLL_Run(rollCore_t *c, Uint32 frame, int again)
{
    rollRun_t &run = c->runs[frame % ROLL_RING];
    run.frame = frame;
    ROLL_TheirInput(c, frame, &run.theirs, &run.onTruth);
    frameInput_t in;
    ROLL_Input(c, frame, &run.theirs, &in);
    run.checksum = c->cb.run(c->cb.user, frame, &in, again);
}

// Back to the earliest frame a true record corrected, and on to the present.
static void ROLL_RunAgain(rollCore_t *c)
{
    Uint32 from = c->again;
    c->again = ROLL_NONE;
    if (from >= c->next)
        return;
    c->cb.restore(c->cb.user, from);
    for (Uint32 f = from; f < c->next; f++) {
        if (f > from)
            c->cb.save(c->cb.user, f);
        ROLL_Run(c, f, 1);
    }
    Uint32 frames = c->next - from;
    c->framesAgain += frames;
    c->corrections++;
    if (frames > c->longestCorrection)
        c->longestCorrection = frames;
}

static void ROLL_Confirm(rollCore_t *c)
{
    while (c->confirmed < c->next && c->confirmed < c->contiguous && (c->end == ROLL_NONE || c->confirmed < c->end)) {
        Uint32 f = c->confirmed;
        const rollRun_t &run = c->runs[f % ROLL_RING];
        if (run.frame != f || !run.onTruth || (c->again != ROLL_NONE && f >= c->again))
            return;
        c->myChecksums[f % ROLL_RING] = rollChecksum_t{f, static_cast<Uint32>(run.checksum)};
        frameInput_t in;
        ROLL_Input(c, f, &run.theirs, &in);
        c->cb.confirmed(c->cb.user, f, &in, run.checksum);
        c->confirmed++;
        ROLL_Compare(c, f);
    }
}

int ROLL_Advance(rollCore_t *c)
{
    if (c->broken || c->desyncFrame != ROLL_NONE)
        return 0;
    if (c->again != ROLL_NONE)
        ROLL_RunAgain(c);
    ROLL_Confirm(c);
    if (!ROLL_CanRun(c) || c->captured <= c->next)
        return 0;
    if (c->window > 0)
        c->cb.save(c->cb.user, c->next);
    ROLL_Run(c, c->next, 0);
    c->next++;
    ROLL_Confirm(c);
    return 1;
}

// ===========================================================================
// Questions
// ===========================================================================

int ROLL_CanRun(const rollCore_t *c)
{
    if (c->broken || c->desyncFrame != ROLL_NONE || (c->end != ROLL_NONE && c->next >= c->end))
        return 0;
    return c->next < c->contiguous + static_cast<Uint32>(c->window);
}

int ROLL_Over(const rollCore_t *c)
{
    return c->broken || c->desyncFrame != ROLL_NONE || (c->end != ROLL_NONE && c->confirmed >= c->end);
}

// Every record the other computer has not acknowledged, oldest first (at
// least the newest, which also tells where this computer is), and the
// checksums likewise.
void ROLL_Outgoing(const rollCore_t *c, rollExchange_t *x)
{
    x->ack = c->contiguous;
    x->present = c->next;
    x->advantage = 0;
    x->numRecords = 0;
    x->numChecksums = 0;
    if (c->captured == 0)
        return;  // nothing to tell yet
    Uint32 first = c->acked < c->captured ? c->acked : c->captured - 1;
    if (c->captured - first > ROLL_RING)
        first = c->captured - ROLL_RING;
    x->firstFrame = first;
    for (Uint32 f = first; f < c->captured && x->numRecords < ROLL_MAX_RECORDS; f++)
        x->records[x->numRecords++] = c->mine[f % ROLL_RING];

    x->checksumAck = c->checksumsHere;
    Uint32 firstChecksum = c->checksumsAcked;
    if (c->confirmed - firstChecksum > ROLL_RING / 2)
        firstChecksum = c->confirmed - ROLL_RING / 2;
    x->firstChecksum = firstChecksum;
    for (Uint32 f = firstChecksum; f < c->confirmed && x->numChecksums < ROLL_MAX_CHECKSUMS; f++)
        x->checksums[x->numChecksums++] = c->myChecksums[f % ROLL_RING].checksum;
}
