// The settings table against the fields it fills: a save names its setting
// by the field, so every field needs one row of its own, and no two rows may
// read one line of the file.
#include "rig/Settings.h"

#include <gtest/gtest.h>
#include <set>
#include <utility>

namespace {

// Stands in for any member when counting the members of an aggregate.
struct TAnyMember {
    template <class T> operator T() const;
};

// The most initialisers the aggregate T takes: its number of members.
template <class T, class... TMembers> constexpr std::size_t MemberCount() {
    if constexpr (requires { T{TMembers{}..., TAnyMember{}}; })
        return MemberCount<T, TMembers..., TAnyMember>();
    else
        return sizeof...(TMembers);
}

TEST(SettingsTest, EveryFieldHasARowOfItsOwn) {
    const std::vector<TSettingDef>& schema = SettingsSchema();
    // A field without a row is neither read at start nor saved.
    EXPECT_EQ(MemberCount<TConfigFields>(), schema.size());
    for (const TSettingDef& def : schema) {
        ASSERT_TRUE(!def.Text != !def.Number) << def.Key.toStdString();
        // A row that names another row's field saves one value under two
        // keys and leaves its own field unsaved.
        const TSettingDef* found = def.Text ? SettingDef(def.Text) : SettingDef(def.Number);
        EXPECT_EQ(found, &def) << def.Key.toStdString() << " is found as "
                               << (found ? found->Key.toStdString() : "nothing");
    }
}

TEST(SettingsTest, NoTwoRowsReadTheSameLine) {
    // The file's names compare case-insensitively.
    std::set<std::pair<QString, QString>> lines;
    for (const TSettingDef& def : SettingsSchema())
        EXPECT_TRUE(lines.insert({def.Section.toLower(), def.Key.toLower()}).second)
            << def.Key.toStdString();
}

} // namespace
