/*
 * Builds the settings card about system-audio recording: a title row with a lock icon, a status
 * line in the success colour and a mouse-selectable note, each text taken from
 * CapturePermissionRules in the given language. setFillsColumn passes the column mode on to the
 * card's MeasuredLabel descendants and asks for a new layout, after which sizeHint takes the
 * layout's own size through columnSizeHint instead of measuring. The card's rounded fill is
 * painted after the frame's own drawing.
 */
#include "ui/CapturePermissionCard.h"

#include "ui/CapturePermissionRules.h"
#include "ui/ColumnSizeHint.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/MeasuredLabel.h"
#include "ui/PlainText.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace cw {

CapturePermissionCard::CapturePermissionCard(AppLanguage language, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("capture-permission-card"));
    const CapturePermissionRules rules = CapturePermissionRules::current(language);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* icon = new QLabel(this);
    icon->setPixmap(Icons::tinted(QStringLiteral("lock.shield"), 15, Theme::textPrimary(false), 2));
    titleRow->addWidget(icon);
    // Stretch 1 gives the title all room the icon leaves, so the icon keeps its natural width at
    // the leading edge.
    titleRow->addWidget(plainLabel(rules.title(), Fonts::ui(13, QFont::DemiBold), Theme::textPrimary(false), this), 1);
    layout->addLayout(titleRow);
    auto* status = plainLabel(rules.status(), Fonts::ui(12), Theme::successText(false), this);
    status->setObjectName(QStringLiteral("capture-permission-status"));
    layout->addWidget(status);
    auto* note = plainLabel(rules.note(), Fonts::ui(11), Theme::textSecondary(false), this);
    note->setObjectName(QStringLiteral("capture-permission-note"));
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(note);
}

void CapturePermissionCard::setFillsColumn(bool fills)
{
    m_fillsColumn = fills;
    // Searches all descendants, so labels nested in the title row are reached too.
    for (MeasuredLabel* label : findChildren<MeasuredLabel*>())
        label->setFillsColumn(fills);
    // The size hint now depends on m_fillsColumn, so the layout must ask for it again.
    updateGeometry();
}

QSize CapturePermissionCard::sizeHint() const
{
    return m_fillsColumn ? columnSizeHint(*this) : QFrame::sizeHint();
}

void CapturePermissionCard::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    paintCardFill(this, 0.04, 10);
}

} // namespace cw
