#pragma once
// The settings of config.ini: one table names every key, its section, type
// and default, and the field that holds it; reading and writing go through
// that table.
#include <QString>
#include <vector>

class TIniFile;

inline const QString kSectionSettings = QStringLiteral("SETTINGS");
inline const QString kSectionExport = QStringLiteral("EXPORT_WD_INFO");
inline const QString kSectionSafety = QStringLiteral("SAFETY");
inline const QString kSectionMetrics = QStringLiteral("METRICS");
inline const QString kSectionNotify = QStringLiteral("NOTIFY");

// Every setting the program holds, as read from config.ini.
struct TConfigFields {
    QString FVID;
    QString FPID;
    int FResetAfter = 0;
    int FPowerAfter = 0;
    QString FPingIPAdr;
    QString FServiceName;
    QString FServiceLogin;
    QString FServicePass; // as config.ini stores it: sealed (see stats/ServiceSecret.h)
    QString FWDHash;
    int FIsSendToServer = 0;
    int FIsPingInternet = 0;
    int FIsPingClaymore = 0;
    QString FClaymoreAddr;
    QString FClaymorePort;
    int FIsIgnorClamorError = 0;
    int FIsSetInStartUp = 0;
    int FIsCollapsToTray = 0;
    int FIsGPUMonitoringAMD = 0;
    int FIsGPUMonitoringNVIDIA = 0;
    int FGPUDownPercent = 0;
    int FGPUDegrice = 0;
    int FGPUClaymorNotDownTo = 0;
    int FIsCheckGPUDegrices = 0;
    int FIsMolexMonitorON = 0;
    // PCI addresses of cards the GPU watch leaves alone, comma-separated.
    QString FGPUExclude;
    // Names of the processes that show the miner's console is open.
    QString FConsoleProcessNames;
    // The safety net: a miner restart before a reboot, and the reboot-loop
    // guard.
    QString FMinerRestartCommand;
    int FMinerRestartWaitMin = 0;
    int FRebootLoopLimit = 0;
    int FRebootLoopHours = 0;
    // The metrics endpoint for a farm's Prometheus.
    int FMetricsEnabled = 0;
    QString FMetricsAddress;
    int FMetricsPort = 0;
    // Notifications: the receiver as config.ini stores it (sealed, see
    // stats/ServiceSecret.h), the body's template and the events sent.
    QString FWebhookURL;
    QString FWebhookBody;
    QString FNotifyEvents;
};

// What the configuration reference says of a setting (see
// SettingsReference.h): the values it takes and what it does, in English for
// docs/configuration.md and in Russian for the manual page.
struct TSettingDoc {
    const char* Values = "";
    const char* Meaning = "";
    const char* ValuesRu = "";
    const char* MeaningRu = "";
};

struct TSettingDef {
    const QString& Section;
    QString Key;
    // Exactly one of the two members is set.
    QString TConfigFields::*Text = nullptr;
    int TConfigFields::*Number = nullptr;
    QString DefaultText;
    int DefaultNumber = 0;
    bool Switch = false; // a number that turns a feature on (1) or off
    TSettingDoc Doc{};
};

// A setting named by the field that holds it: a key that is not a field
// does not compile, and a value cannot be saved under another key.
struct TSettingField {
    TSettingField(QString TConfigFields::*aText) : Text(aText) {}
    TSettingField(int TConfigFields::*aNumber) : Number(aNumber) {}
    QString TConfigFields::*Text = nullptr;
    int TConfigFields::*Number = nullptr;
};

// The schema, in reading order.
const std::vector<TSettingDef>& SettingsSchema();
// The row of a field; null for a field the schema lacks, which the settings
// test rules out.
const TSettingDef* SettingDef(TSettingField aField);

// Reads every key of the schema, in order; absent or malformed values read
// as their defaults.
void ReadSettings(const TIniFile& aIni, TConfigFields& aFields);
// Writes one setting's current value into the file's content.
void WriteSetting(TIniFile& aIni, const TConfigFields& aFields, TSettingField aField);

// A new installation identifier: 32 lowercase hexadecimal digits.
QString NewInstallationId();
