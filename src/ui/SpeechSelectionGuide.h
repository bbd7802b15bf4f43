#pragma once

#include "core/AppLanguage.h"

#include <QList>
#include <QWidget>

class QLabel;

namespace cw {

// Short advice on which speech engine suits which conversation; the setup guide shows it
// folded under its engine choice.
class SpeechSelectionGuide : public QWidget {
    Q_OBJECT

public:
    // `appleAvailable`: whether this system has the Apple recogniser the advice may name;
    // without it the advice names the engine that works here.
    explicit SpeechSelectionGuide(AppLanguage language, QWidget* parent = nullptr, bool appleAvailable = false);
    void setLanguage(AppLanguage language);

private:
    QList<QLabel*> m_lines;
    bool m_appleAvailable = false;
};

} // namespace cw
