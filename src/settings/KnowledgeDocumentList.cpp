#include "settings/KnowledgeDocumentList.h"

#include "settings/KnowledgeDocumentModel.h"
#include "ui/CredentialStatus.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>

namespace cw {

KnowledgeDocumentList::KnowledgeDocumentList(QWidget* parent)
    : RowListView(parent), m_delegate(new KnowledgeDocumentDelegate(this)),
      m_spinner(new BusyIndicator(viewport(), KnowledgeDocumentDelegate::spinnerSize))
{
    setFitsContent(true);
    setItemDelegate(m_delegate);
    m_delegate->setActionState([this](const QModelIndex& row, Action action) { return stateOf(row, action); });
    viewport()->setMouseTracking(true);
    m_spinner->hide();
    setFocusPolicy(Qt::NoFocus);
}

void KnowledgeDocumentList::setLanguage(AppLanguage language)
{
    m_delegate->setLanguage(language);
    // The actions' widths changed with their texts.
    remeasure();
}

void KnowledgeDocumentList::setActionsEnabled(bool enabled)
{
    if (enabled == m_actionsEnabled)
        return;
    m_actionsEnabled = enabled;
    m_pressed = {};
    // What the rows show changes, not their sizes: painted again, nothing measured.
    viewport()->update();
    rowsSettled();
}

QRect KnowledgeDocumentList::actionRect(int row, Action action) const
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return {};
    const QModelIndex index = model()->index(row, 0);
    const QRect place = visualRect(index);
    return m_delegate->layout(font(), index, place.width()).actions[size_t(action)].translated(place.topLeft());
}

KnowledgeDocumentList::Target KnowledgeDocumentList::targetAt(const QPoint& point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return {};
    const QRect place = visualRect(index);
    const KnowledgeDocumentDelegate::Layout row = m_delegate->layout(font(), index, place.width());
    for (int action = 0; action < KnowledgeDocumentDelegate::actionCount; ++action)
        if (row.actions[size_t(action)].translated(place.topLeft()).contains(point))
            return {index.row(), action};
    return {};
}

QStyle::State KnowledgeDocumentList::stateOf(const QModelIndex& row, Action action) const
{
    const Target target{row.row(), int(action)};
    QStyle::State state;
    if (m_actionsEnabled && isEnabled())
        state |= QStyle::State_Enabled;
    if (m_hover == target)
        state |= QStyle::State_MouseOver;
    if (m_pressed == target && m_hover == target)
        state |= QStyle::State_Sunken;
    if (hasFocus() && m_focus == target) {
        state |= QStyle::State_HasFocus;
        if (m_keyboardFocus)
            state |= QStyle::State_KeyboardFocusChange;
    }
    return state;
}

void KnowledgeDocumentList::updateTarget(const Target& target)
{
    if (target.valid())
        viewport()->update(actionRect(target.row, Action(target.action)).adjusted(-2, -2, 2, 2));
}

void KnowledgeDocumentList::setHover(const Target& target)
{
    if (target == m_hover)
        return;
    updateTarget(m_hover);
    m_hover = target;
    updateTarget(m_hover);
    viewport()->setCursor(target.valid() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void KnowledgeDocumentList::trigger(const Target& target)
{
    if (!target.valid() || !m_actionsEnabled || !model() || target.row >= model()->rowCount())
        return;
    const QString id = model()->index(target.row, 0).data(KnowledgeDocumentModel::IdRole).toString();
    // Last: what the action does may change the rows at once.
    Q_EMIT triggered(Action(target.action), id);
}

void KnowledgeDocumentList::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Target target = targetAt(event->position().toPoint());
    if (!target.valid() || !m_actionsEnabled)
        return;
    m_pressed = target;
    setHover(target);
    updateTarget(target);
}

void KnowledgeDocumentList::mouseMoveEvent(QMouseEvent* event) { setHover(targetAt(event->position().toPoint())); }

void KnowledgeDocumentList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed.valid())
        return;
    const Target pressed = m_pressed;
    m_pressed = {};
    updateTarget(pressed);
    if (targetAt(event->position().toPoint()) == pressed)
        trigger(pressed);
}

void KnowledgeDocumentList::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A second click on an action is a second press of it, as on a button.
    mousePressEvent(event);
}

void KnowledgeDocumentList::leaveEvent(QEvent* event)
{
    setHover({});
    RowListView::leaveEvent(event);
}

bool KnowledgeDocumentList::stepFocus(bool next)
{
    const int rows = model() ? model()->rowCount() : 0;
    if (!m_actionsEnabled || rows == 0)
        return false;
    const int count = rows * KnowledgeDocumentDelegate::actionCount;
    int at = m_focus.valid() ? m_focus.row * KnowledgeDocumentDelegate::actionCount + m_focus.action : (next ? -1 : count);
    at += next ? 1 : -1;
    if (at < 0 || at >= count)
        return false;
    updateTarget(m_focus);
    m_focus = {at / KnowledgeDocumentDelegate::actionCount, at % KnowledgeDocumentDelegate::actionCount};
    updateTarget(m_focus);
    // The page scrolls to show it, as it does for a button that takes the focus.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up); area && area->widget()) {
            const QRect place = actionRect(m_focus.row, Action(m_focus.action));
            const QPoint centre = viewport()->mapTo(area->widget(), place.center());
            area->ensureVisible(centre.x(), centre.y(), place.width() / 2 + 8, place.height() / 2 + 8);
            break;
        }
    }
    return true;
}

bool KnowledgeDocumentList::focusNextPrevChild(bool next)
{
    if (hasFocus() && stepFocus(next))
        return true;
    return RowListView::focusNextPrevChild(next);
}

void KnowledgeDocumentList::focusInEvent(QFocusEvent* event)
{
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
        m_focus = {};
        stepFocus(event->reason() == Qt::TabFocusReason);
    }
    RowListView::focusInEvent(event);
    updateTarget(m_focus);
}

void KnowledgeDocumentList::focusOutEvent(QFocusEvent* event)
{
    RowListView::focusOutEvent(event);
    updateTarget(m_focus);
}

void KnowledgeDocumentList::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_keyboardFocus = true;
        trigger(m_focus);
        event->accept();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        m_keyboardFocus = true;
        stepFocus(event->key() == Qt::Key_Right);
        event->accept();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // The same action of the row above or below.
        const int rows = model() ? model()->rowCount() : 0;
        const int row = m_focus.row + (event->key() == Qt::Key_Down ? 1 : -1);
        if (m_focus.valid() && row >= 0 && row < rows) {
            m_keyboardFocus = true;
            for (int steps = 0; steps < KnowledgeDocumentDelegate::actionCount; ++steps)
                stepFocus(event->key() == Qt::Key_Down);
        }
        event->accept();
        return;
    }
    default: break;
    }
    RowListView::keyPressEvent(event);
}

void KnowledgeDocumentList::rowsSettled()
{
    const int rows = model() ? model()->rowCount() : 0;
    if (m_focus.row >= rows)
        m_focus = {};
    if (m_hover.row >= rows)
        m_hover = {};
    if (m_pressed.row >= rows)
        m_pressed = {};
    // Only actions that can be pressed take the focus.
    setFocusPolicy(rows > 0 && m_actionsEnabled ? Qt::StrongFocus : Qt::NoFocus);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model()->index(row, 0);
        if (KnowledgeDocumentModel::StatusKind(index.data(KnowledgeDocumentModel::StatusKindRole).toInt())
            != KnowledgeDocumentModel::StatusKind::building)
            continue;
        const QRect place = visualRect(index);
        m_spinner->setGeometry(m_delegate->layout(font(), index, place.width()).spinner.translated(place.topLeft()));
        m_spinner->show();
        return;
    }
    m_spinner->hide();
}

} // namespace cw
