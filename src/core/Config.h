#pragma once

namespace cw::Config {

// Sample rate of audio sent to the cloud realtime transcription service, Hz.
inline constexpr double realtimeSampleRate = 24000;
// Span of recent conversation covered by the transcript's recent context, seconds.
inline constexpr double suggestionContextWindow = 90;
// Most recent transcript lines published for display; older ones stay in the archive.
inline constexpr int transcriptLineLimit = 400;
// Whether microphone capture asks the audio server for echo cancellation.
inline constexpr bool micEchoCancellation = false;

} // namespace cw::Config
