// The aquarium's rules without a window: walls, swimming, eating, the mouth bubble,
// direction changes, grumbles and the drawing pass.

#include <gtest/gtest.h>

#include <QMap>

#include <array>
#include <cmath>

#include "Aquarium.h"
#include "AquariumFakes.h"

using namespace vezevod;
using namespace vezevod::testing;

namespace {

// kInner is the tank's inside in twips, and kFrame the size of a swimming picture, which the swim
// tests expect back after every move.
constexpr QSize kInner{11865, 8265};
constexpr QSize kFrame{4650, 1800};

// Each test starts from a loaded tank: the scripted random gives 0.5 until rescripted, every wait
// stays pending until the test finishes it, and the fish shows Image2_0 at 4000,3000.
struct Tank {
    ScriptedRandom random;
    HeldWaits waits;
    Aquarium aq{random, waits, kInner};
    RecordingSurface surface;

    Tank() {
        // load seeds the random source once and draws once; tests that count seeds or draws start
        // from those counts.
        aq.load();
        aq.Image1.take(Pic::Image2_0);
        aq.Image1.rect.moveTo(4000, 3000);  // well away from every wall
    }
    void placeFish(int left, int top, QSize size = kFrame) { aq.Image1.rect = QRect(QPoint(left, top), size); }
};

}  // namespace

// Start-up truncates r × 6: 0.1666 × 6 = 0.9996 gives 0, 0.17 × 6 = 1.02 gives 1, 0.9999 × 6 =
// 5.9994 gives 5, so 6 never comes up here.
TEST(AquariumStartUp, SetsTheFormOfAddressGrumblesOnAndARandomDirectionOfZeroToFive) {
    struct Case {
        float r;
        int kimuki;
    } cases[] = {{0.0f, 0}, {0.1666f, 0}, {0.17f, 1}, {0.5f, 3}, {0.9999f, 5}};
    for (const auto& c : cases) {
        ScriptedRandom random({c.r});
        HeldWaits waits;
        Aquarium aq(random, waits, kInner);
        // kikoma and kiboyaki start opposite to what load must leave, so the checks below show
        // that load sets them.
        aq.kikoma = 1;
        aq.kiboyaki = 0;
        aq.load();
        EXPECT_EQ(aq.kimuki, c.kimuki) << c.r;
        EXPECT_EQ(aq.kiname, QStringLiteral("ご主人様、"));
        EXPECT_EQ(aq.kiboyaki, 1);
        EXPECT_EQ(aq.kikoma, 0);
        EXPECT_EQ(random.randomizes, 1);
        EXPECT_EQ(aq.Image1.rect, QRect(2400, 1200, 1455, 1095));
    }
}

TEST(AquariumAtari, TurnsAtEachWallInTheOrderLeftRightTopBottom) {
    // Right-wall threshold: 11865 − 4650 = 7215, the left at which the fish's right edge reaches
    // the inner width.
    const int right = kInner.width() - kFrame.width();            // left at which the right test hits
    // Bottom threshold: 8265 − 1500 − 1800 = 4965; the fish must stay above the lowest 1500 twips.
    const int bottom = kInner.height() - 1500 - kFrame.height();  // top at which the bottom test hits
    struct Case {
        const char* what;
        int left, top, before, after;
    } cases[] = {
        {"left wall, left", 0, 3000, Left, Right},
        {"left wall, left-up", -40, 3000, LeftUp, RightUp},
        {"left wall, left-down", 0, 3000, LeftDown, RightDown},
        {"left wall, already right", 0, 3000, RightUp, Right},
        {"left wall, eating", 0, 3000, Eating, Right},
        {"right wall, right", right, 3000, Right, Left},
        {"right wall, right-up", right + 50, 3000, RightUp, LeftUp},
        {"right wall, right-down", right, 3000, RightDown, LeftDown},
        {"right wall, already left-up", right, 3000, LeftUp, Left},
        {"top, right-up", 4000, 0, RightUp, RightDown},
        {"top, left-up", 4000, -80, LeftUp, LeftDown},
        {"top, right", 4000, 0, Right, LeftDown},
        {"top, right-down", 4000, 0, RightDown, LeftDown},
        {"top, eating", 4000, -105, Eating, LeftDown},
        {"bottom band, right-down", 4000, bottom, RightDown, RightUp},
        {"bottom band, left-down", 4000, bottom + 80, LeftDown, LeftUp},
        {"bottom band, right", 4000, bottom, Right, LeftUp},
        {"one twip from every wall", 1, 1, LeftUp, LeftUp},
        {"one twip short of right and bottom", right - 1, bottom - 1, RightDown, RightDown},
        // Corners: later tests act on what earlier ones decided.
        {"top-left corner, left-up", 0, 0, LeftUp, RightDown},
        {"bottom-left corner, left-down", 0, bottom, LeftDown, RightUp},
        {"top-right corner, right-up", right, 0, RightUp, LeftDown},
        {"bottom-right corner, right-down", right, bottom, RightDown, LeftUp},
    };
    // In a corner the tests act in turn: at 0,0 heading LeftUp, the left test turns it to RightUp
    // and the top test then turns that into RightDown. The one-twip cases show that a wall acts
    // only at or past its edge.
    for (const auto& c : cases) {
        Tank t;
        t.placeFish(c.left, c.top);
        t.aq.kimuki = std::int16_t(c.before);
        t.aq.atari();
        EXPECT_EQ(t.aq.kimuki, c.after) << c.what;
    }
}

// kimuki 3 to 5 swim right with the Image3 frames; the other values, −1 and 9 included, swim left
// with Image2. Each tick flips kikoma between the two frames and moves 80 twips on each axis the
// state uses.
TEST(AquariumSwimming, EachStateTakesItsFrameSetAndMovesEightyTwips) {
    struct Case {
        int kimuki, dx, dy;
        Pic frame0, frame1;
    } cases[] = {
        {Left, -80, 0, Pic::Image2_0, Pic::Image2_1},      {LeftUp, -80, -80, Pic::Image2_0, Pic::Image2_1},
        {LeftDown, -80, 80, Pic::Image2_0, Pic::Image2_1}, {Right, 80, 0, Pic::Image3_0, Pic::Image3_1},
        {RightUp, 80, -80, Pic::Image3_0, Pic::Image3_1},  {RightDown, 80, 80, Pic::Image3_0, Pic::Image3_1},
        {-1, -80, 0, Pic::Image2_0, Pic::Image2_1},        {9, -80, 0, Pic::Image2_0, Pic::Image2_1},
    };
    for (const auto& c : cases) {
        Tank t;
        t.aq.kimuki = std::int16_t(c.kimuki);
        const QPoint start = t.aq.Image1.rect.topLeft();
        t.aq.onTimer1();
        EXPECT_EQ(t.aq.Image1.picture, c.frame0) << c.kimuki;
        EXPECT_EQ(t.aq.kikoma, 1);
        t.aq.onTimer1();
        EXPECT_EQ(t.aq.Image1.picture, c.frame1) << c.kimuki;
        EXPECT_EQ(t.aq.kikoma, 0);
        // Two ticks move twice, so RightDown ends 160 twips right and 160 down.
        EXPECT_EQ(t.aq.Image1.rect.topLeft(), start + 2 * QPoint(c.dx, c.dy)) << c.kimuki;
        EXPECT_EQ(t.aq.Image1.rect.size(), kFrame);
    }
}

// Each bound allows one 80-twip step past a wall; the lower one is the band's top, 8265 − 1500 =
// 6765, plus 80.
TEST(AquariumSwimming, TheFishBouncesBetweenTheWallsAndStaysAboveTheBand) {
    Tank t;
    t.aq.kimuki = RightDown;
    for (int step = 0; step < 2000; ++step) {
        t.aq.onTimer1();
        const QRect& r = t.aq.Image1.rect;
        ASSERT_GE(r.left(), -80);
        ASSERT_LE(r.right(), kInner.width() + 80);
        ASSERT_GE(r.top(), -80);
        ASSERT_LE(r.bottom(), kInner.height() - 1500 + 80);
    }
}

// mnuesa puts food out at once (esaari 1), but the turn to Eating waits 500 ms. Eating then shows
// Image5 where the fish was, holds for 600 ms, and ends at the top heading LeftDown.
TEST(AquariumFeeding, FrogFirstThenEatingAtTheTopThenOffDownToTheLeft) {
    Tank t;
    t.aq.kimuki = Right;
    t.aq.mnuesa();
    EXPECT_EQ(t.aq.esaari, 1);
    EXPECT_EQ(t.aq.kimuki, Right) << "the fish turns to the food only after half a second";
    ASSERT_EQ(t.waits.pending.size(), 1u);
    EXPECT_EQ(t.waits.pending.front().ms, 500);
    t.waits.finishFirst();
    EXPECT_EQ(t.aq.kimuki, Eating);

    const QPoint before = t.aq.Image1.rect.topLeft();
    t.aq.onTimer1();
    EXPECT_EQ(t.aq.Image1.picture, Pic::Image5);
    // The eating picture is 3990 × 2895 and keeps the fish's top-left corner.
    EXPECT_EQ(t.aq.Image1.rect, QRect(before, QSize(3990, 2895))) << "the eating picture shows where the fish was";
    EXPECT_EQ(t.aq.esaari, 1);
    ASSERT_EQ(t.waits.pending.size(), 1u);
    EXPECT_EQ(t.waits.pending.front().ms, 600);

    t.aq.onTimer1();  // ticks during the wait do not start another step
    EXPECT_EQ(t.waits.pending.size(), 1u);
    EXPECT_EQ(t.aq.Image1.rect.topLeft(), before);

    t.waits.finishFirst();
    // After the hold, the eating picture sits at 1995,−105 wherever it started, the same place the
    // no-food case reaches.
    EXPECT_EQ(t.aq.Image1.rect, QRect(1995, -105, 3990, 2895));
    EXPECT_EQ(t.aq.esaari, 0);
    EXPECT_EQ(t.aq.kimuki, LeftDown) << "the top wall sends the fish down to the left";

    t.aq.onTimer1();
    EXPECT_EQ(t.aq.Image1.picture, Pic::Image2_1) << "eating took its turn of the frame alternation";
    // The next tick swims LeftDown from 1995,−105: 1995 − 80 = 1915 and −105 + 80 = −25, back at
    // the swimming size.
    EXPECT_EQ(t.aq.Image1.rect, QRect(1915, -25, 4650, 1800));
}

// Without food the eating tick still waits and then moves to the top, with esaari left at 0.
TEST(AquariumFeeding, EatingWithoutFoodAlsoEndsAtTheTop) {
    Tank t;
    t.aq.kimuki = Eating;
    t.aq.onTimer1();
    t.waits.finishFirst();
    EXPECT_EQ(t.aq.Image1.rect.topLeft(), QPoint(1995, -105));
    EXPECT_EQ(t.aq.kimuki, LeftDown);
    EXPECT_EQ(t.aq.esaari, 0);
}

// Every call stores the second in kibyou, but only 35 here, a multiple of five, draws a direction;
// 1, 4, 6 and 59 leave kimuki alone and draw nothing.
TEST(AquariumTimer2, NotesTheSecondAndChangesDirectionOnlyEveryFiveSeconds) {
    Tank t;
    t.aq.kimuki = RightUp;
    t.random.script({0.0f});
    const int drawn = t.random.draws;
    for (int second : {1, 4, 6, 59}) {
        t.aq.onTimer2(second);
        EXPECT_EQ(t.aq.kibyou, second);
        EXPECT_EQ(t.aq.kimuki, RightUp);
    }
    EXPECT_EQ(t.random.draws, drawn);
    t.aq.onTimer2(35);
    EXPECT_EQ(t.aq.kibyou, 35);
    // The script's 0.0 gives direction 0, the value Left has.
    EXPECT_EQ(t.aq.kimuki, Left);
    EXPECT_EQ(t.random.randomizes, 2) << "start-up and this change each seed from the clock";
}

TEST(AquariumTimer2, RoundsRandomTimesSixToTheNearestWithHalvesToEven) {
    struct Case {
        float r;
        int kimuki;
    } cases[] = {
        {0.0f, 0},  {0.08f, 0}, {0.0834f, 1},      {0.25f, 2}, {0.4f, 2},     {0.5f, 3},
        {0.75f, 4}, {0.9f, 5},  {0.9f + 0.01f, 5}, {0.92f, 6}, {0.99999f, 6},
    };
    for (const auto& c : cases) {
        Tank t;
        t.random.script({c.r});
        t.aq.onTimer2(0);
        EXPECT_EQ(t.aq.kimuki, c.kimuki) << c.r;
    }
}

// Rounding leaves 0 and 6 half-width intervals, [0, 1/12) and [11/12, 1), so each gets a share of
// 1/12, against 1/6 for each of 1 to 5.
TEST(AquariumTimer2, ZeroAndSixComeUpHalfAsOftenAsOneToFive) {
    ClockRandom random;
    HeldWaits waits;
    Aquarium aq(random, waits, kInner);
    std::array<int, 7> counts{};
    constexpr int kDraws = 120000;
    for (int i = 0; i < kDraws; ++i) {
        // Seconds 0, 5, …, 55, so every call draws a new direction.
        aq.onTimer2(5 * (i % 12));
        ASSERT_GE(aq.kimuki, 0);
        ASSERT_LE(aq.kimuki, 6);
        ++counts[size_t(aq.kimuki)];
    }
    // Expected shares 1/12 for 0 and 6, 1/6 for 1..5; 120000 draws keep the noise near 1 %.
    for (int k = 1; k <= 5; ++k) EXPECT_NEAR(counts[size_t(k)] / double(kDraws), 1.0 / 6, 0.006) << k;
    EXPECT_NEAR(counts[0] / double(kDraws), 1.0 / 12, 0.005);
    EXPECT_NEAR(counts[6] / double(kDraws), 1.0 / 12, 0.005);
}

// The bubble starts beside the mouth: right of the fish at 5000 + 4650 for kimuki 3 to 5,
// otherwise 435 to its left, and a quarter of the fish height down, at 2000 + 450.
TEST(AquariumMouthBubble, LeavesOnTheSideTheFishIsHeading) {
    for (int kimuki = 0; kimuki <= 6; ++kimuki) {
        Tank t;
        t.placeFish(5000, 2000);
        t.aq.kimuki = std::int16_t(kimuki);
        // Second 3 leaves kibyou at 3, the value for which onTimer3 launches.
        t.aq.onTimer2(3);
        t.aq.kimuki = std::int16_t(kimuki);  // keep the state under test whatever Timer2 drew
        t.aq.onTimer3();
        const bool right = kimuki >= 3 && kimuki <= 5;
        EXPECT_TRUE(t.aq.Image4.visible) << kimuki;
        EXPECT_EQ(t.aq.Image4.rect.left(), right ? 5000 + 4650 : 5000 - 435) << kimuki;
        EXPECT_EQ(t.aq.Image4.rect.top(), 2000 + 1800 / 4) << kimuki;
        EXPECT_EQ(t.aq.Image4.rect.size(), QSize(435, 465));
    }
}

// A launch happens only when kibyou % 10 is 3 (3, 13, …, 53); each onTimer4 then lifts the bubble
// 80 twips, so 30 ticks lift it 2400.
TEST(AquariumMouthBubble, LaunchesOnlyAtSecondsEndingInThreeAndThenRises) {
    for (int second = 0; second < 60; ++second) {
        Tank t;
        t.aq.kibyou = std::int16_t(second);
        t.aq.onTimer3();
        EXPECT_EQ(t.aq.Image4.visible, second % 10 == 3) << second;
    }
    Tank t;
    t.aq.kibyou = 13;
    t.aq.onTimer3();
    const QPoint launched = t.aq.Image4.rect.topLeft();
    for (int i = 0; i < 30; ++i) t.aq.onTimer4();
    EXPECT_EQ(t.aq.Image4.rect.topLeft(), launched - QPoint(0, 30 * 80));
    EXPECT_TRUE(t.aq.Image4.visible) << "the bubble is never hidden, it leaves through the top";
}

// mnuoff sets kiboyaki to 0, so Timer7 draws nothing and starts no wait; mnuon sets it back to 1.
TEST(AquariumGrumble, DrawsNothingWhenGrumblesAreOff) {
    Tank t;
    t.aq.mnuoff();
    EXPECT_EQ(t.aq.kiboyaki, 0);
    t.aq.onTimer7(t.surface);
    EXPECT_TRUE(t.surface.empty());
    EXPECT_TRUE(t.waits.pending.empty()) << "nothing holds up the drawing loop";
    t.aq.mnuon();
    EXPECT_EQ(t.aq.kiboyaki, 1);
    t.aq.onTimer7(t.surface);
    EXPECT_EQ(t.surface.texts.size(), 1u);
}

// Each tick seeds once, picks a text from r, prints the form of address, then さん。, then the text
// at 1000,6000, and holds for 10000 ms. 0.0625 × 16 = 1 picks the second of the sixteen texts, and
// 0.9999 picks the last.
TEST(AquariumGrumble, PrintsTheFormOfAddressAndAGrumbleAtTheirPlaceForTenSeconds) {
    struct Case {
        float r;
        QString text;
    } cases[] = {
        {0.0f, QStringLiteral("ご主人様、さん。ワテ？　ワテの名前はアロちゃん言いますの。")},
        {0.0625f, QStringLiteral("ご主人様、さん。空腹ですわ。エサおくれ！　エーッ、またカエルでんの？")},
        {0.2f, QStringLiteral("ご主人様、さん。オー、サブッ！？　不景気風が吹きまくりやがってますわ！！")},
        {0.5f, QStringLiteral("ご主人様、さん。たまにはエサおくれ！　奈良郡山の金魚なんかええでんなあ～。")},
        {0.6f, QStringLiteral("ご主人様、さん。ま、まま、待って！　今哲学してますのや。ゲーテの・・・？")},
        {0.7f, QStringLiteral("ご主人様、さん。何かええことおまへんかな～")},
        {0.85f, QStringLiteral("ご主人様、さん。あんたなかなか美形ですなあ。いや、ホンマ！！　ホンマですがな！")},
        {0.9999f,
         QStringLiteral("ご主人様、さん。何か悩みでもあるような顔でんなあ。ひとつ、その悩みこのアロちゃんに・・・")},
    };
    for (const auto& c : cases) {
        Tank t;
        t.random.script({c.r});
        const int seeded = t.random.randomizes;
        t.aq.onTimer7(t.surface);
        EXPECT_EQ(t.random.randomizes, seeded + 1);
        ASSERT_EQ(t.surface.texts.size(), 1u);
        EXPECT_EQ(t.surface.texts[0].at, QPointF(1000, 6000));
        EXPECT_EQ(t.surface.texts[0].text, c.text);
        // A grumble is text alone: no picture copies and no points.
        EXPECT_TRUE(t.surface.copies.empty() && t.surface.points.empty());
        ASSERT_EQ(t.waits.pending.size(), 1u);
        EXPECT_EQ(t.waits.pending.front().ms, 10000);
    }
}

// r = (k + 0.5) / 16 lies in the middle of the k-th sixteenth, far from any edge, so it must pick
// kGrumbles[k]; sixteen distinct keys show that no text repeats.
TEST(AquariumGrumble, EverySixteenTextsAreDistinctAndAllReachable) {
    QMap<QString, int> seen;
    for (int k = 0; k < 16; ++k) {
        Tank t;
        t.random.script({(k + 0.5f) / 16});
        t.aq.onTimer7(t.surface);
        ASSERT_EQ(t.surface.texts.size(), 1u);
        ++seen[t.surface.texts[0].text];
        EXPECT_EQ(t.surface.texts[0].text, QStringLiteral("ご主人様、さん。") + kGrumbles[size_t(k)]);
    }
    EXPECT_EQ(seen.size(), 16);
}

// One onTimer5 call draws all 13 red dots of radius 15, and onTimer6 draws four yellow ones; the
// first and last places are checked.
TEST(AquariumDots, RedEverySecondAndYellowEveryTwoAtTheirPlaces) {
    Tank t;
    t.aq.onTimer5(t.surface);
    ASSERT_EQ(t.surface.circles.size(), 13u);
    EXPECT_EQ(t.surface.circles[0].centre, QPointF(5000, 7550));
    EXPECT_EQ(t.surface.circles[12].centre, QPointF(11400, 8400));
    for (const auto& c : t.surface.circles) {
        EXPECT_EQ(c.radius, 15);
        EXPECT_EQ(c.color, QColor(255, 0, 0));
    }
    RecordingSurface yellow;
    t.aq.onTimer6(yellow);
    ASSERT_EQ(yellow.circles.size(), 4u);
    EXPECT_EQ(yellow.circles[3].centre, QPointF(9800, 8350));
    for (const auto& c : yellow.circles) EXPECT_EQ(c.color, QColor(255, 255, 0));
}

// Dots drawn between passes are kept: the next mainPass draws them again after the water and
// strip, and the pass after that draws none.
TEST(AquariumDots, TheNextPassDrawsThemAgainOverItsBackgroundAndThePassAfterErasesThem) {
    struct Case {
        const char* what;
        bool red, yellow;
        size_t circles;
    } cases[] = {
        {"red", true, false, 13},
        {"yellow", false, true, 4},
        {"both", true, true, 17},
    };
    for (const auto& c : cases) {
        Tank t;
        if (c.red) t.aq.onTimer5(t.surface);
        if (c.yellow) t.aq.onTimer6(t.surface);
        ASSERT_EQ(t.surface.circles.size(), c.circles) << c.what << ": drawn at once, as during a wait";

        RecordingSurface pass;
        t.aq.mainPass(pass);
        ASSERT_EQ(pass.circles.size(), c.circles) << c.what;
        for (size_t i = 0; i < c.circles; ++i) EXPECT_EQ(pass.circles[i].centre, t.surface.circles[i].centre) << c.what;
        // Water tiles and strip first, then the dots, then the bubbles on top.
        const std::string expected =
            std::string(33 * 23 + 1, 'c') + std::string(c.circles, 'o') + std::string(201, 'p');
        // 33 × 23 = 759 water tiles plus the strip give 760 copies, then one circle per kept dot,
        // then 201 bubble points.
        EXPECT_EQ(pass.order, expected) << c.what;

        RecordingSurface after;
        t.aq.mainPass(after);
        EXPECT_TRUE(after.circles.empty()) << c.what << ": the following pass leaves them erased";
    }
}

// The water is 33 columns by 23 rows of 32-unit picBack tiles laid row by row, so tile (i, j) is
// copy j × 33 + i at 32i,32j; tile (0, 1) is copy 33 at 0,32.
TEST(AquariumDrawingPass, TilesTheWaterLaysTheStripAndTheFrogOnlyWhenFed) {
    Tank t;
    t.aq.mainPass(t.surface);
    ASSERT_EQ(t.surface.copies.size(), 33u * 23u + 1u);
    for (int j = 0; j <= 22; ++j)
        for (int i = 0; i <= 32; ++i) {
            const auto& c = t.surface.copies[size_t(j * 33 + i)];
            ASSERT_EQ(c.source, Pic::picBack);
            ASSERT_EQ(c.from, QRect(0, 0, 32, 32));
            ASSERT_EQ(c.to, QPoint(32 * i, 32 * j));
        }
    // The 900 × 100 strip is the last copy when no food is out.
    EXPECT_EQ(t.surface.copies.back().source, Pic::Picture1);
    EXPECT_EQ(t.surface.copies.back().from, QRect(0, 0, 900, 100));
    EXPECT_EQ(t.surface.copies.back().to, QPoint(200, 490));

    // With food out, one more copy puts the 41 × 29 kaeru picture at 300,0 after the strip.
    t.aq.esaari = 1;
    RecordingSurface fed;
    t.aq.mainPass(fed);
    ASSERT_EQ(fed.copies.size(), 33u * 23u + 2u);
    EXPECT_EQ(fed.copies.back().source, Pic::kaeru);
    EXPECT_EQ(fed.copies.back().from, QRect(0, 0, 41, 29));
    EXPECT_EQ(fed.copies.back().to, QPoint(300, 0));
}

TEST(AquariumBubbles, EveryRecordRisesByItsOwnStepAndRestartsAfterLeavingTheTop) {
    Tank t;
    // Per record: y = int(r * 15000), rise = int(400 r + 1), x = int(r * 15890 + 1).
    t.random.script({0.01f, 0.5f, 0.25f});
    t.aq.awaugoki(t.surface);
    ASSERT_EQ(t.surface.points.size(), 201u);
    EXPECT_EQ(t.random.draws, 1 + 603) << "one draw at start-up, three per record";
    // The first record took 0.01, 0.5, 0.25; the others 0.25 throughout.
    EXPECT_EQ(t.surface.points[0], QPointF(3973, 150));
    // Record 1 draws 0.25 three times: y = 3750, x = int(3972.5 + 1) = 3973, rise = int(100 + 1) =
    // 101.
    EXPECT_EQ(t.surface.points[1], QPointF(3973, 3750));
    EXPECT_EQ(t.surface.pointColors[0], QColor(Qt::white));
    // Record 0 drew 0.01, 0.5, 0.25: y = 150, rise = int(200 + 1) = 201, x = 3973.
    EXPECT_EQ(t.aq.awa[0].rise, 201);
    EXPECT_EQ(t.aq.awa[0].active, 0) << "150 - 201 is below the top";
    // Each point is drawn before its record moves: the point shows 3750, the record then holds
    // 3649.
    EXPECT_EQ(t.aq.awa[1].y, 3750 - 101);
    EXPECT_EQ(t.aq.awa[1].active, 1);

    RecordingSurface next;
    t.random.script({0.9f});
    t.aq.awaugoki(next);
    ASSERT_EQ(next.points.size(), 201u);
    // Only the record that left the top starts again, with 0.9: y = 13500 and x = int(14301 + 1) =
    // 14302.
    EXPECT_EQ(next.points[0], QPointF(14302, 13500)) << "the first record started afresh";
    EXPECT_EQ(next.points[1], QPointF(3973, 3649)) << "the second rose by its step";
    // Three more draws, all for the restarted record; the others keep their values and only rise.
    EXPECT_EQ(t.random.draws, 1 + 603 + 3);
}
