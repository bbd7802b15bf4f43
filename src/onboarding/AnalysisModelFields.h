#pragma once

#include "core/AppSettings.h"
#include "support/Clock.h"
#include "ui/DelayedCall.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

namespace cw {

// Model, reasoning depth and speed of the selected answer service, and a field for any model
// id. Menu choices are written at once. Every keystroke in the id field selects that model
// for what the block shows, but the write is held back until typing pauses (or the field
// loses focus, or the block goes away), so the settings are not saved per keystroke; the
// stored result is the same as writing each keystroke.
class AnalysisModelFields : public QWidget {
    Q_OBJECT

public:
    static constexpr qint64 typingPauseMs = 500;

    AnalysisModelFields(std::function<AppSettings()> read, std::function<void(const AppSettings&)> write,
                        std::shared_ptr<Clock> clock = Clock::system(), QWidget* parent = nullptr);
    ~AnalysisModelFields() override;

    // The settings as shown: the stored ones with the typed ids not yet written.
    AppSettings current() const;
    // Writes the typed ids now, if any are waiting.
    void flush();

public Q_SLOTS:
    void refresh();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void typed(const QString& text);
    void fillMenus();
    void change(const std::function<void(AppSettings&)>& edit);

    std::function<AppSettings()> m_read;
    std::function<void(const AppSettings&)> m_write;
    DelayedCall m_save;
    QStringList m_typed;

    QWidget* m_modelGroup = nullptr;
    QLabel* m_modelCaption = nullptr;
    QToolButton* m_model = nullptr;
    QLabel* m_depthCaption = nullptr;
    QToolButton* m_depth = nullptr;
    QWidget* m_speedGroup = nullptr;
    QLabel* m_speedCaption = nullptr;
    QToolButton* m_speed = nullptr;
    QLineEdit* m_id = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_note = nullptr;
};

} // namespace cw
