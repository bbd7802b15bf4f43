#include "settings/SettingsView.h"

#include "settings/FeedbackSheet.h"

#include "core/AppPaths.h"
#include "core/L10n.h"
#include "settings/AboutPage.h"
#include "settings/GeneralPage.h"
#include "settings/SettingsHost.h"
#include "settings/SettingsSection.h"
#include "settings/ShortcutsPage.h"
#include "settings/UpdateBanner.h"
#include "ui/AccessibleControls.h"
#include "ui/AppBrandTitle.h"
#include "ui/Icons.h"
#include "ui/AppStyle.h"
#include "ui/PlainText.h"
#include "ui/RefreshWhenShown.h"
#include "ui/Theme.h"
#include "updates/AppUpdateController.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace cw {

namespace {

// A row of the sidebar: a page tab to a screen reader, opened with Return or Enter as with Space.
class SidebarRow : public QPushButton {
public:
    explicit SidebarRow(QWidget* parent) : QPushButton(parent) { AccessibleControls::setPageTab(this); }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && !(event->modifiers() & ~Qt::KeypadModifier)) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// Takes its page when first shown. A scroll area asks its page for its sizes as it takes it;
// before the window is laid out that is at a made-up width, where every wrapped text of the
// page is measured in vain, to be measured again at the window's own width.
class PageScrollArea : public QScrollArea {
public:
    PageScrollArea(QWidget* content, QWidget* parent) : QScrollArea(parent), m_content(content)
    {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Where the page will be, kept out of the first show until it is taken.
        content->setParent(viewport());
        content->hide();
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        if (QWidget* content = m_content.data()) {
            m_content = nullptr;
            // A page taller than the view even at its least height scrolls at any width: with
            // its scroll bar placed first, the page's texts are measured at the width they are
            // shown at, not at the whole view's width first and again beside the scroll bar.
            const bool scrolls = verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded
                && content->minimumSizeHint().expandedTo(content->minimumSize()).height()
                    > maximumViewportSize().height();
            if (scrolls)
                setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            // Already its size: the scroll area skips asking for the size it would like.
            content->resize(viewport()->size());
            setWidget(content);
            if (scrolls)
                setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        }
        QScrollArea::showEvent(event);
    }

private:
    QPointer<QWidget> m_content;
};

QWidget* scrolling(QWidget* content, QWidget* parent) { return new PageScrollArea(content, parent); }

} // namespace

SettingsView::SettingsView(SettingsHost& host, SettingsPage initialPage, int initialServiceRole, QWidget* parent)
    : QWidget(parent), m_host(host), m_page(initialPage), m_serviceRole(initialServiceRole)
{
    setObjectName(QStringLiteral("settings-window"));
    setMinimumSize(820, 610);
    resize(860, 680);
    // Light and white whatever the desktop's scheme or the floating window's background.
    AppStyle::setFixedPalette(this, Theme::lightPalette(Qt::white));
    setAutoFillBackground(true);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("settings-sidebar"));
    sidebar->setFixedWidth(180);
    sidebar->setAutoFillBackground(true);
    QPalette material = sidebar->palette();
    material.setColor(QPalette::Window, Theme::material(false));
    sidebar->setPalette(material);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 22, 0, 0);
    side->setSpacing(20);
    auto* brand = new AppBrandTitle(26, 18, sidebar);
    auto* brandRow = new QHBoxLayout;
    brandRow->setContentsMargins(16, 0, 16, 0);
    brandRow->addWidget(brand);
    brandRow->addStretch();
    side->addLayout(brandRow);
    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(10, 0, 10, 0);
    rows->setSpacing(5);
    for (SettingsPage page : settingspage::all()) {
        auto* row = new SidebarRow(sidebar);
        row->setObjectName(QStringLiteral("settings-") + settingspage::id(page));
        row->setIcon(Icons::icon(settingspage::icon(page)));
        row->setCursor(Qt::PointingHandCursor);
        connect(row, &QPushButton::clicked, this, [this, page, row] {
            if (page == m_page)
                return;
            setPage(page);
            // The row keeps the keyboard and its page tab turns selected, which Qt's bridge
            // never tells a screen reader: the page it shows is told instead.
            AccessibleControls::announce(window(), withoutMnemonics(row->text()));
        });
        rows->addWidget(row);
        m_rows[page] = row;
    }
    side->addLayout(rows);
    side->addStretch();
    m_quit = new QPushButton(sidebar);
    m_quit->setObjectName(QStringLiteral("settings-quit"));
    m_quit->setCursor(Qt::PointingHandCursor);
    m_quit->setVisible(false);
    connect(m_quit, &QPushButton::clicked, this, &SettingsView::quitRequested);
    auto* quitRow = new QHBoxLayout;
    quitRow->setContentsMargins(16, 0, 16, 0);
    quitRow->addWidget(m_quit);
    quitRow->addStretch();
    side->addLayout(quitRow);
    m_footer = settingsstyle::caption(sidebar, false);
    m_footer->setObjectName(QStringLiteral("settings-footer"));
    auto* footerRow = new QHBoxLayout;
    footerRow->setContentsMargins(16, 16, 16, 16);
    footerRow->addWidget(m_footer);
    side->addLayout(footerRow);
    root->addWidget(sidebar);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette line = divider->palette();
    line.setColor(QPalette::WindowText, Theme::separator(false));
    divider->setPalette(line);
    root->addWidget(divider);

    m_detail = new QWidget(this);
    m_detail->setObjectName(QStringLiteral("settings-detail"));
    auto* detail = new QVBoxLayout(m_detail);
    detail->setSpacing(18);
    m_banner = new QVBoxLayout;
    m_banner->setContentsMargins(0, 0, 0, 0);
    detail->addLayout(m_banner);
    if (AppUpdateController* updates = host.updates()) {
        m_updateBanner = new UpdateBanner(*updates, host.settings().language, m_detail);
        m_banner->addWidget(m_updateBanner);
        // A request to manage the update always ends on the About page, whatever is open.
        connect(updates, &AppUpdateController::managementRequested, this,
                [this] { setPage(SettingsPage::about); });
    }
    m_title = new QLabel(m_detail);
    m_title->setObjectName(QStringLiteral("settings-title"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(24);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    detail->addWidget(m_title);
    m_stack = new QStackedWidget(m_detail);
    detail->addWidget(m_stack, 1);
    root->addWidget(m_detail, 1);

    for (SettingsPage page : settingspage::all()) {
        // An empty place until the page's view is put there or built.
        auto* slot = new QWidget(m_stack);
        slot->setObjectName(QStringLiteral("settings-slot-") + settingspage::id(page));
        m_slots[page] = slot;
        m_stack->addWidget(slot);
    }
    setPageBuilder(SettingsPage::general, [this] {
        m_general = new GeneralPage(m_host);
        m_general->onShowAnswerTriggers = [this] {
            setPage(SettingsPage::services);
            setServiceRole(1);
        };
        return m_general;
    });
    setPageBuilder(SettingsPage::shortcuts, [this] { return m_shortcuts = new ShortcutsPage(m_host); });
    setPageBuilder(SettingsPage::about, [this] {
        m_about = new AboutPage(m_host);
        m_about->onReportProblem = [this] { setShowDiagnostics(true); };
        return m_about;
    });

    // A closed window follows the application's changes once it is shown again.
    m_hostChanged = new RefreshWhenShown(this, [this] { refresh(); });
    connect(&host, &SettingsHost::changed, m_hostChanged, &RefreshWhenShown::changed);
    refresh();
}

void SettingsView::setPage(SettingsPage page)
{
    if (m_page == page)
        return;
    m_page = page;
    refresh();
    Q_EMIT pageChanged(page);
}

void SettingsView::setServiceRole(int role)
{
    if (m_serviceRole == role)
        return;
    m_serviceRole = role;
    Q_EMIT serviceRoleChanged(role);
}

void SettingsView::setShowDiagnostics(bool show)
{
    if (m_showDiagnostics == show)
        return;
    m_showDiagnostics = show;
    Q_EMIT showDiagnosticsChanged(show);
    if (show) {
        // The summary sheet over the window; closing it ends the request.
        auto* sheet = new FeedbackSheet(m_host.settings(), FeedbackSheet::Services::standard(), this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(sheet, &QDialog::finished, this, [this] { setShowDiagnostics(false); });
        sheet->open();
    }
}

void SettingsView::setQuitOffered(bool offered) { m_quit->setVisible(offered); }

bool SettingsView::quitOffered() const { return !m_quit->isHidden(); }

void SettingsView::setPageWidget(SettingsPage page, QWidget* widget)
{
    m_builders.erase(page);
    place(page, widget);
    refresh();
}

void SettingsView::setPageBuilder(SettingsPage page, std::function<QWidget*()> build)
{
    m_builders[page] = std::move(build);
    if (page == m_page)
        refresh();
}

void SettingsView::place(SettingsPage page, QWidget* widget)
{
    const bool scrolls =
        page == SettingsPage::general || page == SettingsPage::about || page == SettingsPage::services;
    QWidget* old = m_slots[page];
    const int index = m_stack->indexOf(old);
    QWidget* slot = scrolls ? scrolling(widget, m_stack) : widget;
    m_stack->insertWidget(index, slot);
    m_stack->removeWidget(old);
    old->deleteLater();
    m_slots[page] = slot;
}

void SettingsView::buildShownPage()
{
    const auto found = m_builders.find(m_page);
    if (found == m_builders.end())
        return;
    // Taken out first: whatever the build calls back into finds the page built.
    const std::function<QWidget*()> build = std::move(found->second);
    m_builders.erase(found);
    if (QWidget* widget = build())
        place(m_page, widget);
}

void SettingsView::refresh()
{
    buildShownPage();
    const AppLanguage language = m_host.settings().language;
    setWindowTitle(L10n::text(QStringLiteral("Cuewright Settings"), language));
    for (auto& [page, row] : m_rows) {
        const bool selected = page == m_page;
        row->setText(L10n::text(settingspage::rawValue(page), language));
        QFont font = row->font();
        font.setPixelSize(14);
        font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        row->setFont(font);
        QColor tint = Theme::accent();
        tint.setAlphaF(0.13);
        AppStyle::setTile(row, selected ? tint : QColor(Qt::transparent));
        row->setProperty("selected", selected);
        AccessibleControls::setSelected(row, selected);
    }
    m_quit->setText(L10n::text(QStringLiteral("Quit Cuewright"), language));
    m_footer->setText(settingsrules::footer(m_host.isMock(), AppInfo::version(), language));
    if (m_updateBanner) {
        m_updateBanner->setLanguage(language);
        m_updateBanner->setBusy(m_host.isRunning() || m_host.isTransitioning() || m_host.isAnswering());
    }
    const int padding = settingsrules::detailPadding(m_page);
    // A tighter page keeps the title and the banner where every other page has them, so the
    // title does not jump between pages: the same room above, the same inset at the sides.
    const int regular = settingsrules::detailPadding(SettingsPage::general);
    m_detail->layout()->setContentsMargins(padding, regular, padding, padding);
    const int inset = regular - padding;
    m_title->setContentsMargins(inset, 0, inset, 0);
    // A scrolling page keeps room for its scroll bar at the right: the banner ends where the
    // page's content does.
    const int scrollBar = qobject_cast<QScrollArea*>(m_slots[m_page]) ? AppStyle::scrollBarExtent : 0;
    m_banner->setContentsMargins(inset, 0, inset + scrollBar, 0);
    m_title->setText(L10n::text(settingspage::rawValue(m_page), language));
    m_stack->setCurrentWidget(m_slots[m_page]);
}

} // namespace cw
