#pragma once

#include <QIcon>
#include <QWidget>

class QLabel;

namespace cw {

// The application icon followed by the product name in the brand face, on one line at its
// natural width (never squeezed or wrapped). Heads the overlay, the settings window and the
// setup guide.
class AppBrandTitle : public QWidget {
    Q_OBJECT

public:
    explicit AppBrandTitle(qreal iconSize = 24, qreal titleSize = 15, QWidget* parent = nullptr);

    qreal iconSize() const { return m_iconSize; }
    qreal titleSize() const { return m_titleSize; }
    void setTextColor(const QColor& color);
    QLabel* titleLabel() const { return m_title; }
    QLabel* iconLabel() const { return m_icon; }

    // Made once per process from the bundled ":/AppIcon.svg"; the application's window icon
    // when that cannot be read.
    static QIcon icon();
    // The loading rule behind icon(): the file at `path` when it reads as an image, else the
    // application's window icon.
    static QIcon loadIcon(const QString& path);

private:
    qreal m_iconSize;
    qreal m_titleSize;
    QLabel* m_icon;
    QLabel* m_title;
};

} // namespace cw
