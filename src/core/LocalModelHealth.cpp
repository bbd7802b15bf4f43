/*
 * Gathers host facts from Linux system files, sysconf and QSysInfo, and turns a health-check
 * result into advice and a plain-text report. advice picks English or Chinese text by failure
 * stage; diagnostic combines stage, checksum and runtime code with the host facts into key: value
 * lines meant to be copied for support.
 */
#include "core/LocalModelHealth.h"

#include "core/AppPaths.h"
#include "support/DateText.h"

#include <QFile>
#include <QStringList>
#include <QSysInfo>

#include <unistd.h>

namespace cw {

namespace {

// The first line of a small system file, or "unknown" when it is missing or empty.
QString firstLine(const QString& path)
{
    // Files under /sys and /proc may be absent or unreadable; the fallback keeps the report
    // complete.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    // Only the first line is read; trimming drops the newline, so a file holding only whitespace
    // also yields unknown.
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    return line.isEmpty() ? QStringLiteral("unknown") : line;
}

QString processorName()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine());
        // Takes the first "model name" line, that is, the first processor listed; the value is
        // everything after its first colon. A cpuinfo without this key falls through to unknown.
        if (line.startsWith(QLatin1String("model name"))) {
            const QString value = line.section(QLatin1Char(':'), 1).trimmed();
            return value.isEmpty() ? QStringLiteral("unknown") : value;
        }
    }
    return QStringLiteral("unknown");
}

} // namespace

LocalModelHealth::SystemFacts LocalModelHealth::SystemFacts::current()
{
    SystemFacts facts;
    facts.shortVersion = AppInfo::version();
    facts.buildVersion = AppInfo::build();
    // Product name followed by kernel type and kernel version in parentheses.
    facts.system = QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() + QLatin1Char(' ')
                   + QSysInfo::kernelVersion() + QLatin1Char(')');
    facts.hardware = firstLine(QStringLiteral("/sys/devices/virtual/dmi/id/product_name"));
    facts.processor = processorName();
    // buildCpuArchitecture names the architecture this binary was compiled for, not necessarily
    // the host's.
    facts.processArchitecture = QSysInfo::buildCpuArchitecture();
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    // Memory is pages times page size, e.g. 4,000,000 pages of 4096 bytes give 16,384,000,000
    // bytes; a failing sysconf returns -1 and gives 0.
    facts.physicalMemoryBytes = pages > 0 && pageSize > 0 ? quint64(pages) * quint64(pageSize) : 0;
    return facts;
}

QString LocalModelHealth::advice(bool english) const
{
    // Stages with one remedy share a text; load, inference and interrupted all mean the files
    // passed verification but inference did not.
    switch (stage) {
    case Stage::ready:
        return english ? QStringLiteral("Self-check passed. If a document still shows an old error, open Knowledge and click Re-index.")
                       : QStringLiteral("自检通过，可以离线使用。如果文档仍显示以前的错误，请到知识库点击“重建索引”。");
    case Stage::files:
        return english ? QStringLiteral("Model files are missing, unreadable or damaged. Click Download again. Your documents will be kept.")
                       : QStringLiteral("模型文件缺失、无法读取或已损坏。请点击“重新下载”，知识库文档会保留。");
    case Stage::runtime:
        return english ? QStringLiteral("The app's inference component cannot start. Reinstall the latest complete Cuewright app. If it persists, copy diagnostics and send them to support.")
                       : QStringLiteral("应用的推理组件无法启动。请重新安装最新版完整 Cuewright 应用；若仍失败，请复制诊断信息发给支持人员。");
    case Stage::memory:
        return english ? QStringLiteral("Not enough inference memory. Close other large apps, then click Run self-check. If it persists, copy diagnostics for support.")
                       : QStringLiteral("推理内存分配失败。请关闭其他占内存的应用，再点击“运行自检”；若仍失败，请复制诊断信息发给支持人员。");
    case Stage::load:
    case Stage::inference:
    case Stage::interrupted:
        return english ? QStringLiteral("Files passed verification, but local inference failed. Restart Cuewright and run self-check again. If it persists, copy diagnostics for support; repeated downloads are unlikely to help.")
                       : QStringLiteral("模型文件校验通过，但本地推理未成功。请重启 Cuewright 后再次运行自检；若仍失败，请复制诊断信息发给支持人员，不必反复下载模型。");
    }
    // Reached only for a stage outside the enum.
    return {};
}

QString LocalModelHealth::diagnostic(LocalModelKind kind, const SystemFacts& facts) const
{
    // Missing and empty versions both print as unknown.
    const auto orUnknown = [](const std::optional<QString>& value) {
        return value && !value->isEmpty() ? *value : QStringLiteral("unknown");
    };
    // Each line after the header is a fixed key, a colon and a space, then the value; the last
    // line states what the report leaves out.
    const QStringList lines{
        QStringLiteral("Cuewright local model diagnostics v1"),
        QStringLiteral("app: ") + orUnknown(facts.shortVersion) + QStringLiteral(" (") + orUnknown(facts.buildVersion)
            + QLatin1Char(')'),
        QStringLiteral("system: ") + facts.system,
        QStringLiteral("hardware: ") + facts.hardware,
        QStringLiteral("processor: ") + facts.processor,
        QStringLiteral("process_arch: ") + facts.processArchitecture,
        QStringLiteral("physical_memory_bytes: ") + QString::number(facts.physicalMemoryBytes),
        QStringLiteral("model: ") + rawValue(kind),
        QStringLiteral("checked_at: ") + dates::isoText(checkedAt),
        QStringLiteral("stage: ") + rawValue(stage),
        QStringLiteral("checksum: ") + checksum,
        QStringLiteral("runtime_code: ") + runtimeCode,
        QStringLiteral("No document contents, credentials, usernames or file paths included."),
    };
    // Lines are joined by newlines, with no trailing newline.
    return lines.join(QLatin1Char('\n'));
}

} // namespace cw
