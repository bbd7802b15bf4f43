// The screenshot tour: opens every registered window, page and state with fixed sample data on
// the offscreen platform and writes build/screenshots/<window>-<state>-<language>[-<background>].png
// for people to look at, each under a light desktop palette and again under a dark one (the
// same name ending in "-dark"), as a light or a dark desktop theme would hand to the program. It compares no pixels; a shot that cannot be made fails the run.
#include "Tour.h"

#include "ui/AppStyle.h"
#include "ui/Fonts.h"
#include "ui/MotionPreference.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

void settleEvents()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 50)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("CUEWRIGHT_TEST_HOST", "1");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    cw::AppStyle::install(app);
    // Every shot shows a finished state: animated numbers and fades end at once.
    cw::MotionPreference::shared().setOverride(true);

    QStringList args = app.arguments();
    args.removeFirst();
    const QString outDir = args.value(0, QStringLiteral("screenshots"));
    const QString only = args.value(1); // optional window filter
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "tour: cannot create %s\n", qPrintable(outDir));
        return 1;
    }

    using cw::AppBackground;
    using cw::AppLanguage;
    const std::pair<AppLanguage, const char*> languages[] = {
        {AppLanguage::english, "en"},
        {AppLanguage::simplifiedChinese, "zh-Hans"},
        {AppLanguage::traditionalChinese, "zh-Hant"},
    };
    const std::pair<AppBackground, const char*> backgrounds[] = {
        {AppBackground::glass, "glass"},
        {AppBackground::frosted, "frosted"},
        {AppBackground::white, "white"},
    };

    int written = 0;
    int failed = 0;
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? cw::Theme::darkDesktopPalette() : cw::Theme::lightDesktopPalette());
        for (const cw::tour::Shot& shot : cw::tour::shots()) {
            if (!only.isEmpty() && shot.window != only)
                continue;
            for (const auto& [language, languageName] : languages) {
                const int backgroundCount = shot.backgrounds ? 3 : 1;
                for (int b = 0; b < backgroundCount; ++b) {
                    QTemporaryDir data;
                    qputenv("XDG_DATA_HOME", QDir(data.path()).filePath("data").toUtf8());
                    qputenv("XDG_CONFIG_HOME", QDir(data.path()).filePath("config").toUtf8());
                    qputenv("XDG_STATE_HOME", QDir(data.path()).filePath("state").toUtf8());
                    cw::tour::Context context{language, backgrounds[b].first, data.path(), dark};
                    // The faces for the language, as the program orders them.
                    cw::Fonts::setInterfaceLanguage(language);
                    QString name = shot.window + "-" + shot.state + "-" + languageName;
                    if (shot.backgrounds)
                        name += QString("-") + backgrounds[b].second;
                    if (dark)
                        name += QStringLiteral("-dark");
                    std::unique_ptr<QWidget> widget(shot.make ? shot.make(context) : nullptr);
                    if (!widget) {
                        std::fprintf(stderr, "tour: %s: no widget\n", qPrintable(name));
                        ++failed;
                        continue;
                    }
                    widget->show();
                    settleEvents();
                    if (shot.settle)
                        shot.settle(widget.get());
                    settleEvents();
                    const QString path = QDir(outDir).filePath(name + ".png");
                    if (!widget->grab().save(path)) {
                        std::fprintf(stderr, "tour: %s: cannot write %s\n", qPrintable(name), qPrintable(path));
                        ++failed;
                        continue;
                    }
                    ++written;
                }
            }
        }
    }
    std::printf("tour: %d screenshots written to %s, %d failed\n", written, qPrintable(outDir), failed);
    return failed == 0 ? 0 : 1;
}
