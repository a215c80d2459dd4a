// vartek_config_reference SOURCE_DIR: writes the configuration reference made
// from the settings table into SOURCE_DIR/docs/configuration.md and the
// settings section of SOURCE_DIR/packaging/man/vartek.1.
#include "rig/SettingsReference.h"

#include <QDir>
#include <QFile>
#include <cstdio>

namespace {

bool Write(const QString& aPath, const QString& aText) {
    QFile file(aPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(aText.toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(aPath));
        return false;
    }
    std::printf("wrote %s\n", qPrintable(aPath));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vartek_config_reference SOURCE_DIR\n");
        return 2;
    }
    const QDir source(QString::fromLocal8Bit(argv[1]));
    QFile man(source.filePath(QStringLiteral("packaging/man/vartek.1")));
    if (!man.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(man.fileName()));
        return 1;
    }
    const QString page = WithSettingsReference(QString::fromUtf8(man.readAll()));
    man.close();
    if (page.isEmpty()) {
        std::fprintf(stderr, "%s has no settings reference markers\n", qPrintable(man.fileName()));
        return 1;
    }
    const bool ok = Write(source.filePath(QStringLiteral("docs/configuration.md")),
                          SettingsReferenceMarkdown()) &&
                    Write(man.fileName(), page);
    return ok ? 0 : 1;
}
