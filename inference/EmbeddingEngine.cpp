#include "EmbeddingEngine.h"

#include "InferenceError.h"

#include <ggml-backend.h>
#include <llama.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>

namespace cw::inference {

namespace {

void discardLog(ggml_log_level, const char*, void*) {}

// The prebuilt ggml carries its CPU code as separate backend libraries beside libllama; until
// they are loaded no model can be placed anywhere. They are found through libllama's own
// location, which works both from the build tree and from a copy next to the program.
void loadBackendsOnce()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&llama_backend_init), &info) == 0 || !info.dli_fname) {
        ggml_backend_load_all();
        return;
    }
    std::string folder(info.dli_fname);
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    ggml_backend_load_all_from_path(folder.c_str());
}

} // namespace

EmbeddingEngine::EmbeddingEngine(const std::string& modelFolder, bool cpuOnly)
    : m_modelPath(modelFolder + "/bge-m3-Q8_0.gguf")
{
    llama_log_set(discardLog, nullptr);
    llama_backend_init();
    loadBackendsOnce();

    try {
        m_cpuOnly = cpuOnly;
        m_model = loadModel(m_cpuOnly);
        if (!m_model) {
            if (m_cpuOnly)
                throw InferenceError("embedding_load");
            m_cpuOnly = true;
            m_model = loadModel(true);
            if (!m_model)
                throw InferenceError("embedding_load");
        }
        ensureContext(firstContextSize);
    } catch (...) {
        release();
        throw;
    }
}

EmbeddingEngine::~EmbeddingEngine()
{
    release();
}

void EmbeddingEngine::release()
{
    if (m_context) {
        llama_free(m_context);
        m_context = nullptr;
    }
    if (m_model) {
        llama_model_free(m_model);
        m_model = nullptr;
    }
    m_contextSize = 0;
    llama_backend_free();
}

llama_model* EmbeddingEngine::loadModel(bool cpuPath) const
{
    // A list holding only its terminator: no offload device at all.
    static ggml_backend_dev_t noDevices[] = {nullptr};
    llama_model_params params = llama_model_default_params();
    if (cpuPath) {
        params.n_gpu_layers = 0;
        params.devices = noDevices;
    } else {
        params.n_gpu_layers = 99;
    }
    try {
        return llama_model_load_from_file(m_modelPath.c_str(), params);
    } catch (...) {
        return nullptr;
    }
}

llama_context* EmbeddingEngine::createContext(uint32_t size) const
{
    llama_context_params params = llama_context_default_params();
    params.n_ctx = size;
    params.n_batch = size;
    params.n_ubatch = size;
    params.embeddings = true;
    params.pooling_type = LLAMA_POOLING_TYPE_CLS;
    params.n_threads = 4;
    params.n_threads_batch = 4;
    if (m_cpuOnly) {
        params.offload_kqv = false;
        params.op_offload = false;
    }
    try {
        return llama_init_from_model(m_model, params);
    } catch (...) {
        return nullptr;
    }
}

void EmbeddingEngine::ensureContext(uint32_t tokenCount)
{
    if (m_context && m_contextSize >= tokenCount)
        return;
    if (!m_model)
        throw InferenceError("embedding_load");

    uint32_t size = firstContextSize;
    while (size < tokenCount)
        size *= 2;

    if (m_context) {
        llama_free(m_context);
        m_context = nullptr;
    }
    m_contextSize = 0;

    m_context = createContext(size);
    if (m_context) {
        m_contextSize = size;
        return;
    }
    if (m_cpuOnly)
        throw InferenceError("embedding_context");

    // No room on the GPU: move the whole model to the CPU for good and try there.
    llama_model_free(m_model);
    m_model = nullptr;
    m_cpuOnly = true;
    m_model = loadModel(true);
    if (!m_model)
        throw InferenceError("embedding_load");
    m_context = createContext(size);
    if (!m_context)
        throw InferenceError("embedding_context");
    m_contextSize = size;
}

std::vector<double> EmbeddingEngine::embed(const std::string& text)
{
    if (text.empty() || text.size() > maxTextBytes)
        throw InferenceError("text_size");
    if (!m_model)
        throw InferenceError("embedding_load");

    const llama_vocab* vocab = llama_model_get_vocab(m_model);
    std::vector<llama_token> tokens(text.size() + 8);
    const int32_t count = llama_tokenize(vocab, text.data(), static_cast<int32_t>(text.size()),
                                         tokens.data(), static_cast<int32_t>(tokens.size()),
                                         /*add_special=*/true, /*parse_special=*/false);
    if (count < 1 || count > maxTokens)
        throw InferenceError("token_limit");
    // A model trained on fewer positions cannot place the rest: cutting the text would drop
    // its closing marker and embed something else than was asked, so it is refused instead.
    const int32_t trained = llama_model_n_ctx_train(m_model);
    if (trained > 0 && count > trained)
        throw InferenceError("token_limit");
    tokens.resize(static_cast<size_t>(count));

    ensureContext(static_cast<uint32_t>(count));
    // llama.cpp aborts the whole process on a batch larger than its physical batch.
    if (tokens.size() > llama_n_ubatch(m_context))
        throw InferenceError("token_limit");

    const auto n = static_cast<int32_t>(tokens.size());
    llama_batch batch = llama_batch_init(n, 0, 1);
    for (int32_t i = 0; i < n; ++i) {
        batch.token[i] = tokens[static_cast<size_t>(i)];
        batch.pos[i] = i;
        batch.n_seq_id[i] = 1;
        batch.seq_id[i][0] = 0;
        batch.logits[i] = 1;
    }
    batch.n_tokens = n;

    if (llama_memory_t memory = llama_get_memory(m_context))
        llama_memory_clear(memory, true);

    int32_t status = -1;
    try {
        status = llama_decode(m_context, batch);
    } catch (...) {
        status = -1;
    }
    llama_batch_free(batch);
    if (status != 0)
        throw InferenceError("embedding_decode");

    const float* pooled = llama_get_embeddings_seq(m_context, 0);
    if (!pooled || llama_model_n_embd_out(m_model) != dimension)
        throw InferenceError("embedding_dimension");

    double sum = 0.0;
    for (int i = 0; i < dimension; ++i) {
        if (!std::isfinite(pooled[i]))
            throw InferenceError("embedding_finite");
        sum += static_cast<double>(pooled[i]) * static_cast<double>(pooled[i]);
    }
    if (!(sum > 0.0))
        throw InferenceError("embedding_zero");

    const double norm = std::sqrt(sum);
    std::vector<double> vector(dimension);
    for (int i = 0; i < dimension; ++i)
        vector[static_cast<size_t>(i)] = static_cast<double>(pooled[i]) / norm;
    return vector;
}

} // namespace cw::inference
