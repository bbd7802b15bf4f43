#pragma once

#include "platform/AudioServerConnection.h"

#include <QCoroTask>

#include <memory>

namespace cw {

// What this computer lets the application record. Linux asks no permission for audio:
// access is there when the audio server answers and has the device.
struct AudioAccess {
    bool serverReachable = false;
    bool microphone = false;  // a default input that is not an output's monitor
    bool systemAudio = false; // the default output has a monitor to record
    bool operator==(const AudioAccess&) const = default;
};

namespace AudioAccessProbe {

// Blocking: asks the server over `connection` and ends the connection.
AudioAccess check(const std::shared_ptr<AudioServerConnection>& connection);
// Asks on a worker thread with a fresh connection from `connector`.
QCoro::Task<AudioAccess> probe(AudioServerConnector connector = audioServerConnector());

} // namespace AudioAccessProbe

} // namespace cw
