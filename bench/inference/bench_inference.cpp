// Figures of cuewright-inference, measured through its line protocol the way the application
// uses it, beside llama.cpp called directly on the same model and texts in the same run:
//   - embeddings per second through the protocol and directly, and the protocol's overhead;
//   - the real-time factor of the speech path (stand-in recognisers, real Silero detector);
//   - the start-up time of each mode, up to its ready line.
// The models are made at start in a temporary folder by the tests' fixture scripts: the tests'
// one-layer random-weight BERT GGUF, a six-layer one with the real model's feed-forward width
// (closer to its work per text, so the protocol's fixed cost per call shows at a truer scale),
// and the ONNX stand-in recognisers with the real Silero detector.
#include <benchmark/benchmark.h>
#include <ggml-backend.h>
#include <llama.h>
#include <nlohmann/json.hpp>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>


namespace {

namespace fs = std::filesystem;

// Measures cuewright-inference through its line protocol next to llama.cpp on the same model and
// texts, and times its speech path and start-up. Fixtures builds the models, passages and audio
// once in a temporary folder; fixtures() creates them on first use, and main calls it before any
// benchmark so a failing script ends the run early. Child spawns the program on pipes and trades
// one JSON line per request, while DirectEmbedder runs the same embedding in-process for
// comparison. shellQuote wraps text in single quotes and turns each embedded quote into '\''
// (close, escaped quote, reopen), so "it's" becomes 'it'\''s' and reaches the shell as one word.
std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

void runOrThrow(const std::string& command)
{
    // Any nonzero status from std::system, including a shell that could not run, throws with the
    // whole command in the message.
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

std::string readFile(const fs::path& path)
{
    // Reads the whole file as bytes; a file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The models, texts and audio every benchmark shares, made once.
struct Fixtures {
    fs::path root;
    // Index 0: the tests' one-layer model; 1: six layers, feed-forward 4096.
    fs::path embeddingFolders[2];
    fs::path paraformerFolder;
    fs::path zipformerFolder;
    std::vector<std::string> texts;
    // 32,000 bytes is one second here (16,000 samples of two bytes), the rate conversationSeconds
    // divides by.
    std::string conversation; // 16 kHz mono s16le

    Fixtures()
    {
        // mkdtemp replaces the XXXXXX in place, so the buffer must be a writable array, not a
        // string literal.
        char pattern[] = "/tmp/bench_inference.XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("no temporary folder");
        root = pattern;
        paraformerFolder = root / "paraformer";
        zipformerFolder = root / "zipformer";
        const std::string scripts = CW_INFERENCE_FIXTURES_DIR;
        // Passed to the script as its layer count and feed-forward width, matching the index
        // comment above.
        const char* shapes[2] = {"1 64", "6 4096"};
        for (int i = 0; i < 2; ++i) {
            embeddingFolders[i] = root / ("embedding-" + std::to_string(i));
            fs::create_directories(embeddingFolders[i]);
            runOrThrow("/usr/bin/python3 " + shellQuote(scripts + "/make_embedding_model.py") + " "
                       + shellQuote(CW_GGUF_PY_DIR) + " "
                       + shellQuote((embeddingFolders[i] / "bge-m3-Q8_0.gguf").string()) + " " + shapes[i]);
        }
        for (const auto& [kind, folder] : {std::pair{"paraformer", paraformerFolder}, std::pair{"zipformer", zipformerFolder}}) {
            runOrThrow("/usr/bin/python3 " + shellQuote(scripts + "/make_speech_models.py") + " " + kind + " "
                       + shellQuote(folder.string()));
            // Every speech folder gets its own copy of the real Silero detector next to the
            // generated recognisers.
            fs::copy_file(CW_SILERO_VAD_MODEL, folder / "silero_vad.onnx", fs::copy_options::overwrite_existing);
        }

        // Passages of 40 to 300 words from the model's vocabulary, the size of knowledge chunks.
        const std::vector<std::string> words = {"hello", "world", "meeting", "budget", "question", "answer",
                                                "local", "model", "a", "b", "c", "d", "e", "f"};
        // A fixed linear congruential seed makes the 32 passages the same on every run.
        unsigned seed = 12345;
        for (int i = 0; i < 32; ++i) {
            std::string text;
            // Lengths run from 40 to 299 words; for example i = 0 gives 40, i = 1 gives 77 and i =
            // 7 gives 40 + 259 = 299.
            const int length = 40 + (i * 37) % 260;
            for (int w = 0; w < length; ++w) {
                seed = seed * 1103515245u + 12345u;
                if (!text.empty())
                    text += (seed >> 20) % 11 == 0 ? ". " : " ";
                text += words[(seed >> 16) % words.size()];
            }
            texts.push_back(text + ".");
        }

        const fs::path wave = root / "speech.wav";
        const fs::path raw = root / "speech.raw";
        std::string speech;
        for (const char* sentence : {"Could you tell me what the budget for the next quarter looks like?",
                                     "Thank you, that answers my question."}) {
            // The same wave and raw files are reused for both sentences, so each sentence's raw
            // audio is read before the next overwrites it.
            runOrThrow("espeak-ng -w " + shellQuote(wave.string()) + " " + shellQuote(sentence));
            runOrThrow("sox " + shellQuote(wave.string()) + " -r 16000 -c 1 -b 16 -e signed-integer -L -t raw "
                       + shellQuote(raw.string()));
            // Each sentence is framed by one second of silence before and two after, giving the
            // detector pauses to split segments on.
            conversation += std::string(32000, '\0') + readFile(raw) + std::string(64000, '\0');
        }
    }

    ~Fixtures()
    {
        // The error code swallows failures so the destructor never throws during static teardown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    double conversationSeconds() const { return static_cast<double>(conversation.size()) / 32000.0; }
};

Fixtures& fixtures()
{
    // A function-local static builds the fixtures once on first call and removes the folder at
    // program exit.
    static Fixtures instance;
    return instance;
}

// One cuewright-inference child on pipes, with the application's minimal environment.
class Child {
public:
    Child(const std::string& mode, const fs::path& folder)
    {
        int input[2];
        int output[2];
        // Close-on-exec keeps the parent's pipe ends out of the child; the dup2 onto descriptors 0
        // and 1 yields copies without that flag, so only standard input and output survive exec.
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        // The child's standard error goes to /dev/null so its logging cannot mix with the
        // benchmark's output.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string program = CW_INFERENCE_PROGRAM;
        const std::string folderText = folder.string();
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(mode.c_str()),
                        const_cast<char*>(folderText.c_str()), nullptr};
        char locale[] = "LC_ALL=C";
        // The environment holds only LC_ALL=C, so nothing else the benchmark inherits reaches the
        // child.
        char* envp[] = {locale, nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp) != 0)
            throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        m_in = input[1];
        m_out = output[0];
    }

    ~Child()
    {
        // Input is closed before waitpid so the child receives end of input rather than waiting
        // for another line while the parent waits for it to exit.
        closeInput();
        if (m_out >= 0)
            ::close(m_out);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }

    void closeInput()
    {
        if (m_in >= 0) {
            ::close(m_in);
            m_in = -1;
        }
    }

    void send(const std::string& line)
    {
        std::string data = line + "\n";
        size_t written = 0;
        // write may accept only part of the data, so the loop continues from where the last call
        // stopped.
        while (written < data.size()) {
            const ssize_t n = ::write(m_in, data.data() + written, data.size() - written);
            if (n <= 0)
                throw std::runtime_error("write");
            written += static_cast<size_t>(n);
        }
    }

    std::string readLine()
    {
        for (;;) {
            // Lines already buffered from an earlier read are returned before reading again; the
            // newline is dropped.
            const size_t feed = m_buffer.find('\n');
            if (feed != std::string::npos) {
                std::string line = m_buffer.substr(0, feed);
                m_buffer.erase(0, feed + 1);
                return line;
            }
            char block[65536];
            const ssize_t n = ::read(m_out, block, sizeof block);
            // End of file or a read error both mean the child closed its output, reported as an
            // exception.
            if (n <= 0)
                throw std::runtime_error("the program ended");
            m_buffer.append(block, static_cast<size_t>(n));
        }
    }

    nlohmann::json call(const nlohmann::json& request)
    {
        send(request.dump());
        // One request line, one reply line: calls must alternate, since a second send before the
        // reply is read would pair replies with the wrong requests.
        return nlohmann::json::parse(readLine());
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

// llama.cpp called directly, with the engine's CPU-path settings and steps.
class DirectEmbedder {
public:
    explicit DirectEmbedder(const fs::path& modelPath)
    {
        llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
        llama_backend_init();
        Dl_info info{};
        // dladdr finds the shared library that holds llama_backend_init, and the backends are
        // loaded from its folder.
        dladdr(reinterpret_cast<const void*>(&llama_backend_init), &info);
        ggml_backend_load_all_from_path(fs::path(info.dli_fname).parent_path().c_str());
        static ggml_backend_dev_t noDevices[] = {nullptr};
        llama_model_params modelParams = llama_model_default_params();
        modelParams.n_gpu_layers = 0;
        // A device list holding only the terminator, with no GPU layers, keeps the whole model on
        // the CPU.
        modelParams.devices = noDevices;
        m_model = llama_model_load_from_file(modelPath.c_str(), modelParams);
        if (!m_model)
            throw std::runtime_error("model");
        llama_context_params params = llama_context_default_params();
        // Context, batch and micro-batch of 512 tokens let a passage decode in one batch; the
        // longest passage, 299 short words, fits.
        params.n_ctx = params.n_batch = params.n_ubatch = 512;
        params.embeddings = true;
        params.pooling_type = LLAMA_POOLING_TYPE_CLS;
        params.n_threads = params.n_threads_batch = 4;
        params.offload_kqv = false;
        params.op_offload = false;
        m_context = llama_init_from_model(m_model, params);
        if (!m_context)
            throw std::runtime_error("context");
    }

    ~DirectEmbedder()
    {
        llama_free(m_context);
        llama_model_free(m_model);
        llama_backend_free();
    }

    std::vector<double> embed(const std::string& text)
    {
        // A token buffer of the text's byte count plus eight leaves room for the added special
        // tokens.
        std::vector<llama_token> tokens(text.size() + 8);
        const int32_t n = llama_tokenize(llama_model_get_vocab(m_model), text.data(), static_cast<int32_t>(text.size()),
                                         tokens.data(), static_cast<int32_t>(tokens.size()), true, false);
        llama_batch batch = llama_batch_init(n, 0, 1);
        for (int32_t i = 0; i < n; ++i) {
            batch.token[i] = tokens[static_cast<size_t>(i)];
            batch.pos[i] = i;
            batch.n_seq_id[i] = 1;
            batch.seq_id[i][0] = 0;
            // Every token is marked for output so pooling sees the whole sequence.
            batch.logits[i] = 1;
        }
        batch.n_tokens = n;
        if (llama_memory_t memory = llama_get_memory(m_context))
            llama_memory_clear(memory, true);
        const int32_t status = llama_decode(m_context, batch);
        llama_batch_free(batch);
        const float* pooled = status == 0 ? llama_get_embeddings_seq(m_context, 0) : nullptr;
        if (!pooled)
            throw std::runtime_error("decode");
        // The pooled vector is scaled to unit length: each of its 1,024 values is divided by the
        // square root of their sum of squares.
        double sum = 0.0;
        for (int i = 0; i < 1024; ++i)
            sum += static_cast<double>(pooled[i]) * pooled[i];
        std::vector<double> vector(1024);
        for (int i = 0; i < 1024; ++i)
            vector[static_cast<size_t>(i)] = pooled[i] / std::sqrt(sum);
        return vector;
    }

private:
    llama_model* m_model = nullptr;
    llama_context* m_context = nullptr;
};

double median(std::vector<double> values)
{
    // The vector is taken by value, so sorting leaves the caller's order alone; an even count
    // averages the middle two, so {1, 3, 5, 7} gives 4.
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// Embeddings through the program against llama.cpp called directly, on the same model and
// texts. The machine is shared and its load drifts, so the two peers take turns: each
// iteration embeds every text directly, then every text through the protocol, and the figures
// are medians over the iterations' own ratios.
void BM_EmbeddingOverhead(benchmark::State& state)
{
    Fixtures& f = fixtures();
    // The benchmark's argument picks the model: 0 the one-layer, 1 the six-layer.
    const fs::path& folder = f.embeddingFolders[state.range(0)];
    DirectEmbedder embedder(folder / "bge-m3-Q8_0.gguf");
    Child child("embedding-cpu", folder);
    // The first line the child writes is its ready line, which must be consumed before the first
    // reply.
    child.readLine(); // ready
    uint64_t id = 0;
    std::vector<double> directSeconds;
    std::vector<double> protocolSeconds;
    std::vector<double> ratios;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const std::string& text : f.texts)
            benchmark::DoNotOptimize(embedder.embed(text));
        const double direct = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        start = std::chrono::steady_clock::now();
        for (const std::string& text : f.texts) {
            // A client parses the reply into its numbers: that is part of the protocol's cost.
            const nlohmann::json reply = child.call({{"id", std::to_string(++id)}, {"op", "embed"}, {"text", text}});
            const std::vector<double> vector = reply.at("vector").get<std::vector<double>>();
            benchmark::DoNotOptimize(vector.data());
        }
        const double protocol = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        directSeconds.push_back(direct);
        protocolSeconds.push_back(protocol);
        // Each iteration's ratio compares the two peers under the same load; 1.08 there becomes 8%
        // in overhead_%.
        ratios.push_back(protocol / direct);
    }
    const double texts = static_cast<double>(f.texts.size());
    const double directMedian = median(directSeconds) / texts;
    const double protocolMedian = median(protocolSeconds) / texts;
    state.counters["direct/s"] = 1.0 / directMedian;
    state.counters["protocol/s"] = 1.0 / protocolMedian;
    state.counters["overhead_%"] = (median(ratios) - 1.0) * 100.0;
    // The per-text difference of the medians; protocol 2.1 ms against direct 2.0 ms gives 100
    // microseconds.
    state.counters["overhead_us"] = (protocolMedian - directMedian) * 1e6;
    // Both peers embed every text each iteration, hence twice the text count.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2 * f.texts.size()));
}

void BM_SpeechRealTimeFactor(benchmark::State& state, const char* mode)
{
    Fixtures& f = fixtures();
    Child child(mode, mode == std::string("zipformer") ? f.zipformerFolder : f.paraformerFolder);
    child.readLine();
    uint64_t id = 0;
    // The application's live transcription sends half a second per request.
    constexpr size_t chunk = 16000;
    std::vector<std::string> requests;
    for (size_t offset = 0; offset < f.conversation.size(); offset += chunk) {
        const std::string piece = f.conversation.substr(offset, chunk);
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string encoded;
        // Each three bytes become four characters of the 64-character alphabet, with '=' for
        // missing bytes; a 16,000-byte piece is 5,334 groups, 21,336 characters, the last ending
        // in two '='.
        for (size_t i = 0; i < piece.size(); i += 3) {
            const uint32_t a = static_cast<unsigned char>(piece[i]);
            const uint32_t b = i + 1 < piece.size() ? static_cast<unsigned char>(piece[i + 1]) : 0;
            const uint32_t c = i + 2 < piece.size() ? static_cast<unsigned char>(piece[i + 2]) : 0;
            const uint32_t triple = (a << 16) | (b << 8) | c;
            encoded += alphabet[(triple >> 18) & 63];
            encoded += alphabet[(triple >> 12) & 63];
            encoded += i + 1 < piece.size() ? alphabet[(triple >> 6) & 63] : '=';
            encoded += i + 2 < piece.size() ? alphabet[triple & 63] : '=';
        }
        requests.push_back(encoded);
    }
    size_t segments = 0;
    double busySeconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& pcm : requests)
            segments += child.call({{"id", std::to_string(++id)}, {"op", "audio"}, {"pcm", pcm}}).at("segments").size();
        // The flush after the last piece collects the segments still pending, and its time counts
        // as processing.
        segments += child.call({{"id", std::to_string(++id)}, {"op", "flush"}}).at("segments").size();
        busySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Seconds of processing per second of audio, requests and replies included.
    state.counters["rtf"] = busySeconds / (f.conversationSeconds() * static_cast<double>(state.iterations()));
    // The segment total is averaged over iterations, so the figure is per pass through the
    // conversation.
    state.counters["segments"] = benchmark::Counter(static_cast<double>(segments), benchmark::Counter::kAvgIterations);
}

void BM_StartUp(benchmark::State& state, const char* mode)
{
    Fixtures& f = fixtures();
    const std::string m = mode;
    // Any mode other than the two recognisers starts from the one-layer embedding folder.
    const fs::path folder = m == "zipformer" ? f.zipformerFolder : m == "paraformer" ? f.paraformerFolder : f.embeddingFolders[0];
    for (auto _ : state) {
        Child child(m, folder);
        // The ready line must match this exact JSON text; any other first line marks the run as
        // failed.
        if (child.readLine() != R"({"protocol":1,"ready":true})")
            state.SkipWithError("no ready line");
        // Closing input lets the child exit, and the destructor's wait for it is part of each
        // timed iteration.
        child.closeInput();
    }
}

} // namespace

// Argument 0: the tests' one-layer model; 1: the six-layer one.
BENCHMARK(BM_EmbeddingOverhead)->Arg(0)->Iterations(15)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmbeddingOverhead)->Arg(1)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
// With no fixed iteration count, the library decides how many passes each speech mode runs.
BENCHMARK_CAPTURE(BM_SpeechRealTimeFactor, paraformer, "paraformer")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SpeechRealTimeFactor, zipformer, "zipformer")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartUp, paraformer, "paraformer")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartUp, zipformer, "zipformer")->UseRealTime()->Unit(benchmark::kMillisecond);
// Both embedding modes start against the one-layer model's folder.
BENCHMARK_CAPTURE(BM_StartUp, embedding, "embedding")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartUp, embedding_cpu, "embedding-cpu")->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Unknown arguments end the run with status 1 before any model is made.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        // The fixtures are built here so a failing script or tool is reported once and ends the
        // run with status 1, instead of throwing inside a benchmark.
        fixtures();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_inference: could not make the models: %s\n", error.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
