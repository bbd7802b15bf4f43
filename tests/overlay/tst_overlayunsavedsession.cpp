// The overlay's way out of a session the store could not write, on a real mock-mode
// coordinator whose sessions folder is blocked: the bar appears with the store's reason,
// and each of its buttons ends the pending session so listening can start again (Discard
// only once confirmed). Also the notice about conversations an earlier run left behind.
#include "coordinator/AppCoordinator.h"
#include "core/AppPaths.h"
#include "core/TranscriptFragment.h"
#include "overlay/OverlayLinks.h"
#include "overlay/OverlayUnsavedSession.h"
#include "overlay/OverlayView.h"
#include "stores/SessionCheckpoint.h"
#include "stores/SessionStore.h"
#include "stores/TranscriptStore.h"
#include "support/StoredSessions.h"
#include "support/TempHome.h"
#include "support/Uuid.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

QString sessionsFolder() { return AppPaths::dataDirectory(true) + QStringLiteral("/sessions"); }

struct Fixture {
    TempHome home;
    std::unique_ptr<AppCoordinator> coordinator;
    OverlayLinks links;
    std::unique_ptr<OverlayView> view;
    QStringList offered; // the paths the export was offered
    QString chosen;      // what the "dialog" answers

    // `beforeStart` runs in the fresh home before the coordinator exists (what a run left).
    explicit Fixture(const std::function<void()>& beforeStart = {})
    {
        if (beforeStart)
            beforeStart();
        AppCoordinator::Options options;
        options.mock = true;
        coordinator = std::make_unique<AppCoordinator>(options);
        cw::test::waitFor(coordinator->startupFinished());
        coordinator->updateSettings([](AppSettings& s) { s.language = AppLanguage::english; });
        view = std::make_unique<OverlayView>(*coordinator, coordinator->settingsDefaults(), &links);
        view->resize(480, 760);
        view->show();
        bar()->setPathChooser([this](QWidget*, const QString& suggested) {
            offered.append(suggested);
            return chosen;
        });
    }

    OverlayUnsavedSession* bar() const { return view->unsavedSession(); }
    QPushButton* button(const char* name) const { return bar()->findChild<QPushButton*>(QString::fromLatin1(name)); }

    // One listening whose conversation cannot be stored.
    void listenWithoutStorage(const QString& text)
    {
        QDir(sessionsFolder()).removeRecursively();
        QFile blocker(sessionsFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        cw::test::waitFor(coordinator->start());
        QVERIFY(coordinator->isRunning());
        coordinator->transcript().ingest(TranscriptFragment{QStringLiteral("t1"), Speaker::them, text, 0, 1500,
                                                            QDateTime::currentDateTimeUtc()});
        cw::test::waitFor(coordinator->stop(false));
        // The write runs on; its failure reaches the panel when it ends.
        QTRY_VERIFY(!coordinator->isSavingSession());
    }
};

} // namespace

class OverlayUnsavedSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachWayOutEndsThePendingSession_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("stored");
        QTest::newRow("retry once the folder is mended") << "retry" << 1;
        QTest::newRow("export to a chosen file") << "export" << 0;
        QTest::newRow("discard") << "discard" << 0;
    }

    void eachWayOutEndsThePendingSession()
    {
        QFETCH(QString, way);
        QFETCH(int, stored);
        Fixture f;
        QVERIFY(!f.bar()->isVisible());
        f.listenWithoutStorage(QStringLiteral("Please keep this answer."));
        QVERIFY(f.coordinator->hasUnsavedSession());
        QVERIFY(f.bar()->isVisible());
        QCOMPARE(f.bar()->findChild<QLabel*>(QStringLiteral("overlay-unsaved-message"))->text(),
                 *f.coordinator->sessions().lastError());
        for (const char* name : {"overlay-unsaved-retry", "overlay-unsaved-export", "overlay-unsaved-discard"})
            QVERIFY(f.button(name)->isVisible() && f.button(name)->isEnabled());
        QCOMPARE(f.button("overlay-unsaved-export")->text(), QStringLiteral("Export…"));

        // While it is pending, a retry that meets the same fault keeps it, and so does an
        // export the user cancels or one that cannot be written (which says so).
        f.button("overlay-unsaved-retry")->click();
        QVERIFY(f.coordinator->hasUnsavedSession());
        f.button("overlay-unsaved-export")->click(); // cancelled: no path
        QCOMPARE(f.offered.size(), 1);
        QVERIFY(f.offered[0].endsWith(QStringLiteral(".md")));
        QVERIFY(f.coordinator->hasUnsavedSession());
        f.chosen = f.home.path() + QStringLiteral("/no/such/folder/session.md");
        f.button("overlay-unsaved-export")->click();
        QVERIFY(f.coordinator->hasUnsavedSession());
        auto* problem = f.bar()->findChild<QLabel*>(QStringLiteral("overlay-unsaved-problem"));
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->text(), QStringLiteral("Export failed. Check the destination and free disk space. "
                                                 "The file “session.md” could not be saved (not found)."));
        // Listening does not start over it.
        cw::test::waitFor(f.coordinator->start());
        QVERIFY(!f.coordinator->isRunning());

        const QString target = f.home.path() + QStringLiteral("/kept.md");
        auto* status = f.view->findChild<QLabel*>(QStringLiteral("overlay-status"));
        QVERIFY(status);
        if (way == "retry") {
            QVERIFY(QFile::remove(sessionsFolder()));
            f.button("overlay-unsaved-retry")->click();
            // Stored after all: the overlay (and the tray, from the same status) says so.
            QCOMPARE(status->text(), QStringLiteral("The unsaved session was saved; you can start listening again."));
        } else if (way == "export") {
            f.chosen = target;
            f.button("overlay-unsaved-export")->click();
            QFile exported(target);
            QVERIFY(exported.open(QIODevice::ReadOnly));
            QVERIFY(exported.readAll().contains("Please keep this answer."));
        } else {
            // The only copy of the conversation: the bar asks first, and Cancel keeps it.
            auto* message = f.bar()->findChild<QLabel*>(QStringLiteral("overlay-unsaved-message"));
            f.button("overlay-unsaved-discard")->click();
            QVERIFY(f.coordinator->hasUnsavedSession());
            QCOMPARE(message->text(),
                     QStringLiteral("Discard this conversation? It is not in History and cannot be recovered."));
            for (const char* name : {"overlay-unsaved-retry", "overlay-unsaved-export", "overlay-unsaved-discard"})
                QVERIFY(!f.button(name)->isVisible());
            QCOMPARE(f.button("overlay-unsaved-discard-confirm")->text(), QStringLiteral("Discard"));
            f.button("overlay-unsaved-discard-cancel")->click();
            QVERIFY(f.coordinator->hasUnsavedSession());
            QCOMPARE(message->text(), *f.coordinator->sessions().lastError());
            QVERIFY(f.button("overlay-unsaved-discard")->isVisible());
            QVERIFY(!f.button("overlay-unsaved-discard-confirm")->isVisible());
            QCOMPARE(f.coordinator->transcript().lines().size(), 1);

            f.button("overlay-unsaved-discard")->click();
            f.button("overlay-unsaved-discard-confirm")->click();
            // Gone, so gone from the screen as well.
            QVERIFY(f.coordinator->transcript().lines().isEmpty());
            QCOMPARE(status->text(), QStringLiteral("The unsaved session was discarded."));
        }
        QVERIFY(!f.coordinator->hasUnsavedSession());
        QVERIFY(!f.bar()->isVisible());
        QCOMPARE(int(f.coordinator->sessions().sessions().size()), stored);
        if (stored)
            QCOMPARE(storedRecords(f.coordinator->sessions())[0].lines[0].content, QStringLiteral("Please keep this answer."));
        cw::test::waitFor(f.coordinator->start());
        QVERIFY(f.coordinator->isRunning());
        cw::test::waitFor(f.coordinator->stop(false));
    }

    // A conversation a killed run left behind: the panel says, once, whether it is in History
    // now or kept until it can be stored; OK puts the notice away.
    void aConversationAnEarlierRunLeftIsToldOnce_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("recovered") << false;
        QTest::newRow("kept: the disk refuses it") << true;
    }

    void aConversationAnEarlierRunLeftIsToldOnce()
    {
        QFETCH(bool, refused);
        Fixture f([refused] {
            const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-300);
            SessionRecord record(QUuid::createUuid(), started, started.addSecs(60),
                                 {SessionLine{QUuid::createUuid(), Speaker::them, started.addSecs(5),
                                              QStringLiteral("Left behind."), std::nullopt}});
            {
                SessionCheckpoint checkpoint(sessionsFolder());
                checkpoint.write(record);
            }
            if (refused)
                QVERIFY(QDir().mkpath(sessionsFolder() + QLatin1Char('/') + uuidText(record.id) + QStringLiteral(".json/x")));
        });
        QWidget* notice = f.view->findChild<QWidget*>(QStringLiteral("overlay-recovery-notice"));
        QVERIFY(notice && notice->isVisible());
        QCOMPARE(notice->findChild<QLabel*>(QStringLiteral("overlay-recovery-message"))->text(),
                 refused ? AppCoordinator::keptNotice : AppCoordinator::recoveredNotice);
        QCOMPARE(int(f.coordinator->sessions().sessions().size()), refused ? 0 : 1);
        auto* ok = notice->findChild<QPushButton*>(QStringLiteral("overlay-recovery-dismiss"));
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        ok->click();
        QVERIFY(!notice->isVisible());
        QVERIFY(!f.coordinator->recoveryNotice());
    }

    void followsTheInterfaceLanguage()
    {
        Fixture f;
        f.listenWithoutStorage(QStringLiteral("Keep me."));
        f.coordinator->updateSettings([](AppSettings& s) { s.language = AppLanguage::simplifiedChinese; });
        QCOMPARE(f.button("overlay-unsaved-retry")->text(), QString::fromUtf8("重试"));
        QCOMPARE(f.button("overlay-unsaved-export")->text(), QString::fromUtf8("导出…"));
        QCOMPARE(f.button("overlay-unsaved-discard")->text(), QString::fromUtf8("丢弃"));
        QVERIFY(!f.bar()->findChild<QLabel*>(QStringLiteral("overlay-unsaved-message"))->text().startsWith(QLatin1String("Session")));
    }
};

QTEST_MAIN(OverlayUnsavedSessionTest)
#include "tst_overlayunsavedsession.moc"
