#pragma once

#include "settings/SettingsRules.h"

#include <QWidget>

#include <functional>
#include <map>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace cw {

class AboutPage;
class GeneralPage;
class RefreshWhenShown;
class SettingsHost;
class ShortcutsPage;
class UpdateBanner;

// The settings window's content: the sidebar of pages and the selected page under its title.
// The pages of other areas (services, knowledge, history) are placed with setPageWidget, or
// with setPageBuilder to be built the first time they are shown. The window's own pages are
// built that way too: opening the window costs only the page it opens on.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    SettingsView(SettingsHost& host, SettingsPage initialPage = SettingsPage::general, int initialServiceRole = 0,
                 QWidget* parent = nullptr);

    SettingsPage page() const { return m_page; }
    void setPage(SettingsPage page);
    // 0 speech recognition, 1 answer triggers, 2 knowledge base, 3 analysis and answers.
    int serviceRole() const { return m_serviceRole; }
    void setServiceRole(int role);
    bool showDiagnostics() const { return m_showDiagnostics; }
    void setShowDiagnostics(bool show);

    // Puts a page's own view in its place; the view becomes the window's child.
    void setPageWidget(SettingsPage page, QWidget* widget);
    // Builds the page's view the first time the page is shown (at once when it is shown now);
    // links between the view and the window belong in `build`, which runs once.
    void setPageBuilder(SettingsPage page, std::function<QWidget*()> build);
    bool isPageBuilt(SettingsPage page) const { return !m_builders.contains(page); }
    // Offers "Quit Cuewright" in the sidebar: where there is no tray menu, this is the way out.
    void setQuitOffered(bool offered);
    bool quitOffered() const;
    // The place above the title for the update banner.
    QVBoxLayout* bannerSlot() const { return m_banner; }

    // Null until the page was first shown.
    GeneralPage* generalPage() const { return m_general; }
    ShortcutsPage* shortcutsPage() const { return m_shortcuts; }
    AboutPage* aboutPage() const { return m_about; }

Q_SIGNALS:
    void pageChanged(cw::SettingsPage page);
    void serviceRoleChanged(int role);
    void showDiagnosticsChanged(bool show);
    void quitRequested();

private:
    void refresh();
    void place(SettingsPage page, QWidget* widget);
    void buildShownPage();

    SettingsHost& m_host;
    SettingsPage m_page;
    int m_serviceRole;
    bool m_showDiagnostics = false;
    std::map<SettingsPage, QPushButton*> m_rows;
    std::map<SettingsPage, QWidget*> m_slots;
    std::map<SettingsPage, std::function<QWidget*()>> m_builders;
    RefreshWhenShown* m_hostChanged = nullptr;
    QLabel* m_footer = nullptr;
    QPushButton* m_quit = nullptr;
    QWidget* m_detail = nullptr;
    QVBoxLayout* m_banner = nullptr;
    QLabel* m_title = nullptr;
    QStackedWidget* m_stack = nullptr;
    GeneralPage* m_general = nullptr;
    ShortcutsPage* m_shortcuts = nullptr;
    AboutPage* m_about = nullptr;
    UpdateBanner* m_updateBanner = nullptr;
};

} // namespace cw
