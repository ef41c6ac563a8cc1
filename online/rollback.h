// The frame core of online play: which frame runs when, with which input,
// and which frames must run again. It knows neither the network nor the
// game: the transport hands it what the other computer sent, the front end
// this computer's records, and it calls back to run a frame and to keep and
// go back to the state before one. Its state is one record, passed by
// pointer.
//
// Rollback (a window of 1 or more frames): this computer runs its own record
// of a frame after `delay` frames and guesses the other's by holding the last
// one it has (MATCH_HoldInput). It keeps the state before every frame that
// ran on a guess; when a true record differs from the guess it goes back to
// that frame and runs again up to the present. It runs at most `window`
// frames past the other computer's last record; beyond that it waits.
// Lockstep (a window of 0): a frame runs only once both records are here;
// the delay must then be at least 1, so that each side's record of a frame
// leaves before the other waits for it.
//
// A frame is confirmed once it ran with both true records, after every
// earlier frame did. Only confirmed frames are recorded, and only their
// checksums go to the other computer and are compared: a guess never shows
// as a desync. The match ends after a frame both computers agree on (the
// earlier of the two, when both end at once).
//
// ROLL_ is the core.
#ifndef HARKWIN_ROLLBACK_H
#define HARKWIN_ROLLBACK_H

#include "match.h"

constexpr Uint32 ROLL_NONE = 0xffffffff;  // no frame
// Frames of records and checksums kept: the other computer's records reach at
// most a window, or two of lockstep's longest delays, past this one's present.
constexpr int ROLL_RING = 128;
constexpr int ROLL_MAX_WINDOW = 16;
constexpr int ROLL_MAX_DELAY = 25;
constexpr int ROLL_MAX_RECORDS = 32;    // records in one exchange
constexpr int ROLL_MAX_CHECKSUMS = 32;  // checksums in one exchange

// What one computer tells the other about the frames, many times a second
// (an INPUTS packet): its records the other has not acknowledged, oldest
// first; the checksums of its confirmed frames the other has not
// acknowledged; and how far it has come.
struct rollExchange_t {
    Uint32 ack;         // the receiver's records below this frame have all come
    Uint32 present;     // the sender's present frame (the next it runs for the first time)
    int advantage;      // how many frames the sender runs ahead of the receiver, as the sender sees it
    Uint32 firstFrame;  // frame of records[0]
    int numRecords;     // 1 to ROLL_MAX_RECORDS
    playerInput_t records[ROLL_MAX_RECORDS];  // numLines counts the lines; their texts come apart
    Uint32 checksumAck;                       // the receiver's checksums below this frame have all come
    Uint32 firstChecksum;                     // frame of checksums[0]
    int numChecksums;                         // 0 to ROLL_MAX_CHECKSUMS
    Uint32 checksums[ROLL_MAX_CHECKSUMS];     // the low half of each confirmed frame's checksum
};

struct rollCallbacks_t {
    void *user;
    // Runs `frame` on the match as it stands with `in`; `again` when the
    // frame has run before (a correction). Returns the checksum after it.
    Uint64 (*run)(void *user, Uint32 frame, const frameInput_t *in, int again);
    // Keeps the state before `frame`, and goes back to it (rollback only).
    void (*save)(void *user, Uint32 frame);
    void (*restore)(void *user, Uint32 frame);
    // `frame` is confirmed: the input it ran with and its checksum are final.
    void (*confirmed)(void *user, Uint32 frame, const frameInput_t *in, Uint64 checksum);
};

// The other computer's record of one frame, as far as it has come: the
// record and the texts of its lines travel apart.
struct rollTheirs_t {
    Uint32 frame;
    int have;   // the record has come
    int lines;  // how many lines' texts have come (in input.lines), or -1 before they do
    playerInput_t input;
};

// The latest run of one of this computer's frames.
struct rollRun_t {
    Uint32 frame;
    int onTruth;           // it ran with the other computer's true record
    playerInput_t theirs;  // the other computer's input it ran with
    Uint64 checksum;       // the state after it
};

struct rollChecksum_t {
    Uint32 frame;  // ROLL_NONE: empty
    Uint32 checksum;
};

struct rollCore_t {
    rollCallbacks_t cb;
    int local;                 // this computer's player: 0 or 1
    int window;                // frames that may run on a guess; 0: lockstep
    int delay;                 // this computer's input delay in frames
    Uint32 next;               // the present: the next frame to run for the first time
    Uint32 captured;           // this computer's records exist below this frame
    Uint32 acked;              // the other computer has all of them below this
    Uint32 contiguous;         // the other computer's true records (with their lines) are all here below this
    Uint32 confirmed;          // frames below this are confirmed
    Uint32 again;              // the earliest frame that must run again, or ROLL_NONE
    Uint32 end;                // the frames of the match (frames below this run), or ROLL_NONE while it goes on
    Uint32 checksumsAcked;     // the other computer has this one's checksums below this frame
    Uint32 checksumsHere;      // the other computer's checksums below this frame have come
    Uint32 desyncFrame;        // the first frame whose checksums differ, or ROLL_NONE
    Uint32 agreed;             // both computers' checksums of every frame below this are the same
    int broken;                // the other computer sent what cannot be used
    Uint32 theirPresent;       // the other computer's present, as last heard (ROLL_NONE: not yet)
    int theirAdvantage;        // how far it said it runs ahead of this one
    Uint64 framesAgain;        // frames run again, in all
    Uint32 corrections;        // times the core went back
    Uint32 longestCorrection;  // the most frames run again at once
    playerInput_t mine[ROLL_RING];
    rollTheirs_t theirs[ROLL_RING];
    rollRun_t runs[ROLL_RING];
    rollChecksum_t myChecksums[ROLL_RING];  // of confirmed frames
    rollChecksum_t theirChecksums[ROLL_RING];
};

// A new match from frame 0: this computer plays player `local`.
void ROLL_Start(rollCore_t *c, int local, int window, int delay, const rollCallbacks_t *cb);
// Changes the input delay (lockstep follows the round trip): a longer delay
// fills the frames it leaves open by holding this computer's last record; a
// shorter one takes no new record until the present has caught up.
void ROLL_SetDelay(rollCore_t *c, int delay);

// The frame that wants this computer's record now (its input taken from the
// devices or a script and handed to ROLL_AddMine), or ROLL_NONE: the present
// frame's record with no delay is taken only when the present can run.
Uint32 ROLL_WantsInput(const rollCore_t *c);
// This computer's record for the frame ROLL_WantsInput named.
void ROLL_AddMine(rollCore_t *c, const playerInput_t *in);

// What came from the other computer: an exchange, the texts of a frame's
// console lines, the last frame it will run, a desync it found.
void ROLL_TakeExchange(rollCore_t *c, const rollExchange_t *x);
void ROLL_TakeLines(rollCore_t *c, Uint32 frame, const playerInput_t *lines);
// The match has at most `frames` frames: the other computer leaves, or this
// one does (after the frames it has records for).
void ROLL_TakeEnd(rollCore_t *c, Uint32 frames);
// The other computer found that the games went apart at `frame`: believed
// (1) unless this one knows better: a frame it has not confirmed (its
// checksum, which the other needs to compare, was never sent), or one whose
// checksums both computers already found the same (0, and nothing changes).
int ROLL_TakeDesync(rollCore_t *c, Uint32 frame);

// Runs again what a true record corrected, confirms what it can, and runs the
// present frame if it may; 1 when the present ran.
int ROLL_Advance(rollCore_t *c);

// Questions; none changes anything.
// Whether the present frame can run (or could, once its own record is taken).
int ROLL_CanRun(const rollCore_t *c);
// Whether the match is over: every frame to its end confirmed, or a desync
// found, or the other computer broken.
int ROLL_Over(const rollCore_t *c);
// What to send now (all but the advantage, which is the sender's to judge);
// no records before this computer has any.
void ROLL_Outgoing(const rollCore_t *c, rollExchange_t *x);

#endif
