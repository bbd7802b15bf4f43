/*
 * Derives the model file paths from one folder and turns them into the two sherpa configuration
 * records. With hotwords enabled it chooses a transducer with modified beam search, and otherwise
 * a paraformer with greedy search. The records hold c_str pointers into the member strings, so
 * they stay valid only while this object lives unchanged.
 */
#include "SpeechEngineConfig.h"

#include <cstring>

namespace cw::inference {

SpeechEngineConfig::SpeechEngineConfig(const std::string& modelFolder, bool hotwordsEnabled)
    : m_hotwordsEnabled(hotwordsEnabled)
{
    // The folder is joined with a plain slash, so a folder given with a trailing slash yields a
    // double slash, which POSIX paths accept.
    const std::string base = modelFolder + "/";
    m_encoder = base + "encoder.int8.onnx";
    m_tokens = base + "tokens.txt";
    m_sileroModel = base + "silero_vad.onnx";
    if (hotwordsEnabled) {
        // The transducer decoder is loaded from its float file even where an int8 one exists.
        m_decoder = base + "decoder.onnx";
        m_joiner = base + "joiner.int8.onnx";
        m_bpeVocab = base + "bpe.vocab";
    } else {
        m_decoder = base + "decoder.int8.onnx";
    }
}

SherpaOnnxOnlineRecognizerConfig SpeechEngineConfig::recognizer(bool debug) const
{
    SherpaOnnxOnlineRecognizerConfig config;
    std::memset(&config, 0, sizeof config);
    // 16000 Hz matches StreamingSpeechEngine::sampleRate, which the engine passes with each block
    // of audio.
    config.feat_config.sample_rate = 16000;
    config.feat_config.feature_dim = 80;
    config.model_config.tokens = m_tokens.c_str();
    config.model_config.num_threads = 2;
    config.model_config.provider = "cpu";
    config.model_config.debug = debug ? 1 : 0;
    config.max_active_paths = 4;
    config.hotwords_score = 1.5f;
    // The joiner and bpe.vocab paths are set only in this branch; otherwise their strings stay
    // empty and the fields stay null.
    if (m_hotwordsEnabled) {
        config.decoding_method = "modified_beam_search";
        config.model_config.transducer.encoder = m_encoder.c_str();
        config.model_config.transducer.decoder = m_decoder.c_str();
        config.model_config.transducer.joiner = m_joiner.c_str();
        config.model_config.modeling_unit = "cjkchar+bpe";
        config.model_config.bpe_vocab = m_bpeVocab.c_str();
    } else {
        config.decoding_method = "greedy_search";
        config.model_config.paraformer.encoder = m_encoder.c_str();
        config.model_config.paraformer.decoder = m_decoder.c_str();
    }
    return config;
}

SherpaOnnxVadModelConfig SpeechEngineConfig::detector(bool debug) const
{
    SherpaOnnxVadModelConfig config;
    std::memset(&config, 0, sizeof config);
    config.silero_vad.model = m_sileroModel.c_str();
    // Durations are in seconds. A segment is cut after 12 s of speech, and 512 samples is 32 ms at
    // 16000 Hz, the window the engine feeds per call.
    config.silero_vad.threshold = 0.5f;
    config.silero_vad.min_silence_duration = 0.65f;
    config.silero_vad.min_speech_duration = 0.2f;
    config.silero_vad.window_size = 512;
    config.silero_vad.max_speech_duration = 12.0f;
    config.sample_rate = 16000;
    config.num_threads = 1;
    config.provider = "cpu";
    config.debug = debug ? 1 : 0;
    return config;
}

} // namespace cw::inference
