/*
 * Edits the base URL, and for services with a path also the API path, of the selected answer
 * service. It is visible only when Rules::hasAddress accepts the service. The fields keep the
 * user's text until the stored address or the service differs from what was last shown, which
 * m_shown and m_service track. Every edit clears the saved message and re-runs refresh(), which
 * validates the field text. Saving, from the button or Return in either field, checks
 * Rules::canSave and stores the address through the host, then shows the saved message.
 */
#include "AnswerConnectionAddress.h"

#include "OnboardingAnswerHost.h"
#include "OnboardingLabel.h"

#include "core/L10n.h"
#include "ui/AccessibleText.h"
#include "ui/AppStyle.h"
#include "ui/Fonts.h"
#include "ui/Theme.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw {

namespace Rules = AnswerConnectionRules;

namespace {

// Builds a monospaced 12 px field with no clear button.
QLineEdit* addressField(const QString& objectName, const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(placeholder);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    field->setFont(mono);
    field->setClearButtonEnabled(false);
    return field;
}

} // namespace

AnswerConnectionAddress::AnswerConnectionAddress(OnboardingAnswerHost& host, QWidget* parent)
    : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("analysis-connection-address"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_title = onboardingLabel({}, Fonts::ui(12, QFont::DemiBold), Theme::textPrimary(false), this);
    column->addWidget(m_title);

    // Caption, field, and under the field its error.
    const auto row = [this, column](QLabel*& caption, QLineEdit*& field, QLabel*& error, const QString& name,
                                    const QString& placeholder) {
        auto* box = new QWidget(this);
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(3);
        caption = new QLabel(box);
        caption->setFont(Fonts::ui(11));
        caption->setMinimumWidth(84);
        AppStyle::setTextColour(caption, Theme::textSecondary(false));
        grid->addWidget(caption, 0, 0);
        field = addressField(name, placeholder, box);
        grid->addWidget(field, 0, 1);
        error = onboardingLabel({}, Fonts::ui(11), Theme::warningText(false), box);
        // The error label's name is derived from the field's, for example
        // "analysis-base-url-error".
        error->setObjectName(name + QStringLiteral("-error"));
        grid->addWidget(error, 1, 1);
        grid->setColumnStretch(1, 1);
        column->addWidget(box);
        connect(field, &QLineEdit::textEdited, this, &AnswerConnectionAddress::edited);
        // Return in either field saves, just as the button does.
        connect(field, &QLineEdit::returnPressed, this, &AnswerConnectionAddress::save);
        return box;
    };
    row(m_baseCaption, m_baseURL, m_baseError, QStringLiteral("analysis-base-url"), QStringLiteral("https://"));
    // Only the path row is kept, because only it is hidden for services without a path.
    m_pathRow = row(m_pathCaption, m_path, m_pathError, QStringLiteral("analysis-api-path"),
                    QStringLiteral("chat/completions"));
    m_hint = onboardingLabel({}, Fonts::ui(11), Theme::textSecondary(false), this);
    m_hint->setObjectName(QStringLiteral("analysis-connection-hint"));
    column->addWidget(m_hint);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_save = new QPushButton(this);
    m_save->setObjectName(QStringLiteral("analysis-save-connection"));
    connect(m_save, &QPushButton::clicked, this, &AnswerConnectionAddress::save);
    actions->addWidget(m_save);
    m_message = onboardingLabel({}, Fonts::ui(11), Theme::successText(false), this);
    m_message->setObjectName(QStringLiteral("analysis-connection-message"));
    actions->addWidget(m_message, 1);
    // With the message hidden, this stretch takes the space, so the button keeps its size.
    actions->addStretch(); // the button keeps its size while no message shows
    column->addLayout(actions);
    refresh();
}

Rules::Address AnswerConnectionAddress::typed() const { return {m_baseURL->text(), m_path->text()}; }

void AnswerConnectionAddress::refresh()
{
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    const ReasoningService service = settings.reasoningService;
    setVisible(Rules::hasAddress(service));
    // While hidden, the service is still recorded, so switching back to an address service counts
    // as a change and refills the fields.
    if (!Rules::hasAddress(service)) {
        m_service = service;
        return;
    }
    // Another service, or an address stored elsewhere: the fields show what is stored now.
    const Rules::Address stored = Rules::stored(settings);
    // For example, when another part of the app stores a new base URL, the fields are overwritten
    // with it and the user's unsaved text is replaced.
    if (m_service != service || stored != m_shown) {
        // The saved message is cleared only on a change of service. After a save, the stored
        // address differs from m_shown, so the fields refill from the store while the message
        // stays.
        if (m_service != service)
            m_saved = false;
        m_service = service;
        m_shown = stored;
        m_baseURL->setText(stored.baseURL);
        m_path->setText(stored.path);
    }

    m_title->setText(Rules::title(language));
    m_baseCaption->setText(Rules::baseURLLabel(language));
    AccessibleText::setName(m_baseURL, Rules::baseURLLabel(language));
    m_pathCaption->setText(Rules::pathLabel(language));
    AccessibleText::setName(m_path, Rules::pathLabel(language));
    m_pathRow->setVisible(Rules::hasPath(service));
    m_hint->setText(Rules::hint(language));
    m_hint->setVisible(Rules::hasPath(service));
    m_save->setText(Rules::saveTitle(language));
    // The button is enabled from the text in the fields, not from the stored address.
    m_save->setEnabled(Rules::canSave(settings, typed()));

    // The errors are recomputed from the field text on every refresh. An empty error hides its
    // label; a non-empty one is passed through L10n for the language.
    const QString baseError = Rules::baseURLError(m_baseURL->text());
    m_baseError->setText(L10n::text(baseError, language));
    m_baseError->setVisible(!baseError.isEmpty());
    // The path is validated only for services that have a path, so a hidden path row never shows
    // an error.
    const QString pathError = Rules::hasPath(service) ? Rules::pathError(m_path->text()) : QString();
    m_pathError->setText(L10n::text(pathError, language));
    m_pathError->setVisible(!pathError.isEmpty());
    m_message->setText(Rules::savedMessage(language));
    m_message->setVisible(m_saved);
}

void AnswerConnectionAddress::edited()
{
    m_saved = false;
    refresh();
}

void AnswerConnectionAddress::save()
{
    // This check is repeated here because Return reaches save() even while the button is disabled.
    if (!Rules::canSave(m_host.settings(), typed()))
        return;
    Rules::save(m_host, typed());
    // m_saved is set before refresh(), so the saved message shows in this same pass.
    m_saved = true;
    refresh();
}

} // namespace cw
