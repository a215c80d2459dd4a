// The configuration reference in docs/ and in the manual page is the one the
// settings table makes: a key added, renamed or given another default
// without the reference fails here. Rewrite both with
//   build/tools/vartek_config_reference .
#include "rig/SettingsReference.h"
#include "rig/Settings.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QString Read(const char* aPath) {
    QFile file(QStringLiteral(VARTEK_SOURCE_DIR "/") + QLatin1String(aPath));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << aPath;
    return QString::fromUtf8(file.readAll());
}

TEST(SettingsReferenceTest, EverySettingIsDescribed) {
    for (const TSettingDef& def : SettingsSchema()) {
        EXPECT_STRNE(def.Doc.Values, "") << def.Key.toStdString();
        EXPECT_STRNE(def.Doc.Meaning, "") << def.Key.toStdString();
        EXPECT_STRNE(def.Doc.ValuesRu, "") << def.Key.toStdString();
        EXPECT_STRNE(def.Doc.MeaningRu, "") << def.Key.toStdString();
    }
}

TEST(SettingsReferenceTest, TheDocumentsAreTheTablesOwn) {
    EXPECT_EQ(Read("docs/configuration.md"), SettingsReferenceMarkdown())
        << "run build/tools/vartek_config_reference on the source folder";
    const QString man = Read("packaging/man/vartek.1");
    EXPECT_EQ(WithSettingsReference(man), man)
        << "run build/tools/vartek_config_reference on the source folder";
}

TEST(SettingsReferenceTest, EachKeyWithItsSectionDefaultAndOptInMark) {
    const QString md = SettingsReferenceMarkdown();
    EXPECT_TRUE(md.contains("| `ResetAfter` | `3` | 1-65535; refused outside | Minutes"));
    EXPECT_TRUE(md.contains("| `IsSendToServer` | `0` | 1 on, else off | Post "));
    EXPECT_TRUE(md.contains("Opt-in (off until set to `1`): `IsSendToServer`, `IsPingInternet`"));
    EXPECT_FALSE(md.contains("`IsSetInStartUp`, ")); // on by default: not opt-in
    EXPECT_LT(md.indexOf("## [SETTINGS]"), md.indexOf("## [EXPORT_WD_INFO]"));
    EXPECT_GT(md.indexOf("`ServicePass`"), md.indexOf("## [EXPORT_WD_INFO]"));
    const QString man = SettingsReferenceManSection();
    EXPECT_TRUE(man.contains(".SS [SETTINGS]\n.TP\n.B VID\nКод производителя USB сторожа. "
                             "Значения: шестнадцатеричное число, 0x можно опустить. По "
                             "умолчанию: 0x16c0.\n"));
    EXPECT_TRUE(man.contains(".B ResetAfter\n") && man.contains("Значения: 1\\-65535, другие "
                                                                "отвергаются. По умолчанию: 3.\n"));
    EXPECT_TRUE(man.contains("По умолчанию: phoenixminer,ethdcrminer64."));
    EXPECT_FALSE(man.contains("\n--")); // every minus escaped
}

} // namespace
