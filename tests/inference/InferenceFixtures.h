#pragma once

#include <QByteArray>
#include <QString>

namespace cw::test {

// Models and audio made at test time: no real model can be downloaded here.
namespace inference_fixtures {

// Writes the stand-in recogniser of this mode ("paraformer" or "zipformer") into folder and,
// when withDetector is true, copies the real Silero detector beside it as "silero_vad.onnx".
bool makeSpeechModels(const QString& mode, const QString& folder, bool withDetector = true);

// Writes the tiny random-weight BERT model into folder as "bge-m3-Q8_0.gguf", with this many
// positions (the real model has 8,192).
bool makeEmbeddingModel(const QString& folder, int positions = 8192);

// Spoken English from espeak-ng as 16 kHz mono signed 16-bit little-endian samples.
QByteArray speech(const QString& text, const QString& workFolder);

QByteArray silence(int milliseconds);

inline int milliseconds(const QByteArray& pcm) { return static_cast<int>(pcm.size() / 32); }

QString sileroModelPath();

} // namespace inference_fixtures
} // namespace cw::test
