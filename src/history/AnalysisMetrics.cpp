#include "history/AnalysisMetrics.h"

#include "history/AnalysisMetricIcon.h"
#include "history/AnalysisMetricsRules.h"
#include "ui/Fonts.h"
#include "ui/MarkdownText.h"
#include "ui/StaggeredBlurNumber.h"
#include "ui/PlainText.h"
#include "ui/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw {

namespace {


// A figure with its unit: an animated number for measured data, plain text for an estimate.
QWidget* figure(const std::optional<QString>& value, const QString& suffix, bool estimate,
                const AnalysisMetricsRules& rules, QWidget* parent)
{
    if (!value)
        return plainLabel(rules.noData(), Fonts::ui(12, QFont::DemiBold), Theme::textPrimary(false), parent, false);
    // The animated number reserves room for one number; a range is written out plainly.
    if (estimate || value->contains(QChar(0x2013)))
        return plainLabel(*value + suffix, Fonts::digits(estimate ? 17 : 21), Theme::textPrimary(false), parent, false);
    return new StaggeredBlurNumber(*value, QString(), suffix, 21, 3, true, true, parent);
}

QWidget* valueRow(QWidget* number, std::optional<AnalysisMetricTier> tier, const QString& explanation,
                  const AnalysisMetricsRules& rules, QWidget* parent, const QString& name)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    number->setParent(row);
    layout->addWidget(number, 0, Qt::AlignBottom);
    auto* icon = new AnalysisMetricIcon(row);
    icon->setTier(tier, rules.tierTitle(tier), explanation);
    layout->addWidget(icon, 0, Qt::AlignBottom);
    layout->addStretch(1);
    return row;
}

// A link shown as Markdown so it opens only on click, and only for web addresses.
QString link(const QString& text, const QString& address)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('['), QStringLiteral("\\[")).replace(QLatin1Char(']'), QStringLiteral("\\]"));
    return QStringLiteral("[%1](<%2>)").arg(escaped, address);
}

} // namespace

AnalysisMetrics::AnalysisMetrics(const AppSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("analysis-performance"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void AnalysisMetrics::setSettings(const AppSettings& settings)
{
    m_settings = settings;
    rebuild();
}

void AnalysisMetrics::rebuild()
{
    delete m_content;
    delete m_details;
    m_details = nullptr;
    const AnalysisMetricsRules rules(m_settings);
    m_content = new QWidget(this);
    layout()->addWidget(m_content);
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(7);
    grid->setContentsMargins(0, 2, 0, 2);
    const QFont titleFont = Fonts::ui(10);
    grid->addWidget(plainLabel(rules.latencyTitle(), titleFont, Theme::textSecondary(false), m_content), 0, 0, Qt::AlignTop);
    grid->addWidget(plainLabel(rules.speedTitle(), titleFont, Theme::textSecondary(false), m_content), 0, 1, Qt::AlignTop);
    grid->addWidget(plainLabel(rules.priceTitle(), titleFont, Theme::textSecondary(false), m_content), 0, 2, Qt::AlignTop);
    auto* latency = valueRow(figure(rules.latencyValue(), QStringLiteral(" s"), rules.estimate(), rules, nullptr),
                             rules.latencyTier(), rules.latencyExplanation(), rules, m_content,
                             QStringLiteral("analysis-latency"));
    latency->setMinimumWidth(124);
    grid->addWidget(latency, 1, 0);
    auto* speed = valueRow(figure(rules.speedValue(), QStringLiteral(" tok/s"), rules.estimate(), rules, nullptr),
                           rules.speedTier(), rules.speedExplanation(), rules, m_content, QStringLiteral("analysis-speed"));
    speed->setMinimumWidth(152);
    grid->addWidget(speed, 1, 1);
    if (const auto& price = rules.price()) {
        auto* prices = new QWidget(m_content);
        prices->setObjectName(QStringLiteral("analysis-price"));
        prices->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); // kept at its natural size
        auto* row = new QHBoxLayout(prices);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        const QString symbol = price->currency == AnalysisCurrency::usd ? QStringLiteral("$") : QStringLiteral("¥");
        for (const auto& [english, chinese, amount] :
             {std::tuple{QStringLiteral("Input"), QStringLiteral("输入"), price->input()},
              std::tuple{QStringLiteral("Output"), QStringLiteral("输出"), price->output()}}) {
            auto* group = new QHBoxLayout;
            group->setSpacing(4);
            group->addWidget(plainLabel(rules.text(english, chinese), Fonts::ui(11, QFont::Medium), Theme::textSecondary(false),
                                   prices, false),
                             0, Qt::AlignBottom);
            group->addWidget(new StaggeredBlurNumber(QString::asprintf("%.2f", amount), symbol, QString(), 17, 2, true,
                                                     false, prices),
                             0, Qt::AlignBottom);
            row->addLayout(group);
        }
        auto* icon = new AnalysisMetricIcon(prices);
        icon->setTier(rules.priceTier(), rules.tierTitle(rules.priceTier()), rules.priceExplanation());
        row->addWidget(icon, 0, Qt::AlignBottom);
        grid->addWidget(prices, 1, 2);
    } else {
        grid->addWidget(plainLabel(rules.priceMissing(), Fonts::ui(14, QFont::Medium), Theme::textPrimary(false), m_content,
                              false),
                        1, 2);
    }
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);

    auto* reference = new QHBoxLayout;
    reference->setSpacing(8);
    const QFont small = Fonts::ui(10);
    switch (rules.reference()) {
    case AnalysisMetricsRules::Reference::link: {
        auto* source = new MarkdownText(link(rules.referenceText(), rules.row()->sourceURL), m_content);
        source->setFont(small);
        source->setObjectName(QStringLiteral("analysis-reference"));
        source->setWordWrap(false);
        reference->addWidget(source);
        reference->addWidget(plainLabel(rules.referenceDate(), small, Theme::textSecondary(false), m_content, false));
        break;
    }
    case AnalysisMetricsRules::Reference::none:
    case AnalysisMetricsRules::Reference::community: {
        auto* source = plainLabel(rules.referenceText(), small, Theme::textSecondary(false), m_content, false);
        source->setObjectName(QStringLiteral("analysis-reference"));
        reference->addWidget(source);
        break;
    }
    case AnalysisMetricsRules::Reference::hidden: break;
    }
    reference->addStretch(1);
    auto* button = new QPushButton(QString(rules.detailsButton()).replace(QLatin1Char('&'), QStringLiteral("&&")), m_content);
    button->setObjectName(QStringLiteral("analysis-reference-details"));
    button->setFlat(true);
    button->setFont(small);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; }").arg(Theme::accent().name()));
    connect(button, &QPushButton::clicked, this, &AnalysisMetrics::showDetails);
    reference->addWidget(button);
    layout->addLayout(reference);

    layout->addWidget(plainLabel(rules.caveat(), small, Theme::textSecondary(false), m_content));
    if (const auto note = rules.firstAnswerNote()) {
        auto* line = plainLabel(*note, Fonts::ui(11), Theme::warning(), m_content);
        line->setObjectName(QStringLiteral("analysis-first-answer"));
        layout->addWidget(line);
    }
}

void AnalysisMetrics::showDetails()
{
    delete m_details;
    const AnalysisMetricsRules rules(m_settings);
    m_details = new QFrame(this, Qt::Popup);
    m_details->setObjectName(QStringLiteral("analysis-details"));
    m_details->setFrameShape(QFrame::StyledPanel);
    m_details->setFixedWidth(390);
    auto* layout = new QVBoxLayout(m_details);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(10);
    const QStringList lines = rules.details();
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // "text <address>" lines are links.
        if (line.endsWith(u'>') && line.contains(QStringLiteral(" <"))) {
            const qsizetype at = line.lastIndexOf(QStringLiteral(" <"));
            auto* text = new MarkdownText(link(line.left(at), line.mid(at + 2).chopped(1)), m_details);
            text->setFont(Fonts::ui(12));
            layout->addWidget(text);
            continue;
        }
        const bool heading = i == 0 || line == rules.text(QStringLiteral("Price per 1,000,000 tokens"),
                                                          QStringLiteral("每 100 万 Token 价格"));
        if (heading && i > 0) {
            auto* divider = new QFrame(m_details);
            divider->setFrameShape(QFrame::HLine);
            layout->addWidget(divider);
        }
        auto* text = plainLabel(line, heading ? Fonts::ui(13, QFont::DemiBold) : Fonts::ui(12),
                           heading || i == 1 ? Theme::textPrimary(false) : Theme::textSecondary(false), m_details);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(text);
    }
    auto* button = findChild<QPushButton*>(QStringLiteral("analysis-reference-details"));
    m_details->adjustSize();
    const QPoint anchor = button ? button->mapToGlobal(QPoint(button->width() / 2, 0)) : mapToGlobal(QPoint());
    m_details->move(anchor.x() - m_details->width() / 2, anchor.y() - m_details->height() - 4);
    m_details->show();
}

} // namespace cw
