// One answer card: what it shows through an answer's life, folding of evidence, cited
// passages, copying, and that a streamed delta redraws only its own card.
#include "core/RetrievedSource.h"
#include "overlay/AnswerMessageRules.h"
#include "overlay/AnswerMessageView.h"
#include "stores/SuggestionStore.h"
#include "ui/MarkdownView.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QLayout>
#include <QTest>
#include <QToolButton>

using namespace cw;

namespace {

// Builds a source with a fresh uppercase id and fixed passage text; the card numbers supplied
// sources by position, so the second one built below, with ordinal 3 and page 4, is listed as
// "[S2] … p.4 · chunk 4", the chunk shown as ordinal plus one.
RetrievedSource source(const QString& name, qint64 ordinal, std::optional<qint64> page)
{
    RetrievedSource s;
    s.chunk.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    s.chunk.documentName = name;
    s.chunk.ordinal = ordinal;
    s.chunk.page = page;
    s.chunk.text = QStringLiteral("passage");
    return s;
}

template <typename T>
T* child(QWidget* card, const QString& name)
{
    // A missing child aborts the whole run through qFatal instead of failing one check, so the
    // tests below may dereference the result without a null test.
    T* found = card->findChild<T*>(name);
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}

bool shown(QWidget* card, const QString& name)
{
    // Uses isHidden rather than isVisible because the card is never put on screen, and isVisible
    // would report every child of an unshown widget as invisible.
    return !child<QWidget>(card, name)->isHidden();
}

} // namespace

class AnswerMessageViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void texts_data()
    {
        // Each row pairs an answer state and a language with the status label expected for that
        // pair.
        QTest::addColumn<AnswerState>("state");
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("status");
        QTest::newRow("queued en") << AnswerState::queued << AppLanguage::english << "Queued";
        QTest::newRow("generating zh") << AnswerState::generating << AppLanguage::simplifiedChinese << "生成中";
        QTest::newRow("completed en") << AnswerState::completed << AppLanguage::english << "Completed";
        QTest::newRow("interrupted en") << AnswerState::interrupted << AppLanguage::english << "Interrupted";
        QTest::newRow("interrupted zh-Hant") << AnswerState::interrupted << AppLanguage::traditionalChinese << "已中斷";
        QTest::newRow("failed zh") << AnswerState::failed << AppLanguage::simplifiedChinese << "生成失败";
    }

    void texts()
    {
        QFETCH(AnswerState, state);
        QFETCH(AppLanguage, language);
        QFETCH(QString, status);
        QCOMPARE(AnswerMessageRules::statusText(state, language), status);
    }

    void timeOfDay_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("expected");
        // English writes a narrow space before the period, as the locale's own format does.
        QTest::newRow("english") << AppLanguage::english << QStringLiteral("2:05\u202FPM");
        QTest::newRow("simplified") << AppLanguage::simplifiedChinese << QStringLiteral("14:05");
        QTest::newRow("traditional") << AppLanguage::traditionalChinese << QStringLiteral("下午2:05");
    }
    void timeOfDay()
    {
        QFETCH(AppLanguage, language);
        QFETCH(QString, expected);
        // A fixed 14:05 time keeps the three expected strings stable across runs and machines.
        const QDateTime afternoon(QDate(2026, 3, 2), QTime(14, 5));
        QCOMPARE(AnswerMessageRules::timeText(afternoon, language), expected);
    }

    void lifeOfAnAnswer()
    {
        SuggestionStore store;
        const QUuid id = QUuid::createUuid();
        store.prepare(QStringLiteral("What is your notice period?"));
        // The store is declared before the card, so it is destroyed after it and outlives the
        // pointer the card is given.
        AnswerMessageView card(id, true, QDateTime::currentDateTime(), &store, AppLanguage::english, 14);
        QCOMPARE(card.objectName(), QStringLiteral("answer-card-") + id.toString(QUuid::WithoutBraces).toUpper());
        // The name is the 12 characters of "answer-card-" plus the 36 characters of a braceless
        // uuid.
        QCOMPARE(card.objectName().size(), 12 + 36);

        // Queued: the question and its status, nothing below.
        QCOMPARE(child<QLabel>(&card, "answer-status")->text(), QStringLiteral("Queued"));
        QCOMPARE(child<QLabel>(&card, "answer-question-text")->text(), QStringLiteral("What is your notice period?"));
        QVERIFY(!shown(&card, "answer-copy"));
        QVERIFY(!shown(&card, "answer-waiting"));
        QVERIFY(!shown(&card, "answer-spinner"));
        // No markdown row exists at all until text arrives.
        QVERIFY(!card.findChild<MarkdownView*>());

        // Generating without text: spinner and the waiting message.
        store.begin(SuggestionMode::reply, QStringLiteral("What is your notice period?"));
        // Two passages from one document become S1 and S2; only S2 is cited later.
        store.setSources({source(QStringLiteral("Handbook.pdf"), 0, 1), source(QStringLiteral("Handbook.pdf"), 3, 4)});
        QVERIFY(shown(&card, "answer-spinner"));
        QVERIFY(shown(&card, "answer-waiting"));
        QCOMPARE(child<QLabel>(&card, "answer-waiting")->text(), QStringLiteral("Retrieving evidence…"));

        // Text arrives: the waiting message goes, sections and copy appear; evidence folds.
        store.appendDelta(QStringLiteral("Opening words.\n## Suggested answer\nOne **month** [S2]"));
        QVERIFY(!shown(&card, "answer-waiting"));
        QVERIFY(shown(&card, "answer-copy"));
        // Text before the first "## " heading forms section 0, so "Suggested answer" becomes
        // section 1 and "Evidence & notes" section 2.
        auto* first = child<MarkdownView>(&card, "answer-section-0");
        QCOMPARE(first->markdown(), QStringLiteral("Opening words."));
        // The card's rows show links in the accent's text colour, not the default blue.
        first->setMarkdown(QStringLiteral("See [the policy](https://example.com/policy)."));
        // Replacing the markdown must restyle every link with the accent text colour for the theme
        // passed false.
        QVERIFY2(first->text().contains(QStringLiteral("<a style=\"color: %1\" href=").arg(Theme::accentText(false).name())),
                 qPrintable(first->text()));
        // The leading period finishes section 1; the citations include S3, which was never
        // supplied, and a number too large for a qint64, and both must be skipped quietly.
        store.appendDelta(QStringLiteral(".\n## Evidence & notes\nThe handbook says 30 days [S2] [S3] [S99999999999999999999]."));
        // Rows are kept while the answer streams.
        QCOMPARE(child<MarkdownView>(&card, "answer-section-0"), first);
        QVERIFY(child<MarkdownView>(&card, "answer-section-1")->text().contains(QLatin1String("<b>month</b>")));
        // The toggle name carries the index of the section it folds, here 2.
        auto* toggle = child<QToolButton>(&card, "answer-evidence-2-toggle");
        // The ampersand is doubled because a tool button reads a single one as a shortcut marker.
        QCOMPARE(toggle->text(), QStringLiteral("Evidence && notes"));
        QVERIFY(!toggle->isChecked());
        QVERIFY(!shown(&card, "answer-section-2"));
        toggle->click();
        QVERIFY(shown(&card, "answer-section-2"));
        store.appendDelta(QStringLiteral(" More."));
        QVERIFY(toggle->isChecked()); // an opened group stays open while text streams in

        // Only the supplied passage that the text cites is listed; nothing for the others.
        QVERIFY(shown(&card, "answer-sources"));
        // One row per source, spaced apart (not one label of joined lines).
        QCOMPARE(child<QLabel>(&card, "answer-source-0")->text(), QStringLiteral("[S2] Handbook.pdf · p.4 · chunk 4"));
        // S1 is never cited, and S3 and the oversized citation match no supplied passage, so a
        // single row is listed.
        QVERIFY(!card.findChild<QLabel*>(QStringLiteral("answer-source-1")));
        QCOMPARE(child<QWidget>(&card, "answer-sources-list")->layout()->spacing(), 10);

        // Copy takes the whole text, folded evidence included.
        child<QPushButton>(&card, "answer-copy")->click();
        // The clipboard receives the store's raw text, markdown and the folded section included,
        // not the rendered rows.
        QCOMPARE(QGuiApplication::clipboard()->text(), store.text());
        QVERIFY(QGuiApplication::clipboard()->text().contains(QLatin1String("The handbook says")));

        // A failure keeps the text and adds the error in red; copy stays.
        store.fail(QStringLiteral("The request timed out."));
        QCOMPARE(child<QLabel>(&card, "answer-status")->text(), QStringLiteral("Failed"));
        QVERIFY(!shown(&card, "answer-spinner"));
        QVERIFY(shown(&card, "answer-error"));
        QVERIFY(shown(&card, "answer-copy"));
        // A failure shows only the error label; the warning stays hidden.
        QVERIFY(!shown(&card, "answer-warning"));

        // Changing the language retranslates the existing widgets in place, so the toggle compared
        // next is the same object.
        card.setLanguage(AppLanguage::simplifiedChinese);
        QCOMPARE(child<QLabel>(&card, "answer-status")->text(), QStringLiteral("生成失败"));
        QCOMPARE(child<QToolButton>(&card, "answer-evidence-2-toggle"), toggle);
        QCOMPARE(child<QToolButton>(&card, "answer-sources-toggle")->text(), QStringLiteral("来源"));
        QCOMPARE(toggle->text(), QStringLiteral("依据与补充"));
    }

    // An interrupted answer keeps its partial text as section 0; no sources were set, so the
    // sources group stays hidden.
    void interruptedWithWarning()
    {
        SuggestionStore store;
        store.begin(SuggestionMode::reply, QStringLiteral("Q"));
        // The card is built after the store has already begun, so it must pick up the current
        // state rather than rely on a later signal.
        AnswerMessageView card(QUuid::createUuid(), false, QDateTime::currentDateTime(), &store, AppLanguage::english, 14);
        store.appendDelta(QStringLiteral("Partial"));
        store.interrupt(QStringLiteral("Stopped by the user."));
        QCOMPARE(child<QLabel>(&card, "answer-status")->text(), QStringLiteral("Interrupted"));
        QCOMPARE(child<MarkdownView>(&card, "answer-section-0")->markdown(), QStringLiteral("Partial"));
        QVERIFY(!shown(&card, "answer-sources"));
    }

    void deltaRedrawsOnlyItsOwnCard()
    {
        SuggestionStore a;
        SuggestionStore b;
        a.begin(SuggestionMode::reply, QStringLiteral("A"));
        b.begin(SuggestionMode::reply, QStringLiteral("B"));
        AnswerMessageView cardA(QUuid::createUuid(), true, QDateTime::currentDateTime(), &a, AppLanguage::english, 14);
        AnswerMessageView cardB(QUuid::createUuid(), true, QDateTime::currentDateTime(), &b, AppLanguage::english, 14);
        // The counts are read after both cards exist, so redraws done while building the cards are
        // not counted.
        const int before = cardB.redraws();
        const int ownBefore = cardA.redraws();
        a.appendDelta(QStringLiteral("one"));
        a.appendDelta(QStringLiteral(" two"));
        QCOMPARE(cardB.redraws(), before);
        // Each delta redraws its own card exactly once: two deltas, two redraws, and none on the
        // other card.
        QCOMPARE(cardA.redraws(), ownBefore + 2);
    }
};

// Creates the application object the widgets and the clipboard need, then runs every private slot
// as a test.
QTEST_MAIN(AnswerMessageViewTest)
#include "tst_answermessageview.moc"
