#include "onboarding/OnboardingResponsePager.h"
#include "onboarding/OnboardingTextPages.h"

#include <QApplication>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <cmath>
#include <optional>

using namespace cw;

namespace Pages = OnboardingTextPages;

namespace {

QString repeated(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

int graphemes(const QString& text)
{
    int count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString firstGrapheme(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    return text.left(finder.toNextBoundary());
}

} // namespace

class TestOnboardingTextPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void splitInvariants_data();
    void splitInvariants();
    void wordBreak();
    void lineBreaksTakeALine();
    void pagerControls();
    void pageTextCanBeSelectedAndCopied();
    void answerShowsAsTheFloatingWindowShowsIt();
    void stylesTakePartInPaging();
    void linksOpenOnAClickOnly();
    void pageMenuGoesWithThePager();
};

void TestOnboardingTextPages::initTestCase()
{
    // The setup installs this font so Chinese measures and draws with real glyphs.
    QVERIFY2(QFontDatabase::families().contains(QStringLiteral("WenQuanYi Micro Hei")),
             "fonts-wqy-microhei is missing (scripts/setup installs it)");
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    QApplication::setFont(font);
}

void TestOnboardingTextPages::splitInvariants_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSizeF>("size");

    const QSizeF box(420, 134);
    const QString english = QStringLiteral(
        "A B-tree keeps its keys sorted and its nodes wide, so a lookup touches few pages of the disk. ");
    const QString chinese = QString::fromUtf8("B 树是一种自平衡的多路搜索树，节点很宽，所以查找时只需读取很少的磁盘页。");
    QTest::newRow("empty") << QString() << box;
    QTest::newRow("fits one page") << QStringLiteral("Short answer.") << box;
    QTest::newRow("long english") << repeated(english, 12) << box;
    QTest::newRow("chinese without spaces") << repeated(chinese, 10) << box;
    QTest::newRow("one endless word") << repeated(QStringLiteral("x"), 3000) << box;
    QTest::newRow("clusters: combining marks, emoji sequences, flags")
        << repeated(QString::fromUtf8("e\u0301a\u0308 👩‍👩‍👧‍👦🇨🇳🇩🇪 👍🏽 "), 120) << box;
    QTest::newRow("line breaks") << repeated(QStringLiteral("line\n\n"), 80) << box;
    QTest::newRow("tiny box") << repeated(chinese + english, 3) << QSizeF(10, 10);
    QTest::newRow("narrow box") << repeated(english, 3) << QSizeF(60, 300);
}

void TestOnboardingTextPages::splitInvariants()
{
    QFETCH(QString, text);
    QFETCH(QSizeF, size);

    const QStringList pages = Pages::split(text, size);
    QVERIFY(!pages.isEmpty());
    QCOMPARE(pages.join(QString()), text);
    if (text.isEmpty()) {
        QCOMPARE(pages, QStringList{QString()});
        return;
    }
    const qreal width = qMax(size.width() - Pages::inset, Pages::minimumWidth);
    const qreal height = qMax(size.height() - Pages::inset, Pages::minimumHeight);
    qsizetype offset = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QString& page = pages[i];
        QVERIFY2(!page.isEmpty(), qPrintable(QStringLiteral("page %1 is empty").arg(i)));
        const bool fits = std::ceil(Pages::layoutHeight(page, width)) <= height;
        QVERIFY2(fits || graphemes(page) == 1, qPrintable(QStringLiteral("page %1 overflows: %2").arg(i).arg(page)));
        offset += page.size();
        finder.setPosition(offset);
        QVERIFY2(finder.isAtBoundary(), qPrintable(QStringLiteral("page %1 ends inside a character").arg(i)));
        if (i + 1 < pages.size()) {
            // Nothing was left out that would still have fit, unless the page was ended at a
            // white space to keep a word whole.
            const QString longer = page + firstGrapheme(pages[i + 1]);
            QVERIFY2(std::ceil(Pages::layoutHeight(longer, width)) > height || page.back().isSpace(),
                     qPrintable(QStringLiteral("page %1 stops short").arg(i)));
        }
    }
}

void TestOnboardingTextPages::wordBreak()
{
    // Words of one length: a page ends after a space, the space stays on it, and the next
    // page begins with a word.
    const QString text = repeated(QStringLiteral("pagination "), 200);
    const QStringList pages = Pages::split(text, QSizeF(300, 120));
    QVERIFY(pages.size() > 2);
    for (qsizetype i = 0; i + 1 < pages.size(); ++i) {
        QVERIFY2(pages[i].endsWith(QLatin1Char(' ')), qPrintable(pages[i]));
        QVERIFY(pages[i + 1].startsWith(QLatin1Char('p')));
    }
}

void TestOnboardingTextPages::lineBreaksTakeALine()
{
    // Measured against the same text without its breaks, so a layout that drops "\n" while
    // measuring and drawing alike cannot pass.
    const qreal width = 400;
    const QString joined = QStringLiteral("## Core answer Mock preview ## Evidence");
    const QString broken = QStringLiteral("## Core answer\nMock preview\n## Evidence");
    QCOMPARE(joined.size(), broken.size());
    const qreal oneLine = Pages::layoutHeight(joined, width);
    QVERIFY(Pages::layoutHeight(broken, width) >= 3 * oneLine);
    // A blank line between paragraphs counts as a line too.
    QVERIFY(Pages::layoutHeight(QStringLiteral("a\n\nb"), width) > Pages::layoutHeight(QStringLiteral("a\nb"), width));
}

void TestOnboardingTextPages::pagerControls()
{
    OnboardingResponsePager pager(QStringLiteral("Short."), AppLanguage::english);
    pager.resize(480, 170);
    pager.show();
    auto* previous = pager.findChild<QPushButton*>(QStringLiteral("onboarding-practice-previous"));
    auto* next = pager.findChild<QPushButton*>(QStringLiteral("onboarding-practice-next"));
    auto* position = pager.findChild<QLabel*>(QStringLiteral("onboarding-practice-position"));
    QVERIFY(previous && next && position);
    QCOMPARE(pager.pages().size(), 1);
    QVERIFY(!next->isVisibleTo(&pager));

    const QString paragraph = QStringLiteral("Each page of this answer holds a few lines of text and no more. ");
    pager.setText(repeated(paragraph, 30));
    const int count = int(pager.pages().size());
    QVERIFY(count >= 3);
    QVERIFY(next->isVisibleTo(&pager));
    QVERIFY(!previous->isEnabled());
    QCOMPARE(position->text(), QStringLiteral("1 / %1").arg(count));
    for (int i = 1; i < count; ++i)
        QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(pager.currentPage(), count - 1);
    QVERIFY(!next->isEnabled());
    QCOMPARE(pager.currentText(), pager.pages().back());

    // A shorter text: the stored page lies past the end, so the last page shows and
    // Previous goes to the one before it.
    pager.setText(repeated(paragraph, 12));
    const int fewer = int(pager.pages().size());
    QVERIFY(fewer >= 2 && fewer < count);
    QCOMPARE(pager.currentPage(), fewer - 1);
    QTest::mouseClick(previous, Qt::LeftButton);
    QCOMPARE(pager.currentPage(), fewer - 2);

    // An emptied text starts over on the first page.
    pager.setText(QString());
    pager.setText(repeated(paragraph, 30));
    QCOMPARE(pager.currentPage(), 0);

    pager.setLanguage(AppLanguage::traditionalChinese);
    QCOMPARE(next->text(), QString::fromUtf8("下一頁"));
}

// The page's text is the user's to select and copy: dragged, double-clicked or all of it, with
// the standard keys; another page starts unselected, a page that grows keeps its selection.
void TestOnboardingTextPages::pageTextCanBeSelectedAndCopied()
{
    const QString paragraph = QStringLiteral("Each page of this answer holds a few lines of text and no more. ");
    OnboardingResponsePager pager(repeated(paragraph, 30), AppLanguage::english);
    pager.resize(480, 170);
    pager.show();
    auto* page = pager.findChild<QWidget*>(QStringLiteral("onboarding-practice-page"));
    QVERIFY(page);
    QCOMPARE(pager.selectedText(), QString());

    // A drag along the first line selects its beginning.
    const int y = int(Pages::inset / 2 + QFontMetrics(Pages::font()).height() / 2);
    QTest::mousePress(page, Qt::LeftButton, {}, QPoint(1, y));
    QTest::mouseMove(page, QPoint(page->width() / 2, y));
    QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(page->width() / 2, y));
    const QString dragged = pager.selectedText();
    QVERIFY2(dragged.size() > 5 && pager.currentText().startsWith(dragged), qPrintable(dragged));
    QTest::keyClick(page, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), dragged);

    // A double click takes the word under the pointer.
    QTest::mouseDClick(page, Qt::LeftButton, {}, QPoint(int(Pages::inset / 2) + 2, y));
    QCOMPARE(pager.selectedText(), QStringLiteral("Each"));

    // As in every text the program draws: a drag after a double click goes by whole words, and
    // Shift+click moves the end of the selection.
    const auto send = [page](QEvent::Type type, int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers keys = {}) {
        QMouseEvent event(type, QPointF(x, y), page->mapToGlobal(QPointF(x, y)), Qt::LeftButton, buttons, keys);
        QCoreApplication::sendEvent(page, &event);
    };
    const QFontMetrics metrics(Pages::font());
    const int first = int(Pages::inset / 2) + 2;
    const int intoAnswer = int(Pages::inset / 2) + metrics.horizontalAdvance(QStringLiteral("Each page of this ans"));
    send(QEvent::MouseButtonPress, first, y, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, first, y, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, first, y, Qt::LeftButton);
    send(QEvent::MouseMove, intoAnswer, y, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, intoAnswer, y, Qt::NoButton);
    QCOMPARE(pager.selectedText(), QStringLiteral("Each page of this answer"));
    send(QEvent::MouseButtonPress, first, y, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, first, y, Qt::NoButton);
    send(QEvent::MouseButtonPress, intoAnswer, y, Qt::LeftButton, Qt::ShiftModifier);
    send(QEvent::MouseButtonRelease, intoAnswer, y, Qt::NoButton, Qt::ShiftModifier);
    QCOMPARE(pager.selectedText(), QStringLiteral("Each page of this ans"));

    // Select All takes the whole page shown, not the whole answer.
    QTest::keyClick(page, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(pager.selectedText(), pager.currentText());
    QVERIFY(pager.selectedText().size() < pager.text().size());

    // The page grows as the answer streams: the selection stays. Another page: none.
    pager.setText(QString());
    pager.setText(QStringLiteral("Short answer."));
    QTest::keyClick(page, Qt::Key_A, Qt::ControlModifier);
    pager.setText(QStringLiteral("Short answer. More."));
    QCOMPARE(pager.selectedText(), QStringLiteral("Short answer."));
    pager.setText(repeated(paragraph, 30));
    QTest::keyClick(page, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(!pager.selectedText().isEmpty());
    QTest::mouseClick(pager.findChild<QPushButton*>(QStringLiteral("onboarding-practice-next")), Qt::LeftButton);
    QCOMPARE(pager.selectedText(), QString());
}

// The answer reads as the floating window shows it: headings gone, supporting sections under
// "Evidence & notes", Markdown marks turned into styles, in the interface language.
void TestOnboardingTextPages::answerShowsAsTheFloatingWindowShowsIt()
{
    const QString answer = QStringLiteral("## Core answer\nMock preview — **How** can I introduce an _idea_ clearly?\n\n"
                                          "## Evidence\nNo local evidence retrieved.\n\n"
                                          "## General context\nSee [the guide](https://example.com/guide), "
                                          "`run --mock` and ~~old~~ text.\n");
    OnboardingResponsePager pager(answer, AppLanguage::english);
    pager.resize(600, 400);
    pager.show();
    QCOMPARE(pager.text(), answer);
    QCOMPARE(pager.pages().size(), 1);
    const QString shown = pager.currentText();
    QCOMPARE(shown, QStringLiteral("Mock preview — How can I introduce an idea clearly?\n\n"
                                   "Evidence & notes\nNo local evidence retrieved.\n\n"
                                   "See the guide, run --mock and old text."));

    // Each style covers exactly its words.
    const auto styleOf = [&](const QString& words) -> std::optional<QTextCharFormat> {
        const int at = int(shown.indexOf(words));
        for (const QTextLayout::FormatRange& range : pager.currentFormats())
            if (range.start == at && range.length == words.size())
                return range.format;
        return std::nullopt;
    };
    QVERIFY(styleOf(QStringLiteral("How")).value_or(QTextCharFormat()).fontWeight() > QFont::Normal);
    QVERIFY(styleOf(QStringLiteral("idea")).value_or(QTextCharFormat()).fontItalic());
    QVERIFY(styleOf(QStringLiteral("old")).value_or(QTextCharFormat()).fontStrikeOut());
    QCOMPARE(styleOf(QStringLiteral("run --mock")).value_or(QTextCharFormat()).fontFamilies().toStringList(), QStringList{QStringLiteral("monospace")});
    QCOMPARE(styleOf(QStringLiteral("the guide")).value_or(QTextCharFormat()).anchorHref(), QStringLiteral("https://example.com/guide"));
    QVERIFY(styleOf(QStringLiteral("Evidence & notes")).value_or(QTextCharFormat()).fontWeight() > QFont::Normal);
    QVERIFY(!styleOf(QStringLiteral("Mock preview")));

    // The label is in the interface language; an address that must not open is no link.
    pager.setLanguage(AppLanguage::simplifiedChinese);
    QVERIFY(pager.currentText().contains(QStringLiteral("\n依据与补充\nNo local evidence retrieved.")));
    pager.setText(QStringLiteral("Open [this](file:///etc/passwd) or [that](ftp://example.com/notes) <b>now</b>"));
    QCOMPARE(pager.currentText(), QStringLiteral("Open this or that <b>now</b>"));
    QVERIFY(pager.currentFormats().isEmpty());
}

// Styled text is measured as it is drawn: code in its fixed-pitch face takes more lines than
// the same words in the answer face, and every page of such an answer fits its box measured
// in the face it is drawn in.
void TestOnboardingTextPages::stylesTakePartInPaging()
{
    const QString text = repeated(QStringLiteral("every word of this answer is code "), 40);
    QTextCharFormat code;
    code.setFontFamilies({QStringLiteral("monospace")});
    const Pages::Formats styled{{0, int(text.size()), code}};
    const qreal width = 300;
    QVERIFY(Pages::layoutHeight(text, width, styled) > Pages::layoutHeight(text, width));

    const QSizeF box(308, 128);
    const QStringList pages = Pages::split(text, box, styled);
    qsizetype start = 0;
    for (const QString& page : pages) {
        QVERIFY(std::ceil(Pages::layoutHeight(page, width, Pages::slice(styled, start, page.size()))) <= 120);
        start += page.size();
    }
    QCOMPARE(pages.join(QString()), text);

    // The label over the notes never stays alone at the foot of a page, whatever the box.
    const QString label = QStringLiteral("Evidence & notes");
    const QString answer = QStringLiteral("## Core answer\n") + repeated(QStringLiteral("A steady answer line. "), 12)
                         + QStringLiteral("\n\n## Notes\nOne note.");
    OnboardingResponsePager notes(answer, AppLanguage::english);
    notes.show();
    for (int height = 100; height <= 300; height += 2) {
        notes.resize(308, height);
        const QStringList shown = notes.pages();
        qsizetype offset = 0;
        const qsizetype at = shown.join(QString()).indexOf(label);
        QVERIFY(at > 0);
        for (const QString& page : shown) {
            if (at >= offset && at < offset + page.size()) {
                const QString rest = page.mid(at - offset);
                QVERIFY2(rest.startsWith(label + QStringLiteral("\nOne")),
                         qPrintable(QStringLiteral("at %1 px the page ends with: %2").arg(height).arg(rest)));
            }
            offset += page.size();
        }
    }

    // The pager styles the page it shows from the answer's Markdown.
    OnboardingResponsePager pager(QStringLiteral("`") + text.trimmed() + QStringLiteral("`"), AppLanguage::english);
    pager.resize(int(box.width()), int(box.height() + Pages::controlsHeight));
    pager.show();
    QVERIFY(pager.pages().size() > 1);
    QCOMPARE(pager.currentFormats().size(), 1);
    QCOMPARE(pager.currentFormats().front().start, 0);
    QCOMPARE(pager.currentFormats().front().length, int(pager.currentText().size()));
}

// A click on a web link opens it; a drag across it selects instead, and a click beside it
// opens nothing.
void TestOnboardingTextPages::linksOpenOnAClickOnly()
{
    OnboardingResponsePager pager(QStringLiteral("[Open the guide](https://example.com/guide) for the details."),
                                  AppLanguage::english);
    QList<QUrl> opened;
    pager.setLinkOpener([&](const QUrl& url) { opened.append(url); });
    pager.resize(480, 170);
    pager.show();
    auto* page = pager.findChild<QWidget*>(QStringLiteral("onboarding-practice-page"));
    QVERIFY(page);
    const int y = int(Pages::inset / 2 + QFontMetrics(Pages::font()).height() / 2);
    const QPoint onLink(int(Pages::inset / 2) + 4, y);
    QTest::mouseClick(page, Qt::LeftButton, {}, onLink);
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/guide"))});

    QTest::mousePress(page, Qt::LeftButton, {}, onLink);
    QTest::mouseMove(page, QPoint(page->width() / 2, y));
    QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(page->width() / 2, y));
    QCOMPARE(opened.size(), 1);
    QVERIFY(!pager.selectedText().isEmpty());

    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(page->width() - 10, y));
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(onLink.x(), page->height() - 4));
    QCOMPARE(opened.size(), 1);
}

// The page's menu is Copy (with a selection) and Select All in the interface language; the
// guide replacing the pager while it is open takes the menu with it.
void TestOnboardingTextPages::pageMenuGoesWithThePager()
{
    auto* pager = new OnboardingResponsePager(QStringLiteral("Short answer."), AppLanguage::simplifiedChinese);
    pager->resize(480, 170);
    pager->show();
    auto* page = pager->findChild<QWidget*>(QStringLiteral("onboarding-practice-page"));
    QVERIFY(page);
    QPointer<QMenu> menu;
    QStringList entries;
    bool canCopy = true;
    // Where a menu ran a loop of its own, the pager goes inside it.
    QTimer::singleShot(0, qApp, [&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu) {
            for (QAction* action : menu->actions())
                if (!action->isSeparator())
                    entries << action->text();
            canCopy = menu->actions().constFirst()->isEnabled();
        }
        delete pager;
    });
    const QPoint at(20, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, page->mapToGlobal(at));
    QCoreApplication::sendEvent(page, &event);
    QTRY_COMPARE(entries, (QStringList{QStringLiteral("复制"), QStringLiteral("全选")}));
    QVERIFY(!canCopy);
    QVERIFY(!menu);
    QVERIFY(!QApplication::activePopupWidget());
}

QTEST_MAIN(TestOnboardingTextPages)
#include "tst_onboardingtextpages.moc"
