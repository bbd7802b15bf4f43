// The greyed-out look of an unusable page: the pixels an opacity effect gives with every
// colour turned to its grey (no tint lightening it, transparent parts left transparent),
// whether the widget shows whole or only in part in a scroll area.
#include "ui/GreyedOutEffect.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

using namespace cw;

namespace {

constexpr qreal opacity = 0.45;

// The largest difference of one channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

// A page of coloured text and half-transparent coloured pictures, with transparent space between them, on an
// inner widget the way the knowledge page holds its content.
QWidget* content(QWidget*& outer, QWidget*& inner)
{
    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    outer = new QWidget(page);
    pageLayout->addWidget(outer);
    auto* outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    inner = new QWidget(outer);
    outerLayout->addWidget(inner);
    auto* layout = new QVBoxLayout(inner);
    layout->setSpacing(30);
    for (int i = 0; i < 12; ++i) {
        auto* text = new QLabel(QStringLiteral("Line %1 of a page that is greyed out").arg(i), inner);
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, QColor::fromHsv(i * 30, 200, 180));
        text->setPalette(palette);
        layout->addWidget(text);
        QPixmap pixmap(40 + 10 * i, 12);
        pixmap.fill(QColor::fromHsv(i * 30 + 15, 160, 230, 120 + 10 * i));
        auto* block = new QLabel(inner);
        block->setPixmap(pixmap);
        layout->addWidget(block);
    }
    return page;
}

QScrollArea* shown(QWidget* page, int height)
{
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setWidget(page);
    area->resize(320, height);
    QPalette palette = area->viewport()->palette();
    palette.setColor(QPalette::Window, Qt::white);
    area->viewport()->setPalette(palette);
    area->show();
    return area;
}

} // namespace

class GreyedOutEffectTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void looksLikeGreyInsideOpacity_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("scrolled");
        QTest::newRow("whole") << 900 << 0;
        QTest::newRow("top part") << 200 << 0;
        QTest::newRow("scrolled into the middle") << 200 << 237;
    }
    void looksLikeGreyInsideOpacity()
    {
        QFETCH(int, height);
        QFETCH(int, scrolled);
        QWidget* outer = nullptr;
        QWidget* inner = nullptr;
        // Grey is a weighted sum of a colour's parts, so the grey of what an opacity effect
        // shows over white is what a fade of the grey content shows, to a level of rounding.
        QWidget* expectedPage = content(outer, inner);
        auto* fade = new QGraphicsOpacityEffect(outer);
        fade->setOpacity(opacity);
        outer->setGraphicsEffect(fade);
        std::unique_ptr<QScrollArea> expected(shown(expectedPage, height));

        QWidget* page = content(outer, inner);
        outer->setGraphicsEffect(new GreyedOutEffect(outer, opacity));
        std::unique_ptr<QScrollArea> actual(shown(page, height));

        for (QScrollArea* area : {expected.get(), actual.get()}) {
            QVERIFY(QTest::qWaitForWindowExposed(area));
            area->verticalScrollBar()->setValue(scrolled);
        }
        QCOMPARE(actual->verticalScrollBar()->value(), expected->verticalScrollBar()->value());
        QImage want = expected->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x) {
                const int grey = qGray(want.pixel(x, y));
                want.setPixel(x, y, qRgb(grey, grey, grey));
            }
        const QImage got = actual->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(got.size(), want.size());
        QVERIFY2(largestDifference(got, want) <= 2, qPrintable(QString::number(largestDifference(got, want))));

        // Switched off, the page draws as it is.
        outer->graphicsEffect()->setEnabled(false);
        QVERIFY(actual->viewport()->grab().toImage() != got);
    }

    // A change inside the page redraws only its own part: the rest of the page is not drawn
    // again, and what shows on screen is what a whole drawing gives.
    void aChangeInsideRedrawsOnlyItsPart()
    {
        struct CountedLabel : QLabel {
            using QLabel::QLabel;
            int paints = 0;
            void paintEvent(QPaintEvent* event) override
            {
                ++paints;
                QLabel::paintEvent(event);
            }
        };
        QWidget* outer = nullptr;
        QWidget* inner = nullptr;
        QWidget* page = content(outer, inner);
        auto* changing = new QLabel(QStringLiteral("Indexing 1 of 4"), inner);
        auto* far = new CountedLabel(QStringLiteral("A row far from the change"), inner);
        inner->layout()->addWidget(changing);
        inner->layout()->addWidget(far);
        outer->setGraphicsEffect(new GreyedOutEffect(outer, opacity));
        std::unique_ptr<QScrollArea> area(shown(page, 1100));
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        QTRY_VERIFY(far->paints > 0);
        QCoreApplication::processEvents();

        const int before = far->paints;
        changing->setText(QStringLiteral("Indexing 2 of 4"));
        QTest::qWait(50);
        QCOMPARE(far->paints, before);

        // What the partial paint left on screen is what a paint of the whole page draws.
        const auto onScreen = [&] {
            const QPoint at = area->viewport()->mapToGlobal(QPoint(0, 0));
            return area->screen()
                ->grabWindow(0, at.x(), at.y(), area->viewport()->width(), area->viewport()->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        const QImage partly = onScreen();
        outer->repaint();
        QVERIFY(far->paints > before);
        const QImage whole = onScreen();
        QCOMPARE(partly.size(), whole.size());
        QVERIFY(partly == whole);
    }
};

QTEST_MAIN(GreyedOutEffectTest)
#include "tst_greyedouteffect.moc"
