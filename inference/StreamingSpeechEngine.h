#pragma once

#include "SherpaOnnxApi.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cw::inference {

// Turns a continuous 16 kHz mono stream, delivered in requests of any size, into finished
// utterances: a voice-activity detector sees every 512-sample window, and a recogniser stream
// is opened only while it hears speech (with up to half a second of audio from before).
// Failures are raised as InferenceError with their reason.
class StreamingSpeechEngine {
public:
    struct Segment {
        std::string text;
        int64_t startMs = 0;
        int64_t endMs = 0;
    };

    struct Result {
        std::vector<Segment> segments;
        std::string partial;
        bool speaking = false;
    };

    static constexpr int sampleRate = 16000;
    static constexpr int windowSize = 512;
    static constexpr size_t maxPreRoll = 8000;
    static constexpr size_t maxRequestBytes = 480000;
    static constexpr size_t maxTerms = 100;
    static constexpr size_t maxTermUnits = 100;

    StreamingSpeechEngine(const std::string& modelFolder, bool hotwordsEnabled);
    ~StreamingSpeechEngine();
    StreamingSpeechEngine(const StreamingSpeechEngine&) = delete;
    StreamingSpeechEngine& operator=(const StreamingSpeechEngine&) = delete;

    // Replaces the hotword list used by streams opened from now on; list is a JSON array.
    void setTerms(const nlohmann::json& list);
    // Consumes signed 16-bit little-endian samples; flush closes whatever is open.
    Result accept(std::string_view bytes, bool flush);

    // The current hotword text, terms separated by line feeds.
    const std::string& hotwords() const { return m_hotwords; }

private:
    void window(const float* samples, std::vector<Segment>& segments);
    void drain(std::vector<Segment>& segments);
    void finalize(std::vector<Segment>& segments, int64_t endSample);
    void decodeWhileReady();
    std::string text() const;

    const SherpaOnnxOnlineRecognizer* m_recognizer = nullptr;
    const SherpaOnnxOnlineStream* m_stream = nullptr;
    const SherpaOnnxVoiceActivityDetector* m_vad = nullptr;
    std::vector<float> m_pending;
    std::vector<float> m_preRoll;
    int64_t m_windowedSamples = 0;
    int64_t m_receivedSamples = 0;
    int64_t m_streamStart = 0;
    bool m_hotwordsEnabled = false;
    std::string m_hotwords;
};

} // namespace cw::inference
