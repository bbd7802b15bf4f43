/*
 * Builds the Services page: a label and a four-segment picker above four role widgets that share
 * one column, with only the chosen role visible. Clicking a segment calls setRole, which
 * normalizes the id and refreshes, and then emits roleChosen with the normalized value. refresh
 * re-translates the picker and brings check states and visibility in line with m_role.
 * installServicesPages registers lazy builders for this page and the Knowledge page and wires role
 * and page navigation in both directions through the SettingsView.
 */
#include "settings/ServicesPage.h"

#include "core/L10n.h"
#include "settings/AnalysisRole.h"
#include "settings/KnowledgePage.h"
#include "settings/KnowledgeRole.h"
#include "settings/ServicesHost.h"
#include "settings/ServicesRules.h"
#include "settings/SettingsView.h"
#include "settings/SpeechRole.h"
#include "ui/RefreshWhenShown.h"
#include "ui/Theme.h"

#include "ui/SegmentedPicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw {

ServicesPage::ServicesPage(ServicesHost& host, Parts parts, int role, QWidget* parent)
    : QWidget(parent), m_host(host), m_role(servicesrules::normalizedRole(role))
{
    setObjectName(QStringLiteral("services-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(20);
    auto* picker = new QHBoxLayout;
    picker->setSpacing(0);
    m_pickerLabel = new QLabel(this);
    picker->addWidget(m_pickerLabel);
    picker->addSpacing(10);
    auto* segments = new SegmentedPicker(this);
    segments->setObjectName(QStringLiteral("service-role"));
    // Names the group its segments belong to.
    m_pickerLabel->setBuddy(segments);
    // refresh looks up button(i) and titles[i] for i from 0 to 3, so the segments must be added in
    // role order and their count must match roleTitles and m_roles.
    for (int i = 0; i < 4; ++i)
        segments->addSegment(QStringLiteral("service-role-%1").arg(i));
    m_segments = segments->group();
    picker->addWidget(segments);
    picker->addStretch();
    column->addLayout(picker);
    // setRole runs before the emit, so roleChosen carries the normalized role and the page already
    // shows it when listeners react.
    connect(m_segments, &QButtonGroup::idClicked, this, [this](int id) {
        setRole(id);
        Q_EMIT roleChosen(m_role);
    });

    // The roles sit in the page's own column with only the shown one visible: a stacked
    // layout would answer the scroll area's height-for-width with its tallest role, hidden
    // ones included, and a short role would scroll into hundreds of pixels of nothing.
    m_speech = new SpeechRole(host, this);
    // A Parts without answerTriggers, or a factory that returns null, gets an empty named
    // placeholder so that m_roles still holds four widgets with the triggers at index 1.
    QWidget* triggers = parts.answerTriggers ? parts.answerTriggers(this) : nullptr;
    if (!triggers) {
        triggers = new QWidget(this);
        triggers->setObjectName(QStringLiteral("services-answer-triggers"));
    }
    m_knowledge = new KnowledgeRole(host, this);
    connect(m_knowledge, &KnowledgeRole::openKnowledgeLibrary, this, &ServicesPage::openKnowledgeLibrary);
    m_analysis = new AnalysisRole(host, parts.answerConfiguration, this);
    // The position in this list is the role number that refresh compares with m_role.
    m_roles = {m_speech, triggers, m_knowledge, m_analysis};
    // Every role starts hidden and refresh shows the one matching m_role; they are added before
    // the stretch so the stretch keeps the shown role at the top.
    for (QWidget* role : m_roles) {
        role->setVisible(false);
        column->addWidget(role);
    }
    column->addStretch();

    // Host changes reach refresh through a RefreshWhenShown object parented to this page instead
    // of calling refresh directly.
    connect(&host, &ServicesHost::changed, new RefreshWhenShown(this, [this] { refresh(); }), &RefreshWhenShown::changed);
    // Initial pass so the first display already has translated titles and the right role showing.
    refresh();
}

void ServicesPage::setRole(int role)
{
    m_role = servicesrules::normalizedRole(role);
    refresh();
}

void ServicesPage::refresh()
{
    const AppLanguage language = m_host.settings().language;
    m_pickerLabel->setText(L10n::text(QStringLiteral("Service role"), language));
    const QStringList titles = servicesrules::roleTitles(language);
    for (int i = 0; i < 4; ++i) {
        QAbstractButton* segment = m_segments->button(i);
        QString text = titles[i];
        // Ampersands are doubled so a title such as "Analysis & answers" shows a literal '&'
        // instead of marking a mnemonic. The title is copied first because replace changes the
        // string in place.
        segment->setText(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
        segment->setChecked(i == m_role);
    }
    // The test is true only when the chosen role is hidden or another role is visible, so
    // setVisible is called only on widgets whose state is wrong.
    for (int i = 0; i < m_roles.size(); ++i)
        if (m_roles[i]->isHidden() == (i == m_role))
            m_roles[i]->setVisible(i == m_role);
}

void installServicesPages(SettingsView& view, ServicesHost& host, ServicesPage::Parts parts)
{
    // Each page is built when first shown, on the role the window holds then.
    view.setPageBuilder(SettingsPage::services, [&view, &host, parts = std::move(parts)] {
        auto* services = new ServicesPage(host, parts, view.serviceRole());
        QObject::connect(services, &ServicesPage::roleChosen, &view, &SettingsView::setServiceRole);
        // Keeps an already built page in step when the window's role changes from elsewhere, for
        // example through the Knowledge page's openServices.
        QObject::connect(&view, &SettingsView::serviceRoleChanged, services, &ServicesPage::setRole);
        QObject::connect(services, &ServicesPage::openKnowledgeLibrary, &view,
                         [&view] { view.setPage(SettingsPage::knowledge); });
        return services;
    });
    view.setPageBuilder(SettingsPage::knowledge, [&view, &host] {
        auto* knowledge = new KnowledgePage(host);
        QObject::connect(knowledge, &KnowledgePage::openServices, &view, [&view](int role) {
            // The role is set before the page switch, so a Services page that this switch builds
            // starts on the requested role.
            view.setServiceRole(role);
            view.setPage(SettingsPage::services);
        });
        return knowledge;
    });
}

} // namespace cw
