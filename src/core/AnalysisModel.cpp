#include "core/AnalysisModel.h"

namespace cw {

AnalysisThinking AnalysisModel::recommendedThinking() const
{
    // These models answer noticeably later with thinking on; live answers need them fast.
    if (id == QLatin1String("deepseek-flash") || id == QLatin1String("qwen3.8-flash")
        || id == QLatin1String("kimi-k2.6"))
        return AnalysisThinking::disabled;
    return AnalysisThinking::low;
}

} // namespace cw
