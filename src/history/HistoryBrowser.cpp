#include "history/HistoryBrowser.h"

#include "core/SidekinError.h"
#include "history/HistoryActions.h"
#include "history/HistoryTimeline.h"
#include "history/SessionListModel.h"
#include "history/SessionRowDelegate.h"
#include "stores/SessionStore.h"
#include "ui/AccessibleControls.h"
#include "ui/AccessibleText.h"
#include "ui/AppStyle.h"
#include "ui/BlockReplacer.h"
#include "ui/CardFrame.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/PlainText.h"
#include "ui/RefreshWhenShown.h"
#include "ui/RowListView.h"
#include "ui/TextMenu.h"
#include "ui/Theme.h"
#include "ui/WrappedLabel.h"

#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include <unicode/uchar.h>

namespace cw {

namespace {

constexpr int listWidth = 172;
// A search is a few words, or a phrase pasted from a transcript. The field lays its whole
// text out on every change and paint: a pasted page (worse, a run of emoji) would hold the
// window for a second a turn, for terms no session could hold all together anyway.
constexpr int searchMaxLength = 200;

QFont captionFont() { return Fonts::ui(11); }
QFont caption2Font() { return Fonts::ui(10); }

// Keeps the search field's clear button at the field's right end, centred on its height.
class ClearButtonPlacer : public QObject {
public:
    ClearButtonPlacer(QLineEdit* field, QWidget* button) : QObject(field), m_button(button) { field->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            auto* field = static_cast<QWidget*>(watched);
            m_button->move(field->width() - m_button->width(), (field->height() - m_button->height()) / 2);
        }
        return false;
    }

private:
    QWidget* m_button;
};

// Escape in a search that holds text clears the search and leaves the window open; in the
// empty field it goes on to the window, which closes. The text clears as through the field's
// own editing, so Ctrl+Z brings it back.
class SearchEscape : public QObject {
public:
    explicit SearchEscape(QLineEdit* field) : QObject(field), m_field(field) { field->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_field || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier
            || m_field->text().isEmpty())
            return false;
        // Claimed before any shortcut of the window can take it.
        event->accept();
        if (event->type() == QEvent::KeyPress)
            m_field->clear();
        return true;
    }

private:
    QLineEdit* m_field;
};

// A character drawn as a colour picture costs the field far more than a letter: Qt measures
// the field's whole text again whenever it paints it (every blink of the cursor), and every
// colour glyph's picture is decoded anew for that, a fifth of a millisecond and more each. A few
// such characters are a search; a run of them would stall the window twice a second.
constexpr int searchMaxPictures = 16;

bool drawnAsPicture(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_PRESENTATION);
}

// The field's limit counts UTF-16 units and may cut a character of two in half (an emoji,
// a rare Han character) where a paste was inserted: the half left goes, so the search never
// holds a broken character. Beyond searchMaxPictures, the characters drawn as pictures go too.
class WholeCharacters : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override
    {
        for (qsizetype i = 0; i < input.size();) {
            const bool pairs = input[i].isHighSurrogate() && i + 1 < input.size() && input[i + 1].isLowSurrogate();
            if (pairs) {
                i += 2;
            } else if (input[i].isSurrogate()) {
                input.remove(i, 1);
                if (i < position)
                    --position;
            } else {
                ++i;
            }
        }
        // What was just typed or pasted ends at the cursor: the pictures too many go from
        // there backwards, so those already in the search stay; any still too many, from the end.
        const auto pictureBefore = [&](qsizetype end) -> std::optional<qsizetype> {
            for (qsizetype i = end; i > 0;) {
                const qsizetype length = i >= 2 && input[i - 1].isLowSurrogate() && input[i - 2].isHighSurrogate() ? 2 : 1;
                i -= length;
                const char32_t c = length == 2 ? QChar::surrogateToUcs4(input[i], input[i + 1]) : input[i].unicode();
                if (drawnAsPicture(c))
                    return i;
            }
            return std::nullopt;
        };
        qsizetype excess = -searchMaxPictures;
        for (const char32_t c : input.toUcs4())
            excess += drawnAsPicture(c) ? 1 : 0;
        for (qsizetype from = std::clamp<qsizetype>(position, 0, input.size()); excess > 0; --excess) {
            auto at = pictureBefore(from);
            if (!at) {
                from = input.size();
                at = pictureBefore(from);
            }
            const qsizetype length = input[*at].isHighSurrogate() ? 2 : 1;
            input.remove(*at, length);
            if (*at < position)
                position -= int(length);
            from = *at;
        }
        return Acceptable;
    }
};

QFrame* divider(QWidget* parent, bool vertical = false)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setFixedSize(vertical ? QSize(1, QWIDGETSIZE_MAX) : QSize(QWIDGETSIZE_MAX, 1));
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Theme::separator(false).name(QColor::HexArgb)));
    return line;
}

void chooseWithDialog(QWidget* parent, const QString& suggestedName, bool markdown,
                      std::function<void(const QString&)> done)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(markdown ? QStringLiteral("Markdown (*.md)") : QStringLiteral("Text (*.txt)"));
    dialog->setDefaultSuffix(markdown ? QStringLiteral("md") : QStringLiteral("txt"));
    // Not whatever folder the program was started from.
    dialog->setDirectory(QDir::homePath());
    dialog->selectFile(suggestedName);
    dialog->setWindowModality(Qt::NonModal);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done](const QString& path) {
        if (!path.isEmpty())
            done(path);
    });
    dialog->show();
}

} // namespace

HistoryBrowser::HistoryBrowser(SessionStore* store, AppLanguage language, HistoryActions* actions, QWidget* parent,
                               QStringList preferredLanguages)
    : QWidget(parent)
    , m_store(store)
    , m_actions(actions)
    , m_preferred(std::move(preferredLanguages))
    , m_rules(language, m_preferred)
    , m_chooser(chooseWithDialog)
{
    setObjectName(QStringLiteral("history-browser"));
    setMinimumSize(540, 360);
    setAutoFillBackground(true);
    AppStyle::setFixedPalette(this, Theme::lightPalette(Qt::white));
    // Shown again after it was closed (or its settings page left), it starts from the
    // beginning; otherwise it catches up with what changed while it was hidden.
    m_whenShown = new RefreshWhenShown(this, [this] {
        if (std::exchange(m_afresh, false))
            startAfresh();
        else
            storeChanged();
    });
    build();
    // A session saved or written again (a title, a rename) is one row of a long list: it is
    // taken in alone when the list was up to date, and the change is then followed already.
    connect(m_store, &SessionStore::sessionAdded, this,
            [this](const SessionSummary& session) { followSession(session, true); });
    connect(m_store, &SessionStore::sessionReplaced, this,
            [this](const SessionSummary& session) { followSession(session, false); });
    connect(m_store, &SessionStore::sessionsChanged, this, [this] {
        if (m_filteredRevision != m_store->revision())
            storeChanged();
    });
    // Every write of the store says what its error is now, most often none again: the header
    // is made again only when what it shows changes.
    connect(m_store, &SessionStore::lastErrorChanged, this, [this] {
        if (m_store->lastError() != m_shownStoreError)
            refreshDetail(true);
    });
    storeChanged();
}

HistoryBrowser::~HistoryBrowser() { m_pendingSearch.abandon(); }

void HistoryBrowser::build()
{
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* column = new QWidget(this);
    column->setFixedWidth(listWidth);
    column->setAutoFillBackground(true);
    QPalette columnPalette = column->palette();
    columnPalette.setColor(QPalette::Window, QColor(0xf6, 0xf6, 0xf7));
    columnPalette.setColor(QPalette::Base, QColor(0xf6, 0xf6, 0xf7));
    column->setPalette(columnPalette);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    QColor searchFill = Theme::textPrimary(false);
    searchFill.setAlphaF(0.045);
    auto* searchBox = new CardFrame(searchFill, 7, column);
    searchBox->setObjectName(QStringLiteral("history-search-box"));
    auto* searchLayout = new QHBoxLayout(searchBox);
    searchLayout->setContentsMargins(8, 8, 4, 8);
    searchLayout->setSpacing(4);
    auto* glass = new QLabel(searchBox);
    glass->setPixmap(Icons::tinted(QStringLiteral("magnifyingglass"), 13, Theme::textSecondary(false), 2));
    searchLayout->addWidget(glass);
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("history-search"));
    m_search->setFrame(false);
    m_search->setFont(Fonts::ui(12));
    m_search->setMaxLength(searchMaxLength);
    m_search->setValidator(new WholeCharacters(m_search));
    searchLayout->addWidget(m_search, 1);
    // The clear button sits inside the field's right end: the field keeps its width whether
    // or not it shows, and the placeholder has the whole field while the search is empty.
    m_clear = new QToolButton(m_search);
    m_clear->setObjectName(QStringLiteral("history-search-clear"));
    m_clear->setAutoRaise(true);
    m_clear->setIcon(QIcon(Icons::tinted(QStringLiteral("xmark.circle.fill"), 13, Theme::textSecondary(false), 2)));
    m_clear->setVisible(false);
    m_clear->setFixedSize(18, 18);
    m_clear->setIconSize(QSize(13, 13));
    m_clear->setCursor(Qt::ArrowCursor);
    new ClearButtonPlacer(m_search, m_clear);
    new SearchEscape(m_search);
    auto* searchOuter = new QVBoxLayout;
    searchOuter->setContentsMargins(10, 10, 10, 10);
    searchOuter->addWidget(searchBox);
    columnLayout->addLayout(searchOuter);
    columnLayout->addWidget(divider(column));
    connect(m_search, &QLineEdit::textChanged, this, &HistoryBrowser::setQuery);
    connect(m_clear, &QToolButton::clicked, this, [this] { setQuery(QString()); });

    m_model = new SessionListModel(m_rules, this);
    m_list = new RowListView(column);
    m_list->setObjectName(QStringLiteral("history-list"));
    AccessibleText::setName(m_list, m_rules.text(QStringLiteral("Sessions")));
    // The current row is the selected session: a click, the arrow keys (over the day
    // headings), Home, End and the page keys move it; Return opens it and Delete deletes it.
    // Tab and Escape pass on, to the window's other controls and to the window.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->installEventFilter(this);
    m_list->setContentMargins(QMargins(7, 0, 7, 12));
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    // Rows are painted, never built, and dates are written only for the rows painted: a long
    // history costs what is on screen. The model changes only the rows that changed, so the
    // scroll position and the selected row stay where the user left them.
    auto* delegate = new SessionRowDelegate(
        [this](const QModelIndex& index) {
            return m_rules.date(index.data(SessionListModel::timeRole).toDateTime(),
                                index.data(SessionListModel::earlierRole).toBool() ? dates::DateStyle::abbreviated
                                                                                    : dates::DateStyle::none,
                                dates::TimeStyle::shortTime);
        },
        m_list);
    m_list->setItemDelegate(delegate);
    m_list->setModel(m_model);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (!m_followingList && current.data(SessionListModel::kindRole).toInt() == SessionListModel::sessionRow)
            select(current.data(SessionListModel::idRole).toUuid());
    });
    // A click on the selected row shows the header's copy symbol again.
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (m_copied && index.data(SessionListModel::kindRole).toInt() == SessionListModel::sessionRow)
            select(index.data(SessionListModel::idRole).toUuid());
    });
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_list->indexAt(at);
        if (index.data(SessionListModel::kindRole).toInt() != SessionListModel::sessionRow)
            return;
        if (const auto found = summary(index.data(SessionListModel::idRole).toUuid())) {
            QMenu* menu = sessionMenu(*found, this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_list->viewport()->mapToGlobal(at));
        }
    });
    columnLayout->addWidget(m_list, 1);

    m_count = plainLabel(QString(), caption2Font(), Theme::textSecondary(false), column);
    m_count->setObjectName(QStringLiteral("history-count"));
    m_count->setContentsMargins(8, 8, 8, 8);
    columnLayout->addWidget(m_count);

    root->addWidget(column);
    root->addWidget(divider(this, true));
    auto* detailArea = new QWidget(this);
    m_detailLayout = new QVBoxLayout(detailArea);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(0);
    root->addWidget(detailArea, 1);
    retranslate();
}

void HistoryBrowser::retranslate()
{
    m_search->setPlaceholderText(m_rules.text(QStringLiteral("Search conversations")));
    AccessibleText::setName(m_search, m_search->placeholderText());
    m_clear->setToolTip(m_rules.text(QStringLiteral("Clear search")));
    AccessibleText::setName(m_clear, m_clear->toolTip());
}

void HistoryBrowser::setLanguage(AppLanguage language)
{
    m_rules = HistoryRules(language, m_preferred);
    retranslate();
    m_model->setRules(m_rules); // every row's texts are written again in the new language
    // Off screen the detail is made anew when the browser is shown again, in the new language.
    if (m_whenShown->putOffWhileHidden())
        return;
    refreshList();
    refreshDetail(Detail::all);
}

std::optional<SessionSummary> HistoryBrowser::summary(const QUuid& id) const
{
    for (const SessionSummary& found : m_store->sessions())
        if (found.id == id)
            return found;
    return std::nullopt;
}

bool HistoryBrowser::isSearching() const { return m_searching || m_store->isLoading(); }

void HistoryBrowser::setQuery(const QString& query)
{
    if (m_search->text() != query)
        m_search->setText(query); // comes back here through textChanged
    if (query == m_query)
        return;
    m_query = query;
    m_clear->setVisible(!m_query.isEmpty());
    m_search->setTextMargins(0, 0, m_query.isEmpty() ? 0 : m_clear->width() + 2, 0);
    if (!m_whenShown->putOffWhileHidden()) {
        startSearch();
        // A query with terms shows its matches when the store has found them; the last
        // query's would only flicker by meanwhile.
        if (!m_matches) {
            filter();
            refreshList();
            refreshDetail(false);
            tellCount();
        }
    }
    if (!m_shown)
        refreshDetail(true); // the empty state depends on the field, not only on the result
}

void HistoryBrowser::storeChanged()
{
    // A hidden browser (a closed window, a settings page not on screen) catches up when it is
    // shown: with a long history, searching and refilling its list is work done for nobody.
    if (m_whenShown->putOffWhileHidden())
        return;
    // A delete confirmed here: the click's turn ends with the dialog gone, and the list and
    // the next session follow in turns of their own, each well within a frame.
    if (m_deferringChange) {
        if (!std::exchange(m_changeQueued, true))
            QMetaObject::invokeMethod(this, &HistoryBrowser::catchUpWithStore, Qt::QueuedConnection);
        return;
    }
    startSearch();
    filter();
    refreshList(); // reconciles the selection once it knows where the selected row was
    refreshDetail(false);
}

void HistoryBrowser::followSession(const SessionSummary& session, bool isNew)
{
    // The list must be the store's as it was just before, grouped by today's date; a search
    // under way was asked of a list without this session, and is asked again.
    if (m_filteredRevision + 1 != m_store->revision() || m_deferringChange || m_changeQueued || m_searching
        || m_store->isLoading() || m_listDay != QDate::currentDate() || m_whenShown->putOffWhileHidden())
        return;
    const auto sameID = [&](const SessionSummary& found) { return found.id == session.id; };
    const qsizetype shownAt = std::find_if(m_filtered.cbegin(), m_filtered.cend(), sameID) - m_filtered.cbegin();
    const bool wasShown = shownAt < m_filtered.size();
    const bool shown = !m_matches || session.matches(SessionSummary::searchTerms(m_query));
    // A session written again that joins or leaves what the search found, or whose start
    // moved and its place in the list with it, is the whole list's business; so is a new one
    // listed already.
    const bool moves = wasShown && (isNew || m_filtered[shownAt].startedAt != session.startedAt);
    if (moves || (!isNew && shown != wasShown))
        return;
    m_filteredRevision = m_store->revision();
    if (!shown)
        return;
    const QList<SessionSummary>& stored = m_store->sessions();
    if (!isNew) {
        if (m_matches)
            m_filtered[shownAt] = session;
        else
            m_filtered = stored;
        updateList([&] { return m_model->replaceSession(session); });
        refreshDetail(false);
        return;
    }
    const HistoryRules::Grouper grouper(m_listDay);
    const HistoryRules::Group group = grouper(session.startedAt);
    // The session listed before it in its group, and how many are listed before it.
    std::optional<QUuid> after;
    qsizetype listedBefore = 0;
    for (qsizetype i = std::find_if(stored.cbegin(), stored.cend(), sameID) - stored.cbegin() - 1; i >= 0; --i) {
        if (m_matches && !m_matches->contains(stored[i].id))
            continue;
        if (!after && grouper(stored[i].startedAt) == group)
            after = stored[i].id;
        ++listedBefore;
    }
    if (m_matches) {
        m_matches->insert(session.id);
        m_filtered.insert(listedBefore, session);
    } else {
        m_filtered = stored;
    }
    updateList([&] { return m_model->insertSession(group, session, after) || setAllRows(); });
    refreshDetail(false);
}

void HistoryBrowser::catchUpWithStore()
{
    m_changeQueued = false;
    if (m_whenShown->putOffWhileHidden())
        return;
    startSearch();
    filter();
    const std::optional<QUuid> selected = m_selected;
    {
        // The deleted row took the list's current row with it; where it goes is the list's
        // own doing, not the user's choice of a session to show now.
        const QScopedValueRollback following(m_followingList, true);
        refreshList();
    }
    if (m_selected != selected)
        m_copied = false; // another session is shown: its copy button is the plain one
    // The list shows the change at once; the next session's header and the read of its record
    // come in the turn after, and the session selected now is told once its header has taken
    // over the keyboard from the last one's (a focus moved later would cut it short).
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshDetail(false);
            m_tellSelection = true;
            tellSelection();
        },
        Qt::QueuedConnection);
}

void HistoryBrowser::startSearch()
{
    m_pendingSearch.abandon();
    if (SessionSummary::searchTerms(m_query).isEmpty()) {
        m_matches.reset(); // no term: everything matches
        m_searching = false;
        return;
    }
    // Until the store answers, the list shows what the last search found (of what is still
    // stored): a keystroke never waits for a long history to be searched.
    m_searching = true;
    m_pendingSearch = m_store->search(m_query, this, [this, query = m_query](QSet<QUuid> found) {
        if (query != m_query)
            return;
        m_searching = false;
        m_matches = std::move(found);
        if (m_whenShown->putOffWhileHidden())
            return;
        filter();
        refreshList();
        refreshDetail(false);
        tellCount();
    });
    if (!m_matches)
        m_matches = QSet<QUuid>();
}

void HistoryBrowser::tellCount()
{
    // Typing in the search keeps the keyboard in the field while the list beside it changes:
    // how many sessions it found is heard once they show. A search made for the user (the
    // window opened afresh) is not theirs to hear of.
    if (m_search->hasFocus() && !isSearching() && !m_count->text().isEmpty())
        AccessibleControls::announce(window(), m_count->text());
}

void HistoryBrowser::tellSelection()
{
    if (!m_tellSelection)
        return;
    QWidget* shownIn = window();
    // The confirmation that just closed hands the keyboard back to this window a moment later,
    // and the focus landing would cut short what was said before it.
    if (!shownIn->isActiveWindow()) {
        shownIn->installEventFilter(this);
        return;
    }
    shownIn->removeEventFilter(this);
    m_tellSelection = false;
    const std::optional<SessionSummary> shown = m_selected ? summary(*m_selected) : std::nullopt;
    // The list holding the keyboard has said its current row already, as the focus came back.
    if (shown && m_list->hasFocus())
        return;
    AccessibleControls::announce(shownIn, shown ? shown->title() : m_count->text());
}

void HistoryBrowser::filter()
{
    m_filteredRevision = m_store->revision();
    m_filtered.clear();
    if (!m_matches) {
        m_filtered = m_store->sessions();
        return;
    }
    m_filtered.reserve(m_matches->size());
    for (const SessionSummary& session : m_store->sessions())
        if (m_matches->contains(session.id))
            m_filtered.append(session);
}

void HistoryBrowser::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The history window opens (and opens again) ready for a search: typing goes to the field,
    // not to the list's type-ahead. As a page of Settings it leaves the focus where the
    // sidebar has it.
    if (!event->spontaneous() && isWindow())
        m_search->setFocus(Qt::OtherFocusReason);
}

void HistoryBrowser::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        forget();
}

void HistoryBrowser::forget()
{
    m_bookmarks.clear();
    m_outcomes.clear();
    m_copied = false;
    m_selected.reset();
    m_focusTimeline = false;
    m_tellSelection = false;
    // A long session's record and its laid-out timeline are worth giving back while nobody
    // looks. Out of the window now, deleted later: the key that closed the window may still be
    // on its way through them.
    BlockReplacer::replace(std::exchange(m_detail, nullptr), nullptr);
    m_header = nullptr;
    m_copyButton = nullptr;
    m_timeline = nullptr;
    m_shown.reset();
    m_shownRecord.reset();
    m_recordUnreadable = false;
    m_loadingRecord = false;
    ++m_loadRequest; // a read still under way finds nobody waiting for it
    // A window restored from its minimised state is the same view, as it was left: only a
    // browser taken off screen starts afresh.
    m_afresh = m_whenShown->putOffWhileHidden();
}

void HistoryBrowser::startAfresh()
{
    if (!m_query.isEmpty())
        setQuery(QString()); // which brings the list and the detail up to date
    else
        storeChanged();
    // Only now: the refresh keeps the top row of the list it replaced in place, and that was a
    // search's first day, or a day before the sessions saved while the browser was away.
    m_list->scrollToTop();
}

void HistoryBrowser::reconcile()
{
    // Until the folder has been read the list is not whole: a selection it lacks may yet come.
    if (!m_store->isLoading())
        m_selected = HistoryRules::reconcile(m_filtered, m_selected);
}

void HistoryBrowser::select(const QUuid& id)
{
    m_copied = false;
    m_selected = id;
    showSelectionInList();
    refreshDetail(true);
}

void HistoryBrowser::showSelectionInList()
{
    const QScopedValueRollback following(m_followingList, true);
    QItemSelectionModel* selection = m_list->selectionModel();
    const int row = m_selected ? m_model->rowOf(*m_selected) : -1;
    if (row < 0) {
        selection->clear();
        return;
    }
    const QModelIndex index = m_model->index(row);
    if (selection->currentIndex() != index || !selection->isSelected(index))
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

bool HistoryBrowser::eventFilter(QObject* watched, QEvent* event)
{
    // After the focus has come back with the window.
    if (watched == window() && event->type() == QEvent::WindowActivate && m_tellSelection)
        QMetaObject::invokeMethod(this, &HistoryBrowser::tellSelection, Qt::QueuedConnection);
    if (watched != m_list || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return QWidget::eventFilter(watched, event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Opens the selected session for reading: its timeline takes the keyboard, once its
        // record has been read.
        if (m_selected) {
            if (const int row = m_model->rowOf(*m_selected); row >= 0)
                m_list->scrollTo(m_model->index(row));
            if (m_timeline)
                m_timeline->setFocus(Qt::OtherFocusReason);
            else
                m_focusTimeline = true;
        }
        return true;
    case Qt::Key_Delete:
        if (m_selected)
            if (const auto found = summary(*m_selected))
                requestDelete(*found);
        return true;
    default:
        // The arrows, Home, End and the page keys move the list's current row; Tab and
        // Escape go on to the window.
        return QWidget::eventFilter(watched, event);
    }
}

void HistoryBrowser::refreshList()
{
    updateList([this] { return setAllRows(); });
}

bool HistoryBrowser::setAllRows()
{
    m_listDay = QDate::currentDate();
    QList<SessionListModel::Row> rows;
    rows.reserve(m_filtered.size() + 3);
    for (const HistoryRules::DayGroup& day : HistoryRules::groups(m_filtered, m_listDay)) {
        rows.append({day.group, std::nullopt});
        for (const SessionSummary* found : day.sessions)
            rows.append({day.group, *found});
    }
    return m_model->setRows(std::move(rows));
}

void HistoryBrowser::updateList(const std::function<bool()>& change)
{
    // What stays put: the row at the top of the view at its offset, and the selected row
    // while it is in view. The list keeps its top row in place when rows come, go or change;
    // only a list made anew (rows that moved) loses it, and finds it again by its key.
    std::optional<SessionListModel::Row> anchor;
    int anchorTop = 0;
    if (const int top = m_list->topRow(); top >= 0 && top < m_model->rowCount()) {
        anchor = m_model->row(top);
        anchorTop = m_list->visualRect(m_model->index(top)).top();
    }
    const auto rowIndex = [this](const SessionListModel::Row& row) {
        if (row.session)
            return m_model->rowOf(row.session->id);
        for (int i = 0; i < m_model->rowCount(); ++i)
            if (!m_model->row(i).session && m_model->row(i).group == row.group)
                return i;
        return -1;
    };
    const std::optional<QUuid> selectedBefore = m_selected;
    const int selectedRowBefore = m_selected ? m_model->rowOf(*m_selected) : -1;
    const bool selectedInView =
        selectedRowBefore >= 0
        && m_list->viewport()->rect().intersects(m_list->visualRect(m_model->index(selectedRowBefore)));

    const bool moved = change();

    if (moved && anchor) {
        if (const int row = rowIndex(*anchor); row >= 0 && m_list->visualRect(m_model->index(row)).top() != anchorTop)
            m_list->scrollToRow(row, -anchorTop);
    }
    reconcile();
    showSelectionInList();
    // The selected row stays in view when it was, and comes into view when the selection
    // moved (its session was deleted or left the search).
    if (const int row = m_selected ? m_model->rowOf(*m_selected) : -1;
        row >= 0 && anchor && ((moved && selectedInView) || m_selected != selectedBefore))
        m_list->scrollTo(m_model->index(row));
    // A list with no session to select is no focus stop: it would hold the focus showing nothing.
    m_list->setFocusPolicy(m_filtered.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    if (m_filtered.isEmpty() && m_list->hasFocus())
        m_search->setFocus(Qt::OtherFocusReason);
    m_list->viewport()->update();
    // Nothing is counted before the folder has been read.
    m_count->setText(m_store->isLoading() ? QString() : m_rules.countLine(int(m_filtered.size())));
}

void HistoryBrowser::rememberBookmark()
{
    if (!m_timeline || !m_shown)
        return;
    if (const auto top = m_timeline->topItemID())
        m_bookmarks.insert(m_shown->id, *top);
    else
        m_bookmarks.remove(m_shown->id);
}

void HistoryBrowser::replaceHeader()
{
    if (!m_detail || !m_header || !m_shown)
        return;
    // In the old one's place, in its place in the Tab order, the focus on the same button.
    QWidget* header = makeHeader(*m_shown);
    BlockReplacer::replace(std::exchange(m_header, header), header);
}

void HistoryBrowser::refreshDetail(Detail what)
{
    // Off screen nothing is shown, so no record is read: the detail is made when the browser
    // is shown again.
    if (m_whenShown->putOffWhileHidden())
        return;
    std::optional<SessionSummary> current;
    if (m_selected)
        current = summary(*m_selected);
    if (what == Detail::ifChanged && current == m_shown && m_detail && !m_awaitingList)
        return;
    // The same session with the same items: only the header follows (a title arriving, a
    // rename, the copy mark, an export's outcome). The timeline keeps its scroll position and
    // whatever the user opened in it.
    if (what != Detail::all && current && m_shown && m_detail && m_header && current->id == m_shown->id
        && current->contentStamp == m_shown->contentStamp) {
        m_shown = current;
        replaceHeader();
        if (m_timeline)
            AccessibleText::setName(m_timeline, current->title()); // a rename: what a screen reader calls it
        return;
    }
    rememberBookmark();
    // A new language shows the same record again: it need not be read again.
    std::optional<SessionRecord> record;
    if (current && m_shown && m_shownRecord && current->id == m_shown->id
        && current->contentStamp == m_shown->contentStamp)
        record = std::move(m_shownRecord);
    // The reader of a timeline made anew keeps reading it once it is there.
    if (m_timeline && current && (m_timeline->hasFocus() || m_timeline->isAncestorOf(focusWidget())))
        m_focusTimeline = true;
    QWidget* previous = std::exchange(m_detail, nullptr);
    m_header = nullptr;
    m_copyButton = nullptr;
    m_timeline = nullptr;
    m_shownRecord.reset();
    m_recordUnreadable = false;
    m_loadingRecord = false;
    m_shown = current;
    if (!current) {
        m_focusTimeline = false;
        // Before the folder has been read, no state is claimed: the list may yet fill.
        m_awaitingList = m_store->isLoading();
        m_detail = m_awaitingList ? new QWidget : makeEmpty();
        placeDetail(previous);
        return;
    }
    m_awaitingList = false;
    auto* detail = new QWidget;
    auto* layout = new QVBoxLayout(detail);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = makeHeader(*current);
    layout->addWidget(m_header);
    layout->addWidget(divider(detail));
    layout->addStretch(1); // where the timeline goes once the record has been read
    m_detail = detail;
    placeDetail(previous);
    const quint64 request = ++m_loadRequest;
    if (record) {
        recordLoaded(request, std::move(record));
        return;
    }
    m_loadingRecord = true;
    m_store->load(current->id, this,
                  [this, request](std::optional<SessionRecord> loaded) { recordLoaded(request, std::move(loaded)); });
}

void HistoryBrowser::placeDetail(QWidget* previous)
{
    if (!previous)
        m_detailLayout->addWidget(m_detail);
    BlockReplacer::replace(previous, m_detail);
}

void HistoryBrowser::recordLoaded(quint64 request, std::optional<SessionRecord> record)
{
    // Another session was shown meanwhile (or this one changed and is read again).
    if (request != m_loadRequest || !m_detail || !m_shown)
        return;
    m_loadingRecord = false;
    if (!record) {
        m_recordUnreadable = true;
        replaceHeader();
        return;
    }
    m_shownRecord = std::move(record);
    auto* layout = static_cast<QVBoxLayout*>(m_detail->layout());
    delete layout->takeAt(layout->count() - 1); // the stretch held for the timeline
    const auto bookmark = m_bookmarks.contains(m_shown->id) ? std::optional<QString>(m_bookmarks.value(m_shown->id))
                                                            : std::nullopt;
    m_timeline = new HistoryTimeline(*m_shownRecord, HistoryTimelineRules(m_rules), bookmark, m_detail);
    layout->addWidget(m_timeline, 1);
    m_timeline->show(); // now, not when the layout gets to it: it may take the keyboard at once
    BlockReplacer::replace(nullptr, m_timeline);
    if (std::exchange(m_focusTimeline, false))
        m_timeline->setFocus(Qt::OtherFocusReason);
}

void HistoryBrowser::withRecord(const QUuid& id, const QString& ifDeleted,
                                std::function<void(const SessionRecord&)> work)
{
    // Deleted meanwhile (in the other History view: the window and the settings page show the
    // same sessions): nothing is left to copy or export, and the view that was asked says so.
    if (!summary(id)) {
        tellDeleted(ifDeleted);
        return;
    }
    if (m_shownRecord && m_shownRecord->id == id && m_shown && m_shown->id == id) {
        // The record was read when it was shown; a rename or a new title since changed only
        // its title, which the list has as it is saved now.
        m_shownRecord->generatedTitle = m_shown->generatedTitle;
        m_shownRecord->namingState = m_shown->namingState;
        work(*m_shownRecord);
        return;
    }
    m_store->load(id, this, [this, id, ifDeleted, work = std::move(work)](std::optional<SessionRecord> record) {
        if (!summary(id)) {
            tellDeleted(ifDeleted);
            return;
        }
        if (record) {
            // Readable again (a file put back): an earlier failure to read it is over.
            if (m_outcomes.value(id).error == SessionStore::unreadableMessage())
                m_outcomes.remove(id);
            work(*record);
            return;
        }
        m_outcomes.insert(id, {SessionStore::unreadableMessage(), std::nullopt});
        refreshHeaderOf(id);
    });
}

void HistoryBrowser::tellDeleted(const QString& message)
{
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("history-session-deleted"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(m_rules.text(message));
    box->addButton(m_rules.text(QStringLiteral("OK")), QMessageBox::AcceptRole);
    box->open();
}

void HistoryBrowser::refreshHeaderOf(const QUuid& id)
{
    if (m_shown && m_shown->id == id)
        refreshDetail(Detail::header);
}

QWidget* HistoryBrowser::makeEmpty()
{
    const HistoryRules::EmptyState state = m_rules.empty(m_query);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("history-empty"));
    auto* outer = new QVBoxLayout(box);
    outer->addStretch(1);
    auto* layout = new QVBoxLayout;
    layout->setSpacing(12);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* icon = new QLabel(box);
    QColor tertiary = Theme::textSecondary(false);
    tertiary.setAlphaF(0.5);
    icon->setPixmap(Icons::tinted(state.symbol, 30, tertiary, 2));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* title = plainLabel(state.title, Fonts::ui(13, QFont::DemiBold), Theme::textPrimary(false), box);
    title->setObjectName(QStringLiteral("history-empty-title"));
    title->setAlignment(Qt::AlignCenter);
    WrappedLabel::fit(title);
    layout->addWidget(title);
    auto* text = plainLabel(state.text, Fonts::ui(12), Theme::textSecondary(false), box);
    text->setAlignment(Qt::AlignCenter);
    text->setFixedWidth(290);
    WrappedLabel::fit(text);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    outer->addLayout(layout);
    outer->addStretch(1);
    return box;
}

QWidget* HistoryBrowser::makeHeader(const SessionSummary& session)
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("history-header"));
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(8);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    auto* title = plainLabel(session.title(), Fonts::ui(17, QFont::DemiBold), Theme::textPrimary(false), header);
    title->setObjectName(QStringLiteral("history-title"));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titleRow->addWidget(title, 1, Qt::AlignTop);

    auto button = [&](const QString& name, const QString& symbol, const QString& help) {
        auto* out = new QToolButton(header);
        out->setObjectName(name);
        out->setAutoRaise(true);
        out->setIcon(QIcon(Icons::tinted(symbol, 16, Theme::textSecondary(false), 2)));
        out->setIconSize(QSize(16, 16));
        out->setToolTip(help);
        AccessibleText::setName(out, help);
        return out;
    };
    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    actions->setContentsMargins(0, 3, 0, 0);
    auto* copy = button(QStringLiteral("history-copy"), m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                        m_rules.text(QStringLiteral("Copy session")));
    connect(copy, &QToolButton::clicked, this, [this, session] { copySession(session, true); });
    m_copyButton = copy;
    actions->addWidget(copy);
    auto* exportButton = button(QStringLiteral("export-transcript"), QStringLiteral("square.and.arrow.up"),
                                m_rules.text(QStringLiteral("Export")));
    exportButton->setPopupMode(QToolButton::InstantPopup);
    auto* exportMenu = new QMenu(exportButton);
    exportMenu->addAction(QStringLiteral("Markdown (.md)"), this, [this, session] { exportSession(session, true); });
    exportMenu->addAction(QStringLiteral("TXT (.txt)"), this, [this, session] { exportSession(session, false); });
    TextMenu::startFromKeyboard(exportMenu);
    exportButton->setMenu(exportMenu);
    actions->addWidget(exportButton);
    auto* remove = button(QStringLiteral("history-delete"), QStringLiteral("trash"), m_rules.text(QStringLiteral("Delete session")));
    connect(remove, &QToolButton::clicked, this, [this, session] { requestDelete(session); });
    actions->addWidget(remove);
    titleRow->addLayout(actions);
    titleRow->setAlignment(actions, Qt::AlignTop);
    layout->addLayout(titleRow);

    layout->addWidget(plainLabel(m_rules.headerDate(session), captionFont(), Theme::textSecondary(false), header));
    layout->addWidget(plainLabel(m_rules.headerTimes(session), captionFont(), Theme::textSecondary(false), header));
    if (const auto note = m_rules.namingNote(session)) {
        const bool failed = HistoryRules::namingFailed(session);
        auto* line = plainLabel(*note, failed ? captionFont() : caption2Font(),
                           failed ? Theme::warningText(false) : Theme::textSecondary(false), header);
        line->setObjectName(QStringLiteral("history-naming"));
        layout->addWidget(line);
    }
    // This session's own trouble comes first: its record could not be read, or its last copy
    // or export failed. Another session's never shows here.
    const Outcome outcome = m_outcomes.value(session.id);
    std::optional<QString> error = outcome.error;
    if (m_recordUnreadable)
        error = SessionStore::unreadableMessage();
    // The store's last failure is one of storage (a save, a rename, a delete, the folder), so
    // whichever session is shown carries it; except "could not be read", which names one
    // record, and not this one, whose record was read.
    m_shownStoreError = m_store->lastError();
    if (!error && m_store->lastError() && *m_store->lastError() != SessionStore::unreadableMessage())
        error = m_store->lastError();
    // The messages arrive in English; they are interface texts of the table.
    if (error) {
        auto* line = plainLabel(m_rules.text(*error), captionFont(), Theme::failureText(false), header);
        line->setObjectName(QStringLiteral("history-error"));
        layout->addWidget(line);
    } else if (outcome.warning) {
        auto* line = plainLabel(m_rules.text(*outcome.warning), captionFont(), Theme::warningText(false), header);
        line->setObjectName(QStringLiteral("history-warning"));
        layout->addWidget(line);
    }
    return header;
}

QMenu* HistoryBrowser::sessionMenu(const SessionSummary& session, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("history-session-menu"));
    TextMenu::startFromKeyboard(menu);
    menu->addAction(m_rules.text(QStringLiteral("Rename…")), this, [this, session] { requestRename(session); });
    QAction* regenerate = menu->addAction(m_rules.text(QStringLiteral("Generate title again")), this,
                                          [this, session] { regenerateTitle(session); });
    regenerate->setObjectName(QStringLiteral("history-regenerate"));
    regenerate->setEnabled(HistoryRules::canRegenerate(session, m_actions != nullptr));
    menu->addSeparator();
    menu->addAction(m_rules.text(QStringLiteral("Copy session")), this, [this, session] { copySession(session, false); });
    QMenu* exportMenu = menu->addMenu(m_rules.text(QStringLiteral("Export")));
    exportMenu->addAction(QStringLiteral("Markdown (.md)"), this, [this, session] { exportSession(session, true); });
    exportMenu->addAction(QStringLiteral("TXT (.txt)"), this, [this, session] { exportSession(session, false); });
    menu->addSeparator();
    menu->addAction(m_rules.text(QStringLiteral("Delete…")), this, [this, session] { requestDelete(session); });
    return menu;
}

QString HistoryBrowser::copyDeletedMessage()
{
    return QStringLiteral("This session was deleted, so it could not be copied.");
}

QString HistoryBrowser::exportDeletedMessage()
{
    return QStringLiteral("This session was deleted, so it could not be exported.");
}

void HistoryBrowser::copySession(const SessionSummary& session, bool fromHeader)
{
    withRecord(session.id, copyDeletedMessage(), [this, fromHeader](const SessionRecord& record) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(record.exportText(false));
        if (fromHeader) {
            // Only the button changes: it shows a check mark until another row is chosen.
            m_copied = true;
            if (m_copyButton)
                m_copyButton->setIcon(
                    QIcon(Icons::tinted(QStringLiteral("checkmark"), 16, Theme::textSecondary(false), 2)));
        }
    });
}

void HistoryBrowser::exportSession(const SessionSummary& session, bool markdown)
{
    QPointer<HistoryBrowser> self(this);
    m_chooser(this, HistoryRules::exportFilename(session, markdown), markdown, [self, id = session.id](const QString& path) {
        if (!self)
            return;
        self->withRecord(id, exportDeletedMessage(), [self, id, path](const SessionRecord& record) {
            Outcome outcome;
            try {
                outcome.warning = self->m_store->exportSession(record, path);
            } catch (const SidekinError& error) {
                outcome.error = error.message();
            }
            if (outcome.error || outcome.warning)
                self->m_outcomes.insert(id, outcome);
            else
                self->m_outcomes.remove(id);
            self->refreshHeaderOf(id);
        });
    });
}

void HistoryBrowser::regenerateTitle(const SessionSummary& session)
{
    if (m_actions && HistoryRules::canRegenerate(session, true))
        m_actions->regenerateSessionTitle(session.id);
}

void HistoryBrowser::requestRename(const SessionSummary& session)
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("history-rename-dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(m_rules.text(QStringLiteral("Rename session")));
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = plainLabel(m_rules.text(QStringLiteral("Rename session")), Fonts::ui(13, QFont::DemiBold),
                          Theme::textPrimary(false), dialog);
    layout->addWidget(heading);
    layout->addWidget(plainLabel(m_rules.text(QStringLiteral(
                                "Enter a title of 1–80 characters. The conversation content stays unchanged.")),
                            Fonts::ui(12), Theme::textSecondary(false), dialog));
    auto* field = new QLineEdit(session.title(), dialog);
    field->setObjectName(QStringLiteral("history-rename-field"));
    field->setPlaceholderText(m_rules.text(QStringLiteral("Session title")));
    // The placeholder goes with the first character typed: the name stays.
    AccessibleText::setName(field, field->placeholderText());
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* cancel = buttons->addButton(m_rules.text(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("history-rename-cancel"));
    QPushButton* save = buttons->addButton(m_rules.text(QStringLiteral("Save")), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("history-rename-save"));
    save->setDefault(true);
    layout->addWidget(buttons);
    auto update = [save, field] { save->setEnabled(HistoryRules::canSaveTitle(field->text())); };
    connect(field, &QLineEdit::textChanged, dialog, update);
    update();
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    const QUuid id = session.id;
    connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, field, id] {
        if (!HistoryRules::canSaveTitle(field->text()))
            return;
        // Passed as typed: the operation and the store clean it themselves.
        if (m_actions)
            m_actions->renameSession(id, field->text());
        else
            m_store->rename(id, field->text());
        dialog->accept();
    });
    dialog->open();
}

void HistoryBrowser::requestDelete(const SessionSummary& session)
{
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("history-delete-dialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(m_rules.text(QStringLiteral("Delete this session?")));
    box->setInformativeText(m_rules.text(QStringLiteral(
        "The transcript, questions and answers will be removed from local history. This cannot be undone.")));
    QPushButton* remove = box->addButton(m_rules.text(QStringLiteral("Delete session")), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("history-delete-confirm"));
    QPushButton* cancel = box->addButton(m_rules.text(QStringLiteral("Cancel")), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("history-delete-cancel"));
    box->setDefaultButton(cancel);
    const QUuid id = session.id;
    connect(remove, &QPushButton::clicked, this, [this, id] {
        // A refused delete leaves the session listed and shown as it was, timeline and
        // bookmark included; the store's message says why. A delete that went through is
        // shown through the store's own signal, and the bookmark goes with the session.
        const QScopedValueRollback deferring(m_deferringChange, true);
        if (m_store->deleteSession(id))
            m_bookmarks.remove(id);
    });
    box->open();
}

} // namespace cw
