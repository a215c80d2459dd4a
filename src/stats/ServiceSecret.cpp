#include "stats/ServiceSecret.h"

#include "platform/SecretStore.h"

bool IsWindowsProtectedPass(const QString& aStored) {
    // Version 1 and the provider id df9d8cd0-1501-11d1-8c7a-00c04fc297eb,
    // base64: nobody types a password that starts like this.
    return aStored.trimmed().startsWith(QLatin1String("AQAAANCMnd8B"));
}

namespace {

TServicePass OpenSealed(const QString& aBase64) {
    const auto decoded =
        QByteArray::fromBase64Encoding(aBase64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {TServicePassState::Unreadable, QString(), QStringLiteral("the value is damaged")};
    std::string plain;
    std::string error;
    switch (platform::unsealForUser(decoded.decoded.toStdString(), plain, error)) {
    case platform::UnsealStatus::Ok:
        return {TServicePassState::Sealed, QString::fromStdString(plain), QString()};
    case platform::UnsealStatus::NoKey:
        error = "this user has no key";
        break;
    case platform::UnsealStatus::WrongKey:
        if (error.empty())
            error = "it was sealed with another key";
        break;
    case platform::UnsealStatus::Failed:
        break;
    }
    return {TServicePassState::Unreadable, QString(), QString::fromStdString(error)};
}

// Wine's DPAPI writes its own bytes after the version where Windows writes
// its provider id, so on Windows anything that starts as the base64 of a
// version 1 blob is taken for one, and opens whole or is damaged.
bool IsDpapiBlob(const QString& aStored) {
    const QString value = aStored.trimmed();
    return value.size() >= 28 && value.startsWith(QLatin1String("AQAAA"));
}

} // namespace

TServicePass OpenServicePass(const QString& aStored) {
    if (aStored.isEmpty())
        return {};
    if (platform::sealsWithDpapi() && IsDpapiBlob(aStored))
        return OpenSealed(aStored.trimmed());
    if (IsWindowsProtectedPass(aStored))
        return {TServicePassState::WindowsProtected, QString(), QString()};
    if (!aStored.startsWith(cSealedPrefix))
        return {TServicePassState::Plain, aStored, QString()};
    return OpenSealed(aStored.mid(cSealedPrefix.size()));
}

std::optional<QString> SealServicePass(const QString& aPlain, QString* aError) {
    if (aPlain.isEmpty())
        return QString();
    std::string sealed;
    const std::string error = platform::sealForUser(aPlain.toStdString(), sealed);
    if (!error.empty()) {
        if (aError)
            *aError = QString::fromStdString(error);
        return std::nullopt;
    }
    const QString base64 = QString::fromLatin1(QByteArray::fromStdString(sealed).toBase64());
    // Windows keeps the blob bare, as its program always did.
    return platform::sealsWithDpapi() ? base64 : cSealedPrefix + base64;
}
