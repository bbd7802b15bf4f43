#pragma once

#include "core/AppLanguage.h"

#include <QAbstractItemDelegate>
#include <QStyle>

#include <array>
#include <functional>
#include <memory>

class QPushButton;
class QTextDocument;

namespace cw {

// Paints one document of the Knowledge page (a KnowledgeDocumentModel row): its name, the
// status line (a spinner's place while it is being indexed, a green mark once ready), the
// passage count and model, the error in red when there is one, and the row of actions
// ("Re-index", "Show local copy", "Delete"). The actions are drawn by the application's style
// as the link buttons they stand for, from one hidden button per action; the view says which
// is enabled, pointed at, pressed or focused.
class KnowledgeDocumentDelegate : public QAbstractItemDelegate {
    Q_OBJECT

public:
    enum Action { reindex, reveal, remove, actionCount };
    static constexpr int margin = 5;  // above and below a row
    static constexpr int gap = 5;     // between the lines of a row and between two actions
    static constexpr int spinnerSize = 12;
    static constexpr int spinnerGap = 6;

    struct Layout {
        QRect name;
        QRect spinner; // empty unless the document is being indexed
        QRect status;
        QRect chunks;
        QRect error; // empty when the document has no error
        std::array<QRect, actionCount> actions;
        int height = 0;
    };
    // What the view says of an action when it is painted.
    using ActionState = std::function<QStyle::State(const QModelIndex& row, Action action)>;

    // The hidden buttons the actions are drawn from are children of `view`.
    explicit KnowledgeDocumentDelegate(QWidget* view);
    ~KnowledgeDocumentDelegate() override;

    void setLanguage(AppLanguage language);
    // An action's label, as drawn.
    QString actionText(Action action) const;
    void setActionState(ActionState state) { m_actionState = std::move(state); }
    // Where everything sits in a row of `width`, relative to the row.
    Layout layout(const QFont& font, const QModelIndex& index, int width) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // The ready line (a mark, then the text), laid out as a label lays out rich text.
    QTextDocument* readyDocument(const QFont& font, const QString& text, int width) const;

    std::array<QPushButton*, actionCount> m_stamps{};
    ActionState m_actionState;
    mutable std::unique_ptr<QTextDocument> m_ready;
    mutable QString m_readyKey;
};

} // namespace cw
