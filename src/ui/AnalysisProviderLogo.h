#pragma once

#include "core/ReasoningService.h"

#include <QIcon>
#include <QMap>
#include <QString>
#include <QWidget>

#include <optional>

namespace cw {

// The brand name and the bundled logo (a path below the resource root) of an answer service.
QString brandName(ReasoningService service);
std::optional<QString> logoResource(ReasoningService service);

// An answer service's logo on a white rounded tile 1.4 × `size` on a side, or the generic
// "network" symbol in the secondary colour where no logo could be loaded. Decorative:
// hidden from assistive technologies (the brand name beside it speaks).
class AnalysisProviderLogo : public QWidget {
    Q_OBJECT

public:
    explicit AnalysisProviderLogo(ReasoningService service, qreal size = 24, QWidget* parent = nullptr);

    ReasoningService service() const { return m_service; }
    qreal logoSize() const { return m_size; }
    // Whether this service shows its own logo (false: the "network" symbol).
    bool hasLogo() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The process-wide image table, read once from ":/" on first use, never retried.
    static const QMap<ReasoningService, QIcon>& images();
    // The rule behind images(): every service whose logo file below `root` reads as an image.
    static QMap<ReasoningService, QIcon> loadImages(const QString& root);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ReasoningService m_service;
    qreal m_size;
};

} // namespace cw
