#pragma once
// A coloured panel that shows one message in a bold 20-pixel font, word
// wrapped inside a 6-pixel margin, its first line no lower than 24 pixels
// from the top.
#include <QColor>
#include <QString>
#include <QWidget>

class CPromptWnd : public QWidget {
    Q_OBJECT
public:
    CPromptWnd(QColor fill, QColor text, QWidget* parent = nullptr);

    // At most 1023 characters are kept; an empty text clears the panel.
    void SetText(const QString& text);
    void Clear() { SetText(QString()); }
    const QString& Text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QColor m_fill, m_textColour;
    QString m_text;
};
