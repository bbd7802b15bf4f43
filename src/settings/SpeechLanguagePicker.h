#pragma once

#include "core/AppLanguage.h"
#include "core/LiveSpeechLanguage.h"

#include <QWidget>

class QComboBox;
class QLabel;

namespace cw {

// The cloud engine's language preference: "Chinese + English", "Mandarin Chinese",
// "English", "Any language", always in that order. Callers add any disabling.
class LiveSpeechLanguagePicker : public QWidget {
    Q_OBJECT

public:
    LiveSpeechLanguagePicker(LiveSpeechLanguage language, AppLanguage interfaceLanguage, bool compact,
                             QWidget* parent = nullptr);

    LiveSpeechLanguage value() const;
    void setValue(LiveSpeechLanguage language);
    void setInterfaceLanguage(AppLanguage language);
    QComboBox* comboBox() const { return m_combo; }

    static QList<LiveSpeechLanguage> order();

Q_SIGNALS:
    void chosen(cw::LiveSpeechLanguage language);

private:
    QLabel* m_title;
    QComboBox* m_combo;
    bool m_compact;
};

} // namespace cw
