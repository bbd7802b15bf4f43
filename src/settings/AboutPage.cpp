/*
 * Builds the About settings page: the brand title, a selectable version line, a description, three
 * link buttons and a problem-report button. An update view is added too when the host has an
 * update controller. The constructor only lays out widgets. Every visible text is set by refresh()
 * in the current interface language, once at construction and again whenever the host reports a
 * change. Clicks leave the page only through the two public callbacks, so the owner decides what
 * opening an address or reporting a problem does.
 */
#include "settings/AboutPage.h"

#include "core/AppPaths.h"
#include "core/ServiceGuide.h"
#include "settings/SettingsHost.h"
#include "settings/SettingsRules.h"
#include "settings/SettingsSection.h"
#include "settings/UpdateSettingsView.h"
#include "ui/AppBrandTitle.h"
#include "ui/AppStyle.h"
#include "ui/Icons.h"
#include "ui/MeasuredLabel.h"
#include "ui/RefreshWhenShown.h"
#include "ui/Theme.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace cw {

AboutPage::AboutPage(SettingsHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    // The default opener is the desktop's URL handler. The click handlers read this member when
    // clicked, so replacing it later changes what every link button does.
    openAddress = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 8, 0, 0);
    page->setSpacing(24);
    page->addWidget(new AppBrandTitle(64, 28, this), 0, Qt::AlignLeft);
    m_version = settingsstyle::caption(this, false);
    m_version->setObjectName(QStringLiteral("about-version"));
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    page->addWidget(m_version);
    m_description = new MeasuredLabel(this);
    m_description->setWordWrap(true);
    page->addWidget(m_description);

    auto* links = new QVBoxLayout;
    links->setSpacing(18);
    // Each link takes a function rather than a fixed address, so the address is worked out at
    // click time; the guide's address therefore follows the language chosen at that moment.
    auto link = [this, links](const QString& id, const QString& symbol, std::function<QString()> address) {
        auto* button = new QPushButton(this);
        button->setObjectName(id);
        button->setIcon(Icons::icon(symbol));
        AppStyle::setLink(button, Theme::accentText(false));
        connect(button, &QPushButton::clicked, this, [this, address] {
            // An empty opener makes the click do nothing.
            if (openAddress)
                openAddress(address());
        });
        links->addWidget(button, 0, Qt::AlignLeft);
        return button;
    };
    m_author = link(QStringLiteral("about-author"), QStringLiteral("person.crop.circle"), settingsrules::authorAddress);
    m_repository = link(QStringLiteral("about-repository"), QStringLiteral("chevron.left.forwardslash.chevron.right"),
                        settingsrules::repositoryAddress);
    m_guide = link(QStringLiteral("about-guide"), QStringLiteral("globe"), [this] { return guideAddress(); });
    page->addLayout(links);

    m_report = new QPushButton(this);
    m_report->setObjectName(QStringLiteral("diagnostics-open"));
    m_report->setIcon(Icons::icon(QStringLiteral("ladybug")));
    connect(m_report, &QPushButton::clicked, this, [this] {
        // Without a handler set by the owner, the report button does nothing.
        if (onReportProblem)
            onReportProblem();
    });
    page->addWidget(m_report, 0, Qt::AlignLeft);
    page->addWidget(settingsstyle::divider(this));
    // When the host has no update controller, no update view is made and m_updates stays null,
    // which refresh() checks before using it.
    if (AppUpdateController* updates = host.updates()) {
        m_updates = new UpdateSettingsView(*updates, host.settings().language, this);
        page->addWidget(m_updates);
    }
    page->addStretch();

    // Host changes reach refresh() through a RefreshWhenShown object made for this page, rather
    // than by a direct connection.
    connect(&host, &SettingsHost::changed, new RefreshWhenShown(this, [this] { refresh(); }), &RefreshWhenShown::changed);
    refresh();
}

QString AboutPage::guideAddress() const
{
    // The address depends on both the chosen app language and the system's list of UI languages.
    return settingsrules::guideAddress(m_host.settings().language, QLocale::system().uiLanguages());
}

void AboutPage::refresh()
{
    const AppLanguage language = m_host.settings().language;
    auto pair = [language](const char* english, const char* chinese) {
        return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
    };
    // Every text is set again on each refresh, so switching language updates all labels in place.
    m_version->setText(settingsrules::versionLine(AppInfo::version(), language));
    m_description->setText(pair("A native Linux conversation sidekick. Listen, find relevant knowledge, and get "
                                "words you can say aloud.",
                                "原生 Linux 对话助手。听取对话、查找相关资料，生成可以直接说出口的回答。"));
    m_author->setText(pair("Author on GitHub", "作者 GitHub 主页"));
    m_repository->setText(pair("Cuewright on GitHub", "Cuewright 项目仓库"));
    m_guide->setText(pair("Product guide · 中文 / English", "使用介绍 · 中文 / English"));
    m_report->setText(pair("Report a problem…", "反馈问题与诊断报告…"));
    if (m_updates)
        m_updates->setLanguage(language);
}

} // namespace cw
