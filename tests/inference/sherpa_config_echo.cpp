// Creates the speech engine's recogniser and detector with sherpa-onnx's debug echo switched
// on, so a test can compare what sherpa understood with what the engine meant to configure.
// Usage: sherpa_config_echo MODE MODEL_FOLDER (MODE "paraformer" or "zipformer").
#include "SpeechEngineConfig.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const cw::inference::SpeechEngineConfig config(argv[2], std::string(argv[1]) == "zipformer");
    const SherpaOnnxOnlineRecognizerConfig recognizerConfig = config.recognizer(true);
    const SherpaOnnxOnlineRecognizer* recognizer = SherpaOnnxCreateOnlineRecognizer(&recognizerConfig);
    const SherpaOnnxVadModelConfig detectorConfig = config.detector(true);
    const SherpaOnnxVoiceActivityDetector* detector = SherpaOnnxCreateVoiceActivityDetector(
        &detectorConfig, cw::inference::SpeechEngineConfig::detectorBufferSeconds);
    std::fprintf(stderr, "\nrecogniser %s, detector %s\n", recognizer ? "created" : "missing",
                 detector ? "created" : "missing");
    if (detector)
        SherpaOnnxDestroyVoiceActivityDetector(detector);
    if (recognizer)
        SherpaOnnxDestroyOnlineRecognizer(recognizer);
    return recognizer && detector ? 0 : 1;
}
