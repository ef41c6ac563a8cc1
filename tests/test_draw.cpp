// The match as drawn on the real screen surface: the order of the layers,
// each player's damage picture and power-up overlays, bullets, and the round
// result texts with their shadows; missing pictures and a missing font are
// skipped.
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A picture drawn with its top-left corner at (x, y).
struct Layer {
    SDL_Surface *surf;
    int x, y;

    bool Covers(int sx, int sy) const
    {
        int u = sx - x, v = sy - y;
        if (u < 0 || v < 0 || u >= surf->w || v >= surf->h)
            return false;
        return !(surf->flags & SDL_SRCCOLORKEY) || RawPixel(surf, u, v) != surf->format->colorkey;
    }
    Uint32 RGB(int sx, int sy) const { return PixelRGB(surf, sx - x, sy - y); }
};

struct StackResult {
    int mismatches = 0;
    // Per layer: pixels where it is on top of the layer just below it, both
    // opaque there and of different colours (evidence of the drawing order).
    std::vector<int> over;
};

// Compares the screen in `area` with the layers drawn bottom first: each
// pixel must show the topmost layer that is opaque there.
StackResult CompareStack(const std::vector<Layer> &layers, int x0, int y0, int w, int h)
{
    StackResult r;
    r.over.assign(layers.size(), 0);
    for (int sy = y0; sy < y0 + h; sy++) {
        for (int sx = x0; sx < x0 + w; sx++) {
            int top = -1;
            for (int k = 0; k < static_cast<int>(layers.size()); k++) {
                if (layers[k].Covers(sx, sy))
                    top = k;
            }
            if (top < 0)
                continue;
            if (PixelRGB(screen, sx, sy) != layers[top].RGB(sx, sy))
                r.mismatches++;
            else if (top > 0 && layers[top - 1].Covers(sx, sy) &&
                     layers[top - 1].RGB(sx, sy) != layers[top].RGB(sx, sy))
                r.over[top]++;
        }
    }
    return r;
}

// A status-font text drawn at (x, y); with its shadow it makes two layers.
struct Text {
    const char *text;
    int x, y;
};

// Top-left corner that centres `text` in the status font.
void Centre(const char *text, int *x, int *y)
{
    int w = 0, h = 0;
    TTF_SizeText(statusFont, text, &w, &h);
    *x = (screen->w - w) / 2;
    *y = (screen->h - h) / 2;
}

// Checks shadowed texts drawn in the given order: every pixel that the last
// glyph layer reaching it covers fully shows that layer's colour (black for a
// shadow, yellow for a text). Returns, per layer, the pixels it decides.
std::vector<int> ExpectTexts(const std::vector<Text> &texts)
{
    const SDL_Color mask = {255, 255, 255, 0};
    struct GlyphLayer {
        SDL_Surface *glyphs;
        int x, y;
        Uint32 rgb;
    };
    std::vector<GlyphLayer> layers;
    for (const Text &t : texts) {
        SDL_Surface *glyphs = TTF_RenderText_Blended(statusFont, t.text, mask);
        layers.push_back({glyphs, t.x + 1, t.y + 1, ScreenRGB(0, 0, 0)});
        layers.push_back({glyphs, t.x, t.y, ScreenRGB(255, 255, 0)});
    }
    auto alpha = [](const GlyphLayer &l, int sx, int sy) -> Uint8 {
        int u = sx - l.x, v = sy - l.y;
        if (u < 0 || v < 0 || u >= l.glyphs->w || v >= l.glyphs->h)
            return 0;
        Uint8 r, g, b, a;
        SDL_GetRGBA(RawPixel(l.glyphs, u, v), l.glyphs->format, &r, &g, &b, &a);
        return a;
    };
    std::vector<int> decided(layers.size(), 0);
    int mismatches = 0;
    for (int sy = 0; sy < screen->h; sy++) {
        for (int sx = 0; sx < screen->w; sx++) {
            int last = -1;
            for (int k = 0; k < static_cast<int>(layers.size()); k++) {
                Uint8 a = alpha(layers[k], sx, sy);
                if (a == 255)
                    last = k;
                else if (a > 0)
                    last = -1;  // blended: no exact colour to expect
            }
            if (last < 0)
                continue;
            if (PixelRGB(screen, sx, sy) == layers[last].rgb)
                decided[last]++;
            else
                mismatches++;
        }
    }
    EXPECT_EQ(mismatches, 0);
    for (size_t k = 0; k < layers.size(); k += 2)
        SDL_FreeSurface(layers[k].glyphs);
    return decided;
}

class DrawTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        StartMatch();
    }

    // Kills the given players through the bullet update of one real frame.
    void KillInOneFrame(bool p1, bool p2)
    {
        if (p1)
            DoomPlayer(&player1, 0);
        if (p2)
            DoomPlayer(&player2, 1);
        Frame();
        ASSERT_EQ(roundEnd, 1);
    }
};

}  // namespace

// Bottom to top: background, power-ups, player 1 with its overlays (quad,
// speed, regeneration), player 2, bullets, obstacles.
TEST_F(DrawTest, LayersAreDrawnInOrder)
{
    PlacePowerup(0, PU_QUAD, 90, 90);
    player1.x = 100;
    player1.y = 100;
    player1.quad = player1.speed = player1.regen = 1;
    player2.x = 120;
    player2.y = 130;
    PlaceBullet(5, 140, 135, 1);
    bullets[6] = bullet_t{300, 300, 1, 0, 0};
    PlaceObstacle(2, 146, 100, 1, 2);
    COM_Draw();

    std::vector<Layer> layers = {
        {backgroundSurf, 0, 0},
        {powerupSurfaces[PU_QUAD], 90, 90},
        {playerSurfaces[0], 100, 100},
        {powerupOverPlayerSurfaces[0], 100, 100},
        {powerupOverPlayerSurfaces[1], 100, 100},
        {powerupOverPlayerSurfaces[2], 100, 100},
        {playerSurfaces[4], 120, 130},
        {bulletSurf, 140, 135},
        {obstacleSurfaces[1 * 4 + 2], 146, 100},
    };
    StackResult r = CompareStack(layers, 80, 80, 150, 120);
    EXPECT_EQ(r.mismatches, 0);
    for (size_t k = 1; k < layers.size(); k++)
        EXPECT_GT(r.over[k], 0) << "layer " << k << " never shows over the one below";

    // The inactive bullet leaves the background alone.
    EXPECT_TRUE(ScreenShowsBackground(300, 300, 12, 6));
}

// Each player is drawn with the picture for its hits, and only that one.
TEST_F(DrawTest, PlayersShowTheirDamagePicture)
{
    for (int number = 1; number <= 2; number++) {
        for (int hits = 0; hits <= 3; hits++) {
            SCOPED_TRACE(testing::Message() << "player " << number << " hits " << hits);
            player_t &p = number == 1 ? player1 : player2;
            p.hits = hits;
            p.x = number == 1 ? 200 : 500;
            p.y = 300;
            COM_Draw();
            for (int shown = 0; shown <= 3; shown++)
                EXPECT_EQ(ScreenShows(playerSurfaces[(number - 1) * 4 + shown], p.x, p.y), shown == hits)
                    << "picture for " << shown << " hits";
        }
    }
}

// The result texts stand centred, the winner line 100 pixels lower, yellow
// over a black shadow one pixel down and right, over everything else; when
// both players die both pairs are drawn, player 2's last.
class ResultTextTest : public DrawTest, public testing::WithParamInterface<int> {};

TEST_P(ResultTextTest, TextsAreCentredWithShadows)
{
    int dead = GetParam();  // 1, 2, or 3 for both
    PlaceObstacle(0, 380, 270);
    KillInOneFrame(dead & 1, dead & 2);

    int x1, y1, x2, y2;
    Centre("Player 1 is dead.", &x1, &y1);
    Centre("Player 1 wins this round!", &x2, &y2);
    std::vector<Text> texts;
    if (dead & 1)
        texts.insert(texts.end(), {{"Player 1 is dead.", x1, y1}, {"Player 2 wins this round!", x2, y2 + 100}});
    if (dead & 2)
        texts.insert(texts.end(), {{"Player 2 is dead.", x1, y1}, {"Player 1 wins this round!", x2, y2 + 100}});
    // Every text shows somewhere, and so does every shadow of the last pair
    // (the first pair's shadows may lie wholly under the second pair).
    std::vector<int> decided = ExpectTexts(texts);
    for (size_t k = 0; k < decided.size(); k++) {
        bool text = k % 2 == 1, lastPair = k + 4 >= decided.size();
        if (text || lastPair) {
            EXPECT_GT(decided[k], 0) << "layer " << k << " is not visible";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WhoDies, ResultTextTest, testing::Values(1, 2, 3));

// Without the status font the round ends and restarts as usual, with no
// text drawn.
TEST_F(GameTest, MissingStatusFontDrawsNoText)
{
    CopyData();
    std::remove("data/font.ttf");
    StartMatch();
    ASSERT_EQ(statusFont, nullptr);
    DoomPlayer(&player2);
    Frame();
    ASSERT_EQ(roundEnd, 1);
    EXPECT_TRUE(ScreenShowsBackground(0, 200, 800, 250));

    fakeNow += 2001;
    Frame();
    EXPECT_EQ(roundEnd, 0);
    EXPECT_EQ(player2.dead, 0);
}

// Missing pictures, sounds and music are skipped wherever they would be used;
// the geometry falls back to a 50 x 50 player and the bullet's default size.
TEST_F(GameTest, MissingMatchFilesAreSkipped)
{
    CopyData();
    for (const char *f : {"data/player1.bmp", "data/bullet.bmp", "data/regenOnPlayer.bmp", "data/shooting.wav",
                          "data/explosion.wav", "data/music.wav"})
        std::remove(f);
    StartMatch();
    HoldSounds();
    auto log = ReadLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Image loading error!"), 3);
    EXPECT_EQ(Mix_PlayingMusic(), 0);
    EXPECT_EQ(player2.x, 800 - 50 - 10);

    player1.x = 346;
    COM_MovePlayer(&player1, 4, 0);
    EXPECT_EQ(player1.x, 346);

    player1.x = 100;
    player1.y = 200;
    player1.regen = 1;
    COM_Shoot(&player1);
    EXPECT_EQ(bullets[0].x, 150);
    EXPECT_EQ(bullets[0].y, 225);
    EXPECT_EQ(SoundsPlaying(), 0);

    COM_Draw();
    // Neither player 1 (no picture for 0 hits, no regeneration overlay) nor
    // the bullet is drawn.
    EXPECT_TRUE(ScreenShowsBackground(100, 200, 62, 50));
    player1.hits = 1;
    COM_Draw();
    EXPECT_TRUE(ScreenShows(playerSurfaces[1], 100, 200));

    // Player 1's box falls back to 50 x 50 and a bullet's to its default
    // size: a bullet hits only where the two overlap by a pixel at least.
    const int bw = COM_FALLBACK_BULLET_W, bh = COM_FALLBACK_BULLET_H;
    struct {
        bullet_t b;
        player_t *target;
        int hit;
    } shots[] = {
        {{155, 250, 0, 0, 1}, &player1, 0},  // player 1 is 200..250 high
        {{155, 249, 0, 0, 1}, &player1, 1},
        {{155, 200 - bh, 0, 0, 1}, &player1, 0},
        {{155, 201 - bh, 0, 0, 1}, &player1, 1},
        {{170, 220, 0, 0, 1}, &player1, 0},  // stops at x 150, player 1's right edge
        {{169, 220, 0, 0, 1}, &player1, 1},
        {{740 - bw - 20, 30, 1, 0, 1}, &player2, 0},  // stops just before player 2
        {{740 - bw - 19, 30, 1, 0, 1}, &player2, 1},
    };
    bullets[0].active = 0;
    for (const auto &s : shots) {
        SCOPED_TRACE(testing::Message() << "bullet at " << s.b.x << "," << s.b.y);
        s.target->hits = 0;
        bullets[0] = s.b;
        COM_UpdateBullets();
        EXPECT_EQ(s.target->hits, s.hit);
        EXPECT_EQ(bullets[0].active, 1 - s.hit);
        bullets[0].active = 0;
    }
    EXPECT_EQ(SoundsPlaying(), 0);

    noSound.value = 1;
    Frame();
    noSound.value = 0;
    Frame();
    EXPECT_EQ(Mix_PlayingMusic(), 0);

    DoomPlayer(&player2, 5);
    Frame();
    ASSERT_EQ(roundEnd, 1);
    fakeNow += 2001;
    Frame();
    EXPECT_EQ(roundEnd, 0);
    EXPECT_EQ(player2.hits, 0);
}
