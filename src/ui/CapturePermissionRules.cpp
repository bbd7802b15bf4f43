/*
 * Supplies the card's three texts, each picked by ServiceGuide::text between an English and a
 * Chinese sentence for the language given at construction. The object holds nothing but that
 * language, so current() simply builds a fresh one and every call to title, status or note returns
 * text in that same language.
 */
#include "ui/CapturePermissionRules.h"

#include "core/ServiceGuide.h"

namespace cw {

CapturePermissionRules::CapturePermissionRules(AppLanguage language) : m_language(language) {}

QString CapturePermissionRules::title() const
{
    return ServiceGuide::text(QStringLiteral("System audio permission"), QStringLiteral("系统音频权限"), m_language);
}

QString CapturePermissionRules::status() const
{
    return ServiceGuide::text(
        QStringLiteral("No permission is needed on Linux: system audio is recorded from the sound server's monitor of "
                       "your output. In-Person mode only needs the microphone."),
        QStringLiteral("Linux 无需授予权限：系统音频取自声音服务器对输出设备的监听源。现场模式仅需麦克风。"),
        m_language);
}

QString CapturePermissionRules::note() const
{
    return ServiceGuide::text(
        QStringLiteral("If the other side stays silent, check in the sound settings that PipeWire or PulseAudio offers a "
                       "monitor of the output you listen on."),
        QStringLiteral("若听不到对方声音，请在声音设置中确认 PipeWire 或 PulseAudio 为你使用的输出设备提供了监听源。"),
        m_language);
}

} // namespace cw
