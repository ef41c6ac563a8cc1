// Frames of a match run on this computer for the first time, or again after
// the state went back to before them (online play with rollback, the sync
// test). What a frame does to the match is the same in every run; what it
// does to this computer's player is not repeated: a frame's sounds and
// console messages come from the run that first makes them.
//
// RERUN_ is the running of frames again.
#ifndef HARKWIN_RERUN_H
#define HARKWIN_RERUN_H

#include "match.h"

// How far back online play with rollback may go (its window), and so how
// far the sync test goes back.
constexpr int RERUN_WINDOW = 10;
constexpr Uint32 RERUN_NO_FRAME = 0xffffffff;
// Frames further back than this are never run again.
constexpr int RERUN_RING = 32;

// From RERUN_Begin to RERUN_End the game's sound effects go through here,
// so that each is heard once (see RERUN_Again).
void RERUN_Begin(void);
void RERUN_End(void);

// Runs `frame` for the first time, as MATCH_Step does: heard and shown.
void RERUN_First(Uint32 frame, const frameInput_t *in, int localPlayer);
// Runs `frame` again, from the state before it. Console lines run as typed
// elsewhere (a video restart is a new round: the video was restarted when the
// frame first ran). A new round keeps the media loaded: no file is read, no
// picture logged, the music not started over. The console's slide stands
// still; its rows stay as they were unless this run has lines the earlier
// ones had not. A sound the earlier runs made is not played again; one they
// did not make is played now, late; one they made that this run does not is
// stopped if it still plays.
void RERUN_Again(Uint32 frame, const frameInput_t *in);

// How a sync test went (RERUN_SyncTest).
struct syncTest_t {
    Uint32 frames;      // frames read from the recording and run
    Uint32 badFrame;    // the first frame whose checksum differs, or RERUN_NO_FRAME
    int fromRecording;  // badFrame differs from the recording (else: from its own first run)
};

// The sync test: runs each frame of an open recording, then goes back
// RERUN_WINDOW frames (fewer at the start) and runs them all again, every
// frame; stops at the first frame whose checksum differs from the
// recording's or from its own first run's.
void RERUN_SyncTest(recReader_t *r, syncTest_t *result);

#endif
