/*
 * Shows the Knowledge page's documents as rows drawn by KnowledgeDocumentDelegate. The delegate's
 * layout also answers where each action sits, for hit tests, for RowInteraction's buttons and for
 * their screen-reader names, so what is drawn and what is clicked share one geometry.
 * RowInteraction reports a pressed action as buttonClicked, and the list passes it on as triggered
 * with the row's document id. When the delegate paints an action it asks stateOf, which reads the
 * hover, press and focus that m_rows holds. rowsSettled sets the focus policy and places the one
 * spinner over the first row being built.
 */
#include "settings/KnowledgeDocumentList.h"

#include "core/L10n.h"
#include "settings/KnowledgeDocumentModel.h"
#include "ui/CredentialStatus.h"

#include <QKeyEvent>

#include <array>

namespace cw {

// The spinner is a child of the viewport, so its geometry is in the same coordinates as
// visualRect, which rowsSettled uses to place it.
KnowledgeDocumentList::KnowledgeDocumentList(QWidget* parent)
    : RowListView(parent)
    , m_delegate(new KnowledgeDocumentDelegate(this))
    , m_spinner(new BusyIndicator(viewport(), KnowledgeDocumentDelegate::spinnerSize))
    , m_rows(new RowInteraction(this, this))
{
    setFitsContent(true);
    setItemDelegate(m_delegate);
    setInteraction(m_rows);
    // The list is no stop of its own: Tab lands on a row's first action.
    m_rows->setTabEntersButtons(true);
    // The button index is the Action value, because buttonCount and buttonRect number the actions
    // in the enum's order.
    connect(m_rows, &RowInteraction::buttonClicked, this, [this](const QModelIndex& row, int button) {
        // Last: what the action does may change the rows at once.
        Q_EMIT triggered(Action(button), row.data(KnowledgeDocumentModel::IdRole).toString());
    });
    // The delegate keeps no hover or focus of its own; each time it paints, it asks the list,
    // which asks m_rows.
    m_delegate->setActionState([this](const QModelIndex& row, Action action) { return stateOf(row, action); });
    m_spinner->hide();
    // The list takes no focus until rowsSettled finds rows whose actions are enabled.
    setFocusPolicy(Qt::NoFocus);
}

void KnowledgeDocumentList::setLanguage(AppLanguage language)
{
    m_language = language;
    m_delegate->setLanguage(language);
    // The actions' widths changed with their texts.
    remeasure();
}

void KnowledgeDocumentList::setActionsEnabled(bool enabled)
{
    if (enabled == m_actionsEnabled)
        return;
    m_actionsEnabled = enabled;
    // What the rows show changes, not their sizes: painted again, nothing measured.
    viewport()->update();
    // rowsSettled also works out the focus policy again, so a list with disabled actions stops
    // taking focus.
    rowsSettled();
}

// buttonRect is relative to the row, and visualRect's top-left moves it into viewport coordinates:
// an action at (40, 8) in a row that starts at (0, 120) comes out at (40, 128).
QRect KnowledgeDocumentList::actionRect(int row, Action action) const
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return {};
    const QModelIndex index = model()->index(row, 0);
    return buttonRect(index, rowWidth(), action).translated(visualRect(index).topLeft());
}

// Only the actions are hits; the name, status and error lines return an empty Hit. The layout is
// computed afresh on each call.
RowParts::Hit KnowledgeDocumentList::hitTest(const QModelIndex& row, int width, const QPoint& point) const
{
    const KnowledgeDocumentDelegate::Layout layout = m_delegate->layout(font(), row, width);
    for (int action = 0; action < KnowledgeDocumentDelegate::actionCount; ++action)
        if (layout.actions[size_t(action)].contains(point))
            return {Hit::Kind::button, action, -1, {}};
    return {};
}

int KnowledgeDocumentList::buttonCount(const QModelIndex&, int) const { return KnowledgeDocumentDelegate::actionCount; }

QRect KnowledgeDocumentList::buttonRect(const QModelIndex& row, int width, int button) const
{
    return m_delegate->layout(font(), row, width).actions[size_t(button)];
}

// Every action shares one answer, and disabling the whole list also disables the actions.
bool KnowledgeDocumentList::buttonEnabled(const QModelIndex&, int) const { return m_actionsEnabled && isEnabled(); }

bool KnowledgeDocumentList::buttonIsLink(const QModelIndex&, int) const { return true; }

// The template is translated before the name goes in, so a translation may put {document}
// anywhere: "Delete {document}" on the row "alpha.md" gives "Delete alpha.md".
QString KnowledgeDocumentList::buttonName(const QModelIndex& row, int button) const
{
    static const std::array<QString, KnowledgeDocumentDelegate::actionCount> named{
        QStringLiteral("Re-index {document}"), QStringLiteral("Show local copy of {document}"),
        QStringLiteral("Delete {document}")};
    return L10n::text(named[size_t(button)], m_language)
        .replace(QStringLiteral("{document}"), row.data(Qt::DisplayRole).toString());
}

// m_rows holds the hovered, pressed and focused action of the row as button indexes, and each
// index that matches this action adds its state.
QStyle::State KnowledgeDocumentList::stateOf(const QModelIndex& row, Action action) const
{
    const RowInteraction::State state = m_rows->state(row);
    QStyle::State out;
    if (m_actionsEnabled && isEnabled())
        out |= QStyle::State_Enabled;
    if (state.hovered == int(action))
        out |= QStyle::State_MouseOver;
    if (state.pressed == int(action))
        out |= QStyle::State_Sunken;
    if (state.focused == int(action)) {
        out |= QStyle::State_HasFocus;
        // Focus that came from the keyboard is marked as such, so the style can tell it apart from
        // focus left by a click.
        if (state.keyboard)
            out |= QStyle::State_KeyboardFocusChange;
    }
    return out;
}

void KnowledgeDocumentList::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Right steps forward through the actions and Left steps back.
        m_rows->stepFocus(event->key() == Qt::Key_Right);
        event->accept();
        return;
    case Qt::Key_Up:
    // Stepping forward or back actionCount times (three) from one action moves over a whole row's
    // worth of actions. From "Show local copy" on row 2, Down steps three times and reaches the
    // same action on row 3. At the first or last row the key is still consumed and focus stays
    // where it is.
    case Qt::Key_Down: {
        // The same action of the row above or below.
        const int rows = model() ? model()->rowCount() : 0;
        const RowInteraction::Target focus = m_rows->focusedButton();
        const int row = focus.row + (event->key() == Qt::Key_Down ? 1 : -1);
        if (focus.valid() && row >= 0 && row < rows)
            for (int steps = 0; steps < KnowledgeDocumentDelegate::actionCount; ++steps)
                m_rows->stepFocus(event->key() == Qt::Key_Down);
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
    // Only actions that can be pressed take the focus.
    setFocusPolicy(rows > 0 && m_actionsEnabled ? Qt::StrongFocus : Qt::NoFocus);
    // Only the first row being built gets the spinner; the return stops the search there.
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model()->index(row, 0);
        if (KnowledgeDocumentModel::StatusKind(index.data(KnowledgeDocumentModel::StatusKindRole).toInt())
            != KnowledgeDocumentModel::StatusKind::building)
            continue;
        const QRect place = visualRect(index);
        // The layout's spinner rect is relative to the row, so it is moved by the row's top-left.
        m_spinner->setGeometry(m_delegate->layout(font(), index, place.width()).spinner.translated(place.topLeft()));
        m_spinner->show();
        return;
    }
    m_spinner->hide();
}

} // namespace cw
