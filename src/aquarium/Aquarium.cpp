/*
 * Drives a fish animation whose state lives in public fields: kimuki holds the swim state, and
 * Image1 is the fish while Image4 is the mouth bubble. onTimer1 moves the fish one step through
 * swim and lets atari turn it at the walls. onTimer2 records the second and re-picks the heading,
 * and onTimer3 reads that second to place the bubble. mainPass paints the tiles, band, dots, frog
 * and bubbles onto an AquariumSurface, in that order. Waiter callbacks finish the delayed jobs,
 * and the *Waiting_ flags stop a timer from re-entering while its callback is pending.
 */
#include "Aquarium.h"

#include <cmath>

namespace vezevod {

// onTimer7 picks one of these at random and prints it after kiname and kGrumbleJoin.
const std::array<QString, 16> kGrumbles = {
    QStringLiteral("ワテ？　ワテの名前はアロちゃん言いますの。"),
    QStringLiteral("空腹ですわ。エサおくれ！　エーッ、またカエルでんの？"),
    QStringLiteral("アジアアロワナって、中国では幸福を呼ぶお魚って、知ってた？"),
    QStringLiteral("オー、サブッ！？　不景気風が吹きまくりやがってますわ！！"),
    QStringLiteral("まあ、何とかなりまっしゃろ！"),
    QStringLiteral("あんまり気にせんときや～、明日は明日の風が吹きますわ。"),
    QStringLiteral("この景気、誰のせい？　エッ！？　ワテのせいでんの？　ごめん。"),
    QStringLiteral("あんさんお魚食べまんのん？　オー、コワッ！！"),
    QStringLiteral("たまにはエサおくれ！　奈良郡山の金魚なんかええでんなあ～。"),
    QStringLiteral("ま、まま、待って！　今哲学してますのや。ゲーテの・・・？"),
    QStringLiteral("じろじろ見んといてんか！"),
    QStringLiteral("何かええことおまへんかな～"),
    QStringLiteral("ああ！　飲みに行きてえっ！！　スナックアロワナってか。"),
    QStringLiteral("あんたなかなか美形ですなあ。いや、ホンマ！！　ホンマですがな！"),
    QStringLiteral("人生山あり谷あり！　水の中かよっ！ここ！！"),
    QStringLiteral("何か悩みでもあるような顔でんなあ。ひとつ、その悩みこのアロちゃんに・・・"),
};

const std::array<QPointF, 13> Aquarium::kRedDots = {{
    {5000, 7550},
    {4100, 7550},
    {5010, 8000},
    {4090, 8000},
    {6640, 7400},
    {6530, 7800},
    {6740, 7800},
    {6430, 8300},
    {6840, 8300},
    {10500, 7900},
    {11400, 7900},
    {10500, 8400},
    {11400, 8400},
}};
const std::array<QPointF, 4> Aquarium::kYellowDots = {{{8900, 7900}, {9800, 7900}, {8900, 8350}, {9800, 8350}}};

namespace {
const QColor kBrightRed(255, 0, 0);       // colour 12 of the 16-colour palette
const QColor kBrightYellow(255, 255, 0);  // colour 14
const QColor kWhite(255, 255, 255);
constexpr double kDotRadiusTwips = 15;
// Tile size for haikei, which works in pixels, whereas the dots and sprites work in twips.
constexpr int kTilePixels = 32;
}  // namespace

// Holds random and waiter by reference, so both must outlive the Aquarium.
Aquarium::Aquarium(RandomSource& random, Waiter& waiter, QSize innerTwips)
    : inner(innerTwips), random_(random), waiter_(waiter) {}

void Aquarium::load() {
    kiname = kKiname;
    kiboyaki = 1;
    kikoma = 0;
    random_.randomize();
    // Truncates, unlike onTimer2, so for example rnd() = 0.95 gives 5 (RightDown).
    kimuki = std::int16_t(std::floor(random_.rnd() * 6.0f));
}

void Aquarium::swim(bool toRight, int dy) {
    static constexpr Pic left[2] = {Pic::Image2_0, Pic::Image2_1};
    static constexpr Pic right[2] = {Pic::Image3_0, Pic::Image3_1};
    // take resizes the rect and keeps its top-left, so the fish stays anchored there while it
    // moves. kikoma flips on each call, so successive steps alternate the two frames.
    Image1.take(toRight ? right[kikoma] : left[kikoma]);
    kikoma = kikoma == 0 ? 1 : 0;
    Image1.rect.translate(toRight ? kStepTwips : -kStepTwips, dy);
}

void Aquarium::hidari() { swim(false, 0); }
void Aquarium::hidariue() { swim(false, -kStepTwips); }
void Aquarium::hidarisita() { swim(false, kStepTwips); }
void Aquarium::migi() { swim(true, 0); }
void Aquarium::migiue() { swim(true, -kStepTwips); }
void Aquarium::migisita() { swim(true, kStepTwips); }

// Shows the eating picture now and does the move after kEatWaitMs. The caller's done runs last,
// after esaari is cleared.
void Aquarium::esada(std::function<void()> done) {
    Image1.take(Pic::Image5);
    kikoma = kikoma == 0 ? 1 : 0;
    waiter_.wait(kEatWaitMs, [this, done = std::move(done)] {
        // The fish rises to the frog at the top; the frog is eaten.
        Image1.rect.moveTo(Image1.rect.width() / 2, Image1.rect.height() - 3000);
        esaari = 0;
        if (done) done();
    });
}

// The tests run in order, so at a corner a later test overrides an earlier one. For example,
// LeftUp at the top-left becomes RightUp at the left wall, then RightDown at the top. Any other
// state, including Eating, becomes the plain opposite or the Down/Up default.
void Aquarium::atari() {
    const QRect& r = Image1.rect;
    if (r.left() <= 0) {
        kimuki = kimuki == Left ? Right : kimuki == LeftUp ? RightUp : kimuki == LeftDown ? RightDown : Right;
    }
    if (r.left() + r.width() >= inner.width()) {
        kimuki = kimuki == Right ? Left : kimuki == RightUp ? LeftUp : kimuki == RightDown ? LeftDown : Left;
    }
    if (r.top() <= 0) {
        kimuki = kimuki == RightUp ? RightDown : LeftDown;
    }
    // The bottom limit leaves kScenicBandTwips free, so with an inner height of 6000 the fish
    // turns once its bottom edge reaches 4500.
    if (r.top() + r.height() >= inner.height() - kScenicBandTwips) {
        kimuki = kimuki == RightDown ? RightUp : LeftUp;
    }
}

void Aquarium::onTimer1() {
    if (timer1Waiting_) return;
    switch (kimuki) {
    case LeftUp: hidariue(); break;
    case LeftDown: hidarisita(); break;
    case Right: migi(); break;
    case RightUp: migiue(); break;
    case RightDown: migisita(); break;
    // Skips atari until esada's callback runs, and timer1Waiting_ keeps later ticks idle until
    // then. Eating ends only when a wall test or onTimer2 rewrites kimuki.
    case Eating:
        timer1Waiting_ = true;
        esada([this] {
            atari();
            timer1Waiting_ = false;
        });
        return;
    default: hidari(); break;
    }
    atari();
}

void Aquarium::onTimer2(int second) {
    kibyou = std::int16_t(second);
    // Re-picks only at seconds 0, 5, … 55. A roll of 6 sets Eating even when no frog was fed.
    if (second % 5 != 0) return;
    random_.randomize();
    // Rounds halves to even, so 0 and 6 come up half as often as 1 to 5.
    kimuki = std::int16_t(std::nearbyint(random_.rnd() * 6.0f));
}

// Runs only when the second stored by onTimer2 ends in 3. The fish at (2400, 1200), size
// 1455×1095, heading Right puts the bubble at left 3855, top 1473.
void Aquarium::onTimer3() {
    switch (kibyou) {
    case 3:
    case 13:
    case 23:
    case 33:
    case 43:
    case 53: break;
    default: return;
    }
    const QRect& fish = Image1.rect;
    const bool headingRight = kimuki == Right || kimuki == RightUp || kimuki == RightDown;
    const int left = headingRight ? fish.left() + fish.width() : fish.left() - Image4.rect.width();
    Image4.rect.moveTo(left, fish.top() + fish.height() / 4);
    Image4.visible = true;
}

void Aquarium::onTimer4() { Image4.rect.translate(0, -kStepTwips); }

void Aquarium::redDots(AquariumSurface& surface) const {
    for (const QPointF& p : kRedDots) surface.circle(p, kDotRadiusTwips, kBrightRed);
}

void Aquarium::yellowDots(AquariumSurface& surface) const {
    for (const QPointF& p : kYellowDots) surface.circle(p, kDotRadiusTwips, kBrightYellow);
}

void Aquarium::onTimer5(AquariumSurface& surface) {
    redDots(surface);
    redDue_ = true;
}

void Aquarium::onTimer6(AquariumSurface& surface) {
    yellowDots(surface);
    yellowDue_ = true;
}

// Grumbles only while mnuon is in effect, and never while a grumble is still being held.
void Aquarium::onTimer7(AquariumSurface& surface) {
    if (kiboyaki != 1 || timer7Waiting_) return;
    random_.randomize();
    const int k = int(std::floor(random_.rnd() * 16.0f));
    surface.print(kGrumbleAt, kiname + kGrumbleJoin + kGrumbles[size_t(k)]);
    timer7Waiting_ = true;
    // The drawing loop stands still meanwhile, so the grumble stays readable.
    waiter_.wait(kGrumbleWaitMs, [this] { timer7Waiting_ = false; });
}

// esaari shows the frog through kaeruesa, and the fish turns to Eating only after kFeedWaitMs.
void Aquarium::mnuesa() {
    esaari = 1;
    waiter_.wait(kFeedWaitMs, [this] { kimuki = Eating; });
}

void Aquarium::mainPass(AquariumSurface& surface) {
    haikei(surface);
    obi(surface);
    // The dots sit on the scenery; the pass after this one erases them, so they blink.
    if (redDue_) redDots(surface);
    if (yellowDue_) yellowDots(surface);
    redDue_ = yellowDue_ = false;
    kaeruesa(surface);
    awaugoki(surface);
}

// Paints a 33×23 grid of 32-pixel tiles, so each pass erases everything drawn before it.
void Aquarium::haikei(AquariumSurface& surface) const {
    for (int j = 0; j <= 22; ++j)
        for (int i = 0; i <= 32; ++i)
            surface.copyPicture(Pic::picBack, QRect(0, 0, kTilePixels, kTilePixels),
                                QPoint(kTilePixels * i, kTilePixels * j));
}

void Aquarium::obi(AquariumSurface& surface) const {
    surface.copyPicture(Pic::Picture1, QRect(0, 0, 900, 100), QPoint(200, 490));
}

void Aquarium::kaeruesa(AquariumSurface& surface) const {
    if (esaari == 1) surface.copyPicture(Pic::kaeru, QRect(0, 0, 41, 29), QPoint(300, 0));
}

// Refills every inactive slot first, so all 201 bubbles are live when drawing starts. A bubble at
// y 14000 with rise 400 is drawn on 36 passes before it drops below 0 and is refilled.
void Aquarium::awaugoki(AquariumSurface& surface) {
    for (AwaRecord& a : awa) {
        if (a.active) continue;
        a.active = 1;
        a.y = std::floor(random_.rnd() * 15000.0f);
        a.rise = std::floor(400.0f * random_.rnd() + 1.0f);
        a.x = std::floor(random_.rnd() * 15890.0f + 1.0f);
    }
    for (AwaRecord& a : awa) {
        if (!a.active) continue;
        surface.setPoint(QPointF(a.x, a.y), kWhite);
        a.y -= a.rise;
        if (a.y < 0) a.active = 0;
    }
}

}  // namespace vezevod
