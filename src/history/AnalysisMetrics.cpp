/*
 * Shows the reference latency, speed and price of the model chosen in AppSettings, each with a
 * tier glyph, plus a source line and a details popover. Every change runs through refresh. refresh
 * builds an AnalysisMetricsRules from the stored settings and passes it to setFigure, setPrice and
 * rebuildReference. These reuse a number widget when its kind or currency symbol is unchanged, so
 * values animate; otherwise they rebuild it. refresh and resizeEvent both call arrange, which
 * switches the figures box between a three-column grid and a stacked layout by comparing the width
 * with wideWidth.
 */
#include "history/AnalysisMetrics.h"

#include "history/AnalysisMetricIcon.h"
#include "history/AnalysisMetricsRules.h"
#include "ui/AppStyle.h"
#include "ui/BlockReplacer.h"
#include "ui/Fonts.h"
#include "ui/MarkdownView.h"
#include "ui/PlainText.h"
#include "ui/PopoverFrame.h"
#include "ui/StaggeredBlurNumber.h"
#include "ui/Theme.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace cw {

namespace {

// Minimum widths of the latency and speed columns, in pixels; they also act as floors in widest.
constexpr int latencyColumn = 124;
constexpr int speedColumn = 152;
// Gap between the columns in the side-by-side grid, and between latency and speed when stacked.
constexpr int wideColumnSpacing = 12;
constexpr int compactColumnSpacing = 18;

// A link shown as Markdown so it opens only on click, and only for web addresses.
QString link(const QString& text, const QString& address)
{
    // Brackets are escaped so the label cannot close the link text early. The address is wrapped
    // in angle brackets so it stays one destination.
    QString escaped = text;
    escaped.replace(QLatin1Char('['), QStringLiteral("\\[")).replace(QLatin1Char(']'), QStringLiteral("\\]"));
    return QStringLiteral("[%1](<%2>)").arg(escaped, address);
}

// The figures' box: however the figures stand, it may be as narrow as their stacked form.
class FiguresBox : public QWidget {
public:
    using QWidget::QWidget;
    // Reports the stacked width with no height, so the parent may shrink the box to it even while
    // the grid is in place.
    QSize minimumSizeHint() const override { return {compactWidth, 0}; }
    int compactWidth = 0;
};

// The largest sizeHint width among `widgets`, never below `floor`.
int widest(std::initializer_list<const QWidget*> widgets, int floor = 0)
{
    int width = floor;
    for (const QWidget* widget : widgets)
        width = std::max(width, widget->sizeHint().width());
    return width;
}

} // namespace

AnalysisMetrics::AnalysisMetrics(const AppSettings& settings, QWidget* parent) : QWidget(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("analysis-performance"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // Created as FiguresBox; refresh depends on this when it casts m_figures to set compactWidth.
    m_figures = new FiguresBox(this);
    m_figures->setObjectName(QStringLiteral("analysis-figures"));
    const QFont titleFont = Fonts::ui(10);
    // Titles start empty; refresh fills them in the current language.
    m_latencyTitle = plainLabel({}, titleFont, Theme::textSecondary(false), m_figures);
    m_speedTitle = plainLabel({}, titleFont, Theme::textSecondary(false), m_figures);
    m_priceTitle = plainLabel({}, titleFont, Theme::textSecondary(false), m_figures);
    // The figures get no layout here; arrange builds it once refresh knows the widths.
    m_latency = makeFigure(QStringLiteral("analysis-latency"), latencyColumn);
    m_speed = makeFigure(QStringLiteral("analysis-speed"), speedColumn);

    m_price = new QWidget(m_figures);
    m_price->setObjectName(QStringLiteral("analysis-price-box"));
    auto* price = new QHBoxLayout(m_price);
    price->setContentsMargins(0, 0, 0, 0);
    price->setSpacing(0);
    // The missing-price label and the price values share one row; setPrice shows exactly one of
    // them.
    m_priceMissing = plainLabel({}, Fonts::ui(14, QFont::Medium), Theme::textPrimary(false), m_price, false);
    m_priceMissing->setObjectName(QStringLiteral("analysis-price-missing"));
    price->addWidget(m_priceMissing);
    m_priceValues = new QWidget(m_price);
    m_priceValues->setObjectName(QStringLiteral("analysis-price"));
    m_priceValues->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); // kept at its natural size
    auto* values = new QHBoxLayout(m_priceValues);
    values->setContentsMargins(0, 0, 0, 0);
    values->setSpacing(10);
    const QFont labelFont = Fonts::ui(11, QFont::Medium);
    m_inputLabel = plainLabel({}, labelFont, Theme::textSecondary(false), m_priceValues, false);
    m_outputLabel = plainLabel({}, labelFont, Theme::textSecondary(false), m_priceValues, false);
    // The input and output numbers and the icon's place in the layout are only created by
    // setPrice, the first time it sees a currency symbol.
    m_priceIcon = new AnalysisMetricIcon(m_priceValues);
    price->addWidget(m_priceValues);
    price->addStretch(1);
    layout->addWidget(m_figures);
    layout->addStretch(1); // spare height stays below the text

    // Fills every text, creates the numbers, builds the reference block and chooses the first
    // arrangement.
    refresh();
}

AnalysisMetrics::Figure AnalysisMetrics::makeFigure(const QString& name, int minimumWidth)
{
    Figure figure;
    figure.row = new QWidget(m_figures);
    figure.row->setObjectName(name);
    figure.row->setMinimumWidth(minimumWidth);
    figure.layout = new QHBoxLayout(figure.row);
    figure.layout->setContentsMargins(0, 0, 0, 0);
    figure.layout->setSpacing(6);
    figure.icon = new AnalysisMetricIcon(figure.row);
    // Each row holds the icon, then a stretch. setFigure inserts the number in front of the icon.
    figure.layout->addWidget(figure.icon, 0, Qt::AlignBottom);
    figure.layout->addStretch(1);
    return figure;
}

void AnalysisMetrics::setSettings(const AppSettings& settings)
{
    m_settings = settings;
    refresh();
}

void AnalysisMetrics::setFigure(Figure& figure, const std::optional<QString>& value, const QString& suffix,
                                std::optional<AnalysisMetricTier> tier, const QString& explanation,
                                const AnalysisMetricsRules& rules)
{
    using Kind = Figure::Kind;
    // The animated number reserves room for one number; a range or an estimate is written out plainly.
    const Kind kind = !value ? Kind::none
                      : rules.estimate() || value->contains(QChar(0x2013)) ? Kind::plain
                                                                            : Kind::animated;
    // Only an animated number followed by another animated number is updated in place. For
    // example, "1.2" then "0.9" animates, while "0.8–1.3" or any estimate replaces the widget with
    // plain text (17 pt for estimates).
    if (kind == Kind::animated && figure.kind == Kind::animated) {
        static_cast<StaggeredBlurNumber*>(figure.number)->setNumber(*value);
    } else {
        // Deleting a null number on the first call does nothing. A deleted widget leaves its
        // layout by itself.
        delete figure.number;
        if (kind == Kind::animated)
            figure.number = new StaggeredBlurNumber(*value, QString(), suffix, 21, 3, true, true, figure.row);
        else if (kind == Kind::plain)
            figure.number = plainLabel(*value + suffix, Fonts::digits(rules.estimate() ? 17 : 21),
                                       Theme::textPrimary(false), figure.row, false);
        else
            figure.number = plainLabel(rules.noData(), Fonts::ui(12, QFont::DemiBold), Theme::textPrimary(false),
                                       figure.row, false);
        // For example, the latency row's number becomes "analysis-latency-value".
        figure.number->setObjectName(figure.row->objectName() + QStringLiteral("-value"));
        // Index 0 puts the number to the left of the icon.
        figure.layout->insertWidget(0, figure.number, 0, Qt::AlignBottom);
        figure.kind = kind;
    }
    // The tier is set on every call, so its help text follows new settings even when the glyph
    // stays.
    figure.icon->setTier(tier, rules.tierTitle(tier), explanation);
}

void AnalysisMetrics::setPrice(const AnalysisMetricsRules& rules)
{
    const auto& price = rules.price();
    // Exactly one of the missing-price label and the values is visible.
    m_priceMissing->setVisible(!price);
    m_priceValues->setVisible(price.has_value());
    // Set even when a price exists, so the label is current if the price later disappears.
    m_priceMissing->setText(rules.priceMissing());
    if (!price) {
        // An empty tier hides the price icon.
        m_priceIcon->setTier(std::nullopt, {}, {});
        return;
    }
    m_inputLabel->setText(rules.text(QStringLiteral("Input"), QStringLiteral("输入")));
    m_outputLabel->setText(rules.text(QStringLiteral("Output"), QStringLiteral("输出")));
    const QString symbol = price->currency == AnalysisCurrency::usd ? QStringLiteral("$") : QStringLiteral("¥");
    // Two decimals, for example 0.55 stays "0.55" and 2 becomes "2.00".
    const QString input = QString::asprintf("%.2f", price->input());
    const QString output = QString::asprintf("%.2f", price->output());
    // m_priceSymbol starts empty, so the first price always takes the rebuild branch.
    if (symbol == m_priceSymbol) {
        m_input->setNumber(input);
        m_output->setNumber(output);
    } else {
        // A new currency is a new figure, not a changed number.
        delete m_input;
        delete m_output;
        // m_input and m_output were deleted just above (null on the first pass), which also takes
        // them out of their old groups.
        m_input = new StaggeredBlurNumber(input, symbol, QString(), 17, 2, true, false, m_priceValues);
        m_input->setObjectName(QStringLiteral("analysis-price-input"));
        m_output = new StaggeredBlurNumber(output, symbol, QString(), 17, 2, true, false, m_priceValues);
        m_output->setObjectName(QStringLiteral("analysis-price-output"));
        m_priceSymbol = symbol;
        auto* values = static_cast<QHBoxLayout*>(m_priceValues->layout());
        // Deleting the items removes the old group layouts and their item wrappers. The labels and
        // the icon stay children of m_priceValues and are added again below.
        while (values->count() > 0)
            delete values->takeAt(0);
        // One group per side, label then number, aligned on the baseline side; the tier icon
        // follows both.
        for (auto [label, number] : {std::pair{m_inputLabel, m_input}, std::pair{m_outputLabel, m_output}}) {
            auto* group = new QHBoxLayout;
            group->setSpacing(4);
            group->addWidget(label, 0, Qt::AlignBottom);
            group->addWidget(number, 0, Qt::AlignBottom);
            values->addLayout(group);
        }
        values->addWidget(m_priceIcon, 0, Qt::AlignBottom);
    }
    // The price tier is set on every call, so the help text follows the settings even when the
    // currency is unchanged.
    m_priceIcon->setTier(rules.priceTier(), rules.tierTitle(rules.priceTier()), rules.priceExplanation());
}

void AnalysisMetrics::rebuildReference(const AnalysisMetricsRules& rules)
{
    // Made again only when what it says changes: the details button keeps its place in the
    // Tab order and the focus while the user types elsewhere on the page.
    QStringList shown{QString::number(int(rules.reference())), rules.referenceText(), rules.referenceDate(),
                      rules.detailsButton(), rules.caveat(), rules.firstAnswerNote().value_or(QString())};
    // Only a linked source shows its address, so only then can an address change alter the block.
    if (rules.reference() == AnalysisMetricsRules::Reference::link)
        shown << rules.row()->sourceURL;
    // An unchanged block is kept as it is.
    if (m_reference && shown == m_referenceShown)
        return;
    m_referenceShown = shown;
    // The new block is built while the previous one is still shown; BlockReplacer swaps them at
    // the end.
    QWidget* previous = std::exchange(m_reference, new QWidget(this));
    auto* column = new QVBoxLayout(m_reference);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* reference = new QHBoxLayout;
    reference->setSpacing(8);
    const QFont small = Fonts::ui(10);
    // A hidden reference shows no source text, only the details button.
    switch (rules.reference()) {
    case AnalysisMetricsRules::Reference::link: {
        auto* source = new MarkdownView(link(rules.referenceText(), rules.row()->sourceURL), m_reference);
        source->setFont(small);
        source->setObjectName(QStringLiteral("analysis-reference"));
        source->setWordWrap(false);
        reference->addWidget(source);
        reference->addWidget(plainLabel(rules.referenceDate(), small, Theme::textSecondary(false), m_reference, false));
        break;
    }
    case AnalysisMetricsRules::Reference::none:
    case AnalysisMetricsRules::Reference::community: {
        auto* source = plainLabel(rules.referenceText(), small, Theme::textSecondary(false), m_reference, false);
        source->setObjectName(QStringLiteral("analysis-reference"));
        reference->addWidget(source);
        break;
    }
    case AnalysisMetricsRules::Reference::hidden: break;
    }
    reference->addStretch(1);
    auto* button =
        new QPushButton(QString(rules.detailsButton()).replace(QLatin1Char('&'), QStringLiteral("&&")), m_reference);
    button->setObjectName(QStringLiteral("analysis-reference-details"));
    button->setFont(small);
    AppStyle::setLink(button, Theme::accentText(false));
    connect(button, &QPushButton::clicked, this, &AnalysisMetrics::showDetails);
    reference->addWidget(button);
    column->addLayout(reference);

    column->addWidget(plainLabel(rules.caveat(), small, Theme::textSecondary(false), m_reference));
    if (const auto note = rules.firstAnswerNote()) {
        auto* line = plainLabel(*note, Fonts::ui(11), Theme::warningText(false), m_reference);
        line->setObjectName(QStringLiteral("analysis-first-answer"));
        column->addWidget(line);
    }
    // After the first build, BlockReplacer puts the new block where the previous one was.
    if (previous) {
        BlockReplacer::replace(previous, m_reference);
    } else {
        // Index 1 places the block after the figures box and before the stretch that keeps spare
        // height at the bottom.
        static_cast<QVBoxLayout*>(layout())->insertWidget(1, m_reference);
        BlockReplacer::replace(nullptr, m_reference);
    }
}

void AnalysisMetrics::refresh()
{
    // Built once per refresh from the stored settings; every part below reads this same instance.
    const AnalysisMetricsRules rules(m_settings);
    m_latencyTitle->setText(rules.latencyTitle());
    m_speedTitle->setText(rules.speedTitle());
    m_priceTitle->setText(rules.priceTitle());
    setFigure(m_latency, rules.latencyValue(), QStringLiteral(" s"), rules.latencyTier(), rules.latencyExplanation(),
              rules);
    setFigure(m_speed, rules.speedValue(), QStringLiteral(" tok/s"), rules.speedTier(), rules.speedExplanation(),
              rules);
    setPrice(rules);
    rebuildReference(rules);
    // An open popover follows the settings it describes.
    if (m_details && m_details->isVisible() && rules.details() != m_detailsShown)
        showDetails();

    // The stacked width is the wider of latency plus speed and the price column. For example, with
    // titles narrower than their floors, it is 124 + 18 + 152 = 294 unless the price is wider.
    auto* box = static_cast<FiguresBox*>(m_figures);
    box->compactWidth = std::max(widest({m_latencyTitle, m_latency.row}, latencyColumn) + compactColumnSpacing
                                     + widest({m_speedTitle, m_speed.row}, speedColumn),
                                 widest({m_priceTitle, m_price}));
    // Text widths may have changed, so the arrangement is checked again.
    arrange(width() < wideWidth());
}

int AnalysisMetrics::wideWidth() const
{
    // For example, 124 + 12 + 152 + 12 plus the price column when the titles fit their floors.
    return widest({m_latencyTitle, m_latency.row}, latencyColumn) + wideColumnSpacing
        + widest({m_speedTitle, m_speed.row}, speedColumn) + wideColumnSpacing + widest({m_priceTitle, m_price});
}

void AnalysisMetrics::arrange(bool compact)
{
    // m_compact always records the request. m_compactShown records the layout actually built and
    // is empty before the first call, so the first call always builds.
    m_compact = compact;
    if (m_compactShown == compact) {
        // The same arrangement only needs a new geometry, since size hints may have changed.
        m_figures->updateGeometry();
        return;
    }
    m_compactShown = compact;
    // The figures keep their widgets; only the layout around them changes.
    delete m_figures->layout();
    if (!compact) {
        auto* grid = new QGridLayout(m_figures);
        // No constraint, so the layout does not force a minimum size on the box; FiguresBox's
        // minimumSizeHint decides it.
        grid->setSizeConstraint(QLayout::SetNoConstraint);
        grid->setHorizontalSpacing(wideColumnSpacing);
        grid->setVerticalSpacing(7);
        grid->setContentsMargins(0, 2, 0, 2);
        grid->addWidget(m_latencyTitle, 0, 0, Qt::AlignTop);
        grid->addWidget(m_speedTitle, 0, 1, Qt::AlignTop);
        grid->addWidget(m_priceTitle, 0, 2, Qt::AlignTop);
        grid->addWidget(m_latency.row, 1, 0, Qt::AlignBottom);
        grid->addWidget(m_speed.row, 1, 1, Qt::AlignBottom);
        grid->addWidget(m_price, 1, 2, Qt::AlignBottom);
        // The empty fourth column takes spare width, so the three figures stay at their natural
        // widths on the left.
        grid->setColumnStretch(3, 1);
    } else {
        auto* stack = new QVBoxLayout(m_figures);
        stack->setSizeConstraint(QLayout::SetNoConstraint);
        stack->setContentsMargins(0, 2, 0, 2);
        stack->setSpacing(14);
        auto column = [](QWidget* title, QWidget* value) {
            auto* layout = new QVBoxLayout;
            layout->setSpacing(7);
            layout->addWidget(title);
            layout->addWidget(value);
            return layout;
        };
        auto* row = new QHBoxLayout;
        row->setSpacing(compactColumnSpacing);
        row->addLayout(column(m_latencyTitle, m_latency.row));
        row->addLayout(column(m_speedTitle, m_speed.row));
        row->addStretch(1);
        // Latency and speed line up at the top even when one column is taller.
        row->setAlignment(Qt::AlignTop);
        stack->addLayout(row);
        stack->addLayout(column(m_priceTitle, m_price));
    }
    m_figures->updateGeometry();
}

void AnalysisMetrics::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Each resize compares the new width with the side-by-side width and switches the layout only
    // when that result changes.
    arrange(width() < wideWidth());
}

void AnalysisMetrics::showDetails()
{
    // An open popover is removed with deferred deletion, and a new one is built from the current
    // settings.
    if (m_details)
        m_details->deleteLater();
    const AnalysisMetricsRules rules(m_settings);
    auto* details = new PopoverFrame(this);
    details->setObjectName(QStringLiteral("analysis-details"));
    // It deletes itself when closed; m_details is a QPointer, so it then reads null.
    details->setAttribute(Qt::WA_DeleteOnClose);
    details->setFixedWidth(390);
    details->setTitle(rules.detailsButton());
    // In the colours that read on the pop-over's fill, its window's own.
    const bool dark = details->isDark();
    QVBoxLayout* layout = details->content();
    layout->setSpacing(10);
    const QStringList lines = rules.details();
    m_detailsShown = lines;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // Blank lines are skipped, but `i` still counts them, so the first-line and second-line
        // rules below follow list positions.
        if (line.trimmed().isEmpty())
            continue; // a row without a presentation or basis leaves no gap
        // "text <address>" lines are links the keyboard reaches too; they open only web
        // addresses, and show theirs while the pointer rests on them.
        if (line.endsWith(u'>') && line.contains(QStringLiteral(" <"))) {
            // A line such as "Reference basis <address>" splits at the last " <". The button shows
            // the text before it, and the address is the part between the brackets.
            const qsizetype at = line.lastIndexOf(QStringLiteral(" <"));
            const QUrl address(line.mid(at + 2).chopped(1));
            // Ampersands are doubled so they show literally rather than as shortcuts.
            auto* source = new QPushButton(line.left(at).replace(QLatin1Char('&'), QStringLiteral("&&")), details);
            source->setFont(Fonts::ui(12));
            source->setToolTip(address.toString());
            AppStyle::setLink(source, Theme::accentText(dark));
            // Whether the address may open is checked at click time with
            // MarkdownRender::isOpenable.
            connect(source, &QPushButton::clicked, source, [address] {
                if (MarkdownRender::isOpenable(address))
                    QDesktopServices::openUrl(address);
            });
            layout->addWidget(source, 0, Qt::AlignLeft);
            continue;
        }
        // Headings are the first line and the price heading. The string must match the one
        // details() writes in the same language.
        const bool heading = i == 0 || line == rules.text(QStringLiteral("Price per 1,000,000 tokens"),
                                                          QStringLiteral("每 100 万 Token 价格"));
        // A divider precedes every heading except the first.
        if (heading && i > 0) {
            auto* divider = new QFrame(details);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            QPalette line = divider->palette();
            line.setColor(QPalette::WindowText, Theme::separator(dark));
            divider->setPalette(line);
            layout->addWidget(divider);
        }
        auto* text = plainLabel(line, heading ? Fonts::ui(13, QFont::DemiBold) : Fonts::ui(12),
                                heading || i == 1 ? Theme::textPrimary(dark) : Theme::textSecondary(dark), details);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(text);
    }
    m_details = details;
    // The popover points at the details button built by rebuildReference, or at the whole widget
    // if that button is not found.
    auto* button = findChild<QPushButton*>(QStringLiteral("analysis-reference-details"));
    details->showAt(button ? static_cast<QWidget*>(button) : this);
}

} // namespace cw
