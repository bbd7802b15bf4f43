/*
 * Buffers incoming PCM into 512-sample windows and feeds each window to the voice-activity
 * detector. While no recogniser stream is open, recent windows collect in a pre-roll, and the
 * window in which the detector reports speech opens a stream seeded with that pre-roll. After each
 * window the detector's finished segments are drained, and each one closes the open stream through
 * finalize, which pads silence, decodes to the end and emits a timed Segment. Two sample counters,
 * received and windowed, put stream starts and segment ends on one time axis.
 */
#include "StreamingSpeechEngine.h"

#include "InferenceError.h"
#include "SpeechEngineConfig.h"

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace cw::inference {

namespace {

// One second of silence closes an utterance: it lets the recogniser decode its last frames.
const std::vector<float>& closingSilence()
{
    static const std::vector<float> silence(StreamingSpeechEngine::sampleRate, 0.0f);
    return silence;
}

// Checks each lead byte's length, its continuation bytes, the shortest form, surrogates and the
// upper bound. For example, C0 80 decodes to 0, which is below the minimum 0x80, so it is
// rejected.
bool isValidUtf8(std::string_view text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t code = 0;
        uint32_t minimum = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
            minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
            minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        if (n - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace

StreamingSpeechEngine::StreamingSpeechEngine(const std::string& modelFolder, bool hotwordsEnabled)
    : m_hotwordsEnabled(hotwordsEnabled)
{
    const SpeechEngineConfig config(modelFolder, hotwordsEnabled);

    // Missing or corrupt model files surface as C++ exceptions thrown through the C interface.
    try {
        const SherpaOnnxOnlineRecognizerConfig recognizerConfig = config.recognizer();
        m_recognizer = SherpaOnnxCreateOnlineRecognizer(&recognizerConfig);
    } catch (...) {
        m_recognizer = nullptr;
    }
    if (!m_recognizer)
        throw InferenceError("streaming_asr_load");

    try {
        const SherpaOnnxVadModelConfig detectorConfig = config.detector();
        m_vad = SherpaOnnxCreateVoiceActivityDetector(&detectorConfig,
                                                      SpeechEngineConfig::detectorBufferSeconds);
    } catch (...) {
        m_vad = nullptr;
    }
    // A destructor does not run when a constructor throws, so the recogniser is released here by
    // hand.
    if (!m_vad) {
        SherpaOnnxDestroyOnlineRecognizer(m_recognizer);
        m_recognizer = nullptr;
        throw InferenceError("vad_load");
    }
}

StreamingSpeechEngine::~StreamingSpeechEngine()
{
    if (m_stream)
        SherpaOnnxDestroyOnlineStream(m_stream);
    if (m_vad)
        SherpaOnnxDestroyVoiceActivityDetector(m_vad);
    if (m_recognizer)
        SherpaOnnxDestroyOnlineRecognizer(m_recognizer);
}

void StreamingSpeechEngine::setTerms(const nlohmann::json& list)
{
    // An empty array passes and clears the list, so later streams open without hotwords.
    if (!m_hotwordsEnabled || !list.is_array() || list.size() > maxTerms)
        throw InferenceError("hotwords_unsupported_or_limit");

    std::string built;
    for (const nlohmann::json& element : list) {
        if (!element.is_string())
            throw InferenceError("hotword_invalid");
        const std::string& term = element.get_ref<const std::string&>();
        // "/" separates hotwords and ":" / "#" start scores inside sherpa's hotword syntax.
        if (term.find_first_of("/\n\r:#") != std::string::npos)
            throw InferenceError("hotword_invalid");
        // Length is counted in UTF-16 code units, so a character outside the Basic Multilingual
        // Plane counts twice against maxTermUnits.
        icu::UnicodeString units = icu::UnicodeString::fromUTF8(term);
        if (static_cast<size_t>(units.length()) > maxTermUnits)
            throw InferenceError("hotword_invalid");
        if (!built.empty())
            built.push_back('\n');
        // The root locale keeps the result independent of the machine's locale. Upper-casing comes
        // after the length check and may lengthen a term, as ß becomes SS.
        units.toUpper(icu::Locale::getRoot());
        units.toUTF8String(built);
    }
    // Assigned only after every term passes, so a rejected list leaves the previous one in force.
    m_hotwords = std::move(built);
}

StreamingSpeechEngine::Result StreamingSpeechEngine::accept(std::string_view bytes, bool flush)
{
    // 480000 bytes is 240000 samples, which is 15 seconds at 16 kHz.
    if (bytes.size() % 2 != 0 || bytes.size() > maxRequestBytes)
        throw InferenceError("audio_size");

    const size_t count = bytes.size() / 2;
    m_receivedSamples += static_cast<int64_t>(count);
    m_pending.reserve(m_pending.size() + count);
    for (size_t i = 0; i < count; ++i) {
        const auto low = static_cast<uint8_t>(bytes[2 * i]);
        const auto high = static_cast<uint8_t>(bytes[2 * i + 1]);
        // Bytes 0x00 0x80 give 0x8000, which is -32768 and scales to -1.0; 0xFF 0x7F gives 32767,
        // just under 1.0.
        const auto sample = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
        m_pending.push_back(static_cast<float>(sample) * (1.0f / 32768.0f));
    }

    Result result;
    size_t offset = 0;
    // If a window throws, the windows already processed are still dropped so they are not fed
    // twice, and the failing window stays at the front of m_pending.
    try {
        while (m_pending.size() - offset >= windowSize) {
            window(m_pending.data() + offset, result.segments);
            offset += windowSize;
        }
    } catch (...) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(offset));
        throw;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(offset));

    if (flush) {
        if (!m_pending.empty()) {
            // 100 leftover samples get 412 zeros. These advance m_windowedSamples but not
            // m_receivedSamples.
            m_pending.resize(windowSize, 0.0f);
            std::vector<float> last;
            last.swap(m_pending);
            window(last.data(), result.segments);
        }
        SherpaOnnxVoiceActivityDetectorFlush(m_vad);
        drain(result.segments);
        // Closes a stream the detector never ended, bounding it by all the audio received.
        finalize(result.segments, m_receivedSamples);
    }

    result.partial = text();
    result.speaking = !flush && SherpaOnnxVoiceActivityDetectorDetected(m_vad) != 0;
    return result;
}

void StreamingSpeechEngine::window(const float* samples, std::vector<Segment>& segments)
{
    m_windowedSamples += windowSize;
    SherpaOnnxVoiceActivityDetectorAcceptWaveform(m_vad, samples, windowSize);

    if (m_stream) {
        SherpaOnnxOnlineStreamAcceptWaveform(m_stream, sampleRate, samples, windowSize);
    } else {
        // Once trimmed, the pre-roll holds the newest 8000 samples, which is 15.6 windows, so it
        // may start partway through a window.
        m_preRoll.insert(m_preRoll.end(), samples, samples + windowSize);
        if (m_preRoll.size() > maxPreRoll)
            m_preRoll.erase(m_preRoll.begin(),
                            m_preRoll.end() - static_cast<std::ptrdiff_t>(maxPreRoll));
        if (SherpaOnnxVoiceActivityDetectorDetected(m_vad)) {
            const SherpaOnnxOnlineStream* stream =
                m_hotwordsEnabled && !m_hotwords.empty()
                    ? SherpaOnnxCreateOnlineStreamWithHotwords(m_recognizer, m_hotwords.c_str())
                    : SherpaOnnxCreateOnlineStream(m_recognizer);
            if (!stream)
                throw InferenceError("streaming_asr_stream");
            m_stream = stream;
            // The stream's first sample on the received-audio axis: after 20 windows
            // m_windowedSamples is 10240, and a full pre-roll of 8000 puts the start at 2240.
            m_streamStart = m_windowedSamples - static_cast<int64_t>(m_preRoll.size());
            SherpaOnnxOnlineStreamAcceptWaveform(m_stream, sampleRate, m_preRoll.data(),
                                                 static_cast<int32_t>(m_preRoll.size()));
            m_preRoll.clear();
        }
    }

    if (m_stream)
        decodeWhileReady();
    drain(segments);
}

void StreamingSpeechEngine::drain(std::vector<Segment>& segments)
{
    while (!SherpaOnnxVoiceActivityDetectorEmpty(m_vad)) {
        const SherpaOnnxSpeechSegment* segment = SherpaOnnxVoiceActivityDetectorFront(m_vad);
        if (!segment)
            throw InferenceError("vad_segment");
        // The segment is destroyed before finalize runs, so it is released even if finalize
        // throws.
        const int64_t endSample = static_cast<int64_t>(segment->start) + segment->n;
        SherpaOnnxDestroySpeechSegment(segment);
        finalize(segments, endSample);
        SherpaOnnxVoiceActivityDetectorPop(m_vad);
    }
}

void StreamingSpeechEngine::finalize(std::vector<Segment>& segments, int64_t endSample)
{
    // A segment that ends while no stream is open produces nothing.
    if (!m_stream)
        return;

    // Whatever happens while closing, the utterance ends here: the stream never outlives it.
    struct Closer {
        StreamingSpeechEngine* engine;
        ~Closer()
        {
            SherpaOnnxDestroyOnlineStream(engine->m_stream);
            engine->m_stream = nullptr;
            engine->m_preRoll.clear();
        }
    } closer{this};

    const std::vector<float>& silence = closingSilence();
    // The second of silence goes in before input is marked finished, so the last real frames get
    // decoded.
    SherpaOnnxOnlineStreamAcceptWaveform(m_stream, sampleRate, silence.data(),
                                         static_cast<int32_t>(silence.size()));
    SherpaOnnxOnlineStreamSetOption(m_stream, "is_final", "1");
    SherpaOnnxOnlineStreamInputFinished(m_stream);
    decodeWhileReady();

    std::string recognised = text();
    if (!recognised.empty()) {
        // The end is clamped to the audio actually received, then kept no earlier than the start.
        // With 10000 samples received and a padded segment ending at 10240, the end becomes 10000.
        const int64_t end = std::max(m_streamStart, std::min(endSample, m_receivedSamples));
        // Dividing by 16 turns samples at 16000 Hz into milliseconds, so sample 2240 becomes 140
        // ms; empty text emits no segment.
        segments.push_back(Segment{std::move(recognised), m_streamStart / 16, end / 16});
    }
}

void StreamingSpeechEngine::decodeWhileReady()
{
    while (SherpaOnnxIsOnlineStreamReady(m_recognizer, m_stream))
        SherpaOnnxDecodeOnlineStream(m_recognizer, m_stream);
}

std::string StreamingSpeechEngine::text() const
{
    if (!m_stream)
        return {};
    const SherpaOnnxOnlineRecognizerResult* result = SherpaOnnxGetOnlineStreamResult(m_recognizer, m_stream);
    if (!result)
        return {};
    std::string recognised = result->text ? std::string(result->text) : std::string();
    SherpaOnnxDestroyOnlineRecognizerResult(result);
    // Text that is not valid UTF-8 is reported as empty rather than passed on.
    if (!isValidUtf8(recognised))
        return {};
    return recognised;
}

} // namespace cw::inference
