// Reads arbitrary files, as an owner may have edited them or brought them
// over from Windows (Windows-1251 bytes, a byte-order mark, mixed line ends),
// the way the program reads config.ini and the journal:
//
// - written back unchanged, the file is the same bytes;
// - every key a section lists can be read, and an integer reads as its
//   value's number or else as the default.
#include "FuzzSupport.h"
#include "core/IniFile.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

namespace {

VARTEK_REFERENCE_BEGIN

void CheckKeys(const TIniFile& aIni) {
    for (const QString& section : aIni.ReadSections()) {
        for (const QString& key : aIni.ReadSection(section)) {
            // No value holds a line break: this default says the key was
            // not found.
            const QString value = aIni.ReadString(section, key, QStringLiteral("\n"));
            if (value == u'\n')
                std::abort();
            int number = 0;
            const int read = aIni.ReadInteger(section, key, -7);
            if (TIniFile::ParseInteger(value, number) ? read != number : read != -7)
                std::abort();
        }
    }
}

VARTEK_REFERENCE_END

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    const QByteArray file =
        QByteArray::fromRawData(reinterpret_cast<const char*>(aData), qsizetype(aSize));
    TIniFile ini(QString{});
    ini.LoadFromBytes(file);
    if (ini.ToBytes() != file)
        std::abort();
    CheckKeys(ini);
    return 0;
}
