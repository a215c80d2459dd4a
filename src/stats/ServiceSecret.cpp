#include "stats/ServiceSecret.h"

#include "platform/SecretStore.h"

bool IsWindowsProtectedPass(const QString& aStored) {
    // Version 1 and the provider id df9d8cd0-1501-11d1-8c7a-00c04fc297eb,
    // base64: nobody types a password that starts like this.
    return aStored.trimmed().startsWith(QLatin1String("AQAAANCMnd8B"));
}

TServicePass OpenServicePass(const QString& aStored) {
    if (aStored.isEmpty())
        return {};
    if (IsWindowsProtectedPass(aStored))
        return {TServicePassState::WindowsProtected, QString(), QString()};
    if (!aStored.startsWith(cSealedPrefix))
        return {TServicePassState::Plain, aStored, QString()};

    const auto decoded = QByteArray::fromBase64Encoding(
        aStored.mid(cSealedPrefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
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
        error = "it was sealed with another key";
        break;
    case platform::UnsealStatus::Failed:
        break;
    }
    return {TServicePassState::Unreadable, QString(), QString::fromStdString(error)};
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
    return cSealedPrefix + QString::fromLatin1(QByteArray::fromStdString(sealed).toBase64());
}
