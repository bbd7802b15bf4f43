#include "ui/CredentialEditor.h"

#include "core/CredentialReference.h"
#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "core/SidekinError.h"
#include "support/RawEnum.h"
#include "ui/AccessibleControls.h"
#include "ui/AccessibleText.h"
#include "ui/CardFrame.h"
#include "ui/CredentialHost.h"
#include "ui/CredentialStatus.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/PlainText.h"
#include "ui/PopoverFrame.h"
#include "ui/SymbolText.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

namespace cw {

namespace {

const QString savedMessage = QStringLiteral("Saved in the system keyring.");

QLabel* caption(QWidget* parent, const QString& name, bool secondary = true)
{
    QLabel* label = captionLabel(parent, secondary);
    label->setObjectName(name);
    return label;
}

// The error's own sentence, which the interface translates when shown.
QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SidekinError& failure) {
        return failure.message();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
    }
    return QStringLiteral("The operation failed.");
}

QString accountOf(const AppSettings& settings)
{
    return loginUserName() + settings.analysisCredentialReference().accountSuffix;
}

QString passedTitle(bool mock, AppLanguage language)
{
    return mock ? ServiceGuide::text(QStringLiteral("Preview passed"), QStringLiteral("预览通过"), language)
                : ServiceGuide::text(QStringLiteral("Connected"), QStringLiteral("连接成功"), language);
}

} // namespace

CredentialEditor::CredentialEditor(CredentialHost& host, bool analysis, bool onboarding, bool liveLayout,
                                   bool embeddingLayout, bool analysisLayout, QWidget* parent)
    : QWidget(parent), m_host(host), m_analysis(analysis), m_onboarding(onboarding), m_liveLayout(liveLayout),
      m_embeddingLayout(embeddingLayout), m_analysisLayout(analysisLayout)
{
    setObjectName(QStringLiteral("credential-editor"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* column = outer;
    const bool plain = liveLayout || onboarding;
    if (!plain) {
        // A titled card of its own, as the other settings sections.
        outer->setSpacing(8);
        m_sectionTitle = new QLabel(this);
        QFont font = m_sectionTitle->font();
        font.setBold(true);
        m_sectionTitle->setFont(font);
        outer->addWidget(m_sectionTitle);
        QColor fill = Theme::textPrimary(false);
        fill.setAlphaF(0.035);
        auto* card = new CardFrame(fill, 10, this);
        card->setObjectName(QStringLiteral("credential-card"));
        column = new QVBoxLayout(card);
        column->setContentsMargins(12, 12, 12, 12);
        outer->addWidget(card);
    }
    column->setSpacing(onboarding ? 10 : 14);

    m_status = new CredentialStatus(host, analysis, embeddingLayout, this);
    column->addWidget(m_status);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("credential-input"));
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setClearButtonEnabled(false);
    // A typed key may not be dragged or copied out of the field either.
    m_field->setDragEnabled(false);
    m_field->setContextMenuPolicy(Qt::NoContextMenu);
    // A typed key's dots look as they do in English: the CJK face a Chinese interface puts
    // first draws them at full width, filling the field. The placeholder, shown only while the
    // field is empty, keeps the interface's faces.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_field->testAttribute(Qt::WA_SetFont) == !text.isEmpty())
            return;
        QFont font; // nothing of its own: the field's parent's font again
        if (!text.isEmpty())
            font.setFamilies(Fonts::languageNeutralFamilies());
        m_field->setFont(font);
    });
    connect(m_field, &QLineEdit::textChanged, this, &CredentialEditor::refresh);
    column->addWidget(m_field);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    m_replace = new QPushButton(this);
    m_replace->setObjectName(QStringLiteral("credential-replace"));
    connect(m_replace, &QPushButton::clicked, this, [this] {
        m_editing = true;
        m_message.clear();
        refresh();
        m_field->setFocus();
    });
    m_save = new QPushButton(this);
    m_save->setObjectName(QStringLiteral("credential-save"));
    connect(m_save, &QPushButton::clicked, this, &CredentialEditor::save);
    m_cancelEdit = new QPushButton(this);
    m_cancelEdit->setObjectName(QStringLiteral("credential-cancel-edit"));
    connect(m_cancelEdit, &QPushButton::clicked, this, [this] {
        m_editing = false;
        clearTypedKey();
        refresh();
    });
    m_check = new QPushButton(this);
    m_check->setObjectName(QStringLiteral("credential-check-saved"));
    connect(m_check, &QPushButton::clicked, this, &CredentialEditor::checkKey);
    m_test = new QPushButton(this);
    m_test->setObjectName(onboarding ? QStringLiteral("onboarding-test-connection")
                                     : QStringLiteral("credential-test-connection"));
    connect(m_test, &QPushButton::clicked, this, &CredentialEditor::testConnection);
    m_spinner = new BusyIndicator(this);
    m_cancelTestButton = new QPushButton(this);
    m_cancelTestButton->setObjectName(QStringLiteral("credential-cancel-test"));
    connect(m_cancelTestButton, &QPushButton::clicked, this, [this] {
        resetConnectionTest();
        refresh();
    });
    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("credential-connection-result"));
    m_result->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_remove = new QPushButton(this);
    m_remove->setObjectName(QStringLiteral("credential-remove"));
    connect(m_remove, &QPushButton::clicked, this, &CredentialEditor::confirmRemoval);
    for (QWidget* widget : std::initializer_list<QWidget*>{m_replace, m_save, m_cancelEdit, m_check, m_test, m_spinner,
                                                           m_cancelTestButton})
        row->addWidget(widget);
    row->addWidget(m_result, 1);
    row->addStretch();
    row->addWidget(m_remove);
    column->addLayout(row);
    m_column = column;
    m_buttonRow = row;

    m_failureDetail = caption(this, QStringLiteral("credential-connection-failure-detail"));
    m_failureDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_failureDetail);
    m_checkResult = caption(this, QStringLiteral("credential-check-result"));
    column->addWidget(m_checkResult);
    m_messageLabel = caption(this, QStringLiteral("credential-message"), false);
    m_messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_messageLabel);
    m_keyringNote = caption(this, QStringLiteral("credential-keyring-note"));
    column->addWidget(m_keyringNote);
    if (analysisLayout) {
        m_costNote = caption(this, QStringLiteral("credential-test-cost"));
        column->addWidget(m_costNote);
    }

    const AppSettings settings = host.settings();
    m_seenLiveModel = settings.liveModel;
    m_seenEmbeddingModel = settings.embeddingModel;
    m_seenHasKey = host.hasKey(analysis);
    m_seenAnalysisIdentity = analysisConnectionIdentity();
    m_seenRevision = host.answerCredentialRevision();
    m_seenCredentialIdentity = credentialIdentity();
    connect(&host, &CredentialHost::changed, this, &CredentialEditor::hostChanged);
    refresh();
}

CredentialEditor::~CredentialEditor()
{
    if (m_cancelTest)
        m_cancelTest();
    if (m_popover)
        delete m_popover.data();
}

void CredentialEditor::setResultBelowButtons()
{
    if (m_buttonRow->indexOf(m_result) < 0)
        return;
    // The spinner and its Cancel go down too: beside the buttons they made the row wider than
    // the place for as long as a test ran, and the result, shown as the row shrank back, was
    // first laid out at that width.
    auto* line = new QHBoxLayout;
    line->setSpacing(m_buttonRow->spacing());
    for (QWidget* widget : std::initializer_list<QWidget*>{m_spinner, m_cancelTestButton, m_result}) {
        m_buttonRow->removeWidget(widget);
        line->addWidget(widget, widget == m_result ? 1 : 0);
    }
    m_result->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_result->setWordWrap(true);
    m_column->insertLayout(m_column->indexOf(m_buttonRow) + 1, line);
}

bool CredentialEditor::isKeyCheckShown() const { return m_popover && m_popover->isVisible(); }

bool CredentialEditor::keyOnFile() const { return m_host.hasKey(m_analysis) || m_host.keyNeedsAuthorization(m_analysis); }

std::optional<OnboardingConnectionFailure> CredentialEditor::effectiveFailure() const
{
    if (m_embeddingLayout) {
        const ServiceVerification verification = m_host.embeddingVerification();
        if (verification.state() == ServiceVerification::State::failed && !verification.message().isEmpty())
            return OnboardingConnectionFailures::classify(std::make_exception_ptr(SidekinError(verification.message())));
    }
    return m_connectionFailure;
}

bool CredentialEditor::connectionVerified() const
{
    if (m_analysisLayout)
        return m_host.isAnalysisConnectionVerified();
    if (m_embeddingLayout)
        return m_host.embeddingVerification().isReady();
    return m_connectionTestSucceeded;
}

bool CredentialEditor::connectionBusy() const
{
    return m_testingConnection || (m_embeddingLayout && m_host.embeddingVerification().isChecking());
}

QString CredentialEditor::credentialIdentity() const
{
    if (!m_analysis)
        return QStringLiteral("live");
    const AppSettings settings = m_host.settings();
    try {
        const CredentialReference reference = settings.analysisCredentialReference();
        return reference.service + QLatin1Char('|') + loginUserName() + reference.accountSuffix;
    } catch (...) {
        return rawValue(settings.reasoningService);
    }
}

QString CredentialEditor::analysisConnectionIdentity() const
{
    const AppSettings settings = m_host.settings();
    QString thinking;
    switch (settings.reasoningService) {
    case ReasoningService::qwen: thinking = rawValue(settings.qwenConnection.thinking); break;
    case ReasoningService::glm: thinking = rawValue(settings.glmConnection.thinking); break;
    case ReasoningService::kimi: thinking = rawValue(settings.kimiConnection.thinking); break;
    default: break;
    }
    QString account;
    try {
        account = accountOf(settings);
    } catch (...) {
        account = QStringLiteral("invalid");
    }
    return QStringList{rawValue(settings.reasoningService), settings.analysisModel(), settings.reasoningEffort,
                       rawValue(settings.analysisProcessing()), settings.deepSeekEffort, thinking, account}
        .join(QLatin1Char('|'));
}

void CredentialEditor::clearTypedKey()
{
    // setText, unlike clear(), also drops the undo history that would hold the key.
    m_field->setText({});
}

void CredentialEditor::closeKeyCheck()
{
    if (m_popover)
        m_popover->close();
}

void CredentialEditor::save()
{
    resetConnectionTest();
    const QString key = m_field->text();
    const QString identity = m_seenCredentialIdentity;
    clearTypedKey();
    m_saving = true;
    closeKeyCheck();
    m_host.clearKeyCheckFeedback(m_analysis);
    // Save goes out of use while the key is stored: the keyboard waits in the field, rather
    // than passing through whatever follows the editor in the window.
    if (m_save->hasFocus())
        m_field->setFocus(Qt::OtherFocusReason);
    refresh();
    QPointer<CredentialEditor> self(this);
    m_host.saveCredential(key, m_analysis, [self, key, identity](std::exception_ptr error) {
        if (!self)
            return;
        if (!error) {
            self->m_editing = false;
            self->m_message = savedMessage;
        } else {
            self->m_message = describe(error);
            // The key is nowhere else: the user gets it back to try again, unless the editor
            // closed or moved to another credential meanwhile, or something new was typed.
            if (self->m_editorVisible && self->m_seenCredentialIdentity == identity && self->m_field->text().isEmpty())
                self->m_field->setText(key);
        }
        self->m_saving = false;
        if (!error && self->m_liveLayout && self->m_editorVisible)
            self->testConnection();
        self->refresh();
        self->tellMessage();
    });
}

void CredentialEditor::confirmRemoval()
{
    const AppLanguage language = m_host.settings().language;
    auto* box = new QMessageBox(QMessageBox::Warning, L10n::text(QStringLiteral("Remove this service's saved key?"), language),
                                L10n::text(QStringLiteral("Remove this service's saved key?"), language),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("credential-remove-confirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* confirm = box->addButton(L10n::text(QStringLiteral("Remove"), language), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("credential-remove-confirm"));
    QPushButton* cancel = box->addButton(L10n::text(QStringLiteral("Cancel"), language), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("credential-remove-cancel"));
    // A Return pressed out of habit keeps the key: removing it takes a deliberate choice.
    box->setDefaultButton(cancel);
    connect(confirm, &QPushButton::clicked, this, &CredentialEditor::remove);
    box->open();
}

void CredentialEditor::remove()
{
    resetConnectionTest();
    m_saving = true;
    closeKeyCheck();
    m_host.clearKeyCheckFeedback(m_analysis);
    refresh();
    QPointer<CredentialEditor> self(this);
    m_host.removeCredential(m_analysis, [self](std::exception_ptr error) {
        if (!self)
            return;
        self->m_message = error ? describe(error) : QStringLiteral("Saved key removed.");
        self->m_saving = false;
        self->refresh();
        self->tellMessage();
    });
}

bool CredentialEditor::holdsKeyboard() const
{
    QWidget* focus = window()->focusWidget();
    return focus && isAncestorOf(focus);
}

void CredentialEditor::keepKeyboard()
{
    QWidget* focus = window()->focusWidget();
    if (focus && isAncestorOf(focus) && focus->isVisibleTo(this) && focus->isEnabled())
        return;
    for (QWidget* stop : std::initializer_list<QWidget*>{m_field, m_replace, m_test, m_check})
        if (stop->isVisibleTo(this) && stop->isEnabled()) {
            stop->setFocus(Qt::OtherFocusReason);
            return;
        }
}

void CredentialEditor::tellMessage()
{
    // Shown beside the keyboard, which stays in the editor: told once the focus has settled
    // (a focus change would cut it short).
    if (!m_message.isEmpty())
        AccessibleControls::announce(window(), L10n::text(m_message, m_host.settings().language));
}

void CredentialEditor::checkKey()
{
    m_message.clear();
    const AppLanguage language = m_host.settings().language;
    if (!m_popover) {
        // It takes the keyboard and is heard as a dialog named by the button, with its texts:
        // as a Qt pop-up it was kept from a screen reader, and Return did not reach its Done.
        auto* popover = new PopoverFrame(this, 0);
        popover->setAttribute(Qt::WA_DeleteOnClose);
        m_popoverView = new CredentialCheckResultView(
            m_host.keyCheckFeedback(m_analysis).value_or(CredentialCheckFeedback::checking), language,
            [this] { closeKeyCheck(); }, popover);
        popover->content()->addWidget(m_popoverView);
        m_popover = popover;
        connect(popover, &QObject::destroyed, this, [this] { m_popoverView = nullptr; });
    }
    m_popover->setTitle(withoutMnemonics(m_check->text()));
    m_popover->showAt(m_check);
    // Its one button has the keyboard, as a message box's has: Return right away closes it.
    if (auto* done = m_popover->findChild<QPushButton*>(QStringLiteral("credential-check-done")))
        done->setFocus(Qt::PopupFocusReason);
    // What the check knows by the time the result is heard is in its texts: only a later
    // answer is told (refresh).
    m_openingKeyCheck = true;
    m_host.refreshKeyState(m_analysis, true);
    refresh();
    m_openingKeyCheck = false;
}

void CredentialEditor::testConnection()
{
    resetConnectionTest();
    m_testingConnection = true;
    m_connectionTestMessage = m_embeddingLayout ? QStringLiteral("Connecting to the embedding service…")
                              : m_analysisLayout ? QStringLiteral("Connecting to the answer service…")
                                                 : QStringLiteral("Connecting to the speech service…");
    const QUuid id = m_connectionTestID;
    m_testedCredentialRevision = m_host.answerCredentialRevision();
    const CredentialHost::ConnectionTest kind = m_analysisLayout    ? CredentialHost::ConnectionTest::analysis
                                                : m_embeddingLayout ? CredentialHost::ConnectionTest::embedding
                                                                    : CredentialHost::ConnectionTest::live;
    refresh();
    QPointer<CredentialEditor> self(this);
    auto cancel = m_host.testConnection(kind, [self, id](std::exception_ptr error) {
        // Late, cancelled or superseded results change nothing.
        if (!self || self->m_connectionTestID != id || !self->m_testingConnection)
            return;
        self->m_cancelTest = nullptr;
        if (!error) {
            self->m_connectionTestSucceeded = true;
            self->m_connectionTestMessage = self->m_embeddingLayout ? QStringLiteral("Embedding service connection successful.")
                                            : self->m_analysisLayout ? QStringLiteral("Answer service connection successful.")
                                                                     : QStringLiteral("Speech service connection successful.");
        } else {
            self->m_connectionTestSucceeded = false;
            self->m_connectionTestMessage = describe(error);
            self->m_connectionFailure = OnboardingConnectionFailures::classify(error);
        }
        self->m_testingConnection = false;
        self->refresh();
        // The result shows beside the keyboard, which is back on Test connection: it is told,
        // once the focus has come back (a focus change would cut it short).
        const QString result = self->shownResult();
        if (!result.isEmpty())
            AccessibleControls::announce(self->window(), result);
    });
    // The host may have answered at once.
    if (m_connectionTestID == id && m_testingConnection)
        m_cancelTest = std::move(cancel);
}

QString CredentialEditor::shownResult() const
{
    if (!hasTestControls() || connectionBusy())
        return {};
    const AppLanguage language = m_host.settings().language;
    if (const std::optional<OnboardingConnectionFailure> failure = effectiveFailure())
        return OnboardingConnectionFailures::title(*failure, language)
               + (usesChinese(language) ? QStringLiteral("。") : QStringLiteral(". "))
               + OnboardingConnectionFailures::detail(*failure, language);
    return connectionVerified() ? passedTitle(m_host.isMock(), language) : QString();
}

void CredentialEditor::resetConnectionTest()
{
    m_connectionTestID = QUuid::createUuid();
    if (auto cancel = std::exchange(m_cancelTest, nullptr))
        cancel();
    m_testingConnection = false;
    m_connectionTestMessage.clear();
    m_connectionTestSucceeded = false;
    m_connectionFailure.reset();
}

void CredentialEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_editorVisible = true;
}

void CredentialEditor::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return; // the window was minimised; the editor is still open
    m_editorVisible = false;
    // A page that moves the editor (or a page holding it) to a new parent hides and shows it
    // again at once; only an editor still hidden after that has gone from the screen.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            return;
        clearTypedKey();
        m_editing = false;
        resetConnectionTest();
        refresh();
    });
}

void CredentialEditor::hostChanged()
{
    const AppSettings settings = m_host.settings();
    const bool hasKey = m_host.hasKey(m_analysis);
    const QString analysisIdentity = analysisConnectionIdentity();
    const QUuid revision = m_host.answerCredentialRevision();
    const QString identity = credentialIdentity();

    bool reset = false;
    if (m_liveLayout && settings.liveModel != m_seenLiveModel)
        reset = true;
    if (m_embeddingLayout && settings.embeddingModel != m_seenEmbeddingModel)
        reset = true;
    if (m_seenHasKey && !hasKey)
        reset = true;
    if (m_analysisLayout && analysisIdentity != m_seenAnalysisIdentity)
        reset = true;
    if (revision != m_seenRevision && (!m_testedCredentialRevision || revision != *m_testedCredentialRevision))
        reset = true;
    const bool identityChanged = identity != m_seenCredentialIdentity;

    m_seenLiveModel = settings.liveModel;
    m_seenEmbeddingModel = settings.embeddingModel;
    m_seenHasKey = hasKey;
    m_seenAnalysisIdentity = analysisIdentity;
    m_seenRevision = revision;
    m_seenCredentialIdentity = identity;

    if (reset || identityChanged)
        resetConnectionTest();
    if (identityChanged) {
        closeKeyCheck();
        m_host.clearKeyCheckFeedback(m_analysis);
        m_message.clear();
        clearTypedKey();
        m_editing = false;
    }
    refresh();
}

void CredentialEditor::refresh()
{
    // A control the keyboard is on may go out of use or out of sight here (Save while the key
    // is stored, the field once it is, Remove): Qt would hand the keyboard on to whatever
    // follows the editor in the window.
    const bool held = holdsKeyboard();
    const auto keep = qScopeGuard([this, held] {
        if (held)
            keepKeyboard();
    });
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    const auto pair = [language](const char16_t* english, const char16_t* chinese) {
        return ServiceGuide::text(QString::fromUtf16(english), QString::fromUtf16(chinese), language);
    };
    const bool hasKey = m_host.hasKey(m_analysis);
    const bool onFile = keyOnFile();
    const bool checking = m_host.isCheckingKey(m_analysis);
    const bool mock = m_host.isMock();
    const bool busy = connectionBusy();
    const bool verified = connectionVerified();
    const std::optional<OnboardingConnectionFailure> failure = effectiveFailure();

    if (m_sectionTitle)
        m_sectionTitle->setText(L10n::text(QStringLiteral("API Key"), language));

    // Replace key… is in use before the field goes: a keyboard in the field passes to it, the
    // next control, rather than on past it.
    const bool offerReplace = !m_editing && onFile;
    m_replace->setVisible(offerReplace);
    m_replace->setText(L10n::text(QStringLiteral("Replace key…"), language));
    m_replace->setEnabled(!mock && !busy);

    m_field->setVisible(m_editing || !onFile);
    m_field->setPlaceholderText(L10n::text(hasKey ? QStringLiteral("Enter a replacement key")
                                                  : QStringLiteral("Enter a key to save in the keyring"),
                                           language));
    AccessibleText::setName(m_field, L10n::text(QStringLiteral("API Key"), language));

    m_save->setVisible(!offerReplace);
    m_save->setText(m_liveLayout || m_embeddingLayout ? pair(u"Save and verify", u"保存并验证")
                                                      : pair(u"Save to keyring", u"保存到密钥环"));
    m_save->setEnabled(!m_field->text().trimmed().isEmpty() && !m_saving && !checking && !busy && !mock);
    m_cancelEdit->setVisible(!offerReplace && onFile);
    m_cancelEdit->setText(L10n::text(QStringLiteral("Cancel"), language));

    m_check->setText(L10n::text(m_host.keyNeedsAuthorization(m_analysis) ? QStringLiteral("Authorize saved key")
                                                                         : QStringLiteral("Check key"),
                                language));
    // Its result holds the keyboard over the page while the check runs and gives it back to the
    // button as it closes: the button stays in use until the check has answered (pressed again
    // meanwhile, the check is asked for again), or the window would hand the keyboard on to
    // the next control.
    m_check->setEnabled((!checking && !m_saving && !busy) || isKeyCheckShown());

    m_test->setVisible(hasTestControls());
    m_test->setText(pair(u"Test connection", u"测试连接"));
    bool testable = hasKey && !m_saving && !checking && !busy && !m_host.isRunning() && !m_host.isTransitioning();
    if (m_analysisLayout)
        testable = testable && !settings.analysisModel().trimmed().isEmpty();
    else
        testable = testable && !mock;
    m_cancelTestButton->setText(L10n::text(QStringLiteral("Cancel"), language));
    // The keyboard stays on a stop that shows and takes it: Cancel while the test runs, Test
    // connection again once it has ended. A disabled or hidden button would hand it on to the
    // next control in the window, past the result.
    const bool cancellable = hasTestControls() && m_testingConnection;
    if (cancellable) {
        m_cancelTestButton->setVisible(true);
        if (m_test->hasFocus())
            m_cancelTestButton->setFocus(Qt::OtherFocusReason);
    }
    m_test->setEnabled(testable);
    if (!cancellable) {
        if (m_cancelTestButton->hasFocus() && testable)
            m_test->setFocus(Qt::OtherFocusReason);
        m_cancelTestButton->setVisible(false);
    }
    m_spinner->setVisible(hasTestControls() && busy);

    const bool showResult = hasTestControls() && !busy && (verified || failure);
    m_result->setVisible(showResult);
    if (showResult) {
        QString text;
        QString icon;
        QColor color;
        if (failure) {
            text = OnboardingConnectionFailures::title(*failure, language);
            icon = QStringLiteral("exclamationmark.circle");
            color = Theme::warningText(false);
        } else {
            text = passedTitle(mock, language);
            icon = QStringLiteral("checkmark.circle.fill");
            color = Theme::successText(false);
        }
        m_result->setText(symbolText(icon, color, text));
        QPalette palette = m_result->palette();
        palette.setColor(QPalette::WindowText, color);
        m_result->setPalette(palette);
        m_result->setToolTip(failure ? OnboardingConnectionFailures::detail(*failure, language)
                                     : L10n::text(m_connectionTestMessage, language));
    }

    m_remove->setVisible(onFile);
    m_remove->setText(L10n::text(QStringLiteral("Remove"), language));
    m_remove->setEnabled(!m_saving && !checking && !busy && !mock);

    const bool showDetail = hasTestControls() && failure && !busy;
    m_failureDetail->setVisible(showDetail);
    if (showDetail)
        m_failureDetail->setText(OnboardingConnectionFailures::detail(*failure, language));

    const std::optional<CredentialCheckFeedback> feedback = m_host.keyCheckFeedback(m_analysis);
    m_checkResult->setVisible(feedback && !verified);
    if (feedback) {
        const QColor color = *feedback == CredentialCheckFeedback::found ? Theme::successText(false) : Theme::textSecondary(false);
        QPalette palette = m_checkResult->palette();
        palette.setColor(QPalette::WindowText, color);
        m_checkResult->setPalette(palette);
        m_checkResult->setText(symbolText(cw::symbol(*feedback), color, cw::message(*feedback, language)));
    }
    if (m_popoverView) {
        const CredentialCheckFeedback shown = feedback.value_or(CredentialCheckFeedback::checking);
        m_popoverView->setFeedback(shown);
        // The result of a check that answered while it was open: the keyboard is on the result
        // and stays there, so what it says now is told.
        if (std::exchange(m_shownFeedback, shown) != shown && shown != CredentialCheckFeedback::checking
            && isKeyCheckShown() && !m_openingKeyCheck)
            AccessibleControls::announce(m_popover, cw::message(shown, language));
    }

    m_messageLabel->setVisible(!m_message.isEmpty());
    m_messageLabel->setText(L10n::text(m_message, language));

    // The confirmation of a save already says where the key went; the note would say it again
    // right under it.
    m_keyringNote->setVisible(m_message != savedMessage);
    m_keyringNote->setText(m_liveLayout || m_onboarding
                               ? pair(u"Saved in the system keyring on this computer. Each provider's key is managed separately.",
                                      u"密钥保存在本机系统密钥环，各服务商密钥独立管理。")
                               : L10n::text(QStringLiteral("Saved securely on this computer and reused on launch."), language));
    if (m_costNote)
        m_costNote->setText(pair(u"Testing sends one short example question, without your conversation or documents, and may incur API charges.",
                                 u"测试仅发送一条简短示例问题，不附带对话或资料，可能产生 API 费用。"));
}

} // namespace cw
