// Card names from the tables the system ships, and the descriptions built
// from them.
#include "gpu/AdapterNames.h"
#include "gpu/VideoDevices.h"

#include <gtest/gtest.h>

namespace {

// The text mixes usable rows with a comment, a blank line, a version line and a line without
// commas, so the lookups hold only if the parser passes over what is no row. Ids are hexadecimal,
// and a name is found by device and revision together.
TEST(AdapterNamesTest, AmdgpuIdsMatchDeviceAndRevision) {
    const TAmdgpuIds table = TAmdgpuIds::Parse("# List of AMDGPU IDs\n"
                                               "# device_id,\trevision_id,\tproduct_name\n"
                                               "\n"
                                               "1.0.0\n"
                                               "67DF,\tC7,\tAMD Radeon RX 480 Graphics\n"
                                               "67DF,\tE7,\tAMD Radeon RX 580 Series\n"
                                               "67DF,\tE7,\tAMD Radeon Later Entry\n"
                                               "740C,\t01,\tAMD Instinct MI250X / MI250\r\n"
                                               "broken line\n");
    // 67DF with E7 is listed twice under different names, and the first row is the one that
    // counts.
    EXPECT_EQ(table.Name(0x67df, 0xe7), "AMD Radeon RX 580 Series");
    EXPECT_EQ(table.Name(0x67df, 0xc7), "AMD Radeon RX 480 Graphics");
    // This row ends in a carriage return and a line feed; neither may stay on the name, while the
    // slash and the blanks inside it must.
    EXPECT_EQ(table.Name(0x740c, 0x01), "AMD Instinct MI250X / MI250");
    EXPECT_EQ(table.Name(0x67df, 0xef), ""); // another revision is another product
    EXPECT_TRUE(TAmdgpuIds::Parse("").Empty());
}

// In this format the indentation carries the meaning: a vendor has no tab, its devices one and a
// device's subsystems two.
TEST(AdapterNamesTest, PciIdsKeepTheDevicesOfTheVendorsAsked) {
    const TPciIds table =
        TPciIds::Parse("# pci.ids\n"
                       "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
                       "\t67df  Ellesmere [Radeon RX 470/480/570/570X/580/580X/590]\n"
                       "\t\t1da2 e366  Nitro+ Radeon RX 580 4GB\n"
                       "10de  NVIDIA Corporation\n"
                       "\t1c03  GP106 [GeForce GTX 1060 6GB]\n"
                       "# a comment between devices\n"
                       "\t1c07  GP106 [P106-100]\n"
                       "1a03  ASPEED Technology, Inc.\n"
                       "\t2000  ASPEED Graphics Family\n"
                       "C 03  Display controller\n"
                       "\t00  VGA compatible controller\n",
                       {kPciVendorAMD, kPciVendorNVIDIA});
    // The line with two tabs right below this device names a board built on it, and must neither
    // replace the device's name nor be appended to it.
    EXPECT_EQ(table.Name(0x1002, 0x67df), "Ellesmere [Radeon RX 470/480/570/570X/580/580X/590]");
    // A comment line stands between the two NVIDIA devices, so it must not end the vendor's block.
    EXPECT_EQ(table.Name(0x10de, 0x1c07), "GP106 [P106-100]");
    EXPECT_EQ(table.Name(0x1a03, 0x2000), "");
    // The vendor was kept but has no such device. An empty name is the answer, which the
    // description functions take as not known.
    EXPECT_EQ(table.Name(0x10de, 0x2fff), "");
}

// The name given first wins, then the text in brackets of the pci.ids name, and last the ids in
// hexadecimal. The model name is then taken from the finished description.
TEST(AdapterNamesTest, DescriptionsAreLedByTheVendorAndNeverEmpty) {
    // Description is the result already built by the call in the row, not an input to it.
    struct TCase {
        QString Description;
        QString Expected;
        QString ModelName;
    };
    // A first name of blanks counts as none: "  " with "GP106 [P106-100]" gives "NVIDIA P106-100".
    // The text "whatever" shows that the second name is ignored once the first is usable.
    const TCase cases[] = {
        // The driver's name; older drivers leave the vendor out.
        {NvidiaDescription("NVIDIA GeForce RTX 3070", "GA104 [GeForce RTX 3070]", 0x2484),
         "NVIDIA GeForce RTX 3070", "RTX 3070"},
        {NvidiaDescription("GeForce GTX 1060 6GB", "", 0x1c03), "NVIDIA GeForce GTX 1060 6GB",
         "GTX 1060 6GB"},
        {NvidiaDescription("  ", "GP106 [P106-100]", 0x1c07), "NVIDIA P106-100", "P106-100"},
        {NvidiaDescription("", "", 0x2fff), "NVIDIA GPU 10de:2fff", "GPU 10DE:2FFF"},
        {AmdDescription("AMD Radeon RX 580 Series", "whatever", 0x67df), "AMD Radeon RX 580 Series",
         "rx-580"},
        {AmdDescription("", "Ellesmere [Radeon RX 470/480/570/570X/580/580X/590]", 0x67df),
         "AMD Radeon RX 470/480/570/570X/580/580X/590", "rx-470/480/570/570x/580/580x/590"},
        {AmdDescription("AMD Instinct MI250X", "", 0x7408), "AMD Instinct MI250X",
         "instinct mi250x"},
        {AmdDescription("", "", 0x7fff), "AMD Radeon GPU 1002:7fff", "gpu 1002:7fff"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected.toStdString());
        EXPECT_EQ(c.Description, c.Expected);
        // The prefix of the description picks the function for its vendor. The NVIDIA one is
        // handed lower case and still has to return "RTX 3070", so the capitals must come from the
        // function itself.
        EXPECT_EQ(c.Description.startsWith("AMD") ? AmdModelFromName(c.Description)
                                                  : NvidiaModelName(c.Description.toLower()),
                  c.ModelName);
    }
}

// Model texts of real cards, from the lines amdgpu.ids and pci.ids give
// them: the whole name word by word, never a model that merely begins like
// another (RX 5600 XT is no RX 560), and a family stays a family when only
// the family is known (an RX 580 whose revision amdgpu.ids lacks).
TEST(AdapterNamesTest, AmdModelsFromRealTableEntries) {
    const TAmdgpuIds lIds = TAmdgpuIds::Parse("1.0.0\n"
                                              "67DF,\tE7,\tAMD Radeon RX 580 Series\n"
                                              "67DF,\tC4,\tAMD Radeon RX 480 Graphics\n"
                                              "67DF,\tE3,\tAMD Radeon RX Series\n"
                                              "6FDF,\tEF,\tAMD Radeon RX 580 2048SP\n"
                                              "731F,\tCA,\tAMD Radeon RX 5600 XT\n"
                                              "731F,\tC1,\tAMD Radeon RX 5700 XT\n"
                                              "73FF,\tC1,\tAMD Radeon RX 6600 XT\n"
                                              "687F,\tC1,\tAMD Radeon RX Vega\n"
                                              "67B1,\t00,\tAMD Radeon R9 200 Series\n"
                                              "67EF,\tE0,\tAMD Radeon RX 560 Series\n");
    const TPciIds lPciIds =
        TPciIds::Parse("1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
                       "\t67df  Ellesmere [Radeon RX 470/480/570/570X/580/580X/590]\n"
                       "\t687f  Vega 10 XL/XT [Radeon RX Vega 56/64]\n"
                       "\t731f  Navi 10 [Radeon RX 5600 OEM/5600 XT / 5700/5700 XT]\n",
                       {kPciVendorAMD});
    // The rows down to 67ef find their revision in amdgpu.ids; the last three do not and fall back
    // on the device alone.
    const struct {
        unsigned Device, Revision;
        const char* Model;
    } cases[] = {
        {0x67df, 0xe7, "rx-580"},
        {0x67df, 0xc4, "rx-480"},
        {0x67df, 0xe3, "rx"},
        {0x6fdf, 0xef, "rx-580 2048sp"},
        {0x731f, 0xca, "rx-5600 xt"},
        {0x731f, 0xc1, "rx-5700 xt"},
        {0x73ff, 0xc1, "rx-6600 xt"},
        {0x687f, 0xc1, "rx-vega"},
        {0x67b1, 0x00, "r9-200"},
        {0x67ef, 0xe0, "rx-560"},
        // Revisions amdgpu.ids does not know: the pci.ids family.
        {0x67df, 0x01, "rx-470/480/570/570x/580/580x/590"},
        {0x687f, 0x02, "rx-vega 56/64"},
        {0x731f, 0x01, "rx-5600 oem/5600 xt / 5700/5700 xt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Model);
        // Both lookups run for each row, since a miss is just an empty name. Device 687f with
        // revision 02 finds nothing in the first table and "Vega 10 XL/XT [Radeon RX Vega 56/64]"
        // in the second, which ends as "rx-vega 56/64".
        const QString lDescription = AmdDescription(
            lIds.Name(c.Device, c.Revision), lPciIds.Name(kPciVendorAMD, c.Device), c.Device);
        EXPECT_EQ(AmdModelFromName(lDescription), c.Model);
    }
}

} // namespace
