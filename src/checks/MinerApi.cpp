/*
 * Holds the table of what each miner protocol is asked and passes an answer's bytes to the reader
 * of that protocol. A setting's word becomes a protocol through MinerApiFromName, MinerApiRequest
 * gives what to send for it, and ReadMinerAnswer takes the bytes that came back. The PCI and
 * hash-rate helpers bring the differing spellings of miners to one form, so that addresses can be
 * compared as text and rates as H/s. Apart from the constant table there is no shared state, so
 * the calls need no order among themselves.
 */
#include "checks/MinerApi.h"

#include "checks/MinerApiRead.h"

namespace {

struct TMinerApiRow {
    TMinerApi Api;
    const char* Name;
    TMinerRequest Request;
};

// What each miner is asked, and on which port its API listens when it is
// switched on without a port (most are off until the owner switches them on).
// The sources of the ports and paths are listed in
// tests/checks/data/miner-api/REQUESTS.md.
const TMinerApiRow kRows[] = {
    {TMinerApi::Claymore,
     "claymore",
     {.Transport = TMinerTransport::Tcp,
      .DefaultPort = 3333,
      .Payload = "{\"id\":0,\"jsonrpc\":\"2.0\",\"method\":\"miner_getstat2\"}\n",
      .FallbackPayload = "{\"id\":0,\"jsonrpc\":\"2.0\",\"method\":\"miner_getstat1\"}\n"}},
    {TMinerApi::Ccminer,
     "ccminer",
     {.Transport = TMinerTransport::Tcp,
      .DefaultPort = 4068,
      .Payload = "summary|",
      .SecondPayload = "threads|",
      .TrailingNul = true}},
    {TMinerApi::Sgminer,
     "sgminer",
     {.Transport = TMinerTransport::Tcp,
      .DefaultPort = 4028,
      .Payload = "{\"command\":\"summary+devs\"}",
      .TrailingNul = true}},
    {TMinerApi::Lolminer,
     "lolminer",
     {.Transport = TMinerTransport::Http,
      .DefaultPort = 44444,
      .PortByHabit = true,
      .Path = "/summary"}},
    {TMinerApi::Trex,
     "trex",
     {.Transport = TMinerTransport::Http, .DefaultPort = 4067, .Path = "/summary"}},
    {TMinerApi::Gminer,
     "gminer",
     {.Transport = TMinerTransport::Http,
      .DefaultPort = 10555,
      .PortByHabit = true,
      .Path = "/stat"}},
    {TMinerApi::Xmrig,
     "xmrig",
     {.Transport = TMinerTransport::Http,
      .Path = "/2/summary",
      .SecondPath = "/2/backends",
      .BearerToken = true}},
    {TMinerApi::Srbminer,
     "srbminer",
     {.Transport = TMinerTransport::Http, .DefaultPort = 21550, .Path = "/"}},
    {TMinerApi::Bzminer,
     "bzminer",
     {.Transport = TMinerTransport::Http, .DefaultPort = 4014, .Path = "/status"}},
    {TMinerApi::Rigel, "rigel", {.Transport = TMinerTransport::Http, .Path = "/stat"}},
    {TMinerApi::Nbminer,
     "nbminer",
     {.Transport = TMinerTransport::Http, .DefaultPort = 22333, .Path = "/api/v1/status"}},
    {TMinerApi::Miniz,
     "miniz",
     {.Transport = TMinerTransport::Tcp,
      .DefaultPort = 20000,
      .Payload = "{\"id\":\"0\", \"method\":\"getstat\"}\n"}},
};

// Matches on Api and not on position, so rows may be reordered, except that the first one also
// answers for a value that has no row. The reference points into the static table and stays valid
// while the program runs.
const TMinerApiRow& Row(TMinerApi aApi) {
    for (const TMinerApiRow& row : kRows)
        if (row.Api == aApi)
            return row;
    return kRows[0];
}

// A hexadecimal field of a PCI address, at most aMax.
std::optional<qint64> HexField(QStringView aText, qint64 aMax) {
    // Four digits are enough for the widest field, a domain up to ffff. Longer text is refused
    // even when the extra digits are leading zeros, as in "00003".
    if (aText.isEmpty() || aText.size() > 4)
        return std::nullopt;
    bool ok = false;
    const qint64 value = aText.toLongLong(&ok, 16);
    // toLongLong accepts a minus sign, so "-1" parses well and has to be refused by range.
    if (!ok || value < 0 || value > aMax)
        return std::nullopt;
    return value;
}

} // namespace

QString MinerApiName(TMinerApi aApi) {
    return QString::fromLatin1(Row(aApi).Name);
}

std::optional<TMinerApi> MinerApiFromName(QStringView aName) {
    const QStringView name = aName.trimmed();
    for (const TMinerApiRow& row : kRows)
        if (name.compare(QLatin1String(row.Name), Qt::CaseInsensitive) == 0)
            return row.Api;
    return std::nullopt;
}

const TMinerRequest& MinerApiRequest(TMinerApi aApi) {
    return Row(aApi).Request;
}

QString PciBusIdFromNumbers(qint64 aDomain, qint64 aBus, qint64 aDevice) {
    // The widths given to arg below are minimums, not limits: bus 256 would print as "100" and
    // break the fixed form. Within the ranges, domain 0 and bus 10 give "0000:0a:00.0".
    if (aDomain < 0 || aDomain > 0xffff || aBus < 0 || aBus > 0xff || aDevice < 0 || aDevice > 0x1f)
        return QString();
    return QStringLiteral("%1:%2:%3.0")
        .arg(aDomain, 4, 16, QLatin1Char('0'))
        .arg(aBus, 2, 16, QLatin1Char('0'))
        .arg(aDevice, 2, 16, QLatin1Char('0'));
}

QString NormalisedPciBusId(QStringView aText) {
    QStringView text = aText.trimmed();
    if (text.startsWith(u"pci:", Qt::CaseInsensitive))
        text = text.sliced(4);
    if (text.isEmpty() || text.size() > 16)
        return QString();
    // split keeps empty parts and returns at least one, so back() is valid here. An empty part, as
    // in "03:", is refused later by HexField.
    const QList<QStringView> parts = text.split(u':');
    QStringView last = parts.back();
    qint64 function = 0;
    const qsizetype dot = last.indexOf(u'.');
    // The function is cut off before the device is parsed, because "00.0" as a whole is no
    // hexadecimal number. Without a dot the function stays 0.
    if (dot >= 0) {
        const std::optional<qint64> fn = HexField(last.sliced(dot + 1), 7);
        if (!fn)
            return QString();
        function = *fn;
        last = last.first(dot);
    }
    // Only the domain has a default. "3:0" has two parts, leaves the domain at 0 and becomes
    // "0000:03:00.0"; bus and device start empty, so a field that fails to parse empties the whole
    // result.
    std::optional<qint64> domain = 0;
    std::optional<qint64> bus;
    std::optional<qint64> device;
    if (parts.size() == 3) {
        domain = HexField(parts[0], 0xffff);
        bus = HexField(parts[1], 0xff);
        device = HexField(last, 0x1f);
    } else if (parts.size() == 2) {
        bus = HexField(parts[0], 0xff);
        device = HexField(last, 0x1f);
    } else {
        return QString();
    }
    if (!domain || !bus || !device)
        return QString();
    return QStringLiteral("%1:%2:%3.%4")
        .arg(*domain, 4, 16, QLatin1Char('0'))
        .arg(*bus, 2, 16, QLatin1Char('0'))
        .arg(*device, 2, 16, QLatin1Char('0'))
        .arg(function);
}

std::optional<double> HashUnitFactor(QStringView aUnit) {
    QString unit = aUnit.trimmed().toString().toLower();
    if (unit.endsWith(u"/s"))
        unit.chop(2);
    if (unit.isEmpty())
        return std::nullopt;
    double factor = 1;
    const QChar prefix = unit.front();
    const QString rest = unit.mid(1);
    // A prefix counts when it stands alone or before a known base: "m" and "mh" both give 1e6,
    // while "mx" ends as unknown.
    const bool hasBase = rest.isEmpty() || rest == u"h" || rest == u"sol" || rest == u"g";
    // Giga alone also demands a base after the prefix, because a bare "g" is a unit of its own:
    // "g/s" falls through to factor 1, "gh/s" gives 1e9.
    if (prefix == u'k' && hasBase)
        factor = 1e3;
    else if (prefix == u'm' && hasBase)
        factor = 1e6;
    else if (prefix == u'g' && hasBase && !rest.isEmpty())
        factor = 1e9;
    else if (prefix == u't' && hasBase)
        factor = 1e12;
    else if (prefix == u'p' && hasBase)
        factor = 1e15;
    else if (unit == u"h" || unit == u"sol" || unit == u"g" || unit == u"hash")
        factor = 1;
    else
        return std::nullopt;
    return factor;
}

TMinerReadResult ReadMinerAnswer(TMinerApi aApi, QByteArrayView aFirst, QByteArrayView aSecond,
                                 const TMinerReadOptions& aOptions) {
    using namespace minerapi;
    // The second answer goes only to the ccminer and XMRig readers and the options only to
    // Claymore's; for the other protocols both are ignored.
    switch (aApi) {
    case TMinerApi::Claymore:
        return ReadClaymore(aFirst, aOptions);
    case TMinerApi::Ccminer:
        return ReadCcminer(aFirst, aSecond);
    case TMinerApi::Sgminer:
        return ReadSgminer(aFirst);
    case TMinerApi::Lolminer:
        return ReadLolminer(aFirst);
    case TMinerApi::Trex:
        return ReadTrex(aFirst);
    case TMinerApi::Gminer:
        return ReadGminer(aFirst);
    case TMinerApi::Xmrig:
        return ReadXmrig(aFirst, aSecond);
    case TMinerApi::Srbminer:
        return ReadSrbminer(aFirst);
    case TMinerApi::Bzminer:
        return ReadBzminer(aFirst);
    case TMinerApi::Rigel:
        return ReadRigel(aFirst);
    case TMinerApi::Nbminer:
        return ReadNbminer(aFirst);
    case TMinerApi::Miniz:
        return ReadMiniz(aFirst);
    }
    // Every listed protocol has returned by now, so only a value outside the enum gets here, and
    // it comes back as an error instead of empty statistics that look read.
    return Failed(TMinerReadError::UnknownLayout, QStringLiteral("неизвестный протокол"));
}
