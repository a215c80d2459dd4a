#pragma once
// The adapter list of the machine. Linux: each AMD or NVIDIA graphics card
// once, from the PCI bus in bus order, named as the user knows it. Windows:
// each card once as its vendor's library lists it, in bus order; the
// display-description rules only for a vendor whose library cannot say.
#include "gpu/AdapterNames.h"
#include "gpu/GpuExclude.h"
#include "gpu/ProcessorUsage.h"
#include "gpu/VideoDevices.h"
#include "platform/PciDevices.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The name the NVIDIA driver gives the card at a PCI address
// ("0000:01:00.0"); empty when the driver's library is not up.
using TNvidiaNameLookup = std::function<std::string(const std::string& aPciBusId)>;

// Where the names come from; a table that is missing simply knows nothing.
struct TAdapterNameSources {
    std::function<QString(unsigned aDevice, unsigned aRevision)> AmdgpuName;
    std::function<QString(unsigned aVendor, unsigned aDevice)> PciIdsName;
    TNvidiaNameLookup NvidiaName;
};

// One item per AMD or NVIDIA display-class device, other vendors left out,
// and so is the graphics of an APU: it is no mining card, and its load says
// nothing about the rig. An AMD item's ATIadlxxId is its position among the
// cards the amdgpu driver runs (the index the AMD telemetry reads by), -1
// for a card it does not run; an NVIDIA item's is its zero-based entry
// number among the display devices. A card the owner excluded goes to
// ExcludedItems instead, named from the tables only (its driver is not
// asked) and counted nowhere.
TVideoDevicesColl VideoDevicesFromPci(const std::vector<platform::TPciDevice>& aDevices,
                                      const TAdapterNameSources& aNames,
                                      const TGpuExcludeList& aExcluded = {});

// The PCI device (an index into aPci) that each display entry belongs to,
// -1 where Windows does not say: the instance id of the entry's interface
// path, else a hardware id that one device alone carries (two cards of one
// model share theirs, and a guess could read one card for the other).
std::vector<int> PairDisplayDevices(const std::vector<platform::TDisplayDevice>& aDisplay,
                                    const std::vector<platform::TPciDevice>& aPci);

// The list of a system with a display-device list: the display-description
// rules over the entries' descriptions. An item whose entry belongs to a
// PCI device with an address gets that address; a later item of the same
// vendor at an address already listed is another output of that card and
// is left out; an excluded address goes to ExcludedItems. Items without an
// address are listed as the rules make them.
TVideoDevicesColl
VideoDevicesFromDisplayDevices(const std::vector<platform::TDisplayDevice>& aDisplay,
                               const std::vector<platform::TPciDevice>& aPci,
                               const TGpuExcludeList& aExcluded = {});

// The cards a vendor's library lists (AMD_LibraryCards, NVIDIA_LibraryCards
// or a test's); nullopt when the library cannot be loaded.
using TLibraryCards = std::optional<std::vector<TGpuLibraryCard>>;
struct TLibraryCardSources {
    std::function<TLibraryCards()> Amd;
    std::function<TLibraryCards()> Nvidia;
    bool Any() const { return Amd || Nvidia; }
};

// The list of a system with a display-device list and vendor libraries:
// each card a library lists once, at its PCI address, read by the library's
// index of it. Its description is that of a display entry Windows links to
// the card, else the library's name of it; the model text follows from the
// description by the display-description rules. A vendor whose library
// cannot be loaded, or lists no card while the display list shows some (a
// driver that came up without them), keeps the items of
// VideoDevicesFromDisplayDevices. Items in bus order, those without an
// address last in the order the rules made them.
TVideoDevicesColl VideoDevicesFromLibraries(const TLibraryCards& aAmd, const TLibraryCards& aNvidia,
                                            const std::vector<platform::TDisplayDevice>& aDisplay,
                                            const std::vector<platform::TPciDevice>& aPci,
                                            const TGpuExcludeList& aExcluded = {});

// The list of this machine, named from the installed tables, or from
// aDisplay instead of the system's display-device list when given. Where
// the system has a display-device list, the cards come from aLibraries
// when it has any source, else from the display-description rules.
TVideoDevicesColl
EnumerateVideoDevices(const TNvidiaNameLookup& aNvidiaName, const TGpuExcludeList& aExcluded = {},
                      const std::optional<std::vector<platform::TDisplayDevice>>& aDisplay = {},
                      const TLibraryCardSources& aLibraries = {});
