/*
 * Builds the guide's permissions page: a note for users who start by typing, a toggle that adds
 * the microphone to remote meetings, a microphone card, a system audio card, a check-again button
 * and two notes. The constructor creates every widget once with empty text and connects the change
 * signals of the host, the store and the permission object to refresh. refresh then reads all
 * three again and sets every text, visibility and enabled state. The rules namespace decides what
 * shows, and in what words, without touching widgets. The system audio and check-again buttons go
 * through checkAgain, and the permission object's checked signal then has the result read out
 * once.
 */
#include "OnboardingPermissionsView.h"

#include "OnboardingAnswerHost.h"
#include "OnboardingCard.h"
#include "OnboardingLabel.h"

#include "core/ServiceGuide.h"
#include "stores/OnboardingStore.h"
#include "ui/AccessibleControls.h"
#include "ui/AppStyle.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <tuple>
#include <utility>

namespace cw {
namespace {

// Chooses the English or Chinese text through ServiceGuide::text; both literals are decoded as
// UTF-8.
QString t(const char* english, const char* chinese, AppLanguage language)
{
    return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
}

// A permission card: title row with the granted mark, detail, status, then its actions.
class PermissionCard : public OnboardingCard {
public:
    // The four label references are out-parameters: the constructor stores the labels it creates
    // in them, so the owning view keeps direct pointers and fills in their text later. The actions
    // column starts empty and is filled through actions().
    PermissionCard(const QString& objectName, const QString& icon, QLabel*& title, QLabel*& mark, QLabel*& detail,
                   QLabel*& status, QWidget* parent)
        : OnboardingCard(parent)
    {
        setObjectName(objectName);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(9);
        auto* row = new QHBoxLayout;
        auto* image = new QLabel(this);
        image->setPixmap(Icons::tinted(icon, 16, Theme::textPrimary(false)));
        row->addWidget(image);
        title = new QLabel(this);
        title->setFont(Fonts::ui(13, QFont::DemiBold));
        row->addWidget(title);
        row->addStretch(1);
        mark = new QLabel(this);
        // The mark is always created, and the owner decides when it shows; the view shows it only
        // for a granted permission.
        mark->setPixmap(Icons::tinted(QStringLiteral("checkmark.circle.fill"), 16, Theme::success()));
        row->addWidget(mark);
        column->addLayout(row);
        detail = onboardingLabel({}, Fonts::ui(12), Theme::textSecondary(false), this);
        column->addWidget(detail);
        status = new QLabel(this);
        // The status label's name comes from the card's name, so the microphone card's status
        // becomes "onboarding-microphone-card-status".
        status->setObjectName(objectName + QStringLiteral("-status"));
        status->setFont(Fonts::ui(11, QFont::Medium));
        column->addWidget(status);
        m_actions = new QVBoxLayout;
        m_actions->setSpacing(6);
        column->addLayout(m_actions);
    }
    QVBoxLayout* actions() const { return m_actions; }

private:
    QVBoxLayout* m_actions = nullptr;
};

// Sets the text and picks the success colour only for a granted permission; any other status uses
// the secondary text colour.
void setStatus(QLabel* status, const QString& text, bool granted)
{
    status->setText(text);
    AppStyle::setTextColour(status, granted ? Theme::successText(false) : Theme::textSecondary(false));
}

} // namespace

namespace OnboardingPermissionsRules {

// True only for a remote meeting when the user does not start by typing. For example (false,
// remote) gives true, and (false, inPerson) or (true, remote) gives false.
bool needsSystemAudio(bool prefersTyping, OperatingMode mode) { return !prefersTyping && mode == OperatingMode::remote; }

// Typing hides the card in every mode. In person it always shows; in a remote meeting it shows
// only while micEnabled is set. For example (false, remote, false) gives false and (false, remote,
// true) gives true.
bool showsMicrophoneCard(bool prefersTyping, OperatingMode mode, bool micEnabled)
{
    return !prefersTyping && (mode == OperatingMode::inPerson || micEnabled);
}

// This is the same condition as needsSystemAudio: the microphone toggle is offered exactly when a
// remote meeting needs system audio.
bool showsMicrophoneToggle(bool prefersTyping, OperatingMode mode) { return !prefersTyping && mode == OperatingMode::remote; }

// The switch covers the three enumerators. The text after it is returned for any other value the
// enum might hold.
QString microphoneStatus(OnboardingPermissions::Microphone microphone, AppLanguage language)
{
    switch (microphone) {
    case OnboardingPermissions::Microphone::notDetermined: return t("Not checked yet", "尚未检查", language);
    case OnboardingPermissions::Microphone::available: return t("Allowed", "已允许", language);
    case OnboardingPermissions::Microphone::unavailable:
        return t("Not available · open the sound settings to check", "不可用 · 可打开声音设置检查", language);
    }
    return t("Unknown · check again", "状态未知 · 请重新检查", language);
}

// Any mode other than inPerson gets the wording for adding the user's own voice.
QString microphoneDetail(OperatingMode mode, AppLanguage language)
{
    if (mode == OperatingMode::inPerson)
        return t("Transcribe the room through your microphone. Speakers are not individually identified.",
                 "通过麦克风转写现场对话，不区分具体说话人。", language);
    return t("Include your voice in the conversation.", "将你自己的声音加入对话。", language);
}

QString systemAudioDetail(AppLanguage language)
{
    return t("Hear the other side of a remote call. Cuewright records the output monitor of your sound server; only audio "
             "is processed.",
             "用于听到远程会议中对方的声音。Cuewright 录制声音服务器的输出监听源；应用只处理音频。", language);
}

// `needed` is normally the result of needsSystemAudio for the current answers.
QString systemAudioRequirement(bool needed, AppLanguage language)
{
    return needed ? t("Required for your remote meeting mode", "当前远程会议模式需要此权限", language)
                  : t("Optional now · needed only for remote meeting audio", "当前可跳过 · 仅远程会议音频需要", language);
}

} // namespace OnboardingPermissionsRules

namespace Rules = OnboardingPermissionsRules;

OnboardingPermissionsView::OnboardingPermissionsView(OnboardingAnswerHost& host, OnboardingStore& store,
                                                     OnboardingPermissions& permissions, QWidget* parent)
    : QWidget(parent), m_host(host), m_store(store), m_permissions(permissions)
{
    // Everything in the constructor builds empty widgets; the texts and visibilities come only
    // from the final refresh call.
    setObjectName(QStringLiteral("onboarding-permissions-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(12);

    // The typing box is a separate widget so that refresh can show or hide the icon, title and
    // text together.
    m_typing = new QWidget(this);
    auto* typingColumn = new QVBoxLayout(m_typing);
    typingColumn->setContentsMargins(0, 0, 0, 0);
    auto* typingRow = new QHBoxLayout;
    auto* keyboard = new QLabel(m_typing);
    keyboard->setPixmap(Icons::tinted(QStringLiteral("keyboard"), 16, Theme::textPrimary(false)));
    typingRow->addWidget(keyboard);
    m_typingTitle = new QLabel(m_typing);
    m_typingTitle->setObjectName(QStringLiteral("onboarding-typing-needs-no-audio"));
    m_typingTitle->setFont(Fonts::ui(13, QFont::DemiBold));
    typingRow->addWidget(m_typingTitle, 1);
    typingColumn->addLayout(typingRow);
    m_typingText = onboardingLabel({}, Fonts::ui(12), Theme::textSecondary(false), m_typing);
    typingColumn->addWidget(m_typingText);
    column->addWidget(m_typing);

    m_micToggle = new QCheckBox(this);
    m_micToggle->setObjectName(QStringLiteral("onboarding-include-microphone"));
    // The handler listens to clicked rather than toggled. Qt emits clicked only for user actions,
    // so refresh's setChecked does not write the value back to the host.
    connect(m_micToggle, &QCheckBox::clicked, this, [this](bool on) { m_host.setMicEnabled(on); });
    column->addWidget(m_micToggle);

    // PermissionCard fills m_micTitle, m_micMark, m_micDetail and m_micStatus with the labels it
    // creates.
    auto* micCard = new PermissionCard(QStringLiteral("onboarding-microphone-card"), QStringLiteral("mic"), m_micTitle,
                                       m_micMark, m_micDetail, m_micStatus, this);
    m_micCard = micCard;
    m_micRequest = new QPushButton(micCard);
    m_micRequest->setObjectName(QStringLiteral("onboarding-request-microphone"));
    // This starts the microphone request as a detached task, so the click returns at once. The
    // task holds the permission object through a QPointer and does nothing if that object has been
    // destroyed before the task runs.
    connect(m_micRequest, &QPushButton::clicked, this, [this] {
        // Returns at once; the permission object keeps the button disabled until it answers.
        TaskHandle::start([permissions = QPointer<OnboardingPermissions>(&m_permissions)](CancelToken) -> QCoro::Task<> {
            if (permissions)
                co_await permissions->requestMicrophone();
        });
    });
    // The actions are added left-aligned, so the buttons keep their natural width instead of
    // stretching across the card.
    micCard->actions()->addWidget(m_micRequest, 0, Qt::AlignLeft);
    m_micSettings = new QPushButton(micCard);
    m_micSettings->setObjectName(QStringLiteral("onboarding-microphone-settings"));
    connect(m_micSettings, &QPushButton::clicked, this, [this] { m_permissions.openSettings(true); });
    micCard->actions()->addWidget(m_micSettings, 0, Qt::AlignLeft);
    column->addWidget(micCard);

    auto* audioCard = new PermissionCard(QStringLiteral("onboarding-system-audio-card"), QStringLiteral("speaker.wave.2"),
                                         m_audioTitle, m_audioMark, m_audioDetail, m_audioStatus, this);
    m_audioRequirement = new QLabel(audioCard);
    m_audioRequirement->setObjectName(QStringLiteral("onboarding-system-audio-requirement"));
    m_audioRequirement->setFont(Fonts::ui(11, QFont::Medium));
    AppStyle::setTextColour(m_audioRequirement, Theme::textSecondary(false));
    audioCard->actions()->addWidget(m_audioRequirement);
    // Both system audio buttons sit in one container so that refresh can hide them together once
    // system audio is allowed.
    m_audioButtons = new QWidget(audioCard);
    auto* buttons = new QHBoxLayout(m_audioButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    m_audioRequest = new QPushButton(m_audioButtons);
    m_audioRequest->setObjectName(QStringLiteral("onboarding-request-screen-audio"));
    // This goes through checkAgain, so once the permission object answers, the outcome is read
    // out.
    connect(m_audioRequest, &QPushButton::clicked, this, [this] { checkAgain([this] { m_permissions.requestScreenAudio(); }); });
    buttons->addWidget(m_audioRequest);
    m_audioSettings = new QPushButton(m_audioButtons);
    m_audioSettings->setObjectName(QStringLiteral("onboarding-system-audio-settings"));
    connect(m_audioSettings, &QPushButton::clicked, this, [this] { m_permissions.openSettings(false); });
    buttons->addWidget(m_audioSettings);
    buttons->addStretch(1);
    audioCard->actions()->addWidget(m_audioButtons);
    // Refresh shows this note only after system audio has been requested.
    m_audioNote = onboardingLabel({}, Fonts::ui(11), Theme::textSecondary(false), audioCard);
    m_audioNote->setObjectName(QStringLiteral("onboarding-system-audio-note"));
    audioCard->actions()->addWidget(m_audioNote);
    column->addWidget(audioCard);
    m_audioCard = audioCard;

    m_refresh = new QPushButton(this);
    m_refresh->setObjectName(QStringLiteral("onboarding-refresh-permissions"));
    connect(m_refresh, &QPushButton::clicked, this, [this] { checkAgain([this] { m_permissions.refresh(); }); });
    column->addWidget(m_refresh, 0, Qt::AlignLeft);
    m_skipNote = onboardingLabel({}, Fonts::ui(11), Theme::textSecondary(false), this);
    column->addWidget(m_skipNote);
    m_mockNote = onboardingLabel({}, Fonts::ui(11), Theme::textSecondary(false), this);
    m_mockNote->setObjectName(QStringLiteral("onboarding-permissions-preview-note"));
    column->addWidget(m_mockNote);
    column->addStretch(1);

    // Each signal that can change what the page shows leads to a full refresh. Refresh writes
    // every value again, so calling it many times in a row does no harm.
    connect(&m_host, &OnboardingAnswerHost::changed, this, &OnboardingPermissionsView::refresh);
    connect(&m_store, &OnboardingStore::stateChanged, this, &OnboardingPermissionsView::refresh);
    connect(&m_permissions, &OnboardingPermissions::microphoneChanged, this, &OnboardingPermissionsView::refresh);
    connect(&m_permissions, &OnboardingPermissions::screenAudioChanged, this, &OnboardingPermissionsView::refresh);
    connect(&m_permissions, &OnboardingPermissions::requestingMicrophoneChanged, this, &OnboardingPermissionsView::refresh);
    connect(&m_permissions, &OnboardingPermissions::requestedScreenAudioChanged, this, &OnboardingPermissionsView::refresh);
    // After the changes it brought, which the page has shown by then.
    connect(&m_permissions, &OnboardingPermissions::checked, this, [this] {
        if (std::exchange(m_tellCheck, false))
            AccessibleControls::announce(window(), checkOutcome());
    });
    // Fills in all texts and states for the first time, since the widgets were created empty.
    refresh();
}

void OnboardingPermissionsView::checkAgain(const std::function<void()>& check)
{
    // A preview checks nothing: what the page shows, and why, is told at once.
    if (m_permissions.isMock()) {
        // In a preview nothing will answer, so the current cards are read out at once and
        // m_tellCheck stays false.
        AccessibleControls::announce(window(), checkOutcome());
        return;
    }
    // The flag is set before `check` runs, so a checked signal sent during `check` itself is still
    // announced.
    m_tellCheck = true;
    check();
}

QString OnboardingPermissionsView::checkOutcome() const
{
    // The text is put together from the labels as they read right now, so it matches what the page
    // shows.
    const bool chinese = usesChinese(m_host.settings().language);
    QStringList cards;
    // isHidden reflects the card's own hidden state, not whether the page is on screen, so hidden
    // cards are skipped even while the page is not visible.
    for (const auto& [card, title, status] : {std::tuple{m_micCard, m_micTitle, m_micStatus}, std::tuple{m_audioCard, m_audioTitle, m_audioStatus}})
        if (!card->isHidden())
            cards << title->text() + (chinese ? QStringLiteral("：") : QStringLiteral(": ")) + status->text();
    // In English with both cards visible this gives "Microphone: Allowed. System audio permission:
    // Not available.". In Chinese a full-width colon and 。 are used, with no spaces.
    const QString outcome = cards.join(chinese ? QStringLiteral("。") : QStringLiteral(". ")) + (chinese ? QStringLiteral("。") : QStringLiteral("."));
    // In preview mode the preview note comes first, joined by a space in English and by nothing in
    // Chinese.
    return m_permissions.isMock() ? m_mockNote->text() + (chinese ? QString() : QStringLiteral(" ")) + outcome : outcome;
}

void OnboardingPermissionsView::refresh()
{
    // The settings are read once and copied, so every text below uses the same language and mode.
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    const bool typing = m_store.state().prefersTyping;
    const bool mock = m_permissions.isMock();
    const bool canOpenSettings = m_permissions.canOpenSettings();
    // The tooltip is empty when settings can be opened, so the settings buttons then show no
    // tooltip.
    const QString noSettings = canOpenSettings ? QString() : OnboardingPermissions::settingsUnavailableReason(language);

    m_typing->setVisible(typing);
    m_typingTitle->setText(t("Typing needs no audio access", "输入问题无需音频权限", language));
    m_typingText->setText(t("You can prepare system audio now for remote calls, or skip it until you start listening.",
                            "可以提前准备远程会议所需的系统音频权限，也可以等需要监听时再设置。", language));

    m_micToggle->setVisible(Rules::showsMicrophoneToggle(typing, settings.mode));
    m_micToggle->setText(t("Include my microphone", "同时收录我的麦克风", language));
    m_micToggle->setChecked(m_host.micEnabled());
    // The toggle is locked while the host is running or between states.
    m_micToggle->setEnabled(!m_host.isRunning() && !m_host.isTransitioning());

    const auto microphone = m_permissions.microphone();
    const bool micGranted = microphone == OnboardingPermissions::Microphone::available;
    // The card follows the host's micEnabled, so ticking the toggle shows the card only after the
    // host sends changed and refresh runs.
    m_micCard->setVisible(Rules::showsMicrophoneCard(typing, settings.mode, m_host.micEnabled()));
    m_micTitle->setText(t("Microphone", "麦克风", language));
    m_micMark->setVisible(micGranted);
    m_micDetail->setText(Rules::microphoneDetail(settings.mode, language));
    setStatus(m_micStatus, Rules::microphoneStatus(microphone, language), micGranted);
    // At most one microphone button shows: Check while the state is not determined, Open sound
    // settings while it is unavailable, and neither once it is allowed.
    m_micRequest->setVisible(microphone == OnboardingPermissions::Microphone::notDetermined);
    m_micRequest->setText(t("Check microphone", "检查麦克风", language));
    // This stays disabled while a request is pending; requestingMicrophoneChanged triggers refresh
    // to enable it again afterwards.
    m_micRequest->setEnabled(!mock && !m_permissions.requestingMicrophone());
    m_micSettings->setVisible(microphone == OnboardingPermissions::Microphone::unavailable);
    m_micSettings->setText(t("Open sound settings", "打开声音设置", language));
    m_micSettings->setEnabled(!mock && canOpenSettings);
    m_micSettings->setToolTip(noSettings);

    const bool audioGranted = m_permissions.screenAudio();
    m_audioTitle->setText(t("System audio permission", "系统音频权限", language));
    m_audioMark->setVisible(audioGranted);
    m_audioDetail->setText(Rules::systemAudioDetail(language));
    setStatus(m_audioStatus, audioGranted ? t("Allowed", "已允许", language) : t("Not available", "不可用", language),
              audioGranted);
    // The requirement line is rebuilt from the current typing preference and mode, so it changes
    // as soon as either answer changes.
    m_audioRequirement->setText(Rules::systemAudioRequirement(Rules::needsSystemAudio(typing, settings.mode), language));
    // Once system audio is allowed, neither the check button nor the settings button is offered.
    m_audioButtons->setVisible(!audioGranted);
    m_audioRequest->setText(t("Check system audio", "检查系统音频", language));
    m_audioRequest->setEnabled(!mock);
    m_audioSettings->setText(t("Open sound settings", "打开声音设置", language));
    m_audioSettings->setEnabled(!mock && canOpenSettings);
    m_audioSettings->setToolTip(noSettings);
    // The troubleshooting note appears only after system audio has been requested, so users who
    // have not asked never see it.
    m_audioNote->setVisible(m_permissions.requestedScreenAudio());
    m_audioNote->setText(t("If system audio stays unavailable, make sure the sound server (PipeWire or PulseAudio) is "
                           "running, then check again. This guide keeps your place.",
                           "如果系统音频仍不可用，请确认声音服务器（PipeWire 或 PulseAudio）正在运行，然后重新检查。引导会保留当前进度。",
                           language));

    m_refresh->setText(t("Check permissions again", "重新检查权限", language));
    m_skipNote->setText(t("If you skip a permission, you can continue with typing and complete setup later.",
                          "暂不授权也可以继续输入问题，之后再补充配置。", language));
    // This note's visibility follows the host's preview flag, while checkOutcome includes the note
    // text according to the permission object's preview flag.
    m_mockNote->setVisible(m_host.isMock());
    m_mockNote->setText(t("Preview mode does not request system permissions.", "预览模式不会申请系统权限。", language));
}

} // namespace cw
