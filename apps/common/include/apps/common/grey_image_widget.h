#pragma once
// The base of the windows that show an 8-bit grey fingerprint image one
// screen pixel per image pixel: it keeps a copy of the image last given,
// rows top first, at most `capacity` pixels. Subclasses paint it.
#include <QImage>
#include <QWidget>
#include <cstdint>

namespace apps {

class GreyImageWidget : public QWidget {
    Q_OBJECT
public:
    GreyImageWidget(int capacity, QWidget* parent = nullptr);

    // Copies width x height pixels (NULL clears the image) and repaints.
    // An image of more than the capacity, or a size below 1, is refused:
    // false, and the image shown stays.
    bool setImage(const uint8_t* pixels, int width, int height);
    bool hasImage() const { return m_hasImage; }
    // The image last given (its size also when it was cleared).
    const QImage& image() const { return m_image; }

private:
    const int m_capacity;
    QImage m_image;
    bool m_hasImage = false;
};

}  // namespace apps
