#pragma once

#include "history/HistoryRules.h"
#include "history/HistoryTimeline.h"
#include "history/HistoryTimelineRules.h"
#include "stores/SessionRecord.h"
#include "stores/SessionStore.h"
#include "stores/SessionSummary.h"
#include "ui/RowListView.h"

#include <QHash>
#include <QSet>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace cw {

class HistoryActions;
class RefreshWhenShown;
class SessionListModel;
class SessionStore;

// The history window's content: on the left the searchable, day-grouped list of saved
// sessions, on the right the selected session's header with its actions and its timeline.
// It reads and changes sessions only through the store and, for renames and new automatic
// titles, through the application's operations. Nothing of its state is saved: search,
// selection, scroll positions, the copy mark, what went wrong with an action and the
// per-session scroll bookmarks start afresh each time the browser is put on screen (a window
// opened again, a settings page shown again), and the bookmarks are forgotten when it goes.
//
// The list is a view over the store's summaries; the search runs in the store, off the
// interface thread; a session's record is read from its file when it is shown (and when it
// is copied or exported) and let go when another is shown.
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
    // Whether the list waits for the store's search of the query (or for the store's first
    // reading of its folder), or the detail for the shown session's record.
    bool isSearching() const;
    bool isLoadingRecord() const { return m_loadingRecord; }
    std::optional<QUuid> selectedID() const { return m_selected; }
    void select(const QUuid& id); // as a row click
    QList<SessionSummary> filtered() const { return m_filtered; }
    const HistoryRules& rules() const { return m_rules; }

    // The actions on a session, from the header or a row's menu. Copy and export read the
    // session's record first when it is not the one shown.
    void copySession(const SessionSummary& session, bool fromHeader);
    void exportSession(const SessionSummary& session, bool markdown);
    void regenerateTitle(const SessionSummary& session);
    void requestRename(const SessionSummary& session);
    void requestDelete(const SessionSummary& session);
    QMenu* sessionMenu(const SessionSummary& session, QWidget* parent);

    // What a copy or an export of a session deleted meanwhile says, in a message box.
    static QString copyDeletedMessage();
    static QString exportDeletedMessage();

    bool copied() const { return m_copied; }
    // What went wrong with the last copy or export of a session (or the warning a written
    // export left); only that session's header shows it.
    std::optional<QString> actionError(const QUuid& id) const { return m_outcomes.value(id).error; }
    std::optional<QString> actionWarning(const QUuid& id) const { return m_outcomes.value(id).warning; }
    const QHash<QUuid, QString>& bookmarks() const { return m_bookmarks; }
    // The shown session's timeline, once its record has been read.
    HistoryTimeline* timeline() const { return m_timeline; }
    RowListView* list() const { return m_list; }
    SessionListModel* model() const { return m_model; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // How much of the detail to make again: only when the shown session changed, its header
    // (title, naming, errors, the copy mark), or everything (another language).
    enum class Detail { ifChanged, header, all };
    void build();
    void retranslate();
    void storeChanged();
    // The store listed one session more or wrote one again in its place (`isNew` false): only
    // its row follows, when the list was up to date with the store just before. Otherwise
    // nothing is done here, and the store's sessionsChanged that follows brings the whole
    // list up to date.
    void followSession(const SessionSummary& session, bool isNew);
    // Brings the list and then the detail up to date with the store, in turns of their own.
    void catchUpWithStore();
    // Starts the store's search of the query; the list follows when it answers.
    void startSearch();
    // The store's sessions that the last search found, in store order.
    void filter();
    void refreshList();
    // Runs `change` of the model, keeping the view's place and the selection as refreshList
    // says; `change` returns whether rows came, went or may have changed their height.
    void updateList(const std::function<bool()>& change);
    // The model's rows made from m_filtered, grouped by today's date; what setRows returns.
    bool setAllRows();
    void refreshDetail(Detail what);
    void refreshDetail(bool force) { refreshDetail(force ? Detail::header : Detail::ifChanged); }
    // Puts the detail just made where `previous` was (or in the empty detail area).
    void placeDetail(QWidget* previous);
    void recordLoaded(quint64 request, std::optional<SessionRecord> record);
    // Runs `work` with the session's record as it is saved now: at once for the one shown,
    // else once read. A session deleted meanwhile gets `ifDeleted` told instead.
    void withRecord(const QUuid& id, const QString& ifDeleted, std::function<void(const SessionRecord&)> work);
    void tellDeleted(const QString& message);
    // What a screen reader hears of a change the keyboard does not follow: how many sessions
    // a search typed found, and which session is selected once a delete has gone through.
    void tellCount();
    void tellSelection();
    // The list's current row follows the selected session.
    void showSelectionInList();
    void reconcile();
    void rememberBookmark();
    // Taken off screen: what the user did is forgotten, and the shown record and its timeline
    // are let go.
    void forget();
    // Put on screen again: no search, the list at its top, the newest session shown.
    void startAfresh();
    // Makes the header again when it shows that session.
    void refreshHeaderOf(const QUuid& id);
    void replaceHeader();
    QWidget* makeHeader(const SessionSummary& session);
    QWidget* makeEmpty();
    std::optional<SessionSummary> summary(const QUuid& id) const;

    SessionStore* m_store;
    HistoryActions* m_actions;
    QStringList m_preferred;
    HistoryRules m_rules;
    ExportChooser m_chooser;

    QString m_query;
    // What the store's search of the query found; none while the query has no term.
    std::optional<QSet<QUuid>> m_matches;
    SessionStore::Search m_pendingSearch;
    bool m_searching = false;
    std::optional<QUuid> m_selected;
    QList<SessionSummary> m_filtered; // the store's sessions matching the query, kept per change
    quint64 m_filteredRevision = 0;   // the store's revision m_filtered was taken from
    QHash<QUuid, QString> m_bookmarks;
    bool m_copied = false;
    struct Outcome {
        std::optional<QString> error;
        std::optional<QString> warning;
    };
    // Per session, what its last failed copy or export said (an export's outcome stays until
    // the next one of that session); interface-table keys or the system's own words.
    QHash<QUuid, Outcome> m_outcomes;
    std::optional<QString> m_shownStoreError; // the store's error when the header was made
    // The session the detail shows, and its record once read (let go when another is shown).
    std::optional<SessionSummary> m_shown;
    std::optional<SessionRecord> m_shownRecord;
    bool m_loadingRecord = false;
    quint64 m_loadRequest = 0; // numbers the reads of shown records; only the last one counts
    bool m_recordUnreadable = false;
    // The detail shows nothing because the store was still reading its folder.
    bool m_awaitingList = false;
    // Return asked for the timeline before the record was read: it takes the keyboard then.
    bool m_focusTimeline = false;
    // The list's current row is being brought to the selection: not a choice of the user's.
    bool m_followingList = false;
    // A delete went through: the session selected now is to be told once the window is active.
    bool m_tellSelection = false;

    QLineEdit* m_search = nullptr;
    QToolButton* m_clear = nullptr;
    RowListView* m_list = nullptr;
    SessionListModel* m_model = nullptr;
    QLabel* m_count = nullptr;
    QVBoxLayout* m_detailLayout = nullptr;
    QPointer<QWidget> m_detail;
    QPointer<QWidget> m_header;
    QPointer<QToolButton> m_copyButton;
    QPointer<HistoryTimeline> m_timeline;
    // The day the rows' groups were worked out on.
    QDate m_listDay;
    // Changes that came while hidden wait for the next show.
    RefreshWhenShown* m_whenShown = nullptr;
    // Taken off screen since last shown: the next showing starts from the beginning.
    bool m_afresh = false;
    // The store's changes are followed in later turns (a delete confirmed in the window), and
    // such a turn is queued.
    bool m_deferringChange = false;
    bool m_changeQueued = false;
};

} // namespace cw
