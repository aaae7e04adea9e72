#pragma once
// Dialog units of the dialogs' font ("MS Sans Serif" 8) on fixed base units
// of 6 x 13 pixels: 1.5 pixels a horizontal unit and 1.625 a vertical one,
// each value rounded to the nearest pixel as dialog templates map them.
#include <QRect>

namespace apps {

constexpr int dluX(int x) { return (x * 6 + 2) / 4; }
constexpr int dluY(int y) { return (y * 13 + 4) / 8; }

// A control's rectangle from its template's x, y, width and height.
constexpr QRect dlu(int x, int y, int width, int height) { return QRect(dluX(x), dluY(y), dluX(width), dluY(height)); }

// A control of a dialog template: its text, its id and its place in dialog units.
struct DialogControl {
    const char* text;
    int id, x, y, width, height;
};

}  // namespace apps
