#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>

namespace vezevod {

inline constexpr int kTwipsPerPixel = 15;  // at 96 dpi

// Every picture of the aquarium, by the control that holds it.
enum class Pic {
    picBack,      // water tile source; the tile is its top-left 32 x 32 pixels
    Picture1,     // scenery strip source
    Picture2,     // fixed decoration, bottom left
    kaeru,        // the frog fed to the fish
    Image2_0,     // fish swimming left, frame 0
    Image2_1,     // fish swimming left, frame 1
    Image3_0,     // fish swimming right, frame 0
    Image3_1,     // fish swimming right, frame 1
    Image5,       // the fish eating
    Image4,       // the mouth bubble
    Image1Start,  // what the fish sprite shows before its first step
};

// Size of a picture in twips; the pixel size is this divided by kTwipsPerPixel.
QSize pictureSizeTwips(Pic pic);
QSize pictureSizePixels(Pic pic);

// The picture itself, painted in code. Picture boxes (picBack, Picture1, Picture2, kaeru)
// are opaque; the images shown over the water have a transparent background.
QImage paintPicture(Pic pic);

// The window icon at one size: up to 32 pixels the whole fish in flat pixel art, larger the
// painted fish's head on a water-coloured square.
QImage paintIcon(int size);
// The window icon with a picture for each usual size, so no size is scaled down from a large one.
QIcon aquariumIcon();

}  // namespace vezevod
