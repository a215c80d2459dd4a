#include "rig/ConfigFile.h"

#include "core/IniFile.h"
#include "stats/ServiceSecret.h"

#include <QDir>

namespace {

// A file holding a password or a webhook address (which may carry a
// token), sealed or not, is saved for its owner's eyes only.
void ProtectSecret(TIniFile& aIni) {
    bool secret = false;
    for (QString TConfigFields::*field :
         {&TConfigFields::FServicePass, &TConfigFields::FWebhookURL}) {
        const TSettingDef* def = SettingDef(field);
        secret = secret || !aIni.ReadString(def->Section, def->Key, QString()).isEmpty();
    }
    aIni.SetOwnerOnly(secret);
}

} // namespace

QString ConfigFilePath(const QString& aFolder) {
    return QDir(aFolder).filePath(QStringLiteral("config.ini"));
}

std::optional<QString> TConfigFile::Load(TConfigFields& aFields) {
    TIniFile ini(FFileName);
    QString error;
    std::optional<QString> line;
    if (!ini.Load(&error)) {
        line = QStringLiteral("Не удалось прочитать config.ini (%1): используются настройки по "
                              "умолчанию, файл не перезаписывается, автозагрузка не меняется.")
                   .arg(error);
        FSaveFailed = true;
        FUnreadable = true;
    }
    ReadSettings(ini, aFields);
    return line;
}

std::optional<QString> TConfigFile::Save(const TConfigFields& aFields, TSettingField aField,
                                         bool aEveryFailure) {
    TIniFile ini(FFileName);
    QString error;
    bool saved = ini.Load(&error);
    bool wrote = false;
    // A file that exists but cannot be read is never overwritten: that would
    // replace the owner's settings with what this run holds.
    if (!saved) {
        error = QStringLiteral("файл не читается (%1)").arg(error);
    } else {
        WriteSetting(ini, aFields, aField);
        ProtectSecret(ini);
        wrote = ini.Modified();
        saved = ini.Save(&error);
    }
    if (saved) {
        // Only a write that went through ends a reported failure.
        if (wrote)
            FSaveFailed = false;
        return std::nullopt;
    }
    const bool say = !FSaveFailed || aEveryFailure;
    FSaveFailed = true;
    if (!say)
        return std::nullopt;
    return QStringLiteral("Не удалось сохранить настройки в config.ini: %1. Программа работает с "
                          "настройками в памяти.")
        .arg(error);
}

bool StoreServicePassword(const QString& aConfigFile, const QString& aPlain, QString* aError) {
    return StoreSealedSetting(aConfigFile, &TConfigFields::FServicePass, aPlain, aError);
}

bool StoreSealedSetting(const QString& aConfigFile, QString TConfigFields::*aField,
                        const QString& aPlain, QString* aError) {
    TIniFile ini(aConfigFile);
    if (!ini.Load(aError))
        return false;
    TConfigFields fields;
    const std::optional<QString> sealed = SealServicePass(aPlain, aError);
    if (!sealed)
        return false;
    fields.*aField = *sealed;
    WriteSetting(ini, fields, aField);
    ProtectSecret(ini);
    return ini.Save(aError);
}
