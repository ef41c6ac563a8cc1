// A long match: 1,000 rounds in a row through the real frame functions, ended
// by deaths (set, and shot with real bullets) and by the console commands
// roundrestart and vidrestart, with sndrestart in between.  Every round
// reloads all pictures, sounds and music, so memory that a round fails to give
// back shows as growth of the resident set between round 10 and round 1,000.
// Built with AddressSanitizer, the same run checks for memory errors and, at
// exit, for leaks (but for the media library's own loss at every vidrestart,
// see sdl_leak_suppression.h); there the resident set belongs to the
// sanitizer's allocator and is not compared.
#include "harness.h"
#include "sdl_leak_suppression.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#if defined(__SANITIZE_ADDRESS__)
#define HARKWIN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HARKWIN_SANITIZED 1
#endif
#endif
#ifndef HARKWIN_SANITIZED
#define HARKWIN_SANITIZED 0
#endif

#if HARKWIN_SANITIZED
// Every round frees some megabytes of pictures and sounds; with the default
// quarantine of freed memory (256 MB) the process grows past 300 MB, with
// this one it stays near 70 MB and still catches a use of what the last
// rounds freed.
extern "C" const char *__asan_default_options(void)
{
    return "quarantine_size_mb=32";
}
#endif

namespace {

constexpr int SOAK_ROUNDS = 1000;
constexpr int EARLY_ROUND = 10;
constexpr long RSS_TOLERANCE = 1024 * 1024;
// Frames the shots may take to kill before the test gives up: from the middle
// line one shot arrives in about 20 frames and the third in about 40; an
// obstacle in the way takes four hits more.
constexpr int MAX_SHOOTING_FRAMES = 400;

// Resident set of this process in bytes.
long ResidentBytes()
{
    long size = 0, resident = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f)
        return -1;
    if (fscanf(f, "%ld %ld", &size, &resident) != 2)
        resident = -1;
    fclose(f);
    return resident * sysconf(_SC_PAGESIZE);
}

// A fixed pseudo-random sequence, so power-ups and obstacles appear as in a
// real match, the same way in every run.
unsigned soakSeed = 12345;
int SoakRand()
{
    soakSeed = soakSeed * 1103515245u + 12345u;
    return static_cast<int>((soakSeed >> 16) & 0x7fff);
}

class SoakTest : public GameTest {
protected:
    int rounds = 0;     // rounds ended so far
    long earlyRss = 0;  // resident set once round EARLY_ROUND has ended

    bool RoundRunning() const { return !roundEnd && !player1.dead && !player2.dead; }

    // A new round has just been loaded: count the one that ended.
    void CountRound()
    {
        ASSERT_TRUE(RoundRunning());
        if (++rounds == EARLY_ROUND)
            earlyRss = ResidentBytes();
    }

    // The frame that found the death has ended the round; the clock then
    // moves past the 2000 ms pause and the next frame loads the new round.
    void FinishDeadRound()
    {
        ASSERT_EQ(roundEnd, 1);
        fakeNow = roundEndTime + 2001;
        Frame();
        CountRound();
    }

    void DieBySetting(player_t *victim)
    {
        victim->hits = 3;
        victim->dead = 1;
        Frame();
        FinishDeadRound();
    }

    // Player 2 stands at player 1's height near the middle line and fires
    // (Right Ctrl held) until the round ends; with quad damage one hit kills,
    // else the third.
    void DieByShots(bool quad)
    {
        if (quad) {
            player2.quad = 1;
            player2.quadStart = static_cast<int>(fakeNow);
        }
        player2.x = SCREEN_WIDTH / 2 + 10;
        player2.y = player1.y;
        Hold(SDLK_RCTRL);
        for (int i = 0; i < MAX_SHOOTING_FRAMES && !roundEnd; i++)
            Frame();
        Hold(SDLK_RCTRL, false);
        ASSERT_TRUE(player1.dead);
        FinishDeadRound();
    }

    // Opens the console, restarts the round, the sound and the video (which
    // reloads the match: a second new round), and closes the console.
    void ConsoleRestarts()
    {
        OpenConsole();
        ASSERT_EQ(yStart, 0);
        TypeLine("roundrestart");
        CountRound();
        TypeLine("sndrestart");
        TypeLine("vidrestart");
        CountRound();
        PushKey(SDLK_TAB);
        Frames(25);
        ASSERT_EQ(consoleActive, 0);
    }

    // One cycle of 40 rounds; every kind of round has been played once
    // before round EARLY_ROUND, so the memory measured there already holds
    // what each of them needs.  Deaths make most rounds: they take the
    // fewest frames.
    void PlayCycle()
    {
        ConsoleRestarts();
        DieByShots(true);
        DieByShots(false);
        for (int i = 0; i < 36; i++)
            DieBySetting(i % 2 ? &player1 : &player2);
    }

    int MatchLoads() const
    {
        int loads = 0;
        for (const std::string &l : ReadLog())
            loads += l == "data/background.jpg";
        return loads;
    }
};

TEST_F(SoakTest, ThousandRoundsKeepMemorySteady)
{
    COM_Rand = SoakRand;
    StartMatch();
    while (rounds < SOAK_ROUNDS) {
        PlayCycle();
        if (HasFatalFailure())
            FAIL() << "stopped after round " << rounds;
    }
    long lateRss = ResidentBytes();
    std::cout << "resident memory after round " << EARLY_ROUND << ": " << earlyRss / 1024 << " KiB, after round "
              << rounds << ": " << lateRss / 1024 << " KiB\n";

    EXPECT_EQ(rounds, SOAK_ROUNDS);
    EXPECT_EQ(MatchLoads(), SOAK_ROUNDS + 1);
    if (!HARKWIN_SANITIZED) {
        EXPECT_LE(lateRss - earlyRss, RSS_TOLERANCE);
        EXPECT_GE(lateRss - earlyRss, -RSS_TOLERANCE);
    }
}

}  // namespace
