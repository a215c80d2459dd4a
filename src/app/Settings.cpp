#include "app/Settings.h"

#include "checks/ConsoleProcess.h"
#include "core/IniFile.h"

#include <QUuid>
#include <stdexcept>

namespace {

TSettingDef text(const QString& aSection, const char* aKey, QString TConfigFields::*aField,
                 const char* aDefault) {
    return TSettingDef{aSection, QString::fromLatin1(aKey),   aField,
                       nullptr,  QString::fromUtf8(aDefault), 0};
}

TSettingDef number(const QString& aSection, const char* aKey, int TConfigFields::*aField,
                   int aDefault) {
    return TSettingDef{aSection, QString::fromLatin1(aKey), nullptr, aField, QString(), aDefault};
}

} // namespace

const std::vector<TSettingDef>& SettingsSchema() {
    using F = TConfigFields;
    const QString& s = kSectionSettings;
    const QString& e = kSectionExport;
    static const std::vector<TSettingDef> schema = {
        text(s, "VID", &F::FVID, "0x16c0"),
        text(s, "PID", &F::FPID, "0x03e8"),
        number(s, "ResetAfter", &F::FResetAfter, 3),
        number(s, "PowerAfter", &F::FPowerAfter, 5),
        text(s, "PingIPAddress", &F::FPingIPAdr, "8.8.8.8"),
        text(e, "ServiceName", &F::FServiceName, "localhost"),
        text(e, "ServiceLogin", &F::FServiceLogin, ""),
        text(e, "ServicePass", &F::FServicePass, ""),
        text(e, "WDHash", &F::FWDHash, ""),
        number(e, "IsSendToServer", &F::FIsSendToServer, 0),
        number(s, "IsPingInternet", &F::FIsPingInternet, 0),
        number(s, "IsPingClaymore", &F::FIsPingClaymore, 0),
        text(s, "ClaymoreAddr", &F::FClaymoreAddr, "127.0.0.1"),
        text(s, "ClaymorePort", &F::FClaymorePort, "3333"),
        number(s, "IsIgnorClamorError", &F::FIsIgnorClamorError, 0),
        number(s, "IsSetInStartUp", &F::FIsSetInStartUp, 1),
        number(s, "IsCollapsToTray", &F::FIsCollapsToTray, 1),
        number(s, "IsGPUMonitoringAMD", &F::FIsGPUMonitoringAMD, 0),
        number(s, "IsGPUMonitoringNVIDIA", &F::FIsGPUMonitoringNVIDIA, 0),
        number(s, "GPUDownPercent", &F::FGPUDownPercent, 90),
        number(s, "GPUDegrice", &F::FGPUDegrice, 50),
        number(s, "GPUClaymorNotDownTo", &F::FGPUClaymorNotDownTo, 0),
        number(s, "IsCheckGPUDegrices", &F::FIsCheckGPUDegrices, 0),
        number(s, "IsMolexMonitorON", &F::FIsMolexMonitorON, 1),
        text(s, "GPUExclude", &F::FGPUExclude, ""),
        TSettingDef{s, QStringLiteral("ConsoleProcessNames"), &F::FConsoleProcessNames, nullptr,
                    DefaultConsoleProcessNames(), 0},
    };
    return schema;
}

const TSettingDef& SettingDef(const QString& aKey) {
    for (const TSettingDef& def : SettingsSchema())
        if (def.Key == aKey)
            return def;
    throw std::logic_error("unknown setting " + aKey.toStdString());
}

void ReadSettings(const TIniFile& aIni, TConfigFields& aFields) {
    for (const TSettingDef& def : SettingsSchema()) {
        if (def.Text)
            aFields.*def.Text = aIni.ReadString(def.Section, def.Key, def.DefaultText);
        else
            aFields.*def.Number = aIni.ReadInteger(def.Section, def.Key, def.DefaultNumber);
    }
}

void WriteSetting(TIniFile& aIni, const TConfigFields& aFields, const QString& aKey) {
    const TSettingDef& def = SettingDef(aKey);
    if (def.Text)
        aIni.WriteString(def.Section, def.Key, aFields.*def.Text);
    else
        aIni.WriteInteger(def.Section, def.Key, aFields.*def.Number);
}

QString NewInstallationId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).remove(u'-').toLower();
}
