#pragma once

#include "core/AppSettings.h"
#include "stores/TranscriptTranslationStore.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QComboBox;
#include <QFrame>
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace cw {

class RowColumn;
class AppCoordinator;
class DefaultsStore;
class OverlayLinks;
class OverlaySwitch;
class TranscriptStore;
struct TranscriptLine;

// The transcript half of the overlay: the header row (collapse, translation with its
// popover), the failure notice, and the scrolling pane of finished lines and live partial
// text with translations under them. Rows are kept per line and only changed ones are set.
class OverlayTranscriptPane : public QWidget {
    Q_OBJECT

public:
    static inline const QString collapsedKey = QStringLiteral("overlayTranscriptCollapsed");

    OverlayTranscriptPane(AppCoordinator& coordinator, OverlayLinks& links, DefaultsStore& preferences,
                          QWidget* parent = nullptr);

    bool collapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed);
    bool followTranscript() const { return m_follow; }
    void setFollowTranscript(bool follow);
    bool showTranslation() const { return m_showTranslation; }
    void setShowTranslation(bool show);
    TranscriptTranslationStore::Language translationTarget() const { return m_target; }
    void setTranslationTarget(TranscriptTranslationStore::Language target) { m_target = target; }
    // The popover's two buttons.
    void applyTranslation();
    void stopTranslation();

    // Settings changed (language, sizes, mode, background).
    void refresh();
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* popover() const { return m_popover; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        QWidget* box = nullptr;
        QLabel* label = nullptr;
        QLabel* text = nullptr;
        QWidget* translationRow = nullptr;
        QLabel* translationLabel = nullptr;
        QLabel* translation = nullptr;
        // What the row was last given, so an update touches only what changed: a restyle
        // of a label costs a new layout of the pane.
        int styledAs = -1;
        bool partial = false;
        // The line a finished row shows, as given: a row whose line is unchanged is skipped.
        QString content;
        Speaker speaker = Speaker::them;
        std::optional<QString> translated;
        int filledAs = -1;
    };
    Row makeRow(const QString& name, QWidget* parent);
    void setRow(Row& row, const QString& text, Speaker speaker, const std::optional<QString>& translated, bool partial);
    void styleRow(Row& row, bool partial);
    void syncRows();
    void syncLines();
    void fillLineRow(Row& row, const TranscriptLine& line);
    void syncPartials();
    void refreshHeader();
    void scrollToLatestIfFollowing();
    void buildPopover();

    AppCoordinator& m_coordinator;
    TranscriptStore& m_transcript;
    TranscriptTranslationStore& m_translation;
    OverlayLinks& m_links;
    DefaultsStore& m_preferences;

    bool m_collapsed = false;
    bool m_follow = true;
    bool m_showTranslation = false;
    TranscriptTranslationStore::Language m_target = TranscriptTranslationStore::Language::simplified;
    AppSettings m_shown;
    // Raised when the rows' look (text size, background, language) changes; rows styled under
    // an older value are styled again, the others are left alone.
    int m_styleGeneration = 0;
    QString m_styleKey;

    QToolButton* m_collapse = nullptr;
    QToolButton* m_translate = nullptr;
    QLabel* m_failure = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    // The finished lines sit in a column of their own that measures only the rows that
    // change: a partial update below them or a new line costs the same at 400 lines as at 10.
    RowColumn* m_lines = nullptr;
    QLabel* m_placeholder = nullptr;
    OverlaySwitch* m_followSwitch = nullptr;
    QHash<QUuid, Row> m_lineRows;
    QList<QUuid> m_order;
    Row m_partialThem;
    Row m_partialYou;

    QFrame* m_popover = nullptr;
    QLabel* m_popoverTitle = nullptr;
    QLabel* m_pickerLabel = nullptr;
    QComboBox* m_picker = nullptr;
    QLabel* m_explanation = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_stop = nullptr;
};

} // namespace cw
