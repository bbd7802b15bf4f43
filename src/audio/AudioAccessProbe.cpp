/*
 * Finds out whether the audio server answers and has a default input and an output monitor, by a
 * blocking check run on a worker thread over its own connection.
 */
#include "audio/AudioAccessProbe.h"

#include "support/Detached.h"

namespace cw::AudioAccessProbe {

namespace {

bool hasDevice(const AudioServerResult<std::optional<AudioDevice>>& result)
{
    const auto* device = std::get_if<std::optional<AudioDevice>>(&result);
    return device && device->has_value();
}

} // namespace

AudioAccess check(const std::shared_ptr<AudioServerConnection>& connection)
{
    AudioAccess access;
    if (!connection)
        return access;
    // An empty result from connect means the server answered; a failed or absent connection leaves
    // all three flags false.
    if (!connection->connect()) {
        access.serverReachable = true;
        access.microphone = hasDevice(connection->defaultInput());
        access.systemAudio = hasDevice(connection->defaultOutputMonitor());
    }
    connection->stop();
    return access;
}

QCoro::Task<AudioAccess> probe(AudioServerConnector connector)
{
    std::shared_ptr<AudioServerConnection> connection = connector ? connector() : nullptr;
    QCoro::Task<AudioAccess> checking = runDetached([connection] { return check(connection); });
    co_return co_await std::move(checking);
}

} // namespace cw::AudioAccessProbe
