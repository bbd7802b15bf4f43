#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

namespace cw::inference {

class EmbeddingEngine;
class StreamingSpeechEngine;

// The line protocol of cuewright-inference: one engine per process, one JSON object per line
// in each direction, replies strictly in request order.
class InferenceProgram {
public:
    static constexpr size_t maxLineBytes = 4194304;

    enum ExitStatus {
        InputEnded = 0,
        Failed = 1,
        BadArguments = 2,
        ProtocolViolation = 3,
    };

    // The whole program: arguments, start-up, serving. Returns the exit status.
    static int run(int argc, char** argv);

private:
    explicit InferenceProgram(int outputFd);
    ~InferenceProgram();

    int serve();
    void dispatch(const nlohmann::json& request, const std::string& op, nlohmann::json& reply);
    void reply(const nlohmann::json& object) const;
    void writeLine(const std::string& text) const;
    void writeFailureLine(const std::string& code) const;

    int m_outputFd;
    std::unique_ptr<StreamingSpeechEngine> m_speech;
    std::unique_ptr<EmbeddingEngine> m_embedding;
};

} // namespace cw::inference
