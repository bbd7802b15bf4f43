#pragma once

#include "history/HistoryRules.h"
#include "history/HistoryTimeline.h"
#include "history/HistoryTimelineRules.h"
#include "stores/SessionRecord.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QToolButton;
class QVBoxLayout;

namespace cw {

class HistoryActions;
class SessionStore;

// The history window's content: on the left the searchable, day-grouped list of saved
// sessions, on the right the selected session's header with its actions and its timeline.
// It reads and changes sessions only through the store and, for renames and new automatic
// titles, through the application's operations. Nothing of its state is saved: search,
// selection and the per-session scroll bookmarks start afresh with each browser.
class HistoryBrowser : public QWidget {
    Q_OBJECT

public:
    // Asked for the file of an export; calls `done` with the chosen path (never when the
    // user cancels). The default shows a file dialog.
    using ExportChooser = std::function<void(QWidget* parent, const QString& suggestedName, bool markdown,
                                             std::function<void(const QString&)> done)>;

    // Without `actions` a rename goes to the store itself and a new automatic title cannot
    // be asked for.
    HistoryBrowser(SessionStore* store, AppLanguage language, HistoryActions* actions = nullptr,
                   QWidget* parent = nullptr, QStringList preferredLanguages = systemPreferredLanguages());
    ~HistoryBrowser() override;

    void setLanguage(AppLanguage language);
    void setExportChooser(ExportChooser chooser) { m_chooser = std::move(chooser); }

    QString query() const { return m_query; }
    void setQuery(const QString& query);
    std::optional<QUuid> selectedID() const { return m_selected; }
    void select(const QUuid& id); // as a row click
    QList<SessionRecord> filtered() const;
    const HistoryRules& rules() const { return m_rules; }

    // The actions on a session, from the header or a row's menu.
    void copySession(const SessionRecord& record, bool fromHeader);
    void exportSession(const SessionRecord& record, bool markdown);
    void regenerateTitle(const SessionRecord& record);
    void requestRename(const SessionRecord& record);
    void requestDelete(const SessionRecord& record);
    QMenu* sessionMenu(const SessionRecord& record, QWidget* parent);

    bool copied() const { return m_copied; }
    std::optional<QString> exportError() const { return m_exportError; }
    std::optional<QString> exportWarning() const { return m_exportWarning; }
    const QHash<QUuid, QString>& bookmarks() const { return m_bookmarks; }
    HistoryTimeline* timeline() const { return m_timeline; }
    QListWidget* list() const { return m_list; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // How much of the detail to make again: only when the shown record changed, its header
    // (title, naming, errors, the copy mark), or everything (another language).
    enum class Detail { ifChanged, header, all };
    void build();
    void retranslate();
    void storeChanged();
    void refreshList();
    void refreshDetail(Detail what);
    void refreshDetail(bool force) { refreshDetail(force ? Detail::header : Detail::ifChanged); }
    void moveSelection(int step);
    QListWidgetItem* selectedItem() const;
    void reconcile();
    void foldSearchTexts(qsizetype from);
    void rememberBookmark();
    QWidget* makeHeader(const SessionRecord& record);
    QWidget* makeEmpty();
    std::optional<SessionRecord> record(const QUuid& id) const;

    SessionStore* m_store;
    HistoryActions* m_actions;
    QStringList m_preferred;
    HistoryRules m_rules;
    ExportChooser m_chooser;

    QString m_query;
    std::optional<QUuid> m_selected;
    QList<QUuid> m_filteredIDs;
    QList<SessionRecord> m_filtered; // the store's sessions matching the query, kept per change
    // The folded search text of each record while the record stays the same, one for all the
    // browsers open at once (the history window and the settings page each show the history).
    using SearchTexts = QHash<QUuid, std::pair<SessionRecord, QString>>;
    std::shared_ptr<SearchTexts> m_searchTexts;
    QHash<QUuid, QString> m_bookmarks;
    bool m_copied = false;
    std::optional<QString> m_exportError;
    std::optional<QString> m_exportWarning;
    std::optional<SessionRecord> m_shown;

    QLineEdit* m_search = nullptr;
    QToolButton* m_clear = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_count = nullptr;
    QVBoxLayout* m_detailLayout = nullptr;
    QPointer<QWidget> m_detail;
    QPointer<QWidget> m_header;
    QPointer<QToolButton> m_copyButton;
    QHash<QString, QListWidgetItem*> m_rowsByKey;
    // What each session row was last filled from, and the day its grouping was worked out on.
    QHash<QUuid, std::pair<SessionRecord, HistoryRules::Group>> m_filledRows;
    QDate m_listDay;
    QPointer<HistoryTimeline> m_timeline;
    // Changes that came while hidden wait for the next show.
    bool m_stale = false;
};

} // namespace cw
