#pragma once

#include "SherpaOnnxApi.h"

#include <string>

namespace cw::inference {

// The recogniser and detector settings of the speech engine for one model folder. The sherpa
// structures point into this object's strings, so it must outlive every use of them.
class SpeechEngineConfig {
public:
    SpeechEngineConfig(const std::string& modelFolder, bool hotwordsEnabled);

    bool hotwordsEnabled() const { return m_hotwordsEnabled; }

    // debug asks sherpa to echo the configuration it understood on standard error; the engine
    // never sets it, the layout check does.
    SherpaOnnxOnlineRecognizerConfig recognizer(bool debug = false) const;
    SherpaOnnxVadModelConfig detector(bool debug = false) const;

    static constexpr float detectorBufferSeconds = 30.0f;

private:
    bool m_hotwordsEnabled;
    std::string m_encoder;
    std::string m_decoder;
    std::string m_joiner;
    std::string m_tokens;
    std::string m_bpeVocab;
    std::string m_sileroModel;
};

} // namespace cw::inference
