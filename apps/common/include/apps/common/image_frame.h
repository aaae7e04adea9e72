#pragma once
// The frame the programs paint around a fingerprint image shown at `image`
// (its top-left corner and size): a light grey rounded plate with a black
// outline, a black 5-pixel border round the image and a sunken edge 10
// pixels out. The plate's corners are max(24, size / 8), at most 48.
#include <QRect>

class QPainter;
class QPalette;

namespace apps {

void drawImageFrame(QPainter& painter, const QRect& image, const QPalette& palette);

}  // namespace apps
