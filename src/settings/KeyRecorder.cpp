#include "settings/KeyRecorder.h"

#include "core/L10n.h"
#include "hotkeys/HotkeyKeyTable.h"
#include "settings/SettingsRules.h"
#include "ui/AccessibleControls.h"
#include "ui/AccessibleText.h"

#include <QApplication>
#include <QKeyEvent>

namespace cw {

KeyRecorder::KeyRecorder(QWidget* parent) : QPushButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QPushButton::clicked, this, &KeyRecorder::beginRecording);
    refreshTitle();
}

KeyRecorder::~KeyRecorder()
{
    // A field that goes away while recording must still give the shortcuts back.
    if (m_recording && onRecordingChanged)
        onRecordingChanged(false);
}

void KeyRecorder::setLanguage(AppLanguage language)
{
    m_language = language;
    refreshTitle();
}

void KeyRecorder::setAction(const QString& action)
{
    m_action = action;
    refreshTitle();
}

void KeyRecorder::setCombo(const HotkeyCombo& combo)
{
    if (m_recording)
        return;
    m_combo = combo;
    refreshTitle();
}

void KeyRecorder::refreshTitle()
{
    if (m_recording)
        setText(L10n::text(QStringLiteral("Press keys…"), m_language));
    else if (m_combo)
        setText(m_combo->display(m_layout));
    else
        setText(L10n::text(QStringLiteral("Record"), m_language));
    if (!m_action.isEmpty())
        AccessibleText::setName(this, L10n::text(QStringLiteral("Shortcut for {action}: {shortcut}"), m_language)
                                          .replace(QStringLiteral("{action}"), m_action)
                                          .replace(QStringLiteral("{shortcut}"), text()));
}

void KeyRecorder::beginRecording()
{
    if (m_recording)
        return;
    m_recording = true;
    refreshTitle();
    // The field keeps the focus and changes its name, which a screen reader does not speak.
    AccessibleControls::announce(window(), text());
    // Most of a page takes no focus: a click there would leave recording on, and with it
    // every global shortcut suspended.
    qApp->installEventFilter(this);
    setFocus(Qt::OtherFocusReason);
    if (onRecordingChanged)
        onRecordingChanged(true);
}

void KeyRecorder::stopRecording()
{
    if (!m_recording)
        return;
    m_recording = false;
    qApp->removeEventFilter(this);
    refreshTitle();
    if (onRecordingChanged)
        onRecordingChanged(false);
}

bool KeyRecorder::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (m_recording && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // A press on the field itself (or its parts) is the field's own business.
        if (widget && widget != this && !isAncestorOf(widget))
            stopRecording();
    }
    return QPushButton::eventFilter(watched, event);
}

bool KeyRecorder::event(QEvent* event)
{
    // While recording every key is a candidate: the window's own shortcuts (Ctrl+W closing
    // it) must not take it first.
    if (m_recording && event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    // Tab and Backtab would otherwise move the focus before keyPressEvent sees them.
    if (m_recording && event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QPushButton::event(event);
}

void KeyRecorder::keyPressEvent(QKeyEvent* event)
{
    if (!m_recording) {
        QPushButton::keyPressEvent(event);
        return;
    }
    const RecorderDecision decision =
        RecorderDecision::decide(event->key(), event->modifiers(), HotkeyKeyTable::combo(*event, m_layout));
    event->accept();
    switch (decision.kind) {
    case RecorderDecision::Kind::keepRecording: return;
    case RecorderDecision::Kind::cancel: break;
    case RecorderDecision::Kind::refuse:
        if (onRefused)
            onRefused();
        break;
    case RecorderDecision::Kind::candidate:
        if (onRecorded && onRecorded(decision.combo))
            m_combo = decision.combo;
        break;
    }
    stopRecording();
    // The keys it now holds (the new ones, or the old ones again), heard as recording began.
    AccessibleControls::announce(window(), text());
}

void KeyRecorder::focusOutEvent(QFocusEvent* event)
{
    stopRecording();
    QPushButton::focusOutEvent(event);
}

void KeyRecorder::hideEvent(QHideEvent* event)
{
    stopRecording();
    QPushButton::hideEvent(event);
}

} // namespace cw
