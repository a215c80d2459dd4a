#pragma once
// The names a user knows a graphics card by, from the tables the system
// ships: AMD's marketing names (device id and revision) and the PCI id
// database (vendor and device id).
#include <QByteArray>
#include <QHash>
#include <QString>
#include <set>

inline constexpr unsigned kPciVendorAMD = 0x1002;
inline constexpr unsigned kPciVendorNVIDIA = 0x10de;

// "device_id, revision_id, product_name" lines, e.g. "67DF,\tE7,\tAMD Radeon RX 580 Series".
class TAmdgpuIds {
  public:
    static TAmdgpuIds Parse(const QByteArray& aText);
    // Empty when the table does not know this device and revision.
    QString Name(unsigned aDevice, unsigned aRevision) const;
    bool Empty() const { return FNames.isEmpty(); }

  private:
    QHash<quint32, QString> FNames;
};

// The pci.ids format: a vendor line "10de  NVIDIA Corporation", then its
// devices indented by one tab ("\t1c03  GP106 [GeForce GTX 1060 6GB]").
// Only the devices of aVendors are kept.
class TPciIds {
  public:
    static TPciIds Parse(const QByteArray& aText, const std::set<unsigned>& aVendors);
    // Empty when the database does not know this device.
    QString Name(unsigned aVendor, unsigned aDevice) const;

  private:
    QHash<quint32, QString> FNames;
};

// The marketing part of a pci.ids name: "GP106 [GeForce GTX 1060 6GB]" gives
// "GeForce GTX 1060 6GB"; a name without brackets is kept whole.
QString BracketedName(const QString& aPciIdsName);

// The description of an AMD card: the marketing name, else the database
// name, else a generic one; always led by "AMD".
QString AmdDescription(const QString& aMarketingName, const QString& aPciIdsName, unsigned aDevice);

// The model text of an AMD card from its full name (a marketing name, or a
// family name from the PCI id database), word by word: the words after
// "Radeon" (else after "AMD"), in lower case, without a closing "Series" or
// "Graphics", a leading series word (RX, R9, R7, R5) joined to the model by
// a hyphen. "AMD Radeon RX 5600 XT" gives "rx-5600 xt"; the family "Radeon
// RX 470/480/570/570X/580/580X/590" gives "rx-470/480/570/570x/580/580x/590",
// never one member of it.
QString AmdModelFromName(const QString& aName);

// The description of an NVIDIA card: the driver's name, else the database
// name, else a generic one; always led by "NVIDIA".
QString NvidiaDescription(const QString& aDriverName, const QString& aPciIdsName, unsigned aDevice);
