/*
 * Provides the Knowledge page's import zone and its indexing progress view. The zone is a button
 * that takes both clicks and drops. A click calls selectDocuments, and a drop is read at once
 * through DocumentImport::load and passed to importDocuments, or its error text is passed to
 * reportError. Every change of language, indexing or drag state goes through refresh, which sets
 * the icon, texts, enabled state and accessible name together. IndexingProgressView shows a label,
 * a per cent and a bar scaled to 0..1000 that animates towards each new value; a factory installed
 * once makes a screen reader read it as a single progress bar.
 */
#include "settings/KnowledgeImportZone.h"

#include "core/L10n.h"
#include "core/SidekinError.h"
#include "knowledge/DocumentImport.h"
#include "settings/ServicesRules.h"
#include "ui/AccessibleText.h"
#include "ui/AppStyle.h"
#include "ui/CredentialStatus.h"
#include "ui/Icons.h"
#include "ui/MeasuredLabel.h"
#include "ui/MotionPreference.h"
#include "ui/Theme.h"
#include "ui/SymbolText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDragEnterEvent>
#include <QEasingCurve>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace cw {

namespace {

// The accent colour at the given opacity, used for both the zone's fill and its dashed border.
QColor blue(qreal alpha)
{
    QColor color = Theme::accent();
    color.setAlphaF(alpha);
    return color;
}

// The batch's progress to a screen reader: one progress bar named by its label, its value the
// whole per cent shown beside it. Its parts are not read on their own: it tells of no children,
// and so their changes (the per cent's text, each frame of the bar) stay off the bus
// (AccessibleText).
class ProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressAccessible(IndexingProgressView* view) : QAccessibleWidget(view, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    // The value is read from the view whenever it is asked for, so it always matches the per cent
    // text.
    QVariant currentValue() const override { return static_cast<IndexingProgressView*>(widget())->percent(); }
    // Read only: a value set from outside is ignored.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

// For any object other than an IndexingProgressView it returns nullptr, which leaves that object
// to Qt's other factories.
QAccessibleInterface* progressFactory(const QString&, QObject* object)
{
    auto* view = qobject_cast<IndexingProgressView*>(object);
    return view ? new ProgressAccessible(view) : nullptr;
}

} // namespace

KnowledgeImportZone::KnowledgeImportZone(AppLanguage language, bool isIndexing, std::function<void()> selectDocuments,
                                         std::function<void(const QList<QUrl>&)> importDocuments,
                                         std::function<void(const QString&)> reportError, QWidget* parent)
    : QAbstractButton(parent), m_language(language), m_indexing(isIndexing), m_import(std::move(importDocuments)),
      m_reportError(std::move(reportError))
{
    setObjectName(QStringLiteral("knowledge-import-zone"));
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(124);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // A stretch above and below keeps the icon row, title, subtitle and formats centred
    // vertically.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addStretch();
    auto* iconRow = new QHBoxLayout;
    m_spinner = new BusyIndicator(this, 18);
    m_icon = new QLabel(this);
    iconRow->addStretch();
    iconRow->addWidget(m_spinner);
    iconRow->addWidget(m_icon);
    iconRow->addStretch();
    column->addLayout(iconRow);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("knowledge-import-title"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_subtitle = new MeasuredLabel(this);
    m_subtitle->setObjectName(QStringLiteral("knowledge-import-subtitle"));
    m_formats = new MeasuredLabel(QStringLiteral("PDF · Markdown · TXT · DOCX"), this);
    m_formats->setFont(captionFont(m_formats->font()));
    for (QLabel* label : {m_title, m_subtitle, m_formats}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, label == m_formats ? Theme::textSecondary(false) : Theme::accentText(false));
        label->setPalette(palette);
        column->addWidget(label);
    }
    column->addStretch();
    // The labels and the spinner let mouse events through, so a click anywhere on the zone reaches
    // the button itself.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A click does nothing while busy or when no callback was given.
    connect(this, &QAbstractButton::clicked, this, [this, select = std::move(selectDocuments)] {
        if (!isBusy() && select)
            select();
    });
    refresh();
}

void KnowledgeImportZone::setLanguage(AppLanguage language)
{
    // The page passes both on with every report it gets; the same again changes nothing (a
    // new icon would lay the page out and draw it anew).
    if (language == m_language)
        return;
    m_language = language;
    refresh();
}

void KnowledgeImportZone::setIndexing(bool indexing)
{
    if (indexing == m_indexing)
        return;
    m_indexing = indexing;
    refresh();
}

QString KnowledgeImportZone::title() const
{
    // The titles are English keys; refresh translates them.
    if (isBusy())
        return QStringLiteral("Indexing documents…");
    return m_targeted ? QStringLiteral("Release to add to your knowledge base") : QStringLiteral("Import documents…");
}

// Never shorter than the minimum height set in the constructor (124), nor than its contents need.
QSize KnowledgeImportZone::sizeHint() const { return QSize(320, std::max(124, layout()->sizeHint().height())); }

// Everything shown is worked out again from the busy state, m_targeted and the language. The
// accessible name stays "Import documents…" whatever the visible title says.
void KnowledgeImportZone::refresh()
{
    const bool busy = isBusy();
    // A busy zone is disabled, so it takes no clicks and no drags.
    setEnabled(!busy);
    m_spinner->setVisible(busy);
    m_icon->setVisible(!busy);
    m_icon->setPixmap(Icons::tinted(m_targeted ? QStringLiteral("arrow.down.doc") : QStringLiteral("plus"), 25,
                                    Theme::accent(), devicePixelRatioF()));
    m_title->setText(L10n::text(title(), m_language));
    m_subtitle->setText(L10n::text(busy ? QStringLiteral("Wait for indexing to finish before adding more documents.")
                                        : QStringLiteral("or click to choose files"),
                                   m_language));
    AccessibleText::setName(this, L10n::text(QStringLiteral("Import documents…"), m_language));
    AccessibleText::setDescription(this, L10n::text(QStringLiteral("Drag documents here"), m_language));
    update();
}

void KnowledgeImportZone::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool busy = isBusy();
    // The shape is inset by half of the 1.5-pixel pen, so the stroke stays inside the widget.
    const QRectF shape = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath path;
    path.addRoundedRect(shape, 14, 14);
    painter.fillPath(path, blue(m_targeted && !busy ? 0.14 : 0.045));
    QPen pen(blue(busy ? 0.3 : m_targeted ? 1.0 : 0.6), 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt measures dash patterns in pen widths, so these values give 6-pixel dashes with 5-pixel
    // gaps at a width of 1.5.
    pen.setDashPattern({6 / 1.5, 5 / 1.5});
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(path);
    // The ring is inset 2.5 pixels with a radius of 12, so it sits inside the 14-radius border.
    if (AppStyle::showsKeyboardFocus(this))
        AppStyle::paintFocusRing(painter, QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 12);
}

void KnowledgeImportZone::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drags that carry URLs are accepted, and only while idle; accepting one swaps the icon
    // and title through refresh.
    if (isBusy() || !isEnabled() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_targeted = true;
    refresh();
}

void KnowledgeImportZone::dragMoveEvent(QDragMoveEvent* event)
{
    // The checks are made again on each move, because indexing may start in the middle of a drag.
    if (isBusy() || !isEnabled() || !event->mimeData()->hasUrls())
        event->ignore();
    else
        event->acceptProposedAction();
}

void KnowledgeImportZone::dragLeaveEvent(QDragLeaveEvent* event)
{
    QAbstractButton::dragLeaveEvent(event);
    m_targeted = false;
    refresh();
}

void KnowledgeImportZone::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    // A drop is refused while indexing, while an earlier drop is still loading, when the zone is
    // disabled, or when the drop carries no formats.
    if (m_indexing || m_loadingDrop || !isEnabled() || !data || data->formats().isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // While m_loadingDrop is set, dropEvent refuses any further drop.
    m_loadingDrop = true;
    refresh();
    // The drop's data lives only as long as the event, so it is read now.
    QList<QUrl> files;
    std::optional<QString> failure;
    try {
        files = DocumentImport::load(*data);
    } catch (const SidekinError& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // A load that returns no files and no failure calls neither callback.
    if (failure) {
        if (m_reportError)
            m_reportError(*failure);
    } else if (!files.isEmpty() && m_import) {
        m_import(files);
    }
    // The flags are cleared and the zone redrawn after the callbacks, whether the import went
    // ahead or failed.
    m_loadingDrop = false;
    m_targeted = false;
    refresh();
}

IndexingProgressView::IndexingProgressView(double progress, const QString& label, QWidget* parent)
    : QWidget(parent), m_progress(progress)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    m_label = new QLabel(this);
    m_percent = new QLabel(this);
    m_percent->setObjectName(QStringLiteral("indexing-percent"));
    const QFont small = captionFont(m_label->font());
    m_label->setFont(small);
    QFont digits = small;
    // A fixed-pitch family gives every digit the same width, so the per cent does not shift as its
    // digits change.
    digits.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    m_percent->setFont(digits);
    QPalette palette = m_percent->palette();
    palette.setColor(QPalette::WindowText, Theme::textSecondary(false));
    m_percent->setPalette(palette);
    row->addWidget(m_label);
    row->addStretch();
    row->addWidget(m_percent);
    column->addLayout(row);
    m_bar = new QProgressBar(this);
    // Thousandths of the whole: a progress of 0.4567 becomes 456.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(6);
    column->addWidget(m_bar);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { showValue(value.toInt()); });
    // A function-local static is initialised once, so the factory is installed once however many
    // views are created.
    static const bool readable = [] {
        QAccessible::installFactory(progressFactory);
        return true;
    }();
    Q_UNUSED(readable);
    AccessibleText::setName(this, label);
    setLabel(label);
    // The target and the bar are set before setProgress runs, so setProgress finds the same target
    // and the new bar does not animate up from zero.
    m_target = static_cast<int>(servicesrules::clampProgress(progress) * 1000);
    showValue(m_target);
    setProgress(progress);
}

void IndexingProgressView::showValue(int value)
{
    // A progress bar paints itself at once for every new value, and the page behind it with
    // it, every frame of the animation: here the paint waits for the next pass and joins the
    // rest of what changed.
    m_bar->setUpdatesEnabled(false);
    m_bar->setValue(value);
    m_bar->setUpdatesEnabled(true);
}

// m_drawn records whether the view has been painted since it was last shown; setProgress uses it
// to decide whether a change is animated.
bool IndexingProgressView::event(QEvent* event)
{
    if (event->type() == QEvent::Paint)
        m_drawn = true;
    else if (event->type() == QEvent::Hide)
        m_drawn = false;
    return QWidget::event(event);
}

int IndexingProgressView::percent() const { return servicesrules::progressPercent(m_progress); }

void IndexingProgressView::setLabel(const QString& label)
{
    m_label->setText(label);
    AccessibleText::setName(this, label);
}

// The text and description change on every call, but the bar only when its thousandth changes:
// 0.4561 and 0.4564 both give 456, so the bar stays put.
void IndexingProgressView::setProgress(double progress)
{
    m_progress = progress;
    const QString percentText = QString::number(percent()) + QLatin1Char('%');
    m_percent->setText(percentText);
    AccessibleText::setDescription(this, percentText);
    const int target = static_cast<int>(servicesrules::clampProgress(progress) * 1000);
    if (target == m_target)
        return;
    m_target = target;
    // A running animation is stopped, and the new one starts from the value the bar shows now, so
    // the bar moves on from where it is.
    m_animation->stop();
    // Only a change the user watches moves: a bar shown again, or for the first time, starts
    // at its value (each frame of it repaints the page around it).
    if (!m_drawn || !isVisible() || MotionPreference::shared().reduceMotion()) {
        showValue(target);
        return;
    }
    m_animation->setStartValue(m_bar->value());
    m_animation->setEndValue(target);
    m_animation->start();
}

} // namespace cw
