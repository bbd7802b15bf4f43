// The window a launch that cannot run shows: its sentence in the interface language, with the
// data folder and the system's reason as they are (never read as markup or as a placeholder),
// then each runtime folder that could not be used and what is wrong with it.

#include "app/LaunchRefusal.h"
#include "core/L10n.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

#include <cerrno>
#include <memory>

using namespace cw;

namespace {

// Derives the Traditional Chinese text a test expects from its Simplified text, so each
// expectation is written only once and both scripts are checked against the same wording.
QString traditional(const QString& simplified) { return traditionalFromSimplified(simplified).value(); }

} // namespace

// Two data-driven checks of LaunchRefusal: one row per reason and interface language for the
// window's main sentence, and one row per folder problem kind for the sentences that follow it.
class LaunchRefusalTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Three reasons times three languages gives nine rows. The "says" column holds only a fragment
    // of the sentence, so the rest of the wording can change without breaking these rows.
    void saysWhyInTheInterfaceLanguage_data()
    {
        QTest::addColumn<LaunchRefusal::Reason>("reason");
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("says"); // a part of the sentence
        QTest::addColumn<QString>("button");
        QTest::newRow("unanswered, English") << LaunchRefusal::Reason::unanswered << AppLanguage::english
                                             << "Cuewright is already running on " << "OK";
        QTest::newRow("unanswered, Simplified") << LaunchRefusal::Reason::unanswered << AppLanguage::simplifiedChinese
                                                << "没有响应" << "好";
        QTest::newRow("unanswered, Traditional") << LaunchRefusal::Reason::unanswered
                                                 << AppLanguage::traditionalChinese << "沒有響應" << "好";
        QTest::newRow("unlockable, English") << LaunchRefusal::Reason::unlockable << AppLanguage::english
                                             << "Cuewright cannot lock its data folder " << "OK";
        QTest::newRow("unlockable, Simplified") << LaunchRefusal::Reason::unlockable << AppLanguage::simplifiedChinese
                                                << "无法锁定其数据文件夹" << "好";
        QTest::newRow("unlockable, Traditional") << LaunchRefusal::Reason::unlockable
                                                 << AppLanguage::traditionalChinese << "無法鎖定其數據文件夾" << "好";
        QTest::newRow("unreachable, English") << LaunchRefusal::Reason::unreachable << AppLanguage::english
                                              << "but cannot be reached through its runtime folder" << "OK";
        QTest::newRow("unreachable, Simplified") << LaunchRefusal::Reason::unreachable << AppLanguage::simplifiedChinese
                                                 << "无法通过其运行时文件夹联系到它" << "好";
        QTest::newRow("unreachable, Traditional") << LaunchRefusal::Reason::unreachable
                                                  << AppLanguage::traditionalChinese << "無法通過其運行時文件夾聯繫到它"
                                                  << "好";
    }

    void saysWhyInTheInterfaceLanguage()
    {
        QFETCH(LaunchRefusal::Reason, reason);
        QFETCH(AppLanguage, language);
        QFETCH(QString, says);
        QFETCH(QString, button);
        // The folder holds markup and a brace-wrapped word on purpose. If the text were read as
        // rich text, the tags would vanish. If placeholders were filled, the word would be
        // replaced. Either way, the check that the folder appears unchanged would fail.
        const QString folder = QStringLiteral("/home/<b>{reason}</b>/Cuewright");
        // Only the unlockable sentence carries this reason, which is checked both ways below.
        const QString problem = QStringLiteral("No locks available");
        const LaunchRefusal refusal(reason, folder, problem);
        // The unique_ptr deletes the returned window when the test ends.
        const std::unique_ptr<QMessageBox> window(refusal.window(language));
        QCOMPARE(window->objectName(), QStringLiteral("launch-refused"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Cuewright"));
        // Plain text is what lets the "<b>" in the folder show as typed instead of becoming bold.
        QCOMPARE(window->textFormat(), Qt::PlainText);
        // Because the window's text equals text(language), every check below on the window also
        // covers text().
        QCOMPARE(window->text(), refusal.text(language));
        QVERIFY2(window->text().contains(says), qPrintable(window->text()));
        QVERIFY2(window->text().contains(folder), qPrintable(window->text()));
        // No "{folder}" placeholder may be left unfilled in the shown sentence.
        QVERIFY(!window->text().contains(QLatin1String("{folder}")));
        // This compares two bools: the reason appears for unlockable, and must not appear for
        // unanswered or unreachable.
        QCOMPARE(window->text().contains(problem), reason == LaunchRefusal::Reason::unlockable);
        // A single button, labelled in the interface language ("OK" or "好").
        QCOMPARE(window->buttons().size(), 1);
        QCOMPARE(window->buttons().first()->text(), button);
    }

    // Each runtime folder that could not be used follows the sentence, named as it is (a "{…}"
    // in its name is never filled in) with what is wrong with it, in the interface language.
    void namesEachRuntimeFolderAndWhatIsWrong_data()
    {
        using Kind = SingleInstance::FolderProblem::Kind;
        QTest::addColumn<LaunchRefusal::Reason>("reason");
        QTest::addColumn<SingleInstance::FolderProblem::Kind>("kind");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        const auto unlockable = LaunchRefusal::Reason::unlockable;
        // The mode column only shows in the text for openToOthers and notWritable, where it is
        // printed in octal (0755, 0500). The other rows pass a mode that does not appear.
        QTest::newRow("a link") << unlockable << Kind::link << 0777 << 0 << "it is a link, not a folder"
                                << "它是一个链接，而不是文件夹";
        QTest::newRow("a file") << unlockable << Kind::notAFolder << 0644 << 0 << "it is not a folder" << "它不是文件夹";
        QTest::newRow("another user's") << unlockable << Kind::anotherUsers << 0700 << 0 << "it belongs to another user"
                                        << "它属于另一个用户";
        QTest::newRow("others may enter") << unlockable << Kind::openToOthers << 0755 << 0
                                          << "its mode is 0755, which lets other users in; it must be 0700"
                                          << "其权限为 0755，其他用户也能进入；应为 0700";
        QTest::newRow("not writable") << LaunchRefusal::Reason::unreachable << Kind::notWritable << 0500 << EACCES
                                      << "its mode is 0500, which keeps Cuewright from making files in it"
                                      << "其权限为 0500，Cuewright 无法在其中创建文件";
        // For the other kind, the error's own message is shown, and it stays in English even in
        // the Chinese text.
        QTest::newRow("the system's reason") << unlockable << Kind::other << 0 << ENOLCK << "No locks available"
                                             << "No locks available";
    }

    void namesEachRuntimeFolderAndWhatIsWrong()
    {
        QFETCH(LaunchRefusal::Reason, reason);
        QFETCH(SingleInstance::FolderProblem::Kind, kind);
        QFETCH(int, mode);
        QFETCH(int, error);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        // The data folder and the reason passed with it ("Read-only file system") are not what the
        // checks below look at. Only the sentences after the main one are compared.
        const QString data = QStringLiteral("/home/alex/.local/share/Cuewright");
        const QString runtime = QStringLiteral("/run/user/1000");
        // "{problem}" in this folder name would be replaced if folder sentences were filled as
        // templates after the name was put in.
        const QString shortFolder = QStringLiteral("/tmp/{problem}/cuewright-1000");
        const SingleInstance::FolderProblem noLocks{runtime, SingleInstance::FolderProblem::Kind::other, 0, ENOLCK};
        // Two problems, in order: the fixed no-locks one first, then the row's. This checks that
        // each gets its own sentence and that the order is kept.
        const LaunchRefusal refusal(reason, data, QStringLiteral("Read-only file system"),
                                    {noLocks, {shortFolder, kind, mode, error}});
        const QString first = QStringLiteral("The runtime folder %1 cannot be used (No locks available).").arg(runtime);
        // In English the sentences are joined by single spaces. The main sentence ends with ". ",
        // then the first folder sentence, a space, then the row's sentence.
        QVERIFY2(refusal.text(AppLanguage::english)
                     .endsWith(". " + first + " " + QStringLiteral("The runtime folder %1 cannot be used (%2).")
                                                       .arg(shortFolder, english)),
                 qPrintable(refusal.text(AppLanguage::english)));
        const QString simplified = QStringLiteral("运行时文件夹 %1 无法使用（%2）。").arg(shortFolder, chinese);
        // In Simplified Chinese there is no space after "。". The runtime folder's sentence follows
        // the main sentence directly, and the row's sentence follows it.
        QVERIFY2(refusal.text(AppLanguage::simplifiedChinese).endsWith(QStringLiteral("。运行时文件夹 ") + runtime
                                                                       + QStringLiteral(" 无法使用（No locks available）。")
                                                                       + simplified),
                 qPrintable(refusal.text(AppLanguage::simplifiedChinese)));
        // The Traditional template is converted before arg() fills it, so the folder name itself
        // is never converted. Only the last sentence is checked.
        QVERIFY2(refusal.text(AppLanguage::traditionalChinese)
                     .endsWith(traditional(QStringLiteral("运行时文件夹 %1 无法使用（%2）。")).arg(shortFolder, traditional(chinese))),
                 qPrintable(refusal.text(AppLanguage::traditionalChinese)));
        // The window shows exactly the text() of the language it was made for.
        const std::unique_ptr<QMessageBox> window(refusal.window(AppLanguage::simplifiedChinese));
        QCOMPARE(window->text(), refusal.text(AppLanguage::simplifiedChinese));
    }
};

// Generates main(), which builds the application and runs every private slot as a test.
QTEST_MAIN(LaunchRefusalTest)
#include "tst_launchrefusal.moc"
