#pragma once
// The transaction screens' image view: one 8-bit grey image at 1X, 2X or
// 4X, enlarged by the library's pixel doubling and drawn unscaled at the
// view's top left. A non-square image is shown at 1X (until the zoom is set
// again).
#include <QWidget>
#include <cstdint>
#include <vector>

class CZoomFingerprintWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPixelCapacity = 16384;  // one 128 x 128 image
    enum Zoom { k1X = 0, k2X = 1, k4X = 2 };

    explicit CZoomFingerprintWnd(int zoom, QWidget* parent = nullptr);

    // width x height pixels, rows top first; NULL clears the image. More than
    // kPixelCapacity pixels changes nothing at all.
    void SetImage(const uint8_t* pixels, uint16_t width, uint16_t height);
    void SetZoom(int zoom) { m_zoom = zoom; }
    int Zoom() const { return m_zoom; }
    bool HasImage() const { return m_hasImage; }
    // The enlarged pixels as drawn (rows top first), and their size.
    QSize ShownSize() const { return QSize(m_shownWidth, m_shownHeight); }
    const uint8_t* Shown() const { return m_display.data(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_zoom;
    bool m_hasImage = false;
    int m_shownWidth = 128, m_shownHeight = 128;
    std::vector<uint8_t> m_display, m_work;
};
