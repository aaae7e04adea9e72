#pragma once
// A child window showing one 8-bit grey fingerprint image exactly as the
// sensor gave it, one screen pixel per image pixel: the image alone when the
// window has its size, else centred (and clipped) on dark grey; olive while
// it has no image. It takes rows, columns and pixels, never an image item.
#include "apps/common/grey_image_widget.h"

class CFingerprintWnd : public apps::GreyImageWidget {
    Q_OBJECT
public:
    static constexpr int kPixelCapacity = 16384;  // one 128 x 128 image

    CFingerprintWnd(const QString& windowText, QWidget* parent = nullptr);

    // Copies width x height pixels (rows top first); NULL clears the image.
    // More than kPixelCapacity pixels is refused (false) and changes nothing.
    bool SetImage(const uint8_t* pixels, uint16_t width, uint16_t height);
    // Width x height of the image last given.
    int ImageSize() const { return image().width() * image().height(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
