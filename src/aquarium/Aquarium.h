#pragma once

#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

#include "AquariumSurface.h"
#include "Pictures.h"
#include "RandomSource.h"
#include "Waiter.h"

namespace vezevod {

// The captions, the form of address and the grumbles, exactly as shown.
inline const QString kForm1Caption = QStringLiteral("アジアアロワナ・・・幸福を呼ぶという観賞魚。");
inline const QString kKiname = QStringLiteral("ご主人様、");
inline const QString kGrumbleJoin = QStringLiteral("さん。");
extern const std::array<QString, 16> kGrumbles;

// Swim states of kimuki.
enum Muki : std::int16_t { Left = 0, LeftUp = 1, LeftDown = 2, Right = 3, RightUp = 4, RightDown = 5, Eating = 6 };

// One rising white bubble.
struct AwaRecord {
    float x = 0;     // twips
    float y = 0;     // twips
    float rise = 0;  // twips per drawing pass
    std::uint8_t active = 0;
};

// A picture shown over the drawing surface; it takes the size of the picture it is given.
struct Sprite {
    Pic picture;
    QRect rect;  // twips
    bool visible;
    void take(Pic pic) {
        picture = pic;
        rect.setSize(pictureSizeTwips(pic));
    }
};

// The aquarium without its window: the fish's state, how it swims and turns at the walls,
// the timers' and menus' jobs, and the drawing routines in terms of a surface.
class Aquarium {
public:
    static constexpr int kStepTwips = 80;
    static constexpr int kScenicBandTwips = 1500;  // kept free at the bottom for the scenery
    static constexpr int kEatWaitMs = 600;
    static constexpr int kFeedWaitMs = 500;
    static constexpr int kGrumbleWaitMs = 10000;
    static constexpr QPointF kGrumbleAt{1000, 6000};

    // inner: the size of the window's drawing area in twips.
    Aquarium(RandomSource& random, Waiter& waiter, QSize inner);

    // Start-up of the window.
    void load();

    // One routine per swim state, and the wall test.
    void hidari();
    void hidariue();
    void hidarisita();
    void migi();
    void migiue();
    void migisita();
    void esada(std::function<void()> done = {});
    void atari();

    // The timers' jobs; second is the second of the time of day.
    void onTimer1();
    void onTimer2(int second);
    void onTimer3();
    void onTimer4();
    void onTimer5(AquariumSurface& surface);
    void onTimer6(AquariumSurface& surface);
    void onTimer7(AquariumSurface& surface);

    // The menus ("終了" is the window's business).
    void mnuesa();
    void mnuon() { kiboyaki = 1; }
    void mnuoff() { kiboyaki = 0; }

    // One pass of the drawing loop and its parts. Dots drawn since the last pass are drawn again
    // over its background, so each shows for a whole drawing interval even when its timer and
    // the pass fall due together.
    void mainPass(AquariumSurface& surface);
    void haikei(AquariumSurface& surface) const;
    void obi(AquariumSurface& surface) const;
    void kaeruesa(AquariumSurface& surface) const;
    void awaugoki(AquariumSurface& surface);

    // Where the red and yellow dots are drawn, in twips.
    static const std::array<QPointF, 13> kRedDots;
    static const std::array<QPointF, 4> kYellowDots;

    std::int16_t kimuki = Left;
    std::int16_t kikoma = 0;
    std::int16_t kibyou = 0;
    QString kiname;
    std::int16_t kiboyaki = 1;
    std::int16_t esaari = 0;
    std::array<AwaRecord, 201> awa{};

    Sprite Image1{Pic::Image1Start, QRect(2400, 1200, 1455, 1095), true};                   // the fish
    Sprite Image4{Pic::Image4, QRect(QPoint(0, 0), pictureSizeTwips(Pic::Image4)), false};  // mouth bubble
    QSize inner;

private:
    void swim(bool toRight, int dy);
    void redDots(AquariumSurface& surface) const;
    void yellowDots(AquariumSurface& surface) const;

    RandomSource& random_;
    Waiter& waiter_;
    bool timer1Waiting_ = false;  // a timer does not fire again while its own handler waits
    bool timer7Waiting_ = false;
    bool redDue_ = false;  // dots drawn since the last background pass
    bool yellowDue_ = false;
};

}  // namespace vezevod
