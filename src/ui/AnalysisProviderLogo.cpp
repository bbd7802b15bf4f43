/*
 * Maps each answer service to its brand name and a logo path below a resource root, and draws that
 * logo on a white rounded tile. loadImages decodes every listed logo and keeps only the ones that
 * read as images. images() runs it once on ":/" and shares that table for the whole process. The
 * widget looks its service up in that table on each paint and falls back to a tinted "network"
 * symbol.
 */
#include "ui/AccessibleText.h"
#include "ui/AnalysisProviderLogo.h"

#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace cw {

QString brandName(ReasoningService service)
{
    switch (service) {
    // Both OpenAI services share one name and one logo.
    case ReasoningService::sharedOpenAI:
    case ReasoningService::separateOpenAI: return QStringLiteral("OpenAI");
    case ReasoningService::deepSeek: return QStringLiteral("DeepSeek");
    case ReasoningService::qwen: return QStringLiteral("Qwen");
    case ReasoningService::glm: return QStringLiteral("GLM");
    case ReasoningService::kimi: return QStringLiteral("Kimi");
    case ReasoningService::compatible: return QStringLiteral("OpenAI-compatible");
    }
    // Reached only for a value outside the listed cases, which gets no name.
    return {};
}

std::optional<QString> logoResource(ReasoningService service)
{
    switch (service) {
    case ReasoningService::sharedOpenAI:
    case ReasoningService::separateOpenAI: return QStringLiteral("OpenAI-Logomark.svg");
    case ReasoningService::deepSeek: return QStringLiteral("ProviderLogos/DeepSeek.svg");
    case ReasoningService::qwen: return QStringLiteral("ProviderLogos/Qwen.png");
    case ReasoningService::glm: return QStringLiteral("ProviderLogos/GLM.png");
    case ReasoningService::kimi: return QStringLiteral("ProviderLogos/Kimi.ico");
    // No logo file: loadImages skips this service and the widget paints the "network" symbol.
    case ReasoningService::compatible: return std::nullopt;
    }
    return std::nullopt;
}

QMap<ReasoningService, QIcon> AnalysisProviderLogo::loadImages(const QString& root)
{
    QMap<ReasoningService, QIcon> table;
    // With no usable directory the table stays empty, and every widget draws the fallback symbol.
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return table;
    for (const auto& [service, raw] : RawValues<ReasoningService>::table) {
        (void)raw;
        const auto resource = logoResource(service);
        if (!resource)
            continue;
        const QString path = QDir(root).filePath(*resource);
        QImageReader reader(path);
        const QImage image = reader.read();
        // A missing or undecodable file leaves the service out rather than storing a blank icon,
        // so hasLogo stays false for it.
        if (image.isNull())
            continue;
        // SVG logos stay vectors (crisp at every size); raster logos are scaled from the image.
        if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
            table.insert(service, QIcon(path));
        else
            table.insert(service, QIcon(QPixmap::fromImage(image)));
    }
    return table;
}

const QMap<ReasoningService, QIcon>& AnalysisProviderLogo::images()
{
    // Function-local static: built on the first call, and later calls return the same table even
    // if loading found nothing.
    static const QMap<ReasoningService, QIcon> table = loadImages(QStringLiteral(":/"));
    return table;
}

AnalysisProviderLogo::AnalysisProviderLogo(ReasoningService service, qreal size, QWidget* parent)
    : QWidget(parent), m_service(service), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground, false);
    // An empty name keeps this decorative widget quiet; the label beside it carries the brand.
    AccessibleText::setName(this, QString());
}

bool AnalysisProviderLogo::hasLogo() const { return images().contains(m_service); }

QSize AnalysisProviderLogo::sizeHint() const
{
    // The tile is the logo plus a fifth of it on each side: size 32 gives 44.8, rounded to a 45 px
    // hint; size 18 gives 25.
    const int edge = qRound(m_size * 1.4);
    return {edge, edge};
}

void AnalysisProviderLogo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal inset = m_size / 5;
    const QRectF tile(0, 0, m_size + 2 * inset, m_size + 2 * inset);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::tileWhite());
    // Corner radius is a third of the logo size, e.g. about 10.7 for 32.
    painter.drawRoundedRect(tile, m_size / 3, m_size / 3);

    const QRectF frame(inset, inset, m_size, m_size);
    // The icon is rendered at device pixels; dividing by the pixmap's own ratio below turns it
    // back into logical size.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap;
    if (const auto it = images().constFind(m_service); it != images().constEnd())
        pixmap = it->pixmap(QSize(qCeil(m_size), qCeil(m_size)), ratio);
    else
        pixmap = Icons::tinted(QStringLiteral("network"), qCeil(m_size), Theme::textSecondary(false), ratio);
    if (pixmap.isNull())
        return;
    // Scale to fit, keeping proportions, centred in the frame.
    QSizeF drawn = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
    // For example, a 64×32 pixmap at ratio 2 is 32×16 logical, fits a 32 frame as 32×16 and is
    // drawn 8 px down from the frame's top.
    drawn.scale(frame.size(), Qt::KeepAspectRatio);
    const QRectF target(frame.center().x() - drawn.width() / 2, frame.center().y() - drawn.height() / 2,
                        drawn.width(), drawn.height());
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

} // namespace cw
