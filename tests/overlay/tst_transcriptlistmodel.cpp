// The transcript pane's rows over the live stores: after every kind of store change the rows
// are the lines, then the other side's and the user's partial text, with the texts trimmed,
// and each change reaches the views as the rows it really changed (checked for consistency
// by Qt's model tester): a line arriving inserts one row, the oldest leaving at the limit
// removes one, a revision changes one, a clear empties the list.
#include "core/Config.h"
#include "core/TranscriptFragment.h"
#include "overlay/TranscriptListModel.h"
#include "stores/TranscriptStore.h"
#include "stores/TranscriptTranslationStore.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace cw;

namespace {

TranscriptFragment fragment(int n, const QString& text, Speaker speaker = Speaker::them)
{
    const qint64 at = qint64(n) * 10000;
    return TranscriptFragment{QStringLiteral("f%1").arg(n), speaker, text, at, at + 1000, QDateTime::currentDateTimeUtc()};
}

// The rows as "text" for a line and "~text" for a partial one.
QStringList rowsOf(const TranscriptListModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        out << (index.data(TranscriptListModel::PartialRole).toBool() ? QStringLiteral("~") : QString())
                   + index.data().toString();
    }
    return out;
}

// The model over real stores, following them as the pane makes it follow them, checked by
// Qt's model tester after every change.
struct Fixture {
    TranscriptStore transcript;
    TranscriptTranslationStore translation;
    TranscriptListModel model{transcript, translation};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};

    Fixture()
    {
        QObject::connect(&transcript, &TranscriptStore::linesChanged, &model, &TranscriptListModel::syncLines);
        QObject::connect(&transcript, &TranscriptStore::partialThemChanged, &model, &TranscriptListModel::syncPartials);
        QObject::connect(&transcript, &TranscriptStore::partialYouChanged, &model, &TranscriptListModel::syncPartials);
    }
};

} // namespace

class TranscriptListModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsFollowTheStores()
    {
        Fixture f;
        TranscriptStore& transcript = f.transcript;
        TranscriptListModel& model = f.model;
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        struct Step {
            const char* what;
            std::function<void()> change;
            QStringList rows;
            int inserted, removed, changed;
        };
        const QList<Step> steps{
            {"a line arrives", [&] { transcript.ingest(fragment(0, QStringLiteral("  Hello there.  "))); },
             {"Hello there."}, 1, 0, 0},
            {"the user's partial text", [&] { transcript.setPartialYou(QStringLiteral("Hi ")); }, {"Hello there.", "~Hi"}, 1, 0, 0},
            {"the other side's partial text goes before it",
             [&] { transcript.setPartialThem(QStringLiteral("So")); }, {"Hello there.", "~So", "~Hi"}, 1, 0, 0},
            {"a partial text grows", [&] { transcript.setPartialThem(QStringLiteral("So tell")); },
             {"Hello there.", "~So tell", "~Hi"}, 0, 0, 1},
            {"a second line arrives before the partial rows",
             [&] { transcript.ingest(fragment(1, QStringLiteral("How are you?"), Speaker::you)); },
             {"Hello there.", "How are you?", "~So tell", "~Hi"}, 1, 0, 0},
            {"the first line is revised",
             [&] { transcript.ingest(fragment(0, QStringLiteral("Hello there, everyone."))); },
             {"Hello there, everyone.", "How are you?", "~So tell", "~Hi"}, 0, 0, 1},
            {"the other side's partial text ends", [&] { transcript.setPartialThem({}); },
             {"Hello there, everyone.", "How are you?", "~Hi"}, 0, 1, 0},
            {"a clear empties the lines", [&] { transcript.clear(); }, {}, 0, -1, 0},
        };
        for (const Step& step : steps) {
            inserted.clear();
            removed.clear();
            changed.clear();
            step.change();
            QVERIFY2(rowsOf(model) == step.rows, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step.what), rowsOf(model).join(u'|'))));
            QVERIFY2(inserted.count() == step.inserted, step.what);
            if (step.removed >= 0)
                QVERIFY2(removed.count() == step.removed, step.what);
            QVERIFY2(changed.count() == step.changed, step.what);
        }
        QCOMPARE(resets.count(), 0);
    }

    // At the limit the oldest line leaves as the newest arrives: one row goes from the top,
    // one joins at the end, nothing else changes.
    void theOldestLineLeavesAtTheLimit()
    {
        Fixture f;
        TranscriptStore& transcript = f.transcript;
        TranscriptListModel& model = f.model;
        for (int n = 0; n < Config::transcriptLineLimit; ++n)
            transcript.ingest(fragment(n, QStringLiteral("Line %1").arg(n)));
        QCOMPARE(model.lineCount(), Config::transcriptLineLimit);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        transcript.ingest(fragment(Config::transcriptLineLimit, QStringLiteral("The newest")));
        QCOMPARE(model.lineCount(), Config::transcriptLineLimit);
        QCOMPARE(model.index(0).data().toString(), QStringLiteral("Line 1"));
        QCOMPARE(model.index(model.rowCount() - 1).data().toString(), QStringLiteral("The newest"));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 0);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(changed.count(), 0);
    }
};

QTEST_MAIN(TranscriptListModelTest)
#include "tst_transcriptlistmodel.moc"
