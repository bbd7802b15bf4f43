// The Knowledge page with 100 stored documents, offscreen: what one unrelated settings change
// costs the GUI thread while the page is hidden and while it is shown, and what one indexing
// progress report costs while shown (the application announces a report as three changes:
// progress, completed count, current document). Each iteration is the change, the page's
// update and the posted events it leaves (layout, and the paint of what it marked dirty).
// Goals: unrelated change under 2 ms hidden and under 5 ms shown; a progress report under 2 ms.
#include "../common/OffscreenBenchMain.h"
#include "settings/FakeServicesHost.h"
#include "settings/KnowledgePage.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

using namespace cw;
using cw::testing::FakeServicesHost;

namespace {

constexpr int documentCount = 100;

struct Scene {
    FakeServicesHost host;
    std::unique_ptr<KnowledgePage> page;

    Scene()
    {
        host.keys[0] = true;
        host.embedding = ServiceVerification::ready();
        for (int i = 0; i < documentCount; ++i) {
            KnowledgeDocument document;
            document.id = QStringLiteral("DOC-%1").arg(i, 4, 10, QLatin1Char('0'));
            document.name = QStringLiteral("Interview notes %1.pdf").arg(i);
            document.localPath = QStringLiteral("/data/knowledge/") + document.id + QStringLiteral(".pdf");
            document.status = i % 10 == 9 ? KnowledgeDocument::failed : KnowledgeDocument::ready;
            if (i % 10 == 9)
                document.error = QStringLiteral("The PDF has no text layer.");
            document.chunkCount = 20 + i;
            document.embeddingModel = host.value.embeddingModel;
            host.documents.append(document);
        }
        page = std::make_unique<KnowledgePage>(host);
        page->resize(640, 800);
        page->show();
        QCoreApplication::processEvents();
    }

    // What the event loop does next: the layout and the paint of what was marked dirty.
    void settle() { QCoreApplication::sendPostedEvents(); }
};

// Made on first use and destroyed by main() while the application object still exists (the
// page cannot outlive it).
std::unique_ptr<Scene>& sceneSlot()
{
    static std::unique_ptr<Scene> made;
    return made;
}

Scene& scene()
{
    if (!sceneSlot())
        sceneSlot() = std::make_unique<Scene>();
    return *sceneSlot();
}

void unrelatedChange(benchmark::State& state, bool shown)
{
    Scene& s = scene();
    s.page->setVisible(shown);
    QCoreApplication::processEvents();
    int size = 12;
    for (auto _ : state) {
        size = size == 12 ? 13 : 12;
        // The transcript text size: nothing on this page shows it.
        s.host.updateSettings([size](AppSettings& settings) { settings.transcriptFontSize = size; });
        s.settle();
    }
    state.counters["documents"] = documentCount;
}

void BM_UnrelatedChangeHidden(benchmark::State& state) { unrelatedChange(state, false); }
void BM_UnrelatedChangeShown(benchmark::State& state) { unrelatedChange(state, true); }

void BM_ProgressReport(benchmark::State& state)
{
    Scene& s = scene();
    s.page->show();
    s.host.change([](FakeServicesHost& h) {
        h.indexing = true;
        h.batch = 100;
        h.currentDocument = h.documents.first().id;
    });
    QCoreApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 1000;
        s.host.change([step](FakeServicesHost& h) { h.progress = step / 1000.0; });
        s.host.change([step](FakeServicesHost& h) { h.completed = step / 10; });
        s.host.change([](FakeServicesHost&) {});
        s.settle();
    }
    s.host.change([](FakeServicesHost& h) {
        h.indexing = false;
        h.currentDocument.reset();
    });
}

} // namespace

BENCHMARK(BM_UnrelatedChangeHidden)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnrelatedChangeShown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProgressReport)->Unit(benchmark::kMicrosecond);

CW_OFFSCREEN_BENCHMARK_MAIN(sceneSlot().reset())
