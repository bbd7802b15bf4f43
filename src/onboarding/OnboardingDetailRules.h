#pragma once

#include "core/AppLanguage.h"
#include "core/AppleSpeechLanguage.h"
#include "core/EmbeddingService.h"
#include "core/ListeningService.h"
#include "core/LiveSpeechLanguage.h"
#include "core/LocalModelKind.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace cw {

class OnboardingHost;

// The models step's detail panels without widgets: which one is open, what each shows for
// the present state of the managers, and the changes they make.
namespace OnboardingDetailRules {

// At most one panel is open; opening the key panel closes a detail panel.
enum class Panel { none, speech, knowledge, kib, cloudKey };
QString panelTitle(Panel panel, AppLanguage language);
QString panelIcon(Panel panel);

// MARK: speech

QList<ListeningService> engines();
QString engineTitle(ListeningService service, AppLanguage language);
// The on-device engine can be chosen only where the system has the transcriber.
bool engineSelectable(const OnboardingHost& host, ListeningService service);
QString engineNote(ListeningService service, AppLanguage language);
// The downloadable model the engine needs, if any.
std::optional<LocalModelKind> engineModel(ListeningService service);
QList<std::pair<AppleSpeechLanguage, QString>> appleLanguages(AppLanguage language);
QList<std::pair<LiveSpeechLanguage, QString>> cloudLanguages(AppLanguage language);
// The chosen language was examined and its asset is missing.
bool showsAppleDownload(const OnboardingHost& host);
bool appleDownloadEnabled(const OnboardingHost& host);
bool showsAppleFailure(const OnboardingHost& host);
void setAppleLanguage(OnboardingHost& host, AppleSpeechLanguage language);
void setCloudLanguage(OnboardingHost& host, LiveSpeechLanguage language);

// MARK: one local model

enum class ModelLine { downloading, checked, installed, queued, failed, none };
ModelLine modelLine(const OnboardingHost& host, LocalModelKind kind);
// The self-check's advice in the interface language (Traditional where it resolves so).
QString healthAdvice(const OnboardingHost& host, LocalModelKind kind, const QStringList& preferredLanguages);
bool retryEnabled(const OnboardingHost& host);
void retry(OnboardingHost& host, LocalModelKind kind);

// MARK: knowledge

void setEmbeddingService(OnboardingHost& host, EmbeddingService service);
QString embeddingTitle(EmbeddingService service, AppLanguage language);

// MARK: Kib

enum class RuviBlock { busy, message, unsupported, size };
RuviBlock ruviBlock(const OnboardingHost& host);
// The runtime's status line while it prepares: the transfer, else its message.
QString ruviBusyLine(const OnboardingHost& host);
QString ruviSizeLine(std::optional<qint64> totalBytes, AppLanguage language);
QString ruviPrepareTitle(const OnboardingHost& host);
bool ruviPrepareEnabled(const OnboardingHost& host);

} // namespace OnboardingDetailRules

} // namespace cw
