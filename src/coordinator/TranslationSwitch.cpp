#include "coordinator/AppCoordinator.h"

namespace cw {

void AppCoordinator::setTranscriptTranslation(std::optional<TranscriptTranslationStore::Language> target)
{
    if (!target)
        m_translation->stop();
}

} // namespace cw
