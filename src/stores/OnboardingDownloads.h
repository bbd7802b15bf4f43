#pragma once

namespace cw {

class OnboardingHost;

// Starts what the chosen setup still has to fetch, or leaves the models step without it.
namespace OnboardingDownloads {

// Queues the missing local models (the call is made even with none, which starts the next
// queued download) and starts the first missing speech asset; never the question-detection
// runtime. Nothing in mock mode or while listening runs, starts, stops or the index builds.
void start(OnboardingHost& host);
// Moves the guide to the next step and stores it; starts nothing.
void skip(OnboardingHost& host);

} // namespace OnboardingDownloads

} // namespace cw
