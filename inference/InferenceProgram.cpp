/*
 * Runs the inference child process. It takes a mode and a model folder, builds one engine, writes
 * a ready line, and then answers newline-delimited JSON requests from standard input, one reply
 * per request, in order. A failure during start-up writes a line with "ready" false and exits with
 * Failed. A line that cannot be read as an object with string "id" and "op" fields ends the
 * process with ProtocolViolation and no reply. A failure inside a request becomes an error reply
 * that carries the request's id, and serving goes on.
 */
#include "InferenceProgram.h"

#include "Base64.h"
#include "EmbeddingEngine.h"
#include "InferenceError.h"
#include "LineReader.h"
#include "StreamingSpeechEngine.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace cw::inference {

namespace {

using nlohmann::json;

// The speech modes build a StreamingSpeechEngine, with true for Zipformer. Both embedding modes
// build an EmbeddingEngine, and EmbeddingCpu keeps it off the GPU from the start.
enum class Mode { Paraformer, Zipformer, Embedding, EmbeddingCpu };

// Matches case-sensitively and leaves mode unchanged for any other text, which run turns into
// BadArguments.
bool parseMode(const std::string& text, Mode& mode)
{
    if (text == "paraformer")
        mode = Mode::Paraformer;
    else if (text == "zipformer")
        mode = Mode::Zipformer;
    else if (text == "embedding")
        mode = Mode::Embedding;
    else if (text == "embedding-cpu")
        mode = Mode::EmbeddingCpu;
    else
        return false;
    return true;
}

// The code of a start-up failure line: the embedding engine's two reasons pass through,
// everything else is a model that would not load.
std::string startFailureCode(const std::string* reason)
{
    if (reason && (*reason == "embedding_context" || *reason == "embedding_load"))
        return *reason;
    return "model_load_failed";
}

// Only "embedding_context" reaches the parent as itself; every other reason in a request,
// "embedding_load" included, becomes "inference_failed".
std::string requestFailureCode(const std::string* reason)
{
    if (reason && *reason == "embedding_context")
        return *reason;
    return "inference_failed";
}

std::string serialize(const json& object)
{
    try {
        // Indent -1 gives one line with no newline inside it, as the protocol needs. The strict
        // handler throws on invalid UTF-8, and that is turned into an InferenceError so that the
        // callers' error paths handle it.
        return object.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        throw InferenceError("json");
    }
}

} // namespace

InferenceProgram::InferenceProgram(int outputFd)
    : m_outputFd(outputFd)
{
}

InferenceProgram::~InferenceProgram() = default;

int InferenceProgram::run(int argc, char** argv)
{
    if (argc != 3)
        return BadArguments;
    // With SIGPIPE ignored, a write to a parent that has gone away returns an error instead of
    // killing the process, and writeLine then returns quietly.
    std::signal(SIGPIPE, SIG_IGN);
    Mode mode{};
    if (!parseMode(argv[1], mode))
        return BadArguments;
    const std::string modelFolder = argv[2];

    // The protocol owns standard output. Libraries that print anything (sherpa-onnx,
    // onnxruntime) would corrupt it, so their descriptor 1 is pointed at standard error and
    // the replies go to a private duplicate of the original.
    int outputFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    // F_DUPFD_CLOEXEC gives the lowest free descriptor from 3 upward, closed on exec. If it fails,
    // replies go to the real standard output and library output is not redirected.
    if (outputFd >= 0) {
        if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            // If redirecting to standard error fails, standard output is pointed at /dev/null; if
            // that cannot be opened either, it is left as it was.
            const int nothing = ::open("/dev/null", O_WRONLY);
            if (nothing >= 0 && nothing != STDOUT_FILENO) {
                ::dup2(nothing, STDOUT_FILENO);
                ::close(nothing);
            }
        }
    } else {
        outputFd = STDOUT_FILENO;
    }

    InferenceProgram program(outputFd);
    try {
        switch (mode) {
        case Mode::Paraformer:
        case Mode::Zipformer:
            program.m_speech = std::make_unique<StreamingSpeechEngine>(modelFolder, mode == Mode::Zipformer);
            break;
        case Mode::Embedding:
        case Mode::EmbeddingCpu:
            program.m_embedding = std::make_unique<EmbeddingEngine>(modelFolder, mode == Mode::EmbeddingCpu);
            break;
        }
    } catch (const InferenceError& error) {
        program.writeFailureLine(startFailureCode(&error.reason()));
        return Failed;
    } catch (...) {
        program.writeFailureLine(startFailureCode(nullptr));
        return Failed;
    }

    try {
        // The ready line is written only after the engine has been built, so a parent can treat it
        // as the point where requests are accepted.
        program.writeLine(serialize(json{{"protocol", 1}, {"ready", true}}));
    } catch (...) {
        program.writeFailureLine(startFailureCode(nullptr));
        return Failed;
    }
    return program.serve();
}

int InferenceProgram::serve()
{
    LineReader reader(STDIN_FILENO, maxLineBytes);
    std::string line;
    for (;;) {
        json request;
        std::string id;
        std::string op;
        try {
            switch (reader.next(line)) {
            case LineReader::Status::End:
                return InputEnded;
            case LineReader::Status::TooLong:
                return ProtocolViolation;
            case LineReader::Status::Failed:
                writeFailureLine(startFailureCode(nullptr));
                return Failed;
            case LineReader::Status::Line:
                break;
            }
            // Invalid JSON gives a discarded value here instead of an exception.
            request = json::parse(line, nullptr, /*allow_exceptions=*/false);
            if (request.is_discarded() || !request.is_object())
                return ProtocolViolation;
            const auto idField = request.find("id");
            const auto opField = request.find("op");
            if (idField == request.end() || !idField->is_string() || opField == request.end()
                || !opField->is_string())
                return ProtocolViolation;
            id = idField->get<std::string>();
            op = opField->get<std::string>();
        } catch (const InferenceError& error) {
            writeFailureLine(startFailureCode(&error.reason()));
            return Failed;
        } catch (...) {
            writeFailureLine(startFailureCode(nullptr));
            return Failed;
        }

        std::string code;
        try {
            // The id is set before dispatch so that every successful reply echoes it; dispatch
            // only adds fields.
            json answer = {{"id", id}};
            dispatch(request, op, answer);
            // The request's memory is no longer needed while the reply is written.
            request = nullptr;
            reply(answer);
            continue;
        } catch (const InferenceError& error) {
            // A throw from dispatch or from serializing the reply lands here, and the loop then
            // sends an error reply with the same id.
            code = requestFailureCode(&error.reason());
        } catch (...) {
            code = requestFailureCode(nullptr);
        }

        // If even the error reply cannot be serialized, the process writes a failure line and
        // exits.
        try {
            reply(json{{"id", id}, {"error", code}});
        } catch (const InferenceError& error) {
            writeFailureLine(startFailureCode(&error.reason()));
            return Failed;
        } catch (...) {
            writeFailureLine(startFailureCode(nullptr));
            return Failed;
        }
    }
}

void InferenceProgram::dispatch(const json& request, const std::string& op, json& answer)
{
    // Ping is answered whichever engine is loaded.
    if (op == "ping") {
        answer["ok"] = true;
        return;
    }

    // A "terms" request without an array, or any op the loaded engine does not serve, falls
    // through to the "operation" error at the end.
    if (m_speech && op == "terms") {
        const auto terms = request.find("terms");
        if (terms != request.end() && terms->is_array()) {
            m_speech->setTerms(*terms);
            answer["ok"] = true;
            return;
        }
    }

    // Flush passes empty bytes with the flush flag set, so the engine can emit what it still
    // holds.
    if (m_speech && (op == "audio" || op == "flush")) {
        std::string bytes;
        if (op == "audio") {
            const auto pcm = request.find("pcm");
            if (pcm == request.end() || !pcm->is_string())
                throw InferenceError("audio_base64");
            std::optional<std::string> decoded = decodeBase64(pcm->get_ref<const std::string&>());
            if (!decoded)
                throw InferenceError("audio_base64");
            bytes = std::move(*decoded);
        }
        StreamingSpeechEngine::Result result = m_speech->accept(bytes, op == "flush");
        json segments = json::array();
        for (StreamingSpeechEngine::Segment& segment : result.segments)
            segments.push_back(json{{"text", std::move(segment.text)},
                                    {"start_ms", segment.startMs},
                                    {"end_ms", segment.endMs}});
        answer["segments"] = std::move(segments);
        answer["partial"] = std::move(result.partial);
        answer["speaking"] = result.speaking;
        return;
    }

    if (m_embedding && op == "embed") {
        const auto text = request.find("text");
        if (text != request.end() && text->is_string()) {
            answer["vector"] = m_embedding->embed(text->get_ref<const std::string&>());
            return;
        }
    }

    throw InferenceError("operation");
}

void InferenceProgram::reply(const json& object) const
{
    writeLine(serialize(object));
}

void InferenceProgram::writeFailureLine(const std::string& code) const
{
    writeLine(json{{"error", code}, {"ready", false}}.dump());
}

void InferenceProgram::writeLine(const std::string& text) const
{
    // One write per line where possible, unbuffered, so the parent sees each line whole as
    // soon as it is complete. A parent that has gone away makes the write fail quietly; the
    // program then ends when its input does.
    std::string data;
    data.reserve(text.size() + 1);
    data.append(text);
    data.push_back('\n');
    size_t written = 0;
    while (written < data.size()) {
        // A write can be partial, so the loop continues from the offset already written; EINTR is
        // retried, and any other error gives up the rest of the line.
        const ssize_t count = ::write(m_outputFd, data.data() + written, data.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        written += static_cast<size_t>(count);
    }
}

} // namespace cw::inference
