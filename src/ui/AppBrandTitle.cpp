/*
 * Lays out the application icon beside the product name on one line. The icon is decoded once per
 * process from the bundled SVG, and the application's window icon is used if that file does not
 * read as an image. The icon label has an empty accessible name, so only the widget's own name is
 * read.
 */
#include "ui/AccessibleText.h"
#include "ui/AppBrandTitle.h"

#include "ui/Fonts.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>

namespace cw {

AppBrandTitle::AppBrandTitle(qreal iconSize, qreal titleSize, QWidget* parent)
    : QWidget(parent), m_iconSize(iconSize), m_titleSize(titleSize), m_icon(new QLabel(this)), m_title(new QLabel(this))
{
    const int edge = qRound(iconSize);
    m_icon->setFixedSize(edge, edge);
    // The pixmap is rendered for the current device pixel ratio at the label's fixed edge, and it
    // is not scaled again.
    m_icon->setPixmap(icon().pixmap(QSize(edge, edge), devicePixelRatioF()));
    m_icon->setScaledContents(false);
    AccessibleText::setName(m_icon, QString()); // decorative: the name beside it says it all

    // The product name is the same in every interface language.
    m_title->setText(QStringLiteral("Cuewright"));
    m_title->setFont(Fonts::brandTitle(titleSize));
    m_title->setWordWrap(false);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    layout->addWidget(m_title, 0, Qt::AlignVCenter);
    // With SetMinimumSize and a fixed horizontal policy, the row is never narrower than icon, 6 px
    // and title.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    AccessibleText::setName(this, QStringLiteral("Cuewright"));
}

void AppBrandTitle::setTextColor(const QColor& color)
{
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, color);
    m_title->setPalette(palette);
}

QIcon AppBrandTitle::loadIcon(const QString& path)
{
    QImageReader reader(path);
    // Decoding the file only tests it; on success the icon is built from the path, so an SVG stays
    // a vector.
    if (!reader.read().isNull())
        return QIcon(path);
    return QGuiApplication::windowIcon();
}

QIcon AppBrandTitle::icon()
{
    // Static: the first call decides the icon for the whole process.
    static const QIcon shared = loadIcon(QStringLiteral(":/AppIcon.svg"));
    return shared;
}

} // namespace cw
