/*
 * Declares the opaque handles, the configuration records and the functions the engine uses to
 * build an online recogniser, feed it audio and read back text, and to run a voice-activity
 * detector that queues speech segments. The recogniser configuration nests the feature, model, FST
 * decoder and homophone replacer records, and the model record nests one record per model family,
 * of which SpeechEngineConfig fills only one. Each handle comes from a Create call and goes back
 * through the matching Destroy call. Results and segments are allocated per call and released
 * separately.
 */
#pragma once

// The part of sherpa-onnx's C interface (release 1.13.8) that the speech engine calls.
// The prebuilt library ships without a header, so the structures are declared here in the
// library's own field order; a wrong order would silently feed one field into another, which
// is why tests/inference checks them against the configuration sherpa echoes back in debug mode.
// Every field is set explicitly by the caller, starting from a zero-filled structure.

#include <cstdint>

extern "C" {

// Opaque types: only pointers to them cross the interface, so their sizes are never needed here.
struct SherpaOnnxOnlineRecognizer;
struct SherpaOnnxOnlineStream;
struct SherpaOnnxVoiceActivityDetector;

struct SherpaOnnxOnlineTransducerModelConfig {
    const char* encoder;
    const char* decoder;
    const char* joiner;
};

struct SherpaOnnxOnlineParaformerModelConfig {
    const char* encoder;
    const char* decoder;
};

struct SherpaOnnxOnlineZipformer2CtcModelConfig {
    const char* model;
};

struct SherpaOnnxOnlineNemoCtcModelConfig {
    const char* model;
};

struct SherpaOnnxOnlineToneCtcModelConfig {
    const char* model;
};

// Every model family keeps its record here whatever model is in use, so unused records stay
// zero-filled rather than being dropped, since removing one would shift every later field.
struct SherpaOnnxOnlineModelConfig {
    SherpaOnnxOnlineTransducerModelConfig transducer;
    SherpaOnnxOnlineParaformerModelConfig paraformer;
    SherpaOnnxOnlineZipformer2CtcModelConfig zipformer2_ctc;
    const char* tokens;
    int32_t num_threads;
    const char* provider;
    int32_t debug;
    const char* model_type;
    const char* modeling_unit;
    const char* bpe_vocab;
    // The buffer and size pairs here and in the recogniser record pass contents in memory instead
    // of a file path; the engine leaves them zero.
    const char* tokens_buf;
    int32_t tokens_buf_size;
    SherpaOnnxOnlineNemoCtcModelConfig nemo_ctc;
    SherpaOnnxOnlineToneCtcModelConfig t_one_ctc;
};

struct SherpaOnnxFeatureConfig {
    int32_t sample_rate;
    int32_t feature_dim;
};

struct SherpaOnnxOnlineCtcFstDecoderConfig {
    const char* graph;
    int32_t max_active;
};

struct SherpaOnnxHomophoneReplacerConfig {
    const char* dict_dir;
    const char* lexicon;
    const char* rule_fsts;
};

// enable_endpoint and the three rule fields stay zero in SpeechEngineConfig, so utterances are
// ended by the detector's segments rather than by these settings.
struct SherpaOnnxOnlineRecognizerConfig {
    SherpaOnnxFeatureConfig feat_config;
    SherpaOnnxOnlineModelConfig model_config;
    const char* decoding_method;
    int32_t max_active_paths;
    int32_t enable_endpoint;
    float rule1_min_trailing_silence;
    float rule2_min_trailing_silence;
    float rule3_min_utterance_length;
    const char* hotwords_file;
    float hotwords_score;
    SherpaOnnxOnlineCtcFstDecoderConfig ctc_fst_decoder_config;
    const char* rule_fsts;
    const char* rule_fars;
    float blank_penalty;
    const char* hotwords_buf;
    int32_t hotwords_buf_size;
    SherpaOnnxHomophoneReplacerConfig hr;
};

// Only the leading field is read; the library allocates and frees the whole record.
struct SherpaOnnxOnlineRecognizerResult {
    const char* text;
};

// The Silero and TEN records share one layout but stay separate types, each at its own place in
// SherpaOnnxVadModelConfig.
struct SherpaOnnxSileroVadModelConfig {
    const char* model;
    float threshold;
    float min_silence_duration;
    float min_speech_duration;
    // window_size counts samples; SpeechEngineConfig sets 512, the same amount the engine feeds
    // per call.
    int32_t window_size;
    float max_speech_duration;
};

struct SherpaOnnxTenVadModelConfig {
    const char* model;
    float threshold;
    float min_silence_duration;
    float min_speech_duration;
    int32_t window_size;
    float max_speech_duration;
};

struct SherpaOnnxVadModelConfig {
    SherpaOnnxSileroVadModelConfig silero_vad;
    int32_t sample_rate;
    int32_t num_threads;
    const char* provider;
    int32_t debug;
    SherpaOnnxTenVadModelConfig ten_vad;
};

// The engine takes start + n as the sample where the speech ended and compares it with its own
// count of received samples.
struct SherpaOnnxSpeechSegment {
    int32_t start;
    float* samples;
    int32_t n;
};

// The engine treats a null return, like an exception thrown through this call, as a load failure.
const SherpaOnnxOnlineRecognizer* SherpaOnnxCreateOnlineRecognizer(
    const SherpaOnnxOnlineRecognizerConfig* config);
void SherpaOnnxDestroyOnlineRecognizer(const SherpaOnnxOnlineRecognizer* recognizer);

const SherpaOnnxOnlineStream* SherpaOnnxCreateOnlineStream(const SherpaOnnxOnlineRecognizer* recognizer);
// hotwords is the line-feed separated text that StreamingSpeechEngine::setTerms builds.
const SherpaOnnxOnlineStream* SherpaOnnxCreateOnlineStreamWithHotwords(
    const SherpaOnnxOnlineRecognizer* recognizer, const char* hotwords);
void SherpaOnnxDestroyOnlineStream(const SherpaOnnxOnlineStream* stream);
// n counts samples, not bytes, and the sample rate travels with every block.
void SherpaOnnxOnlineStreamAcceptWaveform(const SherpaOnnxOnlineStream* stream, int32_t sample_rate,
                                          const float* samples, int32_t n);
// The engine decodes in a loop while this stays nonzero.
int32_t SherpaOnnxIsOnlineStreamReady(const SherpaOnnxOnlineRecognizer* recognizer,
                                      const SherpaOnnxOnlineStream* stream);
void SherpaOnnxDecodeOnlineStream(const SherpaOnnxOnlineRecognizer* recognizer,
                                  const SherpaOnnxOnlineStream* stream);
void SherpaOnnxOnlineStreamSetOption(const SherpaOnnxOnlineStream* stream, const char* key,
                                     const char* value);
void SherpaOnnxOnlineStreamInputFinished(const SherpaOnnxOnlineStream* stream);
// The engine copies text out before passing the result to SherpaOnnxDestroyOnlineRecognizerResult.
const SherpaOnnxOnlineRecognizerResult* SherpaOnnxGetOnlineStreamResult(
    const SherpaOnnxOnlineRecognizer* recognizer, const SherpaOnnxOnlineStream* stream);
void SherpaOnnxDestroyOnlineRecognizerResult(const SherpaOnnxOnlineRecognizerResult* result);

const SherpaOnnxVoiceActivityDetector* SherpaOnnxCreateVoiceActivityDetector(
    const SherpaOnnxVadModelConfig* config, float buffer_size_in_seconds);
void SherpaOnnxDestroyVoiceActivityDetector(const SherpaOnnxVoiceActivityDetector* detector);
void SherpaOnnxVoiceActivityDetectorAcceptWaveform(const SherpaOnnxVoiceActivityDetector* detector,
                                                   const float* samples, int32_t n);
// Empty, Front and Pop walk the detector's queue of finished segments; Flush is called so that a
// segment still open can be popped too.
int32_t SherpaOnnxVoiceActivityDetectorEmpty(const SherpaOnnxVoiceActivityDetector* detector);
int32_t SherpaOnnxVoiceActivityDetectorDetected(const SherpaOnnxVoiceActivityDetector* detector);
void SherpaOnnxVoiceActivityDetectorPop(const SherpaOnnxVoiceActivityDetector* detector);
void SherpaOnnxVoiceActivityDetectorFlush(const SherpaOnnxVoiceActivityDetector* detector);
// The engine destroys each returned segment itself and then pops the queue with a separate call.
const SherpaOnnxSpeechSegment* SherpaOnnxVoiceActivityDetectorFront(
    const SherpaOnnxVoiceActivityDetector* detector);
void SherpaOnnxDestroySpeechSegment(const SherpaOnnxSpeechSegment* segment);

} // extern "C"
