#pragma once
// The capture program's image window: the last image taken, magnified by
// the zoom (1, 1.5, 2 or 4 times, by the library's scaling calls) and drawn
// one screen pixel per shown pixel at its top left; olive while it has no
// image. It writes the shown image to its save path as an 8-bit grey BMP.
#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

class CCaptureFingerprintWnd : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShownCapacity = 512 * 512;  // a 128 x 128 image four times

    explicit CCaptureFingerprintWnd(int zoom, QWidget* parent = nullptr);

    // Takes the pixels of an image item (as an image event or the end of an
    // acquisition gives it); NULL clears the image. False, with the image
    // shown unchanged, when the item's pixels cannot be had or do not fit.
    bool SetImage(const void* imageItem);
    bool HasImage() const { return m_hasImage; }
    // The zoom for the next image; the shown pixels stay until then.
    void SetZoom(int zoom);
    int Zoom() const { return m_zoom; }
    // The shown size: the image's, scaled by the zoom (1.5 truncating).
    int ShownWidth() const { return Scaled(m_width); }
    int ShownHeight() const { return Scaled(m_height); }
    // The shown pixels, rows top first.
    QImage Shown() const;


    void SetSavePath(const QString& path) { m_savePath = path; }
    const QString& SavePath() const { return m_savePath; }
    // Writes the shown image; false when the file cannot be written (the
    // person was told), or when there is no image.
    bool SaveBmp();

    int Scaled(int side) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_zoom;
    bool m_hasImage = false;
    int16_t m_width = 0, m_height = 0;  // of the image as the sensor gave it
    int m_shownWidth = 0, m_shownHeight = 0;  // of the pixels in the display buffer
    std::vector<uint8_t> m_display;  // the shown pixels
    std::vector<uint8_t> m_scratch;
    QString m_savePath;
};

// Creates every missing folder of a path (its last component is a folder
// too): true when all exist afterwards. Windows paths are mapped as the
// stack maps them.
bool CreateDirectoryPath(const QString& path);
