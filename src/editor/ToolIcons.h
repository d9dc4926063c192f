#pragma once
#include <QIcon>
#include <QString>

namespace editor {

// Side of a toolbar icon in device-independent pixels.
inline constexpr int kIconSide = 16;

// The toolbar's image list: the icon of a button by its key, drawn on the pixel grid for 1× and 2×
// screens; a null icon for an unknown key.
QIcon imlIcons(const QString& key);

// The icon of `key` drawn for one scale: kIconSide × scale pixels a side, with that device pixel ratio.
QPixmap drawIcon(const QString& key, int scale);

}  // namespace editor
