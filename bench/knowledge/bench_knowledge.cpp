// Retrieval latency over 1,000 / 10,000 / 100,000 passages of 1024-element vectors, against a
// plain brute-force cosine scan of the same vectors in the same run, and the import
// throughput of a 300-page PDF with embedding taken out (an embedder that answers at once).
//
// Latencies are per question, measured one by one: p50 and p95 are reported as counters
// (milliseconds); "ratio_p50" is the index's p50 over the brute-force scan's.
#include "core/EmbeddingProvider.h"
#include "core/LocalModelKind.h"
#include "knowledge/DocumentChunker.h"
#include "knowledge/DocumentParser.h"
#include "knowledge/KnowledgeDatabase.h"
#include "knowledge/KnowledgeIndex.h"
#include "knowledge/VectorMath.h"
#include "support/Uuid.h"

#include <benchmark/benchmark.h>

#include <QCoroTask>
#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

using namespace cw;

namespace {

// Length of every passage, question and embedder vector here; vectorNear and InstantEmbedder both
// build vectors of exactly this many elements.
constexpr int dimension = 1024;
// growTo adds whole documents of this many passages, so the database grows in steps of 1000 and
// the 1,000 / 10,000 / 100,000 targets are reached exactly.
constexpr int passagesPerDocument = 1000;
// The same model name is stamped on every document and chunk and passed to every retrieve call, so
// stored and asked vectors always match by model.
const QString model = QStringLiteral("text-embedding-3-large");

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts a copy and takes index floor(p·n), clamped to n−1: with 200 times, p = 0.95 picks index
// 190 and p = 0.50 picks index 100. Needs at least one value.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// Passages whose vectors gather around 64 topics, so that a question near a topic finds a
// few hundred similar passages among many unrelated ones, as real documents do.
class Corpus {
public:
    // A fixed seed makes the centres, words, questions and passages the same on every run, and
    // gives every Corpus the same stream.
    Corpus() : m_random(20240611)
    {
        std::normal_distribution<float> normal;
        // 64 centres, each 1024 draws from a standard normal.
        for (auto& centre : m_centres) {
            centre.resize(dimension);
            for (float& v : centre)
                v = normal(m_random);
        }
        // 20,000 distinct words, the index in base 36 padded to four digits: 36 gives "w0010x".
        for (int i = 0; i < 20000; ++i)
            m_words.append(QStringLiteral("w%1x").arg(i, 4, 36, QLatin1Char('0')));
    }

    // With spread 1.0 the noise is as large as the centre, so two vectors of one topic have cosine
    // near 1024/2048 = 0.5 and vectors of different topics near 0. topic must lie in [0, 64).
    QList<float> vectorNear(int topic, float spread)
    {
        std::normal_distribution<float> normal;
        QList<float> v(dimension);
        for (int e = 0; e < dimension; ++e)
            v[e] = m_centres[size_t(topic)][size_t(e)] + spread * normal(m_random);
        return v;
    }

    // Words by Zipf's law (rank r with weight 1/r), as in running text.
    QString sentence(int words)
    {
        std::uniform_real_distribution<double> uniform(0, 1);
        QStringList picked;
        for (int i = 0; i < words; ++i) {
            // exp(u·ln N) = N^u is log-uniform on [1, N), i.e. density proportional to 1/r; u =
            // 0.5 gives about 141.4, so index 140.
            const double rank = std::exp(uniform(m_random) * std::log(double(m_words.size())));
            picked.append(m_words[std::min(qsizetype(rank) - 1, m_words.size() - 1)]);
        }
        return picked.join(QLatin1Char(' '));
    }

    // A question names a few content words: neither the most common words nor rare ones.
    QString question(int words)
    {
        // Ranks 200 to 5000 inclusive, used directly as indices into the word list.
        std::uniform_int_distribution<int> rank(200, 5000);
        QStringList picked;
        for (int i = 0; i < words; ++i)
            picked.append(m_words[rank(m_random)]);
        return picked.join(QLatin1Char(' '));
    }

    // mt19937 yields 2^32 values, a multiple of 64, so every topic is equally likely.
    int topic() { return int(m_random() % m_centres.size()); }

private:
    std::mt19937 m_random;
    std::array<std::vector<float>, 64> m_centres;
    QStringList m_words;
};

struct Question {
    RetrievalQuery query;
    QList<float> vector;
};

// One growing database shared by the retrieval benchmarks, largest last.
struct Fixture {
    // Declared first, so it is destroyed last: db and reader close before the directory is
    // removed.
    QTemporaryDir dir;
    std::unique_ptr<KnowledgeDatabase> db;
    Corpus corpus;
    std::vector<QList<float>> plainVectors; // what the brute-force scan reads
    std::vector<Question> questions;
    std::unique_ptr<KnowledgeDatabase> reader; // opened afresh after each growth, as at start-up
    // Accumulates over every growth, so the value reported at 100,000 includes the earlier fills.
    double fillSeconds = 0;
    double firstQuestionMs = 0;

    // The 200 questions are drawn before any passage, so they come first from the shared random
    // stream.
    Fixture()
    {
        db = std::make_unique<KnowledgeDatabase>(dir.filePath("knowledge"));
        for (int i = 0; i < 200; ++i) {
            const QString text = corpus.question(4);
            questions.push_back({{text, text, text}, corpus.vectorNear(corpus.topic(), 1.0f)});
        }
    }

    void growTo(qsizetype count)
    {
        // A later benchmark at the same or a smaller size reuses the database and reader as they
        // are; the registration order relies on this.
        if (reader && qsizetype(plainVectors.size()) >= count)
            return;
        const auto start = Clock::now();
        while (qsizetype(plainVectors.size()) < count) {
            KnowledgeDocument document{newUuidText(), "bench.pdf", 0, "/nowhere", "Ready", passagesPerDocument, model, {}};
            QList<SourceChunk> chunks;
            for (int i = 0; i < passagesPerDocument; ++i) {
                QList<float> vector = corpus.vectorNear(corpus.topic(), 1.0f);
                // The copy kept here is what bruteForce scans; the original is then moved into the
                // chunk.
                plainVectors.push_back(vector);
                chunks.append(SourceChunk{newUuidText(), document.id, document.name, i, std::nullopt,
                                          corpus.sentence(40), std::move(vector), model});
            }
            // Each document's 1000 chunks are stored in one call.
            db->replaceChunks(chunks, document);
        }
        // Only the inserts are timed; reopening and the first question are measured apart.
        fillSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        // The first question after opening decodes every record once.
        reader = std::make_unique<KnowledgeDatabase>(dir.filePath("knowledge"));
        const auto cold = Clock::now();
        // The first question is timed on a freshly opened database, so firstQuestionMs is the cold
        // cost and BM_Retrieve's loop measures warm questions.
        benchmark::DoNotOptimize(reader->retrieve(questions[0].query, questions[0].vector, model, 8));
        firstQuestionMs = milliseconds(Clock::now() - cold);
    }
};

// Built on first call and shared by every retrieval benchmark in the process.
Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// The semantic side as a plain scan: cosine of every vector, threshold, stable sort, 24 best.
std::vector<size_t> bruteForce(const std::vector<QList<float>>& vectors, const QList<float>& query)
{
    struct Hit {
        size_t row;
        double similarity;
    };
    std::vector<Hit> passing;
    for (size_t row = 0; row < vectors.size(); ++row) {
        const double similarity = VectorMath::cosine(vectors[row], query);
        // Only passages at or above 0.30 cosine are kept; with the corpus above, that is roughly
        // those of the question's topic.
        if (similarity >= 0.30)
            passing.push_back({row, similarity});
    }
    // A stable sort keeps equal similarities in row order, so ties resolve the same way every run.
    std::stable_sort(passing.begin(), passing.end(), [](const Hit& a, const Hit& b) { return a.similarity > b.similarity; });
    std::vector<size_t> best;
    // At most 24 rows; if fewer pass the threshold, all of them.
    for (size_t i = 0; i < std::min<size_t>(24, passing.size()); ++i)
        best.push_back(passing[i].row);
    return best;
}

// Each iteration times the index and then the scan on the same question; with 200 iterations every
// question is asked exactly once.
void BM_Retrieve(benchmark::State& state)
{
    Fixture& f = fixture();
    f.growTo(state.range(0));
    KnowledgeDatabase& reopened = *f.reader;

    std::vector<double> indexed;
    std::vector<double> plain;
    size_t next = 0;
    for (auto _ : state) {
        const Question& q = f.questions[next++ % f.questions.size()];
        auto t0 = Clock::now();
        const QList<RetrievedSource> found = reopened.retrieve(q.query, q.vector, model, 8);
        auto t1 = Clock::now();
        const std::vector<size_t> scanned = bruteForce(f.plainVectors, q.vector);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(scanned);
        indexed.push_back(milliseconds(t1 - t0));
        plain.push_back(milliseconds(t2 - t1));
    }
    state.counters["p50_ms"] = percentile(indexed, 0.50);
    state.counters["p95_ms"] = percentile(indexed, 0.95);
    state.counters["scan_p50_ms"] = percentile(plain, 0.50);
    state.counters["scan_p95_ms"] = percentile(plain, 0.95);
    // Below 1 means the index answers faster than the plain scan at the median.
    state.counters["ratio_p50"] = percentile(indexed, 0.50) / percentile(plain, 0.50);
    state.counters["first_question_ms"] = f.firstQuestionMs;
    state.counters["fixture_s"] = f.fillSeconds;
}

// The keyword side alone: a question without a vector.
void BM_RetrieveKeywordsOnly(benchmark::State& state)
{
    Fixture& f = fixture();
    f.growTo(state.range(0));
    std::vector<double> times;
    size_t next = 0;
    for (auto _ : state) {
        const Question& q = f.questions[next++ % f.questions.size()];
        auto t0 = Clock::now();
        // std::nullopt leaves out the vector, so only the keyword side runs.
        benchmark::DoNotOptimize(f.reader->retrieve(q.query, std::nullopt, model, 8));
        times.push_back(milliseconds(Clock::now() - t0));
    }
    state.counters["p50_ms"] = percentile(times, 0.50);
    state.counters["p95_ms"] = percentile(times, 0.95);
}

// Retrieval as it would be without the vector cache (every record decoded per question).
void BM_RetrieveDecodingEveryRecord(benchmark::State& state)
{
    Fixture& f = fixture();
    f.growTo(state.range(0));
    // A second database on the same files, separate from f.reader, so turning off its cache leaves
    // the shared reader untouched.
    KnowledgeDatabase reopened(f.dir.filePath("knowledge"));
    reopened.setVectorCacheEnabled(false);
    std::vector<double> times;
    size_t next = 0;
    for (auto _ : state) {
        const Question& q = f.questions[next++ % f.questions.size()];
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(reopened.retrieve(q.query, q.vector, model, 8));
        times.push_back(milliseconds(Clock::now() - t0));
    }
    state.counters["p50_ms"] = percentile(times, 0.50);
    state.counters["p95_ms"] = percentile(times, 0.95);
}

// An embedder that costs nothing, so the figure is parsing, cutting and storing alone.
class InstantEmbedder : public EmbeddingProvider {
public:
    using EmbeddingProvider::embed;
    QString model() const override { return QStringLiteral("instant"); }
    QCoro::Task<QList<Vector>> embed(QStringList texts, CancelToken) override
    {
        // Built once: 1024 elements with only the first set to 1, a unit vector.
        static const Vector unit = [] {
            Vector v(dimension, 0.0f);
            v[0] = 1;
            return v;
        }();
        // One copy of the unit vector per text, returned without waiting.
        co_return QList<Vector>(texts.size(), unit);
    }
};

// At 72 dpi an A4 page is about 595 × 842 units; 60 lines from y = 40 in steps of 12 end at y =
// 748, inside the page.
QString writeBook(const QString& path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(9);
    painter.setFont(font);
    // A Corpus of its own with the same seed, so every book written has the same text.
    Corpus words;
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        for (int line = 0; line < 60; ++line)
            painter.drawText(36, 40 + line * 12, words.sentence(12) + QLatin1Char('.'));
    }
    // Ending the painter finishes the PDF before the path is handed back.
    painter.end();
    return path;
}

// The book is written once, outside the loop; each iteration imports it into a new, empty store
// opened while timing is paused.
void BM_ImportPdf300Pages(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString book = writeBook(dir.filePath("book.pdf"), 300);
    auto embedder = std::make_shared<InstantEmbedder>();
    double parse = 0, chunk = 0, total = 0;
    qsizetype passages = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir store;
        std::unique_ptr<KnowledgeIndex> index = QCoro::waitFor(KnowledgeIndex::open(store.filePath("knowledge")));
        state.ResumeTiming();
        const auto t0 = Clock::now();
        // Import is timed with the steady clock as well as by the framework, giving total for the
        // counters.
        const KnowledgeDocument document = QCoro::waitFor(index->importDocument(book, embedder));
        total += std::chrono::duration<double>(Clock::now() - t0).count();
        // Taken from the last run; each run imports the same book.
        passages = document.chunkCount;

        // The same stages alone, for the breakdown.
        state.PauseTiming();
        // Parsing and cutting are run again with timing paused, so they add nothing to the
        // framework's time.
        const auto p0 = Clock::now();
        const QList<DocumentSection> sections = DocumentParser::extract(book);
        const auto p1 = Clock::now();
        benchmark::DoNotOptimize(DocumentChunker::chunk(sections, "D", "book.pdf"));
        const auto p2 = Clock::now();
        parse += std::chrono::duration<double>(p1 - p0).count();
        chunk += std::chrono::duration<double>(p2 - p1).count();
        ++runs;
        // Closed while timing is paused and before store, declared earlier, removes its directory.
        index.reset();
        state.ResumeTiming();
    }
    // Pages per second over all runs: 3 runs totalling 6 s give 150.
    state.counters["pages_per_s"] = 300.0 * runs / total;
    state.counters["import_s"] = total / runs;
    state.counters["parse_s"] = parse / runs;
    state.counters["chunk_s"] = chunk / runs;
    state.counters["passages"] = double(passages);
}

} // namespace

// In this order: the database only grows.
BENCHMARK(BM_Retrieve)->Arg(1000)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
// Fewer iterations, as every question decodes every record.
BENCHMARK(BM_RetrieveDecodingEveryRecord)->Arg(1000)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Retrieve)->Arg(10000)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RetrieveDecodingEveryRecord)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RetrieveKeywordsOnly)->Arg(10000)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Retrieve)->Arg(100000)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportPdf300Pages)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    // Offscreen unless set otherwise, so QGuiApplication, needed by QPdfWriter and QFont, starts
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object must exist before any benchmark uses Qt's painting or files.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
