#pragma once
// The scan dialog: the size of the last image, the finger and prompt texts
// of the transaction's events, and the image in a red frame.
#include <QDialog>
#include <QImage>
#include <QString>
#include <cstdint>

class QLabel;

// The prompt an event type shows.
QString EventPromptText(int type);

class CScanFingerprintWnd final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBorder = 4;
    explicit CScanFingerprintWnd(QWidget* parent);

    // The pixels of a library image; nothing changes when its size cannot
    // be had.
    void SetImage(const void* image);
    // The same from a copy of its pixels.
    void SetPixels(const uint8_t* pixels, int width, int height);
    void Clear();
    // Window = image + 8 both ways; another size clears the image.
    void SetSize(int width, int height);
    bool HasImage() const { return m_hasImage; }
    QSize ImageSize() const { return QSize(m_width, m_height); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_width = 128, m_height = 128;
    QImage m_image;
    bool m_hasImage = false;
};

class CScanDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CScanDlg(QWidget* parent);

    // An event of the transaction, with its image's pixels copied when it
    // has one (type 0).
    void OnApiEvent(int type, const uint8_t* pixels = nullptr, int width = 0, int height = 0);
    void ShowImage(const void* image);
    void ShowPixels(const uint8_t* pixels, int width, int height);
    void SetPrompt(const QString& text);
    void SetFingerText(const QString& text);

    QString Prompt() const;
    QString FingerText() const;
    QString WidthText() const;
    QString HeightText() const;
    CScanFingerprintWnd& ImageWindow() const { return *m_image; }

private:
    void FitImage();
    QLabel *m_width, *m_height, *m_finger, *m_prompt;
    CScanFingerprintWnd* m_image;
};
