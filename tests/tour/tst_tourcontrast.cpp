// Every window, page and state the tour opens, in every language, under a light and a dark
// desktop palette and on every background a window offers: each text it paints reads at 4.5:1
// or more against what it sits on, and each control shows at 3:1 or more, judged from the
// colours the window really paints (see tour/ContrastAudit.h). The audit itself is checked on
// small windows whose ratios are known.
//
// CUEWRIGHT_CONTRAST_LOG=<file> appends every window's lowest text and control ratio to the
// file, for a person comparing looks.
#include "ContrastAudit.h"
#include "Tour.h"

#include "ui/AppStyle.h"
#include "ui/MotionPreference.h"
#include "ui/Switch.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace cw;
using tour::ContrastFinding;

// Lets a pointer to a tour shot be a data column, so each row refers to an entry of tour::shots()
// without copying it.
Q_DECLARE_METATYPE(const cw::tour::Shot*)

namespace {

// Five passes of processEvents let show, layout and repaint events, including ones posted during
// earlier passes, run before a window is audited.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// A plain window of one colour holding whatever a case puts in it.
std::unique_ptr<QWidget> plainWindow(const QColor& fill)
{
    // The caller owns the returned window; widgets parented to it go with it.
    auto window = std::make_unique<QWidget>();
    QPalette palette = Theme::lightPalette(fill);
    window->setPalette(palette);
    // With auto fill the window paints its palette's Window colour behind its children, so there
    // is a real background under the text.
    window->setAutoFillBackground(true);
    window->resize(320, 200);
    return window;
}

// Returns the first finding whose text equals what, or nullptr; the pointer is into report and
// lives only as long as report does.
const ContrastFinding* findingFor(const tour::ContrastReport& report, const QString& what)
{
    for (const ContrastFinding& f : report.findings)
        if (f.what == what)
            return &f;
    return nullptr;
}

// A delegate that paints each row's text in one fixed colour, as a list whose rows are painted
// rather than built from widgets does.
class FixedColourDelegate : public QStyledItemDelegate {
public:
    // The row's text is drawn in m_colour whatever the palette says, so only the painted pixels
    // tell its colour.
    explicit FixedColourDelegate(QColor colour, QObject* parent) : QStyledItemDelegate(parent), m_colour(colour) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setPen(m_colour);
        // Only the text is drawn, inset 8 px, with no selection or background, so the list's Base
        // colour shows behind it.
        painter->drawText(option.rect.adjusted(8, 0, 0, 0), Qt::AlignVCenter, index.data().toString());
        painter->restore();
    }

private:
    QColor m_colour;
};

} // namespace

class TourContrastTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The application style is installed and the motion preference overridden before any
        // window is built, so every window is styled and settles the same way.
        AppStyle::install(*qApp);
        MotionPreference::shared().setOverride(true);
        // An empty shot list would leave the data-driven tests below with no rows, checking
        // nothing.
        QVERIFY(!tour::shots().empty());
    }

    // Known ratios, whoever paints the text and whatever it sits on.
    void theAuditReadsWhatIsPainted_data()
    {
        QTest::addColumn<QColor>("window");
        // An invalid card colour means the text sits straight on the window; a valid one puts it
        // on a filled widget of that colour.
        QTest::addColumn<QColor>("card");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QString>("painter");
        QTest::addColumn<qreal>("expected");
        // Expected ratios come from the audit's own contrastRatio, so each row checks which
        // colours the audit picks up, not the formula.
        const QColor white(Qt::white), black(Qt::black), grey(0x76, 0x76, 0x76), light(0xcc, 0xcc, 0xcc);
        // #767676 is the lightest grey that reads at 4.5:1 on white.
        QTest::newRow("label on the window") << white << QColor() << grey << "label" << tour::contrastRatio(grey, white);
        QTest::newRow("label on a dark card") << white << QColor(0x20, 0x20, 0x20) << light << "label"
                                              << tour::contrastRatio(light, QColor(0x20, 0x20, 0x20));
        // Text the colour of its card gives the lowest possible ratio, 1.
        QTest::newRow("label on a card of the text's colour") << white << light << light << "label" << 1.0;
        // White at alpha 128 over black blends to a grey of about 128, so the expected ratio is
        // that grey's against black.
        QTest::newRow("translucent text") << black << QColor() << QColor(255, 255, 255, 128) << "label"
                                          << tour::contrastRatio(QColor(128, 128, 128), black);
        QTest::newRow("row a delegate paints") << white << QColor() << light << "delegate" << tour::contrastRatio(light, white);
        // A link-styled button, blue text on a near-black window.
        QTest::newRow("link-like button") << QColor(0x2b, 0x2b, 0x2f) << QColor() << QColor(0x2f, 0x6f, 0xeb) << "link"
                                          << tour::contrastRatio(QColor(0x2f, 0x6f, 0xeb), QColor(0x2b, 0x2b, 0x2f));
    }

    void theAuditReadsWhatIsPainted()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, card);
        QFETCH(QColor, text);
        QFETCH(QString, painter);
        QFETCH(qreal, expected);
        auto root = plainWindow(window);
        auto* layout = new QVBoxLayout(root.get());
        QWidget* holder = root.get();
        // The card is a child with its own Window colour and auto fill, so it paints over the
        // window and the text must be judged against the card.
        if (card.isValid()) {
            holder = new QWidget(root.get());
            QPalette palette = holder->palette();
            palette.setColor(QPalette::Window, card);
            holder->setPalette(palette);
            holder->setAutoFillBackground(true);
            new QVBoxLayout(holder);
            layout->addWidget(holder);
        }
        const QString shown = QStringLiteral("Releases Page");
        if (painter == QLatin1String("label")) {
            auto* label = new QLabel(shown, holder);
            AppStyle::setTextColour(label, text);
            holder->layout() ? holder->layout()->addWidget(label) : layout->addWidget(label);
        } else if (painter == QLatin1String("link")) {
            auto* button = new QPushButton(shown, holder);
            AppStyle::setLink(button, text);
            layout->addWidget(button);
        } else {
            // The list's Base is set to the window colour so the delegate's text sits on the same
            // background as in the label rows.
            auto* list = new QListWidget(holder);
            list->setFrameShape(QFrame::NoFrame);
            QPalette palette = list->palette();
            palette.setColor(QPalette::Base, window);
            list->setPalette(palette);
            list->setItemDelegate(new FixedColourDelegate(text, list));
            list->addItem(shown);
            layout->addWidget(list);
        }
        root->show();
        settle();
        // The window colour is passed as the backdrop behind the window itself.
        const tour::ContrastReport report = tour::auditContrast(root.get(), window);
        const ContrastFinding* found = findingFor(report, shown);
        QVERIFY2(found, "the text was not seen");
        // The found ratio may differ from the expected one by under 0.15 either way; on failure
        // the finding is printed.
        QVERIFY2(qAbs(found->ratio - expected) < 0.15, qPrintable(tour::describe(*found)));
    }

    // Text scrolled out of a view, covered or belonging to a disabled control is not judged.
    void textNobodyCanSeeIsNotJudged()
    {
        auto root = plainWindow(Qt::white);
        auto* layout = new QVBoxLayout(root.get());
        auto* area = new QScrollArea(root.get());
        // A 60 px high view with 400 px of space between its labels leaves the second label
        // outside the viewport.
        area->setFixedHeight(60);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* seen = new QLabel(QStringLiteral("Seen"), content);
        column->addWidget(seen);
        column->addSpacing(400);
        auto* below = new QLabel(QStringLiteral("Below the fold"), content);
        // Pale grey on white would fall short of the text goal if it were judged; the test asks
        // that no finding exists for it at all.
        AppStyle::setTextColour(below, QColor(0xee, 0xee, 0xee));
        column->addWidget(below);
        area->setWidget(content);
        layout->addWidget(area);
        auto* disabled = new QLabel(QStringLiteral("Disabled"), root.get());
        // A disabled label, though on screen, must also be left out.
        disabled->setEnabled(false);
        layout->addWidget(disabled);
        root->show();
        settle();
        const tour::ContrastReport report = tour::auditContrast(root.get(), Qt::white);
        QVERIFY(findingFor(report, QStringLiteral("Seen")));
        QVERIFY(!findingFor(report, QStringLiteral("Below the fold")));
        QVERIFY(!findingFor(report, QStringLiteral("Disabled")));
    }

    // Selected text is judged on the selection behind it, even where the selection ends
    // mid-line, so a selection that hides its text still fails.
    void selectedTextIsJudgedOnTheSelection_data()
    {
        QTest::addColumn<QColor>("highlight");
        QTest::addColumn<bool>("reads");
        QTest::newRow("accent selection") << Theme::accent() << true;
        QTest::newRow("selection as pale as its text") << QColor(0xf4, 0xf4, 0xf6) << false;
    }
    void selectedTextIsJudgedOnTheSelection()
    {
        QFETCH(QColor, highlight);
        QFETCH(bool, reads);
        // A light window; the selected text is white, set through HighlightedText below.
        auto root = plainWindow(QColor(0xf6, 0xf6, 0xf8));
        auto* layout = new QVBoxLayout(root.get());
        auto* label = new QLabel(QStringLiteral("Start with the problem it solves, in one sentence"), root.get());
        QPalette palette = label->palette();
        palette.setColor(QPalette::Highlight, highlight);
        palette.setColor(QPalette::HighlightedText, Qt::white);
        label->setPalette(palette);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
        root->show();
        settle();
        // The label is shown and settled first, then its first 16 characters are selected, so the
        // selection ends mid-word.
        label->setSelection(0, 16);
        settle();
        const tour::ContrastReport report = tour::auditContrast(root.get(), Qt::white);
        const ContrastFinding* selected = nullptr;
        // The selected text is found by its white foreground; if several findings match, the last
        // is kept.
        for (const ContrastFinding& f : report.findings)
            if (f.foreground == QColor(Qt::white))
                selected = &f;
        QVERIFY2(selected, "the selected text was not seen");
        // The accent highlight must reach the text goal against white text, and the near-white one
        // must not.
        QVERIFY2((selected->ratio >= tour::textContrastGoal) == reads, qPrintable(tour::describe(*selected)));
    }

    // A row's action a delegate paints disabled (with the palette of a hidden control) is left
    // out as a disabled control is; the same action enabled is judged.
    void actionsADelegatePaintsDisabledAreNotJudged()
    {
        auto root = plainWindow(Qt::white);
        auto* layout = new QVBoxLayout(root.get());
        // The hidden link-styled button only lends its disabled ButtonText colour to the delegate
        // below.
        auto* stamp = new QPushButton(root.get());
        AppStyle::setLink(stamp, QColor(0x2f, 0x6f, 0xeb));
        stamp->hide();
        const QColor faded = stamp->palette().color(QPalette::Disabled, QPalette::ButtonText);
        auto* list = new QListWidget(root.get());
        list->setFrameShape(QFrame::NoFrame);
        // Re-index is painted in that disabled colour and must be left out.
        list->setItemDelegate(new FixedColourDelegate(faded, list));
        list->addItem(QStringLiteral("Re-index"));
        layout->addWidget(list);
        auto* enabled = new QListWidget(root.get());
        enabled->setFrameShape(QFrame::NoFrame);
        // Delete is painted #dddddd on white, below the text goal, so it must be judged and found
        // short.
        enabled->setItemDelegate(new FixedColourDelegate(QColor(0xdd, 0xdd, 0xdd), enabled));
        enabled->addItem(QStringLiteral("Delete"));
        layout->addWidget(enabled);
        root->show();
        settle();
        const tour::ContrastReport report = tour::auditContrast(root.get(), Qt::white);
        QVERIFY(!findingFor(report, QStringLiteral("Re-index")));
        const ContrastFinding* judged = findingFor(report, QStringLiteral("Delete"));
        QVERIFY(judged);
        QVERIFY(judged->ratio < tour::textContrastGoal);
    }

    // A switch that is off and a field show by their track and outline, not by nothing.
    void controlsAreJudgedByWhatOutlinesThem_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("visible");
        // A switch that is off must reach the control goal both on the light desktop's window
        // colour and on white.
        QTest::newRow("switch off, light") << Theme::lightDesktopPalette().color(QPalette::Window) << "switch" << true;
        QTest::newRow("switch off, white") << QColor(Qt::white) << "switch" << true;
        QTest::newRow("field, white") << QColor(Qt::white) << "field" << true;
        QTest::newRow("field, light grey") << QColor(0xef, 0xef, 0xf1) << "field" << true;
        // A field filled with the window's own grey, its outline a grey hardly different.
        QTest::newRow("field lost on a grey like its outline") << QColor(0x7c, 0x7c, 0x80) << "field" << false;
    }

    void controlsAreJudgedByWhatOutlinesThem()
    {
        QFETCH(QColor, window);
        QFETCH(QString, kind);
        QFETCH(bool, visible);
        auto root = plainWindow(window);
        auto* layout = new QHBoxLayout(root.get());
        QWidget* control = nullptr;
        if (kind == QLatin1String("switch"))
            control = new Switch(root.get());
        else
            control = new QLineEdit(root.get());
        // For the row that expects the control lost, the field's Base is set to the window colour,
        // so only its outline can set it apart.
        if (!visible) {
            QPalette palette = control->palette();
            palette.setColor(QPalette::Base, window);
            control->setPalette(palette);
        }
        layout->addWidget(control);
        root->show();
        settle();
        const tour::ContrastReport report = tour::auditContrast(root.get(), window);
        // Control findings are looked up by the control's class name, Switch or QLineEdit.
        const ContrastFinding* found = findingFor(report, QString::fromLatin1(control->metaObject()->className()));
        QVERIFY(found);
        // Visible rows must reach controlContrastGoal and the lost field must fall short of it.
        QVERIFY2((found->ratio >= tour::controlContrastGoal) == visible, qPrintable(tour::describe(*found)));
    }

    void everyWindowReads_data()
    {
        QTest::addColumn<const tour::Shot*>("shot");
        QTest::addColumn<bool>("dark");
        // Two rows per shot, light and dark desktop; each row then covers every language and,
        // where the shot allows, every background.
        for (const tour::Shot& shot : tour::shots())
            for (const bool dark : {false, true})
                QTest::newRow(qPrintable(shot.window + QLatin1Char('-') + shot.state + (dark ? QStringLiteral(", dark") : QString())))
                    << &shot << dark;
    }

    void everyWindowReads()
    {
        QFETCH(const tour::Shot*, shot);
        QFETCH(bool, dark);
        const QPalette desktop = dark ? Theme::darkDesktopPalette() : Theme::lightDesktopPalette();
        // The desktop palette is set for the whole application before any window is made, so the
        // windows are built under it.
        QApplication::setPalette(desktop);
        const std::pair<AppLanguage, const char*> languages[] = {
            {AppLanguage::english, "en"}, {AppLanguage::simplifiedChinese, "zh-Hans"}, {AppLanguage::traditionalChinese, "zh-Hant"}};
        const std::pair<AppBackground, const char*> backgrounds[] = {
            {AppBackground::glass, "glass"}, {AppBackground::frosted, "frosted"}, {AppBackground::white, "white"}};
        QStringList faults;
        QStringList log;
        for (const auto& [language, languageName] : languages) {
            // Shots without background variants run only index 0, glass; the others run all three,
            // so one row builds up to nine windows.
            for (int b = 0; b < (shot->backgrounds ? 3 : 1); ++b) {
                // Each window gets a fresh temporary folder with the XDG variables pointing inside
                // it, so it starts from empty data, config and state and touches no real user
                // files.
                QTemporaryDir data;
                qputenv("XDG_DATA_HOME", QDir(data.path()).filePath(QStringLiteral("data")).toUtf8());
                qputenv("XDG_CONFIG_HOME", QDir(data.path()).filePath(QStringLiteral("config")).toUtf8());
                qputenv("XDG_STATE_HOME", QDir(data.path()).filePath(QStringLiteral("state")).toUtf8());
                const tour::Context context{language, backgrounds[b].first, data.path(), dark};
                // window is declared after data, so it is destroyed first, before its folder is
                // removed at the end of the pass.
                std::unique_ptr<QWidget> window(shot->make(context));
                QVERIFY(window);
                window->show();
                settle();
                // Some shots need an extra step after showing to reach their state, followed by
                // another settle.
                if (shot->settle)
                    shot->settle(window.get());
                settle();
                // The name gives window, state, language, background where it varies, and dark, so
                // each fault points to one exact window.
                QString name = shot->window + QLatin1Char('-') + shot->state + QLatin1Char('-') + QLatin1String(languageName);
                if (shot->backgrounds)
                    name += QLatin1Char('-') + QLatin1String(backgrounds[b].second);
                if (dark)
                    name += QStringLiteral("-dark");
                // The desktop's Window colour is passed as the backdrop behind the window.
                const tour::ContrastReport report = tour::auditContrast(window.get(), desktop.color(QPalette::Window));
                // Faults are gathered rather than verified at once, so one run lists every failing
                // window.
                for (const ContrastFinding& fault : report.faults())
                    faults << name + QStringLiteral(": ") + tour::describe(fault);
                // Each window's lowest text and lowest control finding go to the log whether or
                // not they pass.
                for (const auto kind : {ContrastFinding::Kind::text, ContrastFinding::Kind::control})
                    if (const ContrastFinding* worst = report.worst(kind))
                        log << name + QStringLiteral(" worst ") + tour::describe(*worst);
            }
        }
        // The log is appended before the verdict, so a failing run is still recorded.
        if (const QString path = qEnvironmentVariable("CUEWRIGHT_CONTRAST_LOG"); !path.isEmpty()) {
            QFile file(path);
            if (file.open(QIODevice::Append | QIODevice::Text))
                file.write((log.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        }
        // An identical fault line, such as the same text found twice in one window, is reported
        // once.
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TourContrastTest)
#include "tst_tourcontrast.moc"
