// A streamed answer's text as the card shows it: a label that keeps its own layout from one
// piece to the next shows, at every step, exactly what a label given the whole text at once
// shows (heights at several widths, and pixels), and a piece appended at the end lays out only
// the last few lines again, however long the text before it has grown.
#include "ui/HeightOnlyLabel.h"
#include "ui/MarkdownView.h"

#include <QAbstractTextDocumentLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using namespace cw;

namespace {

QString repeated(const QString& sentence, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += sentence;
    return text;
}

const QString sentence = QStringLiteral(
    "I led the migration of the **billing service** to an event log [S1], keeping every consumer idempotent so "
    "that retries were safe. ");

struct Pair {
    HeightOnlyLabel<MarkdownView> streamed;
    MarkdownView whole;

    Pair()
    {
        QFont font = streamed.font();
        font.setPointSizeF(14);
        for (MarkdownView* view : {static_cast<MarkdownView*>(&streamed), &whole}) {
            view->setFont(font);
            view->setLinkColour(QColor(20, 90, 200));
            view->resize(333, 40);
        }
    }
    void show(const QString& markdown)
    {
        streamed.setMarkdown(markdown);
        whole.setMarkdown(markdown);
    }
    // Heights at the width it is drawn at, and drawn there, the same.
    bool sameAtOwnWidth(QString* why)
    {
        const int width = streamed.width();
        const int height = streamed.heightForWidth(width);
        if (height != whole.heightForWidth(width)) {
            *why = QStringLiteral("height %1 at %2, not %3").arg(height).arg(width).arg(whole.heightForWidth(width));
            return false;
        }
        streamed.resize(width, height);
        whole.resize(width, height);
        if (streamed.grab().toImage() != whole.grab().toImage()) {
            *why = QStringLiteral("drawn differently at %1").arg(width);
            return false;
        }
        return true;
    }
};

} // namespace

class LabelDocumentTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void streamedTextShowsAsWholeText_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("piece");
        // Whether the label keeps lines of a long paragraph apart: then this test shows that
        // doing so changes nothing on screen.
        QTest::addColumn<bool>("cut");
        QTest::newRow("one long paragraph") << repeated(sentence, 14) << 19 << true;
        QTest::newRow("one long paragraph, short pieces") << repeated(sentence, 6) << 3 << true;
        QTest::newRow("lines, blank lines, lists, code, links")
            << QStringLiteral("Opening words.\n\n- a point with `code & <tags>` and [a link](https://example.com/a?b=1&c=2)\n"
                              "   - indented with spaces\n**bold across\n\nlines** and _more_\n\n")
                   + repeated(sentence, 5) + QStringLiteral("\nlast line\n")
            << 7 << true;
        QTest::newRow("a link over many lines")
            << QStringLiteral("See [") + repeated(QStringLiteral("the notes on retries and idempotent consumers "), 12)
                   + QStringLiteral("](https://example.com/notes) and then ") + repeated(sentence, 2)
            << 13 << true;
        QTest::newRow("emphasis closing many lines later")
            << QStringLiteral("**") + repeated(QStringLiteral("words that wait for their marker "), 30)
                   + QStringLiteral("** and after it ") + repeated(sentence, 3)
            << 23 << true;
        QTest::newRow("chinese") << repeated(QStringLiteral("我负责把**计费服务**迁移到事件日志上，每个消费者都保持幂等，"
                                                            "重试因此是安全的。English words in between, "),
                                             9)
                                 << 11 << true;
        QTest::newRow("right to left words inside")
            << repeated(QStringLiteral("The team in Haifa wrote שלום עולם in the notes and مرحبا بالعالم beside it. "), 10) << 17 << false;
        QTest::newRow("soft hyphens") << repeated(QStringLiteral("idem\u00adpotent con\u00adsumers re\u00adtried safely "), 20)
                                      << 13 << false;
        QTest::newRow("escapes and spaces") << repeated(QStringLiteral("a < b && c > d \"quoted\"   spaced  \\*not\\* "), 25)
                                            << 9 << true;
        QTest::newRow("a word longer than the line")
            << repeated(QStringLiteral("short "), 40) + QString(300, QLatin1Char('x')) + repeated(QStringLiteral(" after"), 40)
            << 29 << true;
    }
    void streamedTextShowsAsWholeText()
    {
        QFETCH(QString, markdown);
        QFETCH(int, piece);
        QFETCH(bool, cut);
        Pair pair;
        QString why;
        int step = 0;
        for (qsizetype end = piece; end < markdown.size() + piece; end += piece, ++step) {
            pair.show(markdown.left(end));
            // Drawn at the card's width at every step; now and then measured at other widths
            // too, and half way the card becomes narrower, as when the panel is resized.
            QVERIFY2(pair.sameAtOwnWidth(&why), qPrintable(QStringLiteral("%1 characters: %2").arg(end).arg(why)));
            if (step % 9 == 4) {
                for (int width : {90, 200, 500})
                    QVERIFY2(pair.streamed.heightForWidth(width) == pair.whole.heightForWidth(width),
                             qPrintable(QStringLiteral("%1 characters at %2").arg(end).arg(width)));
            }
            if (end / piece == markdown.size() / piece / 2) {
                pair.streamed.resize(251, pair.streamed.height());
                pair.whole.resize(251, pair.whole.height());
            }
        }
        if (cut)
            QVERIFY(pair.streamed.shownDocument()->blockCount() > markdown.count(QLatin1Char('\n')) + 1);
        // A text that is not the last one grown (a new answer in the same row) shows as its own.
        pair.show(markdown.left(markdown.size() / 3));
        QVERIFY2(pair.sameAtOwnWidth(&why), qPrintable(why));
        pair.show(QStringLiteral("Short."));
        QVERIFY2(pair.sameAtOwnWidth(&why), qPrintable(why));
    }

    // Each piece appended to an answer of many paragraphs, one of them very long, lays out no
    // more than a few lines again, while the answer grows past a hundred and twenty lines.
    void appendedPieceLaysOutOnlyTheEnd()
    {
        const QString markdown = QStringLiteral("Opening words.\n\n") + repeated(sentence, 12) + QStringLiteral("\n\n")
                                 + repeated(QStringLiteral("A line of its own.\n"), 10) + repeated(sentence, 20);
        HeightOnlyLabel<MarkdownView> label;
        QFont font = label.font();
        font.setPointSizeF(14);
        label.setFont(font);
        label.resize(333, 40);
        label.setMarkdown(markdown.left(40));
        label.resize(333, label.heightForWidth(333));
        const QTextDocument* document = label.shownDocument();
        QVERIFY(document);
        QList<std::pair<int, int>> changes; // position, characters added
        connect(document, &QTextDocument::contentsChange, this,
                [&](int position, int, int added) { changes.append({position, added}); });

        int mostLines = 0;
        for (qsizetype end = 40 + 17; end < markdown.size() + 17; end += 17) {
            changes.clear();
            label.setMarkdown(markdown.left(end));
            label.resize(333, label.heightForWidth(333));
            QVERIFY2(!changes.isEmpty(), "the text did not change");
            // The lines of every block from the first change to the end of the last one.
            int lines = 0;
            int from = changes.constFirst().first;
            int last = from;
            for (const auto& [position, length] : changes) {
                from = std::min(from, position);
                last = std::max(last, position + length);
            }
            for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() <= last;
                 block = block.next())
                lines += block.layout()->lineCount();
            mostLines = std::max(mostLines, lines);
        }
        const int total = int(document->documentLayout()->documentSize().height()
                              / QFontMetricsF(font).lineSpacing());
        QVERIFY2(total > 120, qPrintable(QString::number(total)));
        QVERIFY2(mostLines <= 16, qPrintable(QStringLiteral("%1 lines laid out again for one piece").arg(mostLines)));
    }
};

QTEST_MAIN(LabelDocumentTest)
#include "tst_labeldocument.moc"
