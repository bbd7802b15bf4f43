/*
 * Reports whether the microphone and system audio can be reached by asking the audio server
 * through an injected probe, and launches a sound-settings program when one is found. Each check
 * stamps a fresh revision and holds a shared liveness flag while it awaits the probe. Only a check
 * that is still the newest and whose owner still lives publishes, so overlapping checks resolve to
 * the last one started. The requests only check again, and mock mode skips every check after the
 * one made at creation.
 */
#include "stores/OnboardingPermissions.h"

#include "core/L10n.h"

#include "support/Cancellation.h"

#include <QProcess>
#include <QStandardPaths>

namespace cw {

// settingsProgram tries these in this order, and the first found on PATH wins. The two lists are
// the microphone and system-audio arguments. pavucontrol-qt takes none, and gnome-control-center
// gets the same argument for both.
const QList<OnboardingPermissions::SettingsProgram> OnboardingPermissions::knownSettingsPrograms{
    {QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}, {QStringLiteral("--tab=3")}},
    {QStringLiteral("pavucontrol-qt"), {}, {}},
    {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}, {QStringLiteral("sound")}},
};

OnboardingPermissions::OnboardingPermissions(bool mock, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_mock(mock), m_dependencies(std::move(dependencies))
{
    // Each missing dependency gets its default separately, so a test may replace any one of them
    // alone.
    if (!m_dependencies.probe)
        m_dependencies.probe = [] { return AudioAccessProbe::probe(); };
    if (!m_dependencies.findExecutable)
        m_dependencies.findExecutable = [](const QString& name) { return QStandardPaths::findExecutable(name); };
    if (!m_dependencies.launch)
        m_dependencies.launch = [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
        };
    // The initial values come from the system even in mock mode.
    startCheck();
}

// Checks still awaiting the probe hold their own copy of this flag. They drop their answer once it
// is false instead of touching a destroyed object.
OnboardingPermissions::~OnboardingPermissions() { *m_alive = false; }

QCoro::Task<> OnboardingPermissions::check()
{
    // After two refreshes, the first check's revision no longer equals m_revision, whichever probe
    // answers first. So only the second check publishes.
    const QUuid revision = QUuid::createUuid();
    m_revision = revision;
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<AudioAccess> probing = m_dependencies.probe();
    const AudioAccess access = co_await std::move(probing);
    // A newer check, or the window's end, makes this answer stale.
    if (!*alive || m_revision != revision)
        co_return;
    publish(access);
    Q_EMIT checked();
}

void OnboardingPermissions::startCheck()
{
    // The token is not used; staleness is handled inside check by the revision and liveness tests.
    TaskHandle::start([this](CancelToken) { return check(); });
}

void OnboardingPermissions::publish(const AudioAccess& access)
{
    // Only changes are signalled. The first published answer is always available or unavailable,
    // never notDetermined, so it always emits microphoneChanged once.
    const Microphone microphone = access.microphone ? Microphone::available : Microphone::unavailable;
    if (microphone != m_microphone) {
        m_microphone = microphone;
        Q_EMIT microphoneChanged(microphone);
    }
    if (access.systemAudio != m_screenAudio) {
        m_screenAudio = access.systemAudio;
        Q_EMIT screenAudioChanged(m_screenAudio);
    }
}

void OnboardingPermissions::refresh()
{
    if (!m_mock)
        startCheck();
}

QCoro::Task<> OnboardingPermissions::requestMicrophone()
{
    if (m_mock || m_requestingMicrophone)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    setRequestingMicrophone(true);
    QCoro::Task<> checking = check();
    co_await std::move(checking);
    // The object may be destroyed while the probe runs, so the flag is cleared only if it still
    // lives.
    if (*alive)
        setRequestingMicrophone(false);
}

void OnboardingPermissions::requestScreenAudio()
{
    if (m_mock)
        return;
    // Signals only on the first request; after that the flag stays true for this object's life.
    if (!m_requestedScreenAudio) {
        m_requestedScreenAudio = true;
        Q_EMIT requestedScreenAudioChanged(true);
    }
    refresh();
}

std::optional<OnboardingPermissions::SettingsProgram> OnboardingPermissions::settingsProgram() const
{
    // Each entry is taken by value so that the found absolute path replaces the bare name in the
    // returned copy, leaving the static list unchanged.
    for (SettingsProgram program : knownSettingsPrograms) {
        const QString path = m_dependencies.findExecutable(program.executable);
        if (path.isEmpty())
            continue;
        program.executable = path;
        return program;
    }
    return std::nullopt;
}

QString OnboardingPermissions::settingsUnavailableReason(AppLanguage language)
{
    return L10n::text(noSettingsProgramMessage, language);
}

bool OnboardingPermissions::openSettings(bool microphone)
{
    if (m_mock)
        return false;
    const auto program = settingsProgram();
    if (!program)
        return false;
    // launch's own result is returned, so a program that fails to start also gives false.
    return m_dependencies.launch(program->executable,
                                 microphone ? program->microphoneArguments : program->systemAudioArguments);
}

void OnboardingPermissions::setRequestingMicrophone(bool requesting)
{
    m_requestingMicrophone = requesting;
    Q_EMIT requestingMicrophoneChanged(requesting);
}

} // namespace cw
