/*
 * A settings page widget that holds a reference to a SettingsHost for its whole life and raw
 * pointers to its controls, grouped by section: appearance, floating window, tray, conversation
 * and tools. Each pointer starts null and is set when the page builds that control. The two
 * font-size rows share one shape, FontSizeControl, made by fontSizeControl. onShowAnswerTriggers
 * is a plain callback that the owner sets; the page does not navigate by itself.
 */
#pragma once

#include "core/AppLanguage.h"

#include <QPointer>
#include <QWidget>

#include <functional>

// Forward declarations are enough because the members below only hold pointers to these widgets.
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QVBoxLayout;
class QButtonGroup;

namespace cw {

class CapturePermissionCard;
class SettingsHost;
class SettingsSection;
class TrailingSwitch;

// Language, look, the floating window's behaviour, the tray icon, the conversation and its
// tools. Every control shows one field of the settings and writes it back at once.
class GeneralPage : public QWidget {
    Q_OBJECT

public:
    // The page keeps a reference to host, not a copy, so the host must outlive the page.
    explicit GeneralPage(SettingsHost& host, QWidget* parent = nullptr);

    // Opens the Services page on its answer-trigger role.
    std::function<void()> onShowAnswerTriggers;

    void refresh();
    // The page takes the width of the window's column (see columnSizeHint).
    QSize sizeHint() const override;

private:
    // The five widgets of one font-size row. The struct only points at them, and each starts null
    // until fontSizeControl fills it.
    struct FontSizeControl {
        QLabel* title = nullptr;
        QLabel* value = nullptr;
        QSpinBox* stepper = nullptr;
        QSlider* slider = nullptr;
        QLabel* preview = nullptr;
    };
    // The flag tells whether the row being built is the transcript row or the answer row.
    FontSizeControl fontSizeControl(QWidget* parent, const QString& identifier, bool transcript);

    SettingsHost& m_host;
    QLabel* m_headerTitle = nullptr;
    QLabel* m_headerSubtitle = nullptr;
    QPushButton* m_guide = nullptr;
    QPushButton* m_tips = nullptr;

    SettingsSection* m_appearance = nullptr;
    QComboBox* m_language = nullptr;
    QLabel* m_languageLabel = nullptr;
    QLabel* m_languageCaption = nullptr;
    QLabel* m_backgroundTitle = nullptr;
    QButtonGroup* m_background = nullptr;
    QLabel* m_backgroundCaption = nullptr;
    FontSizeControl m_transcriptSize;
    FontSizeControl m_answerSize;
    QLabel* m_sizesCaption = nullptr;

    SettingsSection* m_floating = nullptr;
    TrailingSwitch* m_autoHeight = nullptr;
    QLabel* m_autoHeightCaption = nullptr;
    TrailingSwitch* m_excludeCapture = nullptr;
    QLabel* m_excludeCaption = nullptr;
    QLabel* m_captureWarning = nullptr;
    TrailingSwitch* m_edgeHide = nullptr;
    QLabel* m_edgeHideCaption = nullptr;

    SettingsSection* m_tray = nullptr;
    TrailingSwitch* m_showTray = nullptr;
    QLabel* m_trayCaption = nullptr;

    SettingsSection* m_conversation = nullptr;
    QLabel* m_modeTitle = nullptr;
    QComboBox* m_mode = nullptr;
    QLabel* m_modeCaption = nullptr;
    QLabel* m_scenarioTitle = nullptr;
    QComboBox* m_scenario = nullptr;
    QLabel* m_scenarioCaption = nullptr;
    QLabel* m_stopListening = nullptr;
    TrailingSwitch* m_automatic = nullptr;
    QLabel* m_automaticUnavailable = nullptr;
    QPushButton* m_answerTriggers = nullptr;

    SettingsSection* m_tools = nullptr;
    TrailingSwitch* m_recap = nullptr;
    QLabel* m_recapCaption = nullptr;
    TrailingSwitch* m_followUp = nullptr;
    QLabel* m_followUpCaption = nullptr;
    QLabel* m_toolsNote = nullptr;

    QVBoxLayout* m_page = nullptr;
    // A QPointer turns null on its own if the card is deleted elsewhere, so check it before use.
    QPointer<CapturePermissionCard> m_capturePermission;
    AppLanguage m_capturePermissionLanguage = AppLanguage::system;
};

} // namespace cw
