#pragma once

#include "core/AppLanguage.h"
#include "settings/KnowledgeDocumentDelegate.h"
#include "ui/RowListView.h"

namespace cw {

class BusyIndicator;

// The Knowledge page's list of documents: as tall as its rows (the page scrolls), rows painted
// by KnowledgeDocumentDelegate. The actions of a row work as the buttons they look like: a
// click, or the keyboard (Tab and Shift+Tab move through them, Space or Return presses the
// focused one). They are disabled while a batch runs. A spinner turns beside the document
// being indexed.
class KnowledgeDocumentList : public RowListView {
    Q_OBJECT

public:
    using Action = KnowledgeDocumentDelegate::Action;

    explicit KnowledgeDocumentList(QWidget* parent = nullptr);

    void setLanguage(AppLanguage language);
    void setActionsEnabled(bool enabled);
    bool actionsEnabled() const { return m_actionsEnabled; }
    // Where an action of a row is, in the viewport's coordinates (empty when there is no row).
    QRect actionRect(int row, Action action) const;
    // The spinner of the document being indexed; hidden while there is none.
    BusyIndicator* spinner() const { return m_spinner; }

Q_SIGNALS:
    void triggered(cw::KnowledgeDocumentList::Action action, const QString& documentID);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void rowsSettled() override;

private:
    struct Target {
        int row = -1;
        int action = -1;
        bool operator==(const Target&) const = default;
        bool valid() const { return row >= 0 && action >= 0; }
    };
    Target targetAt(const QPoint& point) const;
    QStyle::State stateOf(const QModelIndex& row, Action action) const;
    void setHover(const Target& target);
    void updateTarget(const Target& target);
    void trigger(const Target& target);
    // Moves the keyboard's action one step; false at either end.
    bool stepFocus(bool next);

    KnowledgeDocumentDelegate* m_delegate;
    BusyIndicator* m_spinner;
    bool m_actionsEnabled = true;
    Target m_hover;
    Target m_pressed;
    Target m_focus;
    bool m_keyboardFocus = false;
};

} // namespace cw
