#pragma once

#include <QPainter>

namespace vezevod {

// An Asian arowana facing left in a 310 x 120 box: long gold body with big scales, upturned
// mouth with two chin barbels, dorsal and anal fins set far back, a fan tail.
// swing moves the tail and the rear fins for the two swimming frames; open drops the jaw.
void paintArowana(QPainter& p, double swing, bool open);

}  // namespace vezevod
