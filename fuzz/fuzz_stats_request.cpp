// Builds the statistics requests from arbitrary journal entries, adapter
// names and login texts (the journal and config.ini are files from outside,
// the names come from the system's tables) and decodes what would go on the
// wire as the service would: the form body with a form decoder, the journal
// and adapter lists with a strict JSON reader. Decoding must give the input
// back, members in their order. The service's answer is decoded as its
// declared character set says.
#include "FuzzSupport.h"
#include "stats/StatsRequest.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <utility>
#include <vector>

namespace {

VARTEK_REFERENCE_BEGIN

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // the encoder writes upper case only
}

// An HTML form field as a server decodes it; false on a malformed escape.
// The bytes go through one buffer kept between runs: a run's checks would
// otherwise allocate for every byte appended.
bool FormDecode(QByteArrayView aField, QString& aText) {
    static QByteArray bytes;
    bytes.resize(aField.size());
    char* out = bytes.data();
    for (qsizetype i = 0; i < aField.size(); ++i) {
        const char c = aField[i];
        if (c == '+') {
            *out++ = ' ';
        } else if (c == '%') {
            if (i + 2 >= aField.size())
                return false;
            const int high = HexValue(aField[i + 1]);
            const int low = HexValue(aField[i + 2]);
            if (high < 0 || low < 0)
                return false;
            *out++ = char(high * 16 + low);
            i += 2;
        } else {
            *out++ = c;
        }
    }
    aText = QString::fromUtf8(bytes.constData(), out - bytes.constData());
    return true;
}

// The form body back as its name and value pairs, in order.
using TFields = std::vector<std::pair<QString, QString>>;
TFields DecodeBody(QByteArrayView aBody) {
    TFields fields;
    if (aBody.endsWith('&'))
        std::abort(); // an empty last pair
    qsizetype at = 0;
    while (at < aBody.size()) {
        qsizetype end = aBody.indexOf('&', at);
        if (end < 0)
            end = aBody.size();
        const QByteArrayView pair = aBody.sliced(at, end - at);
        const qsizetype eq = pair.indexOf('=');
        QString name, value;
        if (eq < 0 || !FormDecode(pair.first(eq), name) || !FormDecode(pair.sliced(eq + 1), value))
            std::abort();
        fields.emplace_back(std::move(name), std::move(value));
        at = end + 1;
    }
    return fields;
}

// A strict JSON reader (RFC 8259) for what the service is sent: an object
// with one member, an array of objects whose members are all strings. It
// keeps the members' order, which the service's reader may rely on.
using TMembers = std::vector<std::pair<QString, QString>>;

class TJsonReader {
  public:
    explicit TJsonReader(QStringView aText) : FText(aText) {}

    // {"<aName>":[{...},...]}; aborts on anything else.
    std::vector<TMembers> Items(const char* aName) {
        QString name;
        std::vector<TMembers> items;
        Need(u'{');
        if (!String(name) || name != QLatin1String(aName))
            std::abort();
        Need(u':');
        Need(u'[');
        if (!Take(u']')) {
            do {
                items.push_back(Object());
            } while (Take(u','));
            Need(u']');
        }
        Need(u'}');
        if (FAt != FText.size())
            std::abort();
        return items;
    }

  private:
    bool Take(char16_t aChar) {
        if (FAt < FText.size() && FText[FAt] == aChar) {
            ++FAt;
            return true;
        }
        return false;
    }
    void Need(char16_t aChar) {
        if (!Take(aChar))
            std::abort();
    }
    TMembers Object() {
        TMembers members;
        members.reserve(11); // the most an item has
        Need(u'{');
        if (!Take(u'}')) {
            do {
                QString name, value;
                if (!String(name))
                    std::abort();
                Need(u':');
                if (!String(value))
                    std::abort();
                members.emplace_back(name, value);
            } while (Take(u','));
            Need(u'}');
        }
        return members;
    }
    bool String(QString& aOut) {
        if (!Take(u'"'))
            return false;
        // Most strings hold no escape: the text points into the document,
        // which outlives the members read from it.
        for (qsizetype end = FAt; end < FText.size(); ++end) {
            const char16_t c = FText[end].unicode();
            if (c == u'\\' || c < 0x20)
                break;
            if (c == u'"') {
                aOut = QString::fromRawData(FText.constData() + FAt, end - FAt);
                FAt = end + 1;
                return true;
            }
        }
        aOut.clear();
        // Room up to the next quote, which ends the string unless escaped.
        const qsizetype quote = FText.indexOf(u'"', FAt);
        aOut.reserve((quote < 0 ? FText.size() : quote) - FAt);
        while (FAt < FText.size()) {
            const char16_t c = FText[FAt++].unicode();
            if (c == u'"')
                return true;
            if (c < 0x20)
                return false; // JSON has no raw control characters
            if (c != u'\\') {
                aOut += QChar(c);
                continue;
            }
            if (FAt == FText.size())
                return false;
            switch (const char16_t e = FText[FAt++].unicode()) {
            case u'"':
            case u'\\':
            case u'/':
                aOut += QChar(e);
                break;
            case u'b':
                aOut += u'\b';
                break;
            case u'f':
                aOut += u'\f';
                break;
            case u'n':
                aOut += u'\n';
                break;
            case u'r':
                aOut += u'\r';
                break;
            case u't':
                aOut += u'\t';
                break;
            case u'u': {
                if (FAt + 4 > FText.size())
                    return false;
                bool ok = false;
                const uint unit = FText.sliced(FAt, 4).toUInt(&ok, 16);
                if (!ok)
                    return false;
                aOut += QChar(char16_t(unit));
                FAt += 4;
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    QStringView FText;
    qsizetype FAt = 0;
};

// A member's expected value: a text, or a number in decimal.
class TExpected {
  public:
    TExpected(QString aText) : FText(std::move(aText)) {}
    TExpected(qint64 aNumber) : FIsNumber(true), FNumber(aNumber) {}
    bool Matches(const QString& aValue) const {
        if (!FIsNumber)
            return aValue == FText;
        char digits[24];
        const char* end = std::to_chars(digits, digits + sizeof digits, FNumber).ptr;
        return aValue == QLatin1StringView(digits, end);
    }

  private:
    QString FText;
    bool FIsNumber = false;
    qint64 FNumber = 0;
};

void CheckMembers(const TMembers& aItem,
                  std::initializer_list<std::pair<const char*, TExpected>> aExpected) {
    if (aItem.size() != aExpected.size())
        std::abort();
    std::size_t i = 0;
    for (const auto& [name, value] : aExpected) {
        if (aItem[i].first != QLatin1String(name) || !value.Matches(aItem[i].second))
            std::abort();
        ++i;
    }
}

VARTEK_REFERENCE_END

// Texts as they reach the program: bytes decoded as UTF-8.
QString Text(FuzzedDataProvider& aData) {
    return QString::fromStdString(aData.ConsumeRandomLengthString(32));
}

// The five fields of a request decoded from its form body; aborts unless
// they are the identity, the method and a last field of the given name.
QString LastField(const QByteArray& aBody, const TStatsIdentity& aId, const char* aMethod,
                  const char* aLast) {
    TFields fields = DecodeBody(aBody);
    if (fields.size() != 5 || fields[0].first != u"login" || fields[0].second != aId.ServiceLogin ||
        fields[1].first != u"pass" || fields[1].second != aId.ServicePass ||
        fields[2].first != u"method" || fields[2].second != QLatin1String(aMethod) ||
        fields[3].first != u"hash" || fields[3].second != aId.WDHash ||
        fields[4].first != QLatin1String(aLast))
        std::abort();
    return std::move(fields[4].second);
}

void CheckJournalRequest(FuzzedDataProvider& aData, const TStatsIdentity& aId) {
    TLogsColl logs(aData.ConsumeIntegralInRange<size_t>(0, 3));
    for (TLogItem& log : logs) {
        log.LogLineNum = aData.ConsumeIntegral<int>();
        log.LogStartTime = Text(aData);
        log.LogDurationOfWork = Text(aData);
        log.LogRebootReson = Text(aData);
        log.LogLastMinerLine = Text(aData);
    }
    const QString json = LastField(FormBody(LogsPostData(aId, logs)), aId, "wdloginfo", "logs");
    const std::vector<TMembers> items = TJsonReader(json).Items("logs");
    if (items.size() != (logs.empty() ? 0 : logs.size() - 1))
        std::abort();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TLogItem& log = logs[i];
        CheckMembers(items[i], {{"Line", log.LogLineNum},
                                {"STime", log.LogStartTime},
                                {"DWork", log.LogDurationOfWork},
                                {"RReson", log.LogRebootReson},
                                {"MinerLine", log.LogLastMinerLine}});
    }
}

void CheckGpuRequest(FuzzedDataProvider& aData, const TStatsIdentity& aId) {
    TVideoDevicesColl gpus;
    gpus.Items.resize(aData.ConsumeIntegralInRange<size_t>(0, 2));
    for (TVideoDeviceItem& gpu : gpus.Items) {
        gpu.Product = aData.ConsumeBool() ? cProductAMD : cProductNVIDIA;
        gpu.ModelName = Text(aData);
        gpu.GPUUsagePercent = aData.ConsumeIntegral<int>();
        gpu.GPUTemperature = aData.ConsumeIntegral<int>();
        gpu.GPUIsUsing = aData.ConsumeBool();
    }
    const int downPercent = aData.ConsumeIntegral<int>();
    const int degrees = aData.ConsumeIntegral<int>();
    const QString json =
        LastField(FormBody(GpusPostData(aId, gpus, downPercent, degrees)), aId, "gpusinfo", "gpus");
    const std::vector<TMembers> items = TJsonReader(json).Items("gpus");
    if (items.size() != gpus.Items.size())
        std::abort();
    static const QLocale locale = QLocale::system();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TVideoDeviceItem& gpu = gpus.Items[i];
        CheckMembers(items[i],
                     {{"GPUName", gpu.Product + u' ' + locale.toUpper(gpu.ModelName)},
                      {"GPUUsagePrc", gpu.GPUUsagePercent},
                      {"GPUFrequance", gpu.GPUFrequance},
                      {"GPUMemFrequance", gpu.GPUMemFrequance},
                      {"GPUTemp", gpu.GPUTemperature},
                      {"GPUFanSpeed", gpu.GPUFanSpeed},
                      {"GPUIsUsing", gpu.GPUIsUsing ? QStringLiteral("1") : QStringLiteral("0")},
                      {"GPUIndexInList", qint64(i)},
                      {"PRODUCT", gpu.Product},
                      {"GPUStopPrc", downPercent},
                      {"GPUStopDegrice", degrees}});
    }
}

// The service's answer: without a declared character set it is UTF-8.
void CheckAnswer(FuzzedDataProvider& aData) {
    const QByteArray contentType = QByteArray::fromStdString(aData.ConsumeRandomLengthString(40));
    const QByteArray answer = QByteArray::fromStdString(aData.ConsumeRemainingBytesAsString());
    const QString decoded = DecodeAnswer(answer, contentType);
    if (!contentType.toLower().contains("charset") && decoded != QString::fromUtf8(answer))
        std::abort();
    IsSuccessAnswer(decoded);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    FuzzedDataProvider data(aData, aSize);
    switch (data.ConsumeIntegralInRange(0, 2)) {
    case 0: {
        const TStatsIdentity id{Text(data), Text(data), Text(data)};
        CheckJournalRequest(data, id);
        break;
    }
    case 1: {
        const TStatsIdentity id{Text(data), Text(data), Text(data)};
        CheckGpuRequest(data, id);
        break;
    }
    default:
        CheckAnswer(data);
        break;
    }
    return 0;
}
