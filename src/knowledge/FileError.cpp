#include "knowledge/FileError.h"

#include <QFileInfo>

#include <cstring>

namespace cw {

SidekinError fileError(const QString& path, const QString& action, int errorNumber)
{
    const QString name = QFileInfo(path).fileName();
    return SidekinError(QStringLiteral("The file “%1” could not be %2 (%3).")
                            .arg(name.isEmpty() ? path : name, action, QString::fromLocal8Bit(std::strerror(errorNumber))));
}

} // namespace cw
