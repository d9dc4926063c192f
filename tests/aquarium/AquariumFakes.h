#pragma once

// Stand-ins for the aquarium's random source, waits and drawing surface.

#include <QColor>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "AquariumSurface.h"
#include "RandomSource.h"
#include "Waiter.h"

namespace vezevod::testing {

// Hands out the given values in turn, then repeats the last one.
class ScriptedRandom : public RandomSource {
public:
    explicit ScriptedRandom(std::vector<float> values = {0.5f}) : values_(std::move(values)) {}
    void randomize() override { ++randomizes; }
    float rnd() override {
        ++draws;
        const float v = values_[next_];
        if (next_ + 1 < values_.size()) ++next_;
        return v;
    }
    void script(std::vector<float> values) {
        values_ = std::move(values);
        next_ = 0;
    }
    int randomizes = 0;
    int draws = 0;

private:
    std::vector<float> values_;
    size_t next_ = 0;
};

// Keeps every wait pending until the test finishes it.
class HeldWaits : public Waiter {
public:
    struct Pending {
        int ms;
        std::function<void()> then;
    };
    void wait(int ms, std::function<void()> then) override { pending.push_back({ms, std::move(then)}); }
    void finishFirst() {
        Pending p = std::move(pending.front());
        pending.pop_front();
        if (p.then) p.then();
    }
    std::deque<Pending> pending;
};

// Records every drawing call.
class RecordingSurface : public AquariumSurface {
public:
    struct Copy {
        Pic source;
        QRect from;
        QPoint to;
    };
    struct Circle {
        QPointF centre;
        double radius;
        QColor color;
    };
    struct Text {
        QPointF at;
        QString text;
    };
    void copyPicture(Pic source, const QRect& from, const QPoint& to) override {
        copies.push_back({source, from, to});
        order.push_back('c');
    }
    void setPoint(const QPointF& at, const QColor& color) override {
        points.push_back(at);
        pointColors.push_back(color);
        order.push_back('p');
    }
    void circle(const QPointF& c, double r, const QColor& color) override {
        circles.push_back({c, r, color});
        order.push_back('o');
    }
    void print(const QPointF& at, const QString& text) override {
        texts.push_back({at, text});
        order.push_back('t');
    }
    bool empty() const { return copies.empty() && points.empty() && circles.empty() && texts.empty(); }

    std::vector<Copy> copies;
    std::vector<QPointF> points;
    std::vector<QColor> pointColors;
    std::vector<Circle> circles;
    std::vector<Text> texts;
    std::string order;  // one letter per call in turn: c copy, p point, o circle, t text
};

}  // namespace vezevod::testing
