#pragma once
// A yellow speech balloon with word-wrapped text and a pointer, drawn over a
// parent window: the pointer's tip touches an anchor point of the parent and
// the balloon lies in the direction of the pointer's angle (degrees, counter
// clockwise from the positive x axis, y up: 0-44 right of the anchor, 45-134
// above, 135-214 left, 215-314 below). It is a child of the parent raised
// over the parent's other children, so that they repaint beneath it, shaped
// to the balloon and its shadow and transparent to the mouse. One balloon at
// a time in a process. The setters keep a value pending until the next
// update (apply, or a new text).
#include <QPoint>
#include <QRect>
#include <QString>

class QWidget;
struct CallOutState;

// The geometry of a laid-out balloon, in its local frame, whose origin lies
// in the parent at `origin` (anchor - tip).
struct CallOutLayout {
    QPoint origin;
    QSize size{10, 10};  // the local frame, the 2-pixel shadow included
    QRect box;           // the rounded text box
    QPoint base1, tip, base2;
    QRect text;
};

int CallOutQuadrant(int angle);
// The balloon of a text box (bw x bh around a tw x th text) at an angle,
// for shape 1 (pointer of `size` pixels) or 2 (pointer 60% of the box's
// height).
CallOutLayout LayoutCallOutBox(int angle, int shape, int size, QSize textSize, QPoint anchor);
// The text's size and the box's (the text's and 10 more each way): the box
// starts 60 wide at the proportion and widens by a tenth until the text,
// word-wrapped in the font of `fontHeight` pixels, fits.
void MeasureCallOutText(const QString& text, int proportionWidth, int proportionHeight, int fontHeight,
                        QSize* textSize, QSize* boxSize);

// Null when the parent is null or a balloon exists. Zero proportion or font
// height take 5 : 4 and 17; a null anchor the parent's centre.
CallOutState* CreateCallOut(QWidget* parent, const QPoint* anchor, int proportionWidth = 0, int proportionHeight = 0,
                            int fontHeight = 0);
void DestroyCallOut(CallOutState* state);
// A null text keeps the old one and only shows or hides it. At most 259
// characters are kept.
void SetCallOutText(CallOutState* state, const QString* text, bool show);
inline void SetCallOutText(CallOutState* state, const QString& text, bool show) { SetCallOutText(state, &text, show); }
void SetCallOutPoint(CallOutState* state, QPoint point, bool apply);
void SetCallOutAngle(CallOutState* state, int degrees, bool apply);
// Below 10 becomes 10, above half the parent's width that half; applies
// only while the shape is 1.
void SetCallOutSize(CallOutState* state, int pixels, bool apply);
// 1 or 2; other shapes are ignored.
void SetCallOutShape(CallOutState* state, int shape, bool apply);
void ShowCallOut(CallOutState* state, bool show);
void UpdateCallOut(CallOutState* state);

bool CallOutShown(const CallOutState* state);
QString CallOutText(const CallOutState* state);
const CallOutLayout& CallOutGeometry(const CallOutState* state);
// The balloon's widget, for tests and for raising it over new children.
QWidget* CallOutWidget(const CallOutState* state);
