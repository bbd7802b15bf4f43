#pragma once

#include "core/AppSettings.h"
#include "stores/TranscriptTranslationStore.h"

#include <QFrame>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace cw {

class AppCoordinator;
class DefaultsStore;
class OverlayLinks;
class OverlaySwitch;
class TranscriptList;
class TranscriptListModel;
class TranscriptStore;

// The transcript half of the overlay: the header row (collapse, translation with its
// popover), the failure notice, and the scrolling pane of finished lines and live partial
// text with translations under them. The pane is a list over a model of the stores: a store
// change is the few rows it changes, and only the rows in view are measured and painted.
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
    TranscriptList* list() const { return m_list; }
    TranscriptListModel* model() const { return m_model; }
    QWidget* popover() const { return m_popover; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // After the rows changed: the placeholder, and the log of the line count.
    void rowsChanged();
    void refreshHeader();
    void scrollToLatestIfFollowing();
    void placePlaceholder();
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
    // What the rows' look was made from (text size, scheme, language): rows are measured
    // again only when it changes.
    QString m_styleKey;
    int m_shownLines = 0;

    QToolButton* m_collapse = nullptr;
    QToolButton* m_translate = nullptr;
    QLabel* m_failure = nullptr;
    TranscriptListModel* m_model = nullptr;
    TranscriptList* m_list = nullptr;
    QLabel* m_placeholder = nullptr;
    OverlaySwitch* m_followSwitch = nullptr;

    QFrame* m_popover = nullptr;
    QLabel* m_popoverTitle = nullptr;
    QLabel* m_pickerLabel = nullptr;
    QComboBox* m_picker = nullptr;
    QLabel* m_explanation = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_stop = nullptr;
};

} // namespace cw
