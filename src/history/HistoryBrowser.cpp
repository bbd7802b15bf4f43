#include "history/HistoryBrowser.h"

#include "core/SidekinError.h"
#include "history/HistoryActions.h"
#include "history/HistoryTimeline.h"
#include "stores/SessionStore.h"
#include "ui/CardFrame.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/PlainText.h"
#include "ui/AppStyle.h"
#include "ui/Theme.h"
#include "ui/WrappedLabel.h"

#include <QShowEvent>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace cw {

namespace {

enum Role { kindRole = Qt::UserRole, idRole, timeRole, detailsRole, identifierRole, keyRole = Qt::UserRole + 50 };
enum RowKind { headingRow = 0, sessionRow = 1 };

constexpr int listWidth = 172;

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
constexpr int rowPadding = 9;
constexpr int rowSpacing = 5;

QFont captionFont() { return Fonts::ui(11); }
QFont caption2Font() { return Fonts::ui(10); }
QFont titleFont() { return Fonts::ui(13, QFont::Medium); }


QFrame* divider(QWidget* parent, bool vertical = false)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setFixedSize(vertical ? QSize(1, QWIDGETSIZE_MAX) : QSize(QWIDGETSIZE_MAX, 1));
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Theme::separator(false).name(QColor::HexArgb)));
    return line;
}

// Title text cut to two lines.
QString twoLines(const QString& title, const QFont& font, int width, int* height)
{
    const QFontMetrics metrics(font);
    QTextLayout layout(title, font);
    layout.beginLayout();
    QString out;
    int lines = 0;
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        y += line.height();
        ++lines;
        if (lines == 2) {
            const QString rest = title.mid(line.textStart());
            out += metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        out += title.mid(line.textStart(), line.textLength());
        if (line.textStart() + line.textLength() < title.size())
            out += QChar(QChar::LineSeparator);
    }
    layout.endLayout();
    if (height)
        *height = qMax(1, lines) * metrics.lineSpacing();
    return out.trimmed();
}

// Headings and session rows of the list, drawn rather than built as widgets so a long
// history costs only its visible rows.
class SessionRowDelegate : public QStyledItemDelegate {
public:
    SessionRowDelegate(std::function<std::optional<QUuid>()> selected,
                       std::function<QString(const QModelIndex&)> time, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_selected(std::move(selected))
        , m_time(std::move(time))
    {
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int width = qMax(40, option.rect.width() > 0 ? option.rect.width() : listWidth - 14);
        const Heights& heights = fontHeights();
        if (index.data(kindRole).toInt() == headingRow)
            return {width, 12 + heights.caption + 3};
        const int titleHeight = title(index.data(Qt::DisplayRole).toString(), width - 2 * rowPadding).second;
        const int height = rowPadding * 2 + heights.caption + rowSpacing + titleHeight + rowSpacing + heights.caption2;
        return {width, height + 4}; // the list's 4-point spacing
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect rect = option.rect;
        if (index.data(kindRole).toInt() == headingRow) {
            painter->setFont(Fonts::ui(11, QFont::DemiBold));
            painter->setPen(Theme::textSecondary(false));
            painter->drawText(rect.adjusted(9, 12, -9, -3), Qt::AlignLeft | Qt::AlignVCenter,
                              index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        const QRect box = rect.adjusted(0, 0, 0, -4);
        const auto selected = m_selected();
        if (selected && index.data(idRole).toString() == selected->toString(QUuid::WithoutBraces)) {
            QColor fill = Theme::accent();
            fill.setAlphaF(0.12);
            QPainterPath path;
            path.addRoundedRect(QRectF(box), 8, 8);
            painter->fillPath(path, fill);
            // The list has the keyboard: the row the arrow keys move from is ringed.
            if (option.state & QStyle::State_HasFocus) {
                QColor ring = Theme::accent();
                ring.setAlphaF(0.6);
                painter->setPen(QPen(ring, 1.5));
                painter->drawPath(path);
            }
        }
        const int inner = box.width() - 2 * rowPadding;
        int y = box.top() + rowPadding;
        painter->setFont(captionFont());
        painter->setPen(Theme::textSecondary(false));
        const int captionHeight = QFontMetrics(captionFont()).height();
        painter->drawText(QRect(box.left() + rowPadding, y, inner, captionHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          m_time(index));
        y += captionHeight + rowSpacing;
        const auto& [shownTitle, titleHeight] = title(index.data(Qt::DisplayRole).toString(), inner);
        painter->setFont(titleFont());
        painter->setPen(Theme::textPrimary(false));
        painter->drawText(QRect(box.left() + rowPadding, y, inner, titleHeight), Qt::AlignLeft | Qt::AlignTop,
                          shownTitle);
        y += titleHeight + rowSpacing;
        painter->setFont(caption2Font());
        painter->setPen(Theme::textSecondary(false));
        painter->drawText(QRect(box.left() + rowPadding, y, inner, QFontMetrics(caption2Font()).height()),
                          Qt::AlignLeft | Qt::AlignVCenter, index.data(detailsRole).toString());
        painter->restore();
    }

private:
    struct Heights {
        int caption = 0;
        int caption2 = 0;
    };
    // The list measures every row whenever one comes or goes: the fonts' heights are worked
    // out once per application font rather than per row.
    const Heights& fontHeights() const
    {
        const QFont font = QGuiApplication::font();
        if (!m_heightsFont || *m_heightsFont != font) {
            m_heightsFont = font;
            m_heights = {QFontMetrics(captionFont()).height(), QFontMetrics(caption2Font()).height()};
            m_titles.clear();
        }
        return m_heights;
    }

    // A title cut to two lines and its height, kept per title and width: the list measures
    // every row when rows come or go, and laying out text is what that costs. The list asks at
    // one width while measuring and another while painting, so one width at a time would lay
    // out the whole history again on every change.
    const std::pair<QString, int>& title(const QString& text, int width) const
    {
        auto widthTitles = m_titles.find(width);
        if (widthTitles == m_titles.end()) {
            if (m_titles.size() >= 4)
                m_titles.clear();
            widthTitles = m_titles.insert(width, {});
        }
        auto& titles = *widthTitles;
        auto found = titles.constFind(text);
        if (found == titles.cend()) {
            if (titles.size() > 20000)
                titles.clear();
            int height = 0;
            QString cut = twoLines(text, titleFont(), width, &height);
            found = titles.insert(text, {std::move(cut), height});
        }
        return *found;
    }

    std::function<std::optional<QUuid>()> m_selected;
    std::function<QString(const QModelIndex&)> m_time;
    mutable QHash<int, QHash<QString, std::pair<QString, int>>> m_titles;
    mutable std::optional<QFont> m_heightsFont;
    mutable Heights m_heights;
};

void chooseWithDialog(QWidget* parent, const QString& suggestedName, bool markdown,
                      std::function<void(const QString&)> done)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(markdown ? QStringLiteral("Markdown (*.md)") : QStringLiteral("Text (*.txt)"));
    dialog->setDefaultSuffix(markdown ? QStringLiteral("md") : QStringLiteral("txt"));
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
    static std::weak_ptr<SearchTexts> shared;
    m_searchTexts = shared.lock();
    if (!m_searchTexts) {
        m_searchTexts = std::make_shared<SearchTexts>();
        shared = m_searchTexts;
    }
    setObjectName(QStringLiteral("history-browser"));
    setMinimumSize(540, 360);
    setAutoFillBackground(true);
    AppStyle::setFixedPalette(this, Theme::lightPalette(Qt::white));
    build();
    connect(m_store, &SessionStore::sessionsChanged, this, &HistoryBrowser::storeChanged);
    connect(m_store, &SessionStore::lastErrorChanged, this, [this] { refreshDetail(true); });
    storeChanged();
    QTimer::singleShot(0, this, [this] { foldSearchTexts(0); });
}

HistoryBrowser::~HistoryBrowser() = default;

void HistoryBrowser::foldSearchTexts(qsizetype from)
{
    // A slice per turn of the event loop after the window shows, so the first keystroke
    // finds the folded texts ready and nothing stalls the window meanwhile.
    const QList<SessionRecord>& sessions = m_store->sessions();
    const qsizetype end = qMin(from + 150, sessions.size());
    for (qsizetype i = from; i < end; ++i) {
        const SessionRecord& record = sessions[i];
        auto cached = m_searchTexts->constFind(record.id);
        if (cached == m_searchTexts->cend() || cached->first != record)
            m_searchTexts->insert(record.id, {record, record.searchText()});
    }
    if (end < sessions.size())
        QTimer::singleShot(0, this, [this, end] { foldSearchTexts(end); });
}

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
    auto* searchOuter = new QVBoxLayout;
    searchOuter->setContentsMargins(10, 10, 10, 10);
    searchOuter->addWidget(searchBox);
    columnLayout->addLayout(searchOuter);
    columnLayout->addWidget(divider(column));
    connect(m_search, &QLineEdit::textChanged, this, &HistoryBrowser::setQuery);
    connect(m_clear, &QToolButton::clicked, this, [this] { setQuery(QString()); });

    m_list = new QListWidget(column);
    m_list->setObjectName(QStringLiteral("history-list"));
    m_list->setAccessibleName(m_rules.text(QStringLiteral("Sessions")));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // The keyboard moves the selection (arrows), opens (Return) and deletes (Delete).
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->installEventFilter(this);
    m_list->setUniformItemSizes(false);
    m_list->setContentsMargins(7, 0, 7, 12);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    // Dates are written only for the rows painted and titles are measured once, so a long
    // history costs what is on screen. Rows are updated in place, never cleared and re-added,
    // so the scroll position and the selected row stay where the user left them.
    m_list->setItemDelegate(new SessionRowDelegate(
        [this] { return m_selected; },
        [this](const QModelIndex& index) {
            return m_rules.date(index.data(timeRole).toDateTime(),
                                index.data(detailsRole + 100).toBool() ? dates::DateStyle::abbreviated
                                                                       : dates::DateStyle::none,
                                dates::TimeStyle::shortTime);
        },
        m_list));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item->data(kindRole).toInt() == sessionRow)
            select(QUuid::fromString(item->data(idRole).toString()));
    });
    connect(m_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = m_list->itemAt(at);
        if (!item || item->data(kindRole).toInt() != sessionRow)
            return;
        if (const auto found = record(QUuid::fromString(item->data(idRole).toString()))) {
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
    m_search->setAccessibleName(m_search->placeholderText());
    m_clear->setToolTip(m_rules.text(QStringLiteral("Clear search")));
    m_clear->setAccessibleName(m_clear->toolTip());
}

void HistoryBrowser::setLanguage(AppLanguage language)
{
    m_rules = HistoryRules(language, m_preferred);
    retranslate();
    m_filledRows.clear(); // every row's details are written again in the new language
    refreshList();
    refreshDetail(Detail::all);
}

QList<SessionRecord> HistoryBrowser::filtered() const { return m_filtered; }

std::optional<SessionRecord> HistoryBrowser::record(const QUuid& id) const
{
    for (const SessionRecord& found : m_store->sessions())
        if (found.id == id)
            return found;
    return std::nullopt;
}

void HistoryBrowser::setQuery(const QString& query)
{
    if (m_search->text() != query)
        m_search->setText(query); // comes back here through textChanged
    if (query == m_query)
        return;
    m_query = query;
    m_clear->setVisible(!m_query.isEmpty());
    m_search->setTextMargins(0, 0, m_query.isEmpty() ? 0 : m_clear->width() + 2, 0);
    storeChanged();
    if (!m_shown)
        refreshDetail(true); // the empty state depends on the field, not only on the result
}

void HistoryBrowser::storeChanged()
{
    // A hidden browser (a closed window, a settings page not on screen) catches up when it is
    // shown: with a long history, refilling and measuring its list takes a frame's time, spent
    // for nobody while hidden.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    m_filtered.clear();
    if (m_query.simplified().isEmpty()) {
        m_filtered = m_store->sessions(); // no term: everything matches
    } else {
        m_filtered.reserve(m_store->sessions().size());
    }
    for (const SessionRecord& record : m_query.simplified().isEmpty() ? QList<SessionRecord>() : m_store->sessions()) {
        // The folded text of a record is kept while the record stays the same.
        auto cached = m_searchTexts->find(record.id);
        if (cached == m_searchTexts->end() || cached->first != record)
            cached = m_searchTexts->insert(record.id, {record, record.searchText()});
        if (SessionRecord::matchesSearchText(cached->second, m_query))
            m_filtered.append(record);
    }
    QList<QUuid> ids;
    const QList<SessionRecord>& matches = m_filtered;
    ids.reserve(matches.size());
    for (const SessionRecord& found : matches)
        ids.append(found.id);
    m_filteredIDs = ids;
    refreshList(); // reconciles the selection once it knows where the selected row was

    refreshDetail(false);
}

void HistoryBrowser::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (std::exchange(m_stale, false))
        storeChanged();
}

void HistoryBrowser::reconcile() { m_selected = HistoryRules::reconcile(m_filtered, m_selected); }

void HistoryBrowser::select(const QUuid& id)
{
    m_copied = false;
    m_selected = id;
    if (QListWidgetItem* item = selectedItem())
        m_list->setCurrentItem(item);
    m_list->viewport()->update();
    refreshDetail(true);
}

QListWidgetItem* HistoryBrowser::selectedItem() const
{
    return m_selected ? m_rowsByKey.value(m_selected->toString(QUuid::WithoutBraces)) : nullptr;
}

void HistoryBrowser::moveSelection(int step)
{
    int row = selectedItem() ? m_list->row(selectedItem()) : (step > 0 ? -1 : m_list->count());
    for (row += step; row >= 0 && row < m_list->count(); row += step) {
        QListWidgetItem* item = m_list->item(row);
        if (item->data(kindRole).toInt() != sessionRow)
            continue;
        select(QUuid::fromString(item->data(idRole).toString()));
        m_list->scrollToItem(item);
        return;
    }
}

bool HistoryBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_list || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return QWidget::eventFilter(watched, event);
    switch (key->key()) {
    case Qt::Key_Up:
        moveSelection(-1);
        return true;
    case Qt::Key_Down:
        moveSelection(1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Opens the selected session for reading: its timeline takes the keyboard.
        if (QListWidgetItem* item = selectedItem()) {
            m_list->scrollToItem(item);
            if (m_timeline)
                m_timeline->setFocus(Qt::OtherFocusReason);
        }
        return true;
    case Qt::Key_Delete:
        if (m_selected)
            if (const auto found = record(*m_selected))
                requestDelete(*found);
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void HistoryBrowser::refreshList()
{
    const QList<SessionRecord>& matches = m_filtered;
    const QDate today = QDate::currentDate();

    // What stays put: the row at the top of the view at its offset, and the selected row
    // while it is in view.
    QString anchorKey;
    int anchorTop = 0;
    if (QListWidgetItem* top = m_list->itemAt(QPoint(1, 1))) {
        anchorKey = top->data(keyRole).toString();
        anchorTop = m_list->visualItemRect(top).top();
    }
    QListWidgetItem* before = selectedItem();
    const QString selectedBefore = before ? before->data(keyRole).toString() : QString();
    const bool selectedInView = before && m_list->viewport()->rect().intersects(m_list->visualItemRect(before));

    struct Wanted {
        QString key;
        const SessionRecord* record = nullptr;
        HistoryRules::Group group;
    };
    // Grouped by day as HistoryRules::groups does. A row whose session and day are those it
    // was last filled from keeps its group and is not filled again: a save or a rename then
    // touches one row, not the whole history.
    const bool sameDay = today == m_listDay;
    m_listDay = today;
    std::array<QList<const SessionRecord*>, 3> buckets;
    for (const SessionRecord& found : matches) {
        const auto filled = m_filledRows.constFind(found.id);
        const HistoryRules::Group group = sameDay && filled != m_filledRows.cend()
                && filled->first.startedAt == found.startedAt
            ? filled->second
            : HistoryRules::group(found.startedAt, today);
        buckets[size_t(group)].append(&found);
    }
    QList<Wanted> wanted;
    wanted.reserve(matches.size() + 3);
    for (const HistoryRules::Group group :
         {HistoryRules::Group::today, HistoryRules::Group::yesterday, HistoryRules::Group::earlier}) {
        if (buckets[size_t(group)].isEmpty())
            continue;
        wanted.append({QStringLiteral("#%1").arg(int(group)), nullptr, group});
        for (const SessionRecord* found : buckets[size_t(group)])
            wanted.append({found->id.toString(QUuid::WithoutBraces), found, group});
    }

    QSet<QString> keys;
    keys.reserve(wanted.size());
    for (const Wanted& row : wanted)
        keys.insert(row.key);
    // Rows that are no longer listed go, from the end so the indexes stay valid.
    bool moved = false; // whether any row came, went or may have changed its height
    for (int i = m_list->count() - 1; i >= 0; --i) {
        const QString key = m_list->item(i)->data(keyRole).toString();
        if (!keys.contains(key)) {
            m_rowsByKey.remove(key);
            if (const auto id = QUuid::fromString(key); !id.isNull())
                m_filledRows.remove(id);
            delete m_list->takeItem(i);
            moved = true;
        }
    }
    const auto set = [](QListWidgetItem* item, int role, const QVariant& value) {
        if (item->data(role) != value)
            item->setData(role, value);
    };
    // Returns whether the title changed.
    const auto fill = [&](QListWidgetItem* item, const Wanted& row) {
        if (!row.record) {
            set(item, kindRole, headingRow);
            set(item, Qt::DisplayRole, m_rules.heading(row.group));
            if (item->flags() != Qt::ItemIsEnabled)
                item->setFlags(Qt::ItemIsEnabled);
            return false;
        }
        const SessionRecord& found = *row.record;
        const auto filled = m_filledRows.constFind(found.id);
        if (filled != m_filledRows.cend() && filled->second == row.group && filled->first == found)
            return false;
        m_filledRows.insert(found.id, {found, row.group});
        const QString title = found.title();
        const bool retitled = item->data(Qt::DisplayRole).toString() != title;
        set(item, kindRole, sessionRow);
        set(item, idRole, row.key);
        set(item, identifierRole, QStringLiteral("history-session-") + row.key.toUpper());
        set(item, timeRole, found.startedAt);
        set(item, detailsRole + 100, row.group == HistoryRules::Group::earlier);
        set(item, detailsRole, m_rules.rowDetails(found));
        set(item, Qt::DisplayRole, title);
        set(item, Qt::AccessibleTextRole, title);
        set(item, Qt::ToolTipRole, title);
        return retitled;
    };
    auto* delegate = m_list->itemDelegate();
    for (int i = 0; i < wanted.size(); ++i) {
        const Wanted& row = wanted.at(i);
        QListWidgetItem* item = m_rowsByKey.value(row.key);
        if (!item) {
            // Filled before it joins the list, so the list hears of it once.
            item = new QListWidgetItem;
            item->setData(keyRole, row.key);
            fill(item, row);
            m_list->insertItem(i, item);
            m_rowsByKey.insert(row.key, item);
            moved = true;
            continue;
        }
        if (m_list->item(i) != item) {
            m_list->takeItem(m_list->row(item));
            m_list->insertItem(i, item);
            moved = true;
        }
        // A new title may take another number of lines: the row is measured again.
        if (fill(item, row)) {
            Q_EMIT delegate->sizeHintChanged(m_list->indexFromItem(item));
            moved = true;
        }
    }

    // Rows above the view that came, went or grew leave what the user was looking at where it was.
    if (moved && !anchorKey.isEmpty()) {
        if (QListWidgetItem* anchor = m_rowsByKey.value(anchorKey)) {
            m_list->doItemsLayout();
            const int moved = m_list->visualItemRect(anchor).top() - anchorTop;
            if (moved != 0)
                m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->value() + moved);
        }
    }
    reconcile();
    if (QListWidgetItem* item = selectedItem()) {
        if (m_list->currentItem() != item)
            m_list->setCurrentItem(item);
        // The selected row stays in view when it was, and comes into view when the selection
        // moved (its session was deleted or left the search).
        if (!anchorKey.isEmpty() && ((moved && selectedInView) || item->data(keyRole).toString() != selectedBefore)) {
            m_list->doItemsLayout();
            m_list->scrollToItem(item);
        }
    }
    // A list with no session to select is no focus stop: it would hold the focus showing nothing.
    m_list->setFocusPolicy(matches.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    if (matches.isEmpty() && m_list->hasFocus())
        m_search->setFocus(Qt::OtherFocusReason);
    m_list->viewport()->update();
    m_count->setText(m_rules.countLine(int(matches.size())));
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

void HistoryBrowser::refreshDetail(Detail what)
{
    std::optional<SessionRecord> current;
    if (m_selected)
        current = record(*m_selected);
    if (what == Detail::ifChanged && current == m_shown && m_detail)
        return;
    // The same session with the same items: only the header follows (a title arriving, a
    // rename, the copy mark, an export's outcome). The timeline keeps its scroll position and
    // whatever the user opened in it.
    if (what != Detail::all && current && m_shown && m_timeline && m_header && current->id == m_shown->id
        && current->lines == m_shown->lines && current->answers == m_shown->answers
        && current->endedAt == m_shown->endedAt) {
        m_shown = current;
        auto* layout = static_cast<QVBoxLayout*>(m_detail->layout());
        QWidget* header = makeHeader(*current);
        const int at = layout->indexOf(m_header);
        layout->insertWidget(at, header);
        // Out of the window now, deleted later: the header's own button may be what asked for this.
        m_header->setParent(nullptr);
        m_header->deleteLater();
        m_header = header;
        return;
    }
    rememberBookmark();
    if (m_detail)
        delete m_detail;
    m_shown = current;
    if (!current) {
        m_detail = makeEmpty();
        m_detailLayout->addWidget(m_detail);
        return;
    }
    auto* detail = new QWidget;
    auto* layout = new QVBoxLayout(detail);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = makeHeader(*current);
    layout->addWidget(m_header);
    layout->addWidget(divider(detail));
    const auto bookmark = m_bookmarks.contains(current->id) ? std::optional<QString>(m_bookmarks.value(current->id))
                                                            : std::nullopt;
    m_timeline = new HistoryTimeline(*current, HistoryTimelineRules(m_rules), bookmark, detail);
    layout->addWidget(m_timeline, 1);
    m_detail = detail;
    m_detailLayout->addWidget(detail);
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

QWidget* HistoryBrowser::makeHeader(const SessionRecord& record)
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("history-header"));
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(8);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    auto* title = plainLabel(record.title(), Fonts::ui(17, QFont::DemiBold), Theme::textPrimary(false), header);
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
        out->setAccessibleName(help);
        return out;
    };
    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    actions->setContentsMargins(0, 3, 0, 0);
    auto* copy = button(QStringLiteral("history-copy"), m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                        m_rules.text(QStringLiteral("Copy session")));
    connect(copy, &QToolButton::clicked, this, [this, record] { copySession(record, true); });
    m_copyButton = copy;
    actions->addWidget(copy);
    auto* exportButton = button(QStringLiteral("export-transcript"), QStringLiteral("square.and.arrow.up"),
                                m_rules.text(QStringLiteral("Export")));
    exportButton->setPopupMode(QToolButton::InstantPopup);
    auto* exportMenu = new QMenu(exportButton);
    exportMenu->addAction(QStringLiteral("Markdown (.md)"), this, [this, record] { exportSession(record, true); });
    exportMenu->addAction(QStringLiteral("TXT (.txt)"), this, [this, record] { exportSession(record, false); });
    exportButton->setMenu(exportMenu);
    actions->addWidget(exportButton);
    auto* remove = button(QStringLiteral("history-delete"), QStringLiteral("trash"), m_rules.text(QStringLiteral("Delete session")));
    connect(remove, &QToolButton::clicked, this, [this, record] { requestDelete(record); });
    actions->addWidget(remove);
    titleRow->addLayout(actions);
    titleRow->setAlignment(actions, Qt::AlignTop);
    layout->addLayout(titleRow);

    layout->addWidget(plainLabel(m_rules.headerDate(record), captionFont(), Theme::textSecondary(false), header));
    layout->addWidget(plainLabel(m_rules.headerTimes(record), captionFont(), Theme::textSecondary(false), header));
    if (const auto note = m_rules.namingNote(record)) {
        const bool failed = HistoryRules::namingFailed(record);
        auto* line = plainLabel(*note, failed ? captionFont() : caption2Font(),
                           failed ? Theme::warningText(false) : Theme::textSecondary(false), header);
        line->setObjectName(QStringLiteral("history-naming"));
        layout->addWidget(line);
    }
    // The store's messages arrive in English; they are interface texts of the table.
    std::optional<QString> error = m_exportError;
    if (!error && m_store->lastError())
        error = m_rules.text(*m_store->lastError());
    if (error) {
        auto* line = plainLabel(*error, captionFont(), Theme::failureText(false), header);
        line->setObjectName(QStringLiteral("history-error"));
        layout->addWidget(line);
    } else if (m_exportWarning) {
        auto* line = plainLabel(m_rules.text(*m_exportWarning), captionFont(), Theme::warningText(false), header);
        line->setObjectName(QStringLiteral("history-warning"));
        layout->addWidget(line);
    }
    return header;
}

QMenu* HistoryBrowser::sessionMenu(const SessionRecord& record, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("history-session-menu"));
    menu->addAction(m_rules.text(QStringLiteral("Rename…")), this, [this, record] { requestRename(record); });
    QAction* regenerate = menu->addAction(m_rules.text(QStringLiteral("Generate title again")), this,
                                          [this, record] { regenerateTitle(record); });
    regenerate->setObjectName(QStringLiteral("history-regenerate"));
    regenerate->setEnabled(HistoryRules::canRegenerate(record, m_actions != nullptr));
    menu->addSeparator();
    menu->addAction(m_rules.text(QStringLiteral("Copy session")), this, [this, record] { copySession(record, false); });
    QMenu* exportMenu = menu->addMenu(m_rules.text(QStringLiteral("Export")));
    exportMenu->addAction(QStringLiteral("Markdown (.md)"), this, [this, record] { exportSession(record, true); });
    exportMenu->addAction(QStringLiteral("TXT (.txt)"), this, [this, record] { exportSession(record, false); });
    menu->addSeparator();
    menu->addAction(m_rules.text(QStringLiteral("Delete…")), this, [this, record] { requestDelete(record); });
    return menu;
}

void HistoryBrowser::copySession(const SessionRecord& record, bool fromHeader)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(record.exportText(false));
    if (fromHeader) {
        // Only the button changes: it shows a check mark until another row is chosen.
        m_copied = true;
        if (m_copyButton)
            m_copyButton->setIcon(QIcon(Icons::tinted(QStringLiteral("checkmark"), 16, Theme::textSecondary(false), 2)));
    }
}

void HistoryBrowser::exportSession(const SessionRecord& record, bool markdown)
{
    QPointer<HistoryBrowser> self(this);
    m_chooser(this, HistoryRules::exportFilename(record, markdown), markdown, [self, record](const QString& path) {
        if (!self)
            return;
        try {
            self->m_exportWarning = self->m_store->exportSession(record, path);
            self->m_exportError.reset();
        } catch (const SidekinError& error) {
            self->m_exportError = error.message();
            self->m_exportWarning.reset();
        }
        self->refreshDetail(true);
    });
}

void HistoryBrowser::regenerateTitle(const SessionRecord& record)
{
    if (m_actions && HistoryRules::canRegenerate(record, true))
        m_actions->regenerateSessionTitle(record.id);
}

void HistoryBrowser::requestRename(const SessionRecord& record)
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
    auto* field = new QLineEdit(record.title(), dialog);
    field->setObjectName(QStringLiteral("history-rename-field"));
    field->setPlaceholderText(m_rules.text(QStringLiteral("Session title")));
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
    const QUuid id = record.id;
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

void HistoryBrowser::requestDelete(const SessionRecord& record)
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
    const SessionRecord copy = record;
    connect(remove, &QPushButton::clicked, this, [this, copy] {
        if (m_shown && m_shown->id == copy.id)
            m_timeline = nullptr; // its bookmark goes with the session
        m_store->deleteSession(copy);
        m_bookmarks.remove(copy.id);
        storeChanged();
    });
    box->open();
}

} // namespace cw
