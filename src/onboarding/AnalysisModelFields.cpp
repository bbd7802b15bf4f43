/*
 * Shows three menu buttons (model, reasoning depth, speed), a model id field, a hint and a note,
 * all driven by the settings that m_read returns and written back through m_write. Each menu is
 * rebuilt from AnalysisModelFieldsRules as it opens. Picking an entry first writes any pending
 * typing, then edits the stored settings and refreshes. Keystrokes in the id field collect in
 * m_typed, and current() replays them over the stored settings, so the whole block already
 * reflects unsaved typing. The pending ids are written by a delayed call, by the end of editing,
 * on hide and on destruction. refresh() re-derives every caption, choice, visibility and enabled
 * state from current().
 */
#include "AnalysisModelFields.h"

#include "AnalysisModelFieldsRules.h"
#include "OnboardingLabel.h"

#include "core/ServiceGuide.h"
#include "ui/AccessibleControls.h"
#include "ui/AccessibleText.h"
#include "ui/AppStyle.h"
#include "ui/Fonts.h"
#include "ui/TextMenu.h"
#include "ui/Theme.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace cw {
namespace {

namespace Rules = AnalysisModelFieldsRules;

// Picks the English or Chinese text for the given language through ServiceGuide.
QString t(const char* english, const char* chinese, AppLanguage language)
{
    return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
}

// A button whose menu picks a value: a combo box to a screen reader, so Alt+Down opens it as
// it opens one (Space and Return press it, which opens it too).
class ChoiceButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The keypad modifier is masked out, so Alt+Down from the numeric keypad matches as well.
        // Down with any other modifier falls through to QToolButton.
        if (event->key() == Qt::Key_Down && (event->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier) {
            showMenu();
            return;
        }
        QToolButton::keyPressEvent(event);
    }
};

QToolButton* menuButton(const QString& objectName, QWidget* parent)
{
    auto* button = new ChoiceButton(parent);
    button->setObjectName(objectName);
    // InstantPopup shows the menu on a plain click; the button has no action of its own.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The menu is a child of the button and starts empty; fillMenus fills it each time it is about
    // to show.
    auto* menu = new QMenu(button);
    // Opened from the keyboard it starts on its first entry, as every menu of ours does.
    TextMenu::startFromKeyboard(menu);
    button->setMenu(menu);
    AccessibleControls::setChoiceButton(button);
    return button;
}

// The caption is an out-parameter: the label is created here and handed back, so refresh() can set
// its text later. The button is moved into the box, so hiding the box hides both.
QWidget* group(QLabel*& caption, QToolButton* menu, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    caption = new QLabel(box);
    caption->setFont(Fonts::ui(12));
    row->addWidget(caption);
    menu->setParent(box);
    row->addWidget(menu);
    return box;
}

// Fills a menu: recommended entries, then the rest in a submenu.
template <typename T>
void fill(QMenu* menu, const Rules::Menu<T>& entries, AppLanguage language,
          const std::function<void(QMenu*, const T&)>& add)
{
    // fill runs every time the menu opens, so the entries from the last opening are cleared before
    // new ones are added.
    menu->clear();
    for (const T& each : entries.recommended)
        add(menu, each);
    // The "Other" submenu is added only when something is not recommended. With an empty other
    // list, the menu holds only the recommended entries.
    if (!entries.other.isEmpty()) {
        QMenu* other = menu->addMenu(Rules::otherTitle(language));
        for (const T& each : entries.other)
            add(other, each);
    }
}

} // namespace

AnalysisModelFields::AnalysisModelFields(std::function<AppSettings()> read, std::function<void(const AppSettings&)> write,
                                         std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), m_read(std::move(read)), m_write(std::move(write)), m_save(std::move(clock))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);

    auto* menus = new QHBoxLayout;
    menus->setSpacing(12);
    m_model = menuButton(QStringLiteral("analysis-model-picker"), this);
    // The model and speed groups are kept so refresh() can hide them. The depth group is not kept,
    // because the depth picker is only ever enabled or disabled.
    m_modelGroup = group(m_modelCaption, m_model, this);
    menus->addWidget(m_modelGroup);
    m_depth = menuButton(QStringLiteral("onboarding-analysis-effort"), this);
    menus->addWidget(group(m_depthCaption, m_depth, this));
    m_speed = menuButton(QStringLiteral("onboarding-openai-processing"), this);
    m_speedGroup = group(m_speedCaption, m_speed, this);
    menus->addWidget(m_speedGroup);
    menus->addStretch(1);
    column->addLayout(menus);

    auto* idRow = new QHBoxLayout;
    idRow->setSpacing(10);
    auto* idCaption = new QLabel(QStringLiteral("API Model ID"), this);
    idCaption->setFont(Fonts::ui(11));
    AppStyle::setTextColour(idCaption, Theme::textSecondary(false));
    idRow->addWidget(idCaption);
    m_id = new QLineEdit(this);
    m_id->setObjectName(QStringLiteral("onboarding-analysis-model"));
    m_id->setPlaceholderText(QStringLiteral("API Model ID"));
    AccessibleText::setName(m_id, QStringLiteral("API Model ID"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    m_id->setFont(mono);
    m_id->setFixedWidth(205);
    for (QToolButton* button : {m_model, m_depth, m_speed})
        connect(button->menu(), &QMenu::aboutToShow, this, &AnalysisModelFields::fillMenus);
    // textEdited fires only on the user's edits, not on setText, so refresh() syncing the field
    // never adds to m_typed.
    connect(m_id, &QLineEdit::textEdited, this, &AnalysisModelFields::typed);
    // editingFinished (Return or loss of focus) writes the pending ids at once.
    connect(m_id, &QLineEdit::editingFinished, this, &AnalysisModelFields::flush);
    idRow->addWidget(m_id);
    m_hint = onboardingLabel({}, Fonts::ui(10), Theme::textSecondary(false), this);
    idRow->addWidget(m_hint, 1);
    column->addLayout(idRow);

    m_note = onboardingLabel({}, Fonts::ui(11), Theme::textSecondary(false), this);
    m_note->setObjectName(QStringLiteral("analysis-uncatalogued-note"));
    column->addWidget(m_note);
    // This comes last, because refresh() touches every widget created above.
    refresh();
}

// Pending typing is written on destruction, so ids typed within the last pause are not dropped.
AnalysisModelFields::~AnalysisModelFields() { flush(); }

AppSettings AnalysisModelFields::current() const
{
    AppSettings settings = m_read();
    // Each pending id is applied in order. For example, typing "gp" then "gpt" selects "gp" and
    // then "gpt", so a reset caused by the intermediate model is applied as well.
    for (const QString& text : m_typed)
        Rules::typeModel(settings, text);
    return settings;
}

void AnalysisModelFields::flush()
{
    // Any scheduled flush is cancelled first; with nothing typed, nothing is written.
    m_save.cancel();
    if (m_typed.isEmpty())
        return;
    // current() is taken before m_typed is cleared, because current() reads m_typed.
    const AppSettings settings = current();
    m_typed.clear();
    m_write(settings);
}

void AnalysisModelFields::hideEvent(QHideEvent* event)
{
    // Hiding the block writes pending typing before the base class handles the event.
    flush();
    QWidget::hideEvent(event);
}

void AnalysisModelFields::typed(const QString& text)
{
    // Each keystroke is a selection of its own (a model reached on the way resets the depth
    // just as the final one does), replayed in order when written.
    if (m_typed.isEmpty() || m_typed.back() != text)
        m_typed.append(text);
    // Every keystroke schedules the write again, typingPauseMs (500 ms) ahead.
    m_save.start(typingPauseMs, [this] { flush(); });
    refresh();
}

void AnalysisModelFields::change(const std::function<void(AppSettings&)>& edit)
{
    // Pending typing must be written before the read. Otherwise a later flush would replay the
    // typed ids over this change and re-select the typed model over a model picked from the menu.
    flush();
    AppSettings settings = m_read();
    edit(settings);
    m_write(settings);
    refresh();
}

void AnalysisModelFields::fillMenus()
{
    // Filled as a menu opens, never while one of its entries is being triggered.
    const AppSettings settings = current();
    const AppLanguage language = settings.language;
    const QString id = Rules::modelId(settings);
    const AnalysisThinking depth = Rules::effectiveDepth(settings);
    const AnalysisProcessing processing = settings.analysisProcessing();
    fill<AnalysisModel>(m_model->menu(), Rules::modelMenu(settings), language, [this, id](QMenu* menu, const AnalysisModel& model) {
        // The model id is captured by value, because the AnalysisModel reference does not outlive
        // fill. Triggering the entry goes through change(), which writes and refreshes.
        QAction* action = menu->addAction(model.name, this, [this, chosen = model.id] {
            change([chosen](AppSettings& s) { Rules::chooseModel(s, chosen); });
        });
        action->setCheckable(true);
        // Only the entry whose id equals the selected id is checked. A typed id that matches no
        // catalogue model leaves every entry unchecked.
        action->setChecked(model.id == id);
    });

    fill<AnalysisThinking>(m_depth->menu(), Rules::depthMenu(settings), language,
                           [this, depth, settings](QMenu* menu, const AnalysisThinking& mode) {
                               // depthEntry decides the label from the effective depth, so the
                               // selected entry keeps its plain name.
                               QAction* action = menu->addAction(Rules::depthEntry(mode, settings), this, [this, mode] {
                                   change([mode](AppSettings& s) { s.setAnalysisThinking(mode); });
                               });
                               action->setCheckable(true);
                               action->setChecked(mode == depth);
                           });

    fill<AnalysisProcessing>(m_speed->menu(), Rules::speedMenu(settings), language,
                             [this, processing](QMenu* menu, const AnalysisProcessing& mode) {
                                 // Each speed entry sets only the processing mode; the model and
                                 // depth stay as stored.
                                 QAction* action = menu->addAction(Rules::speedTitle(mode), this, [this, mode] {
                                     change([mode](AppSettings& s) { s.setAnalysisProcessing(mode); });
                                 });
                                 action->setCheckable(true);
                                 action->setChecked(mode == processing);
                             });

}

void AnalysisModelFields::refresh()
{
    const AppSettings settings = current();
    const AppLanguage language = settings.language;

    m_modelGroup->setVisible(Rules::showsModelMenu(settings));
    m_modelCaption->setText(t("Model", "模型", language));
    AccessibleControls::setChoice(m_model, Rules::modelTitle(settings));
    AccessibleText::setName(m_model, t("Model", "模型", language));
    const QString id = Rules::modelId(settings);
    const AnalysisThinking depth = Rules::effectiveDepth(settings);
    m_depthCaption->setText(t("Reasoning", "推理深度", language));
    AccessibleControls::setChoice(m_depth, Rules::depthTitle(settings));
    AccessibleText::setName(m_depth, t("Reasoning", "推理深度", language));
    // The depth picker is disabled whenever the effective depth is modelDefault, which is always
    // the case for the compatible service.
    m_depth->setEnabled(Rules::depthEnabled(settings));
    const AnalysisProcessing processing = settings.analysisProcessing();
    m_speedGroup->setVisible(Rules::showsSpeedMenu(settings));
    m_speedCaption->setText(t("Speed", "速度", language));
    AccessibleControls::setChoice(m_speed, Rules::speedTitle(processing));
    AccessibleText::setName(m_speed, m_speedCaption->text());
    m_speed->setEnabled(Rules::speedEnabled(settings));
    // The field is the user's while they type in it.
    if (!m_id->hasFocus() && m_typed.isEmpty() && m_id->text() != id)
        m_id->setText(id);
    m_hint->setText(t("Enter a custom ID to route requests to that model.", "可自定义输入，路由至指定模型", language));
    m_note->setText(Rules::uncataloguedNote(language));
    // The note shows exactly when the effective depth is modelDefault, the same condition that
    // disables the depth picker.
    m_note->setVisible(depth == AnalysisThinking::modelDefault);
}

} // namespace cw
