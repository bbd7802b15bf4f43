#pragma once

#include "core/AppLanguage.h"
#include "settings/KnowledgeDocumentDelegate.h"
#include "ui/RowInteraction.h"
#include "ui/RowListView.h"

namespace cw {

class BusyIndicator;

// The Knowledge page's list of documents: as tall as its rows (the page scrolls), rows painted
// by KnowledgeDocumentDelegate. The actions of a row work as the buttons they look like
// (RowInteraction): a click, or the keyboard (Tab and Shift+Tab move through them, the arrows
// to the action beside or above and below, Space or Return presses the focused one). They are
// disabled while a batch runs. A spinner turns beside the document being indexed. A screen
// reader hears each action with the document it acts on ("Delete alpha.md"): the rows' actions
// look alike.
class KnowledgeDocumentList : public RowListView, private RowParts {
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
    void keyPressEvent(QKeyEvent* event) override;
    void rowsSettled() override;

private:
    Hit hitTest(const QModelIndex& row, int width, const QPoint& point) const override;
    int buttonCount(const QModelIndex& row, int width) const override;
    QRect buttonRect(const QModelIndex& row, int width, int button) const override;
    bool buttonEnabled(const QModelIndex& row, int button) const override;
    bool buttonIsLink(const QModelIndex& row, int button) const override;
    QString buttonName(const QModelIndex& row, int button) const override;
    QStyle::State stateOf(const QModelIndex& row, Action action) const;

    KnowledgeDocumentDelegate* m_delegate;
    BusyIndicator* m_spinner;
    RowInteraction* m_rows;
    AppLanguage m_language = AppLanguage::english;
    bool m_actionsEnabled = true;
};

} // namespace cw
