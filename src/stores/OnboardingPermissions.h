#pragma once

#include "audio/AudioAccessProbe.h"
#include "core/AppLanguage.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace cw {

// The two audio sources the setup guide asks for. Linux has no permission prompts for
// them: each is reported as it truly is (the audio server answers and has the device), a
// request checks again, and the settings link starts the desktop's sound-settings program
// when one is installed. Lives as long as the guide window; GUI thread only.
class OnboardingPermissions : public QObject {
    Q_OBJECT
    Q_PROPERTY(cw::OnboardingPermissions::Microphone microphone READ microphone NOTIFY microphoneChanged)
    Q_PROPERTY(bool screenAudio READ screenAudio NOTIFY screenAudioChanged)
    Q_PROPERTY(bool requestingMicrophone READ requestingMicrophone NOTIFY requestingMicrophoneChanged)
    Q_PROPERTY(bool requestedScreenAudio READ requestedScreenAudio NOTIFY requestedScreenAudioChanged)

public:
    // `notDetermined` until the first check has answered.
    enum class Microphone { notDetermined, available, unavailable };
    Q_ENUM(Microphone)

    // A program that shows the sound settings, and its fixed arguments.
    struct SettingsProgram {
        QString executable;
        QStringList microphoneArguments;
        QStringList systemAudioArguments;
        bool operator==(const SettingsProgram&) const = default;
    };

    struct Dependencies {
        // Checks the audio server. Default: AudioAccessProbe::probe on the session's server.
        std::function<QCoro::Task<AudioAccess>()> probe;
        // Finds a program on PATH; empty when missing. Default: QStandardPaths::findExecutable.
        std::function<QString(const QString& name)> findExecutable;
        // Starts a program detached, without a shell. Default: QProcess::startDetached.
        std::function<bool(const QString& program, const QStringList& arguments)> launch;
    };

    static inline const QString noSettingsProgramMessage =
        QStringLiteral("No sound settings program is installed. Install pavucontrol to choose audio devices.");

    // Sound-settings programs in order of preference, by executable name.
    static const QList<SettingsProgram> knownSettingsPrograms;

    // Checks the audio server once at creation, also in mock mode.
    explicit OnboardingPermissions(bool mock, Dependencies dependencies = {}, QObject* parent = nullptr);
    ~OnboardingPermissions() override;

    Microphone microphone() const { return m_microphone; }
    bool screenAudio() const { return m_screenAudio; }
    bool requestingMicrophone() const { return m_requestingMicrophone; }
    bool requestedScreenAudio() const { return m_requestedScreenAudio; }
    bool isMock() const { return m_mock; }

    // Checks again; the newest check's answer is published. Nothing in mock mode.
    void refresh();
    // Checks again and returns once the answer is published; at once while a request is
    // outstanding or in mock mode.
    QCoro::Task<> requestMicrophone();
    void requestScreenAudio();

    // The installed sound-settings program, if any; the settings button is disabled
    // without one and shows settingsUnavailableReason as its tooltip.
    std::optional<SettingsProgram> settingsProgram() const;
    bool canOpenSettings() const { return settingsProgram().has_value(); }
    static QString settingsUnavailableReason(AppLanguage language);
    // Starts the sound-settings program on its input (microphone) or output page. False
    // when nothing was started (mock mode, no program, or it failed to start).
    bool openSettings(bool microphone);

Q_SIGNALS:
    void microphoneChanged(cw::OnboardingPermissions::Microphone microphone);
    void screenAudioChanged(bool granted);
    void requestingMicrophoneChanged(bool requesting);
    void requestedScreenAudioChanged(bool requested);
    // A check has answered and its answer is published, whether anything changed or not.
    void checked();

private:
    QCoro::Task<> check();
    void startCheck();
    void publish(const AudioAccess& access);
    void setRequestingMicrophone(bool requesting);

    const bool m_mock;
    Dependencies m_dependencies;
    Microphone m_microphone = Microphone::notDetermined;
    bool m_screenAudio = false;
    bool m_requestingMicrophone = false;
    bool m_requestedScreenAudio = false;
    QUuid m_revision;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace cw
