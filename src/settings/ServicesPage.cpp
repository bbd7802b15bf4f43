#include "settings/ServicesPage.h"

#include "core/L10n.h"
#include "settings/AnalysisRole.h"
#include "settings/KnowledgePage.h"
#include "settings/KnowledgeRole.h"
#include "settings/ServicesHost.h"
#include "settings/ServicesRules.h"
#include "settings/SettingsView.h"
#include "settings/SpeechRole.h"
#include "ui/Theme.h"

#include "ui/SegmentedPicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace cw {

namespace {

// A stack page that takes the height of its current widget only, so short roles do not
// inherit the height of long ones.
class FittingStack : public QStackedWidget {
public:
    using QStackedWidget::QStackedWidget;
    QSize sizeHint() const override { return currentWidget() ? currentWidget()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override
    {
        return currentWidget() ? currentWidget()->minimumSizeHint() : QSize();
    }
};

} // namespace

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
    for (int i = 0; i < 4; ++i)
        segments->addSegment(QStringLiteral("service-role-%1").arg(i));
    m_segments = segments->group();
    picker->addWidget(segments);
    picker->addStretch();
    column->addLayout(picker);
    connect(m_segments, &QButtonGroup::idClicked, this, [this](int id) {
        setRole(id);
        Q_EMIT roleChosen(m_role);
    });

    m_stack = new FittingStack(this);
    m_speech = new SpeechRole(host, m_stack);
    QWidget* triggers = parts.answerTriggers ? parts.answerTriggers(m_stack) : nullptr;
    if (!triggers) {
        triggers = new QWidget(m_stack);
        triggers->setObjectName(QStringLiteral("services-answer-triggers"));
    }
    m_knowledge = new KnowledgeRole(host, m_stack);
    connect(m_knowledge, &KnowledgeRole::openKnowledgeLibrary, this, &ServicesPage::openKnowledgeLibrary);
    m_analysis = new AnalysisRole(host, parts.answerConfiguration, m_stack);
    for (QWidget* page : std::initializer_list<QWidget*>{m_speech, triggers, m_knowledge, m_analysis})
        m_stack->addWidget(page);
    column->addWidget(m_stack);
    column->addStretch();

    connect(&host, &ServicesHost::changed, this, &ServicesPage::refresh);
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
        segment->setText(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
        segment->setChecked(i == m_role);
    }
    if (m_stack->currentIndex() != m_role) {
        m_stack->setCurrentIndex(m_role);
        m_stack->updateGeometry();
    }
}

void installServicesPages(SettingsView& view, ServicesHost& host, ServicesPage::Parts parts)
{
    auto* services = new ServicesPage(host, std::move(parts), view.serviceRole());
    auto* knowledge = new KnowledgePage(host);
    view.setPageWidget(SettingsPage::services, services);
    view.setPageWidget(SettingsPage::knowledge, knowledge);
    QObject::connect(services, &ServicesPage::roleChosen, &view, &SettingsView::setServiceRole);
    QObject::connect(&view, &SettingsView::serviceRoleChanged, services, &ServicesPage::setRole);
    QObject::connect(services, &ServicesPage::openKnowledgeLibrary, &view,
                     [&view] { view.setPage(SettingsPage::knowledge); });
    QObject::connect(knowledge, &KnowledgePage::openServices, &view, [&view](int role) {
        view.setServiceRole(role);
        view.setPage(SettingsPage::services);
    });
}

} // namespace cw
