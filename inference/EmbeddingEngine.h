#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct llama_model;
struct llama_context;

namespace cw::inference {

// One L2-normalised 1024-dimensional text embedding per call, from a GGUF model run by llama.cpp
// with first-token (CLS) pooling. It tries the GPU first unless told to stay on the CPU, and a
// GPU failure moves it to the CPU for the rest of the process. Failures are raised as
// InferenceError with their reason.
class EmbeddingEngine {
public:
    static constexpr int dimension = 1024;
    static constexpr size_t maxTextBytes = 100000;
    static constexpr int maxTokens = 8192;
    static constexpr uint32_t firstContextSize = 512;

    EmbeddingEngine(const std::string& modelFolder, bool cpuOnly);
    ~EmbeddingEngine();
    EmbeddingEngine(const EmbeddingEngine&) = delete;
    EmbeddingEngine& operator=(const EmbeddingEngine&) = delete;

    std::vector<double> embed(const std::string& text);

    bool cpuOnly() const { return m_cpuOnly; }
    uint32_t contextSize() const { return m_contextSize; }

private:
    void ensureContext(uint32_t tokenCount);
    llama_model* loadModel(bool cpuPath) const;
    llama_context* createContext(uint32_t size) const;
    void release();

    llama_model* m_model = nullptr;
    llama_context* m_context = nullptr;
    std::string m_modelPath;
    bool m_cpuOnly = false;
    uint32_t m_contextSize = 0;
};

} // namespace cw::inference
