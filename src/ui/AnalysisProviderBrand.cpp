/*
 * Shows one answer service as a logo beside its localised brand name, with the model either in a
 * second label under the name (full) or only in the tooltip (compact). Every text is set in
 * updateTexts. The constructor, setLanguage and each resize call it, so the model label is cut
 * again to its current width and the accessible name is rebuilt. The accessible name goes through
 * AccessibleText, which sends it only when it differs.
 */
#include "ui/AccessibleText.h"
#include "ui/AnalysisProviderBrand.h"

#include "core/L10n.h"
#include "ui/AnalysisProviderLogo.h"
#include "ui/Fonts.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace cw {

namespace {

void useSecondaryColour(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::textSecondary(false));
    label->setPalette(palette);
}

} // namespace

AnalysisProviderBrand::AnalysisProviderBrand(ReasoningService service, const QString& model, bool compact,
                                             QWidget* parent)
    : QWidget(parent), m_service(service), m_modelText(model), m_compact(compact),
      m_logo(new AnalysisProviderLogo(service, compact ? 18 : 32, this)), m_name(new QLabel(this))
{
    setObjectName(QStringLiteral("onboarding-practice-provider"));
    m_name->setTextFormat(Qt::PlainText);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(compact ? 6 : 12);
    row->addWidget(m_logo, 0, Qt::AlignVCenter);
    if (compact) {
        m_name->setFont(Fonts::ui(11));
        useSecondaryColour(m_name);
        m_name->setToolTip(model);
        row->addWidget(m_name, 0, Qt::AlignVCenter);
    } else {
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        column->setContentsMargins(0, 0, 0, 0);
        m_name->setFont(Fonts::ui(17, QFont::DemiBold));
        m_model = new QLabel(this);
        m_model->setTextFormat(Qt::PlainText);
        m_model->setFont(Fonts::ui(11));
        m_model->setWordWrap(false);
        m_model->setToolTip(model);
        // Ignored horizontally so a long model string never widens the column; the label takes the
        // width the layout gives and updateTexts elides to it.
        m_model->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_model->setMinimumWidth(0);
        useSecondaryColour(m_model);
        column->addWidget(m_name);
        column->addWidget(m_model);
        row->addLayout(column, 1);
    }
    // Compact rows push the logo and name to the leading edge; the full layout already gives the
    // column stretch 1.
    row->addStretch(compact ? 1 : 0);
    updateTexts();
}

void AnalysisProviderBrand::setLanguage(AppLanguage language)
{
    m_language = language;
    updateTexts();
}

void AnalysisProviderBrand::updateTexts()
{
    m_name->setText(L10n::text(brandName(m_service), m_language));
    if (m_model) {
        // One line, cut with an ellipsis at the available width; the tooltip has it all.
        const int available = qMax(0, m_model->width());
        m_model->setText(available > 0 ? m_model->fontMetrics().elidedText(m_modelText, Qt::ElideRight, available)
                                        : m_modelText);
    }
    // Compact reads only the brand name; the full form reads "name, model" from the uncut model
    // string, so elision never shortens what is spoken.
    AccessibleText::setName(this, m_compact ? m_name->text() : m_name->text() + QStringLiteral(", ") + m_modelText);
}

void AnalysisProviderBrand::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Elision depends on the label's width, so each resize recomputes it; an unchanged accessible
    // name sends nothing.
    updateTexts();
}

} // namespace cw
