#include "device/LibUsb0Testbed.h"

#include <QDir>
#include <QFile>

namespace testsupport {

namespace {

const char* const kLibrary = "libusb0.dll";
const char* const kScript = "libusb0-standin.txt";
const char* const kRecord = "libusb0-standin.log";

int Field(const QList<QByteArray>& aWords, const QByteArray& aKey) {
    for (const QByteArray& lWord : aWords)
        if (lWord.startsWith(aKey + "="))
            return lWord.mid(aKey.size() + 1).toInt(nullptr, 0);
    return -1;
}

} // namespace

TLibUsb0Testbed::TLibUsb0Testbed(QString aFolder, TLibUsb0Variant aVariant)
    : FFolder(std::move(aFolder)) {
    QDir().mkpath(FFolder);
    ClearRecord();
    Plug();
    FInstalled = Install(aVariant);
}

QString TLibUsb0Testbed::BuiltFile(TLibUsb0Variant aVariant) {
    return QString::fromUtf8(aVariant == TLibUsb0Variant::Complete
                                 ? VARTEK_LIBUSB0_STANDIN
                                 : VARTEK_LIBUSB0_STANDIN_INCOMPLETE);
}

bool TLibUsb0Testbed::Install(TLibUsb0Variant aVariant) {
    // The same library, perhaps still loaded by this process, stays.
    const QString lTarget = FFolder + "/" + kLibrary;
    QFile lBuilt(BuiltFile(aVariant));
    QFile lThere(lTarget);
    if (lBuilt.open(QIODevice::ReadOnly) && lThere.open(QIODevice::ReadOnly) &&
        lBuilt.readAll() == lThere.readAll())
        return true;
    lThere.close();
    return Remove() && QFile::copy(BuiltFile(aVariant), lTarget);
}

bool TLibUsb0Testbed::Remove() {
    const QString lPath = FFolder + "/" + kLibrary;
    return !QFile::exists(lPath) || QFile::remove(lPath);
}

void TLibUsb0Testbed::SetScript(const QByteArray& aScript) const {
    // Whole or not at all: the program reads it while it is written.
    const QString lPath = FFolder + "/" + kScript;
    QFile lFile(lPath + ".new");
    if (lFile.open(QIODevice::WriteOnly)) {
        lFile.write(aScript);
        lFile.close();
        QFile::remove(lPath);
        QFile::rename(lPath + ".new", lPath);
    }
}

void TLibUsb0Testbed::Plug(const QByteArray& aKeys) const {
    SetScript("device" + (aKeys.isEmpty() ? QByteArray() : " " + aKeys) + "\n");
}

void TLibUsb0Testbed::Unplug() const {
    SetScript("# unplugged\n");
}

QList<QByteArray> TLibUsb0Testbed::Records() const {
    QFile lFile(FFolder + "/" + kRecord);
    if (!lFile.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lLines = lFile.readAll().split('\n');
    // A line still being written has no end yet.
    lLines.removeLast();
    return lLines;
}

int TLibUsb0Testbed::Count(const QByteArray& aCall) const {
    int lCount = 0;
    for (const QByteArray& lLine : Records()) {
        const QList<QByteArray> lWords = lLine.split(' ');
        if (lWords.size() > 1 && lWords[1] == aCall)
            ++lCount;
    }
    return lCount;
}

int TLibUsb0Testbed::OpenHandles() const {
    int lOpen = 0;
    for (const QByteArray& lLine : Records()) {
        const QList<QByteArray> lWords = lLine.split(' ');
        if (lWords.size() > 1 && lWords[1] == "open" && lWords.last() == "ok")
            ++lOpen;
        else if (lWords.size() > 1 && lWords[1] == "close")
            --lOpen;
    }
    return lOpen;
}

QList<TUsbControl> TLibUsb0Testbed::Controls() const {
    QList<TUsbControl> lControls;
    for (const QByteArray& lLine : Records()) {
        const QList<QByteArray> w = lLine.split(' ');
        if (w.size() < 11 || w[1] != "control")
            continue;
        lControls.append({w[0].toLongLong(), w[2].toInt(), Field(w, "type"), Field(w, "request"),
                          Field(w, "value"), Field(w, "index"), Field(w, "size"),
                          Field(w, "timeout"), w.last().toInt()});
    }
    return lControls;
}

void TLibUsb0Testbed::ClearRecord() const {
    QFile::remove(FFolder + "/" + kRecord);
}

} // namespace testsupport
