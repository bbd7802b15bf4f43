/*
 * Shows a rounded, accent-tinted notice that mirrors the update controller. Every controller
 * change, language change or busy change calls refresh. refresh asks UpdateBannerState::of for the
 * title, notes, button texts and visibility and applies all of them. The two buttons only forward
 * to the controller's viewUpdate and remindLater. The controller is held through a QPointer, so
 * once it is destroyed, refresh and both button handlers do nothing.
 */
#include "settings/UpdateBanner.h"

#include "settings/UpdateViewStyle.h"
#include "ui/AccessibleText.h"
#include "ui/AppStyle.h"
#include "ui/Fonts.h"
#include "ui/MeasuredLabel.h"
#include "ui/Theme.h"
#include "updates/AppUpdateController.h"
#include "updates/UpdateViewState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw {

UpdateBanner::UpdateBanner(AppUpdateController& updates, AppLanguage language, QWidget* parent)
    : QFrame(parent), m_updates(&updates), m_language(language)
{
    setObjectName(UpdateBannerState::identifier);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);

    auto* icon = new QLabel(this);
    icon->setPixmap(updateview::downloadSymbol(true, 26, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    m_title = new MeasuredLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Fonts::ui(14, QFont::DemiBold));
    m_notes = new MeasuredLabel(this);
    m_notes->setTextFormat(Qt::PlainText);
    m_notes->setWordWrap(true);
    updateview::makeCaption(m_notes);
    // At most two lines of the notes: the rest is cut below them.
    m_notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Example: with a line spacing of 17 pixels the notes are capped at 34 pixels. Top alignment
    // keeps the first lines in view while the overflow is clipped.
    m_notes->setMaximumHeight(2 * m_notes->fontMetrics().lineSpacing());
    text->addWidget(m_title);
    text->addWidget(m_notes);
    row->addLayout(text, 1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    m_view = new QPushButton(this);
    AppStyle::setProminent(m_view);
    m_later = new QPushButton(this);
    m_later->setFlat(true);
    m_later->setFont(Fonts::ui(11));
    buttons->addWidget(m_view, 0, Qt::AlignHCenter);
    buttons->addWidget(m_later, 0, Qt::AlignHCenter);
    row->addLayout(buttons);

    connect(m_view, &QPushButton::clicked, this, [this] {
        if (m_updates)
            m_updates->viewUpdate();
    });
    connect(m_later, &QPushButton::clicked, this, [this] {
        if (m_updates)
            m_updates->remindLater();
    });
    connect(&updates, &AppUpdateController::changed, this, &UpdateBanner::refresh);
    refresh();
}

void UpdateBanner::setLanguage(AppLanguage language)
{
    m_language = language;
    refresh();
}

void UpdateBanner::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

void UpdateBanner::refresh()
{
    if (!m_updates)
        return;
    // The busy flag goes into the state, so whether the banner appears also depends on the host's
    // busy state.
    const UpdateBannerState state = UpdateBannerState::of(*m_updates, m_language, m_busy);
    m_title->setText(state.title);
    m_notes->setText(state.notes);
    m_view->setText(state.viewText);
    AccessibleText::setName(m_view, state.viewText);
    m_later->setText(state.laterText);
    AccessibleText::setName(m_later, state.laterText);
    // Visibility comes from the state alone, so the banner shows and hides itself on each refresh.
    setVisible(state.visible);
}

void UpdateBanner::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::accent();
    // The fill is the accent at 9% opacity, and the border below uses 18%.
    fill.setAlphaF(0.09);
    QColor border = Theme::accent();
    border.setAlphaF(0.18);
    QPainterPath shape;
    // Insetting by half a pixel puts the 1-pixel border on whole pixels instead of having it cut
    // at the widget's edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Theme::Radius::card, Theme::Radius::card);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);
    // The base frame paints after the background so its own drawing lands on top.
    QFrame::paintEvent(event);
}

} // namespace cw
