// Outside text shown as inline Markdown: what markup survives, what stays literal, and which
// links may open.
#include "ui/MarkdownView.h"

#include <QApplication>
#include <QTest>

using namespace cw;

// Each test gives fixed Markdown or link targets to MarkdownRender::toHtml or a MarkdownView, then
// checks the exact HTML, the addresses that reach the opener, or the tooltip.
class MarkdownViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rendering_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("html");
        // Each row pairs an input with the exact HTML expected. A literal "<" or "&" in plain text
        // comes out as an entity, so text never turns into tags.
        QTest::newRow("plain") << "a < b & c" << "a &lt; b &amp; c";
        QTest::newRow("strong") << "**yes** and __yes__" << "<b>yes</b> and <b>yes</b>";
        QTest::newRow("emphasis") << "*one* _two_" << "<i>one</i> <i>two</i>";
        QTest::newRow("strike") << "~~old~~" << "<s>old</s>";
        QTest::newRow("code keeps markers") << "`**x** <b>`" << "<code>**x** &lt;b&gt;</code>";
        QTest::newRow("nested") << "**a *b* c**" << "<b>a <i>b</i> c</b>";
        // Underscores inside a word do not start emphasis. A marker with no closing partner stays
        // literal, as the "unclosed" row shows.
        QTest::newRow("snake case") << "my_var_name" << "my_var_name";
        QTest::newRow("unclosed") << "**open" << "**open";
        QTest::newRow("lines") << "a\nb" << "a<br>b";
        QTest::newRow("raw html escaped") << "<img src=x onerror=alert(1)><script>x</script>"
                                          << "&lt;img src=x onerror=alert(1)&gt;&lt;script&gt;x&lt;/script&gt;";
        QTest::newRow("https link") << "[site](https://example.com/a?b=1&c=2)"
                                    << "<a href=\"https://example.com/a?b=1&amp;c=2\">site</a>";
        QTest::newRow("http link, no label") << "[](http://example.com)"
                                             << "<a href=\"http://example.com\">http://example.com</a>";
        // A link whose scheme is not http or https loses its address and keeps only its label
        // text.
        QTest::newRow("file link is text") << "[notes](file:///etc/passwd)" << "notes";
        QTest::newRow("desktop entry is text") << "[run](/usr/share/applications/x.desktop)" << "run";
        // The address ends at the first closing parenthesis, so "javascript:alert(1" is dropped,
        // the label "x" shows, and the trailing ")" stays as text, giving "x)".
        QTest::newRow("javascript is text") << "[x](javascript:alert(1))" << "x)";
        QTest::newRow("custom scheme is text") << "[x](steam://run/1)" << "x";
        // The double quotes are percent-encoded as %22, so the whole address stays inside the href
        // value.
        QTest::newRow("quote in address") << "[x](https://e.com/\"onmouseover=\"a)"
                                          << "<a href=\"https://e.com/%22onmouseover=%22a\">x</a>";
        QTest::newRow("image shows only its description") << "see ![chart](https://e.com/c.png)" << "see chart";
        QTest::newRow("escaped marker") << "\\*not\\*" << "*not*";
    }

    void rendering()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, html);
        // The whole strings are compared, so any extra wrapping or whitespace from toHtml fails
        // the row.
        QCOMPARE(MarkdownRender::toHtml(markdown), html);
    }

    void hostileNestingStaysBounded()
    {
        // None of the 200 groups of opening markers is ever closed. The output must still end in
        // the trailing "x" and hold no anchor tag.
        QString deep;
        for (int i = 0; i < 200; ++i)
            deep += QStringLiteral("[**_~~");
        deep += QStringLiteral("x");
        const QString html = MarkdownRender::toHtml(deep);
        QVERIFY(html.endsWith(QLatin1Char('x')));
        QVERIFY(!html.contains(QLatin1String("<a")));
    }

    void linksOpenOnlyForWebAddresses()
    {
        MarkdownView view;
        QList<QUrl> opened;
        // The opener records each URL instead of opening it, so the test sees exactly which
        // addresses would open.
        view.setOpener([&](const QUrl& url) { opened.append(url); });
        view.setMarkdown(QStringLiteral("[a](https://example.com) and [b](file:///tmp/x)"));
        QVERIFY(view.text().contains(QLatin1String("href=\"https://example.com\"")));
        QVERIFY(!view.text().contains(QLatin1String("file:")));
        // Qt's own link opening and keyboard access to links are off, so a link only opens through
        // the view's checks and its opener.
        QVERIFY(!view.openExternalLinks());
        QVERIFY(!(view.textInteractionFlags() & Qt::LinksAccessibleByKeyboard));
        // A target reaching the label another way is still checked before anything opens.
        for (const char* target : {"file:///tmp/x", "x.desktop", "ftp://example.com", "https://", "mailto:a@b.c"})
            QVERIFY2(!view.activate(QString::fromLatin1(target)), target);
        QVERIFY(opened.isEmpty());
        // Emitting the signal directly stands for a click. Only this web address reaches the
        // opener, and only once.
        Q_EMIT view.linkActivated(QStringLiteral("https://example.com"));
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com"))});
        // The address is shown while the pointer is over the link.
        Q_EMIT view.linkHovered(QStringLiteral("https://example.com"));
        QCOMPARE(view.toolTip(), QStringLiteral("https://example.com"));
    }
};

QTEST_MAIN(MarkdownViewTest)
#include "tst_markdownview.moc"
