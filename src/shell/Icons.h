#pragma once
#include <QIcon>
#include <QPixmap>

namespace shell {

// The window's pictures, drawn in code so that the program needs no picture files.
namespace Icons {

// Images 1…8 of the tab strip's image list.
QIcon tabImage(int number);
QIcon exitPicture();        // Command2
QIcon minimisePicture();    // Command21
QIcon aquariumPicture();    // Command22
QPixmap decoration(int n);  // Image1, Image2, Image3 (the one Timer1 moves)

}  // namespace Icons

}  // namespace shell
