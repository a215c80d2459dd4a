#include "stats/StatsRequest.h"

#include <QLocale>
#include <QStringDecoder>
#include <vector>

namespace {

const QString kEndpoint = QStringLiteral("/hostprogramworker.php");

bool StandsAsIs(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

void AppendJsonString(QString& aOut, QStringView aText);

// Members in the order given, every value a JSON string. The names are the
// service's plain ASCII names, which need no escape.
QString JsonObject(std::initializer_list<std::pair<const char*, QString>> aMembers) {
    QString out = QStringLiteral("{");
    bool first = true;
    for (const auto& [name, value] : aMembers) {
        if (!first)
            out += u',';
        first = false;
        out += u'"';
        out += QLatin1StringView(name);
        out += QLatin1StringView("\":");
        AppendJsonString(out, value);
    }
    return out + u'}';
}

QString WrapArray(const char* aName, const QStringList& aItems) {
    return QStringLiteral("{") + JsonString(QString::fromLatin1(aName)) + QStringLiteral(":[") +
           aItems.join(u',') + QStringLiteral("]}");
}

QStringList PostData(const TStatsIdentity& aId, const char* aMethod, const char* aHashName,
                     const QString& aLastName, const QString& aLastValue) {
    return {QStringLiteral("login=") + aId.ServiceLogin, QStringLiteral("pass=") + aId.ServicePass,
            QStringLiteral("method=") + QString::fromLatin1(aMethod),
            QString::fromLatin1(aHashName) + u'=' + aId.WDHash, aLastName + u'=' + aLastValue};
}

} // namespace

QUrl ServiceUrl(const QString& aServiceName) {
    const bool hasScheme = aServiceName.startsWith(QLatin1String("https://")) ||
                           aServiceName.startsWith(QLatin1String("http://"));
    const QString base = hasScheme ? aServiceName : QStringLiteral("http://") + aServiceName;
    return QUrl(base + kEndpoint);
}

namespace {

// Appends the form encoding of UTF-8 bytes: at most three bytes each.
void AppendFormEncoded(QByteArray& aOut, QByteArrayView aUtf8) {
    static const char kHex[] = "0123456789ABCDEF";
    const qsizetype start = aOut.size();
    aOut.resize(start + aUtf8.size() * 3);
    char* p = aOut.data() + start;
    for (const char c : aUtf8) {
        if (c == ' ') {
            *p++ = '+';
        } else if (StandsAsIs(c)) {
            *p++ = c;
        } else {
            const auto b = static_cast<unsigned char>(c);
            *p++ = '%';
            *p++ = kHex[b >> 4];
            *p++ = kHex[b & 0x0F];
        }
    }
    aOut.truncate(p - aOut.constData());
}

} // namespace

QByteArray FormEncode(const QString& aText) {
    QByteArray out;
    AppendFormEncoded(out, aText.toUtf8());
    return out;
}

QByteArray FormBody(const QStringList& aPostData) {
    // Each line once in UTF-8; '=' is one byte there and never part of
    // another character, so the name ends at the same place.
    std::vector<QByteArray> lines;
    lines.reserve(static_cast<size_t>(aPostData.size()));
    qsizetype size = 0;
    for (const QString& line : aPostData) {
        lines.push_back(line.toUtf8());
        size += lines.back().size() * 3 + 2;
    }
    QByteArray body;
    body.reserve(size);
    for (const QByteArray& line : lines) {
        if (!body.isEmpty())
            body += '&';
        const qsizetype eq = line.indexOf('=');
        AppendFormEncoded(body, eq < 0 ? QByteArrayView(line) : QByteArrayView(line).first(eq));
        body += '=';
        if (eq >= 0)
            AppendFormEncoded(body, QByteArrayView(line).sliced(eq + 1));
    }
    return body;
}

namespace {

void AppendJsonString(QString& aOut, QStringView aText) {
    aOut += u'"';
    for (const QChar c : aText) {
        switch (c.unicode()) {
        case u'"':
            aOut += QLatin1String("\\\"");
            break;
        case u'\\':
            aOut += QLatin1String("\\\\");
            break;
        case u'/':
            aOut += QLatin1String("\\/");
            break;
        case u'\b':
            aOut += QLatin1String("\\b");
            break;
        case u'\f':
            aOut += QLatin1String("\\f");
            break;
        case u'\n':
            aOut += QLatin1String("\\n");
            break;
        case u'\r':
            aOut += QLatin1String("\\r");
            break;
        case u'\t':
            aOut += QLatin1String("\\t");
            break;
        default:
            // Other control characters cannot stand raw in JSON: a decoder
            // would refuse the whole post.
            if (c.unicode() < 0x20) {
                static const char kHex[] = "0123456789abcdef";
                aOut += QLatin1StringView("\\u00");
                aOut += QLatin1Char(kHex[c.unicode() >> 4]);
                aOut += QLatin1Char(kHex[c.unicode() & 0x0F]);
            } else {
                aOut += c;
            }
        }
    }
    aOut += u'"';
}

} // namespace

QString JsonString(const QString& aText) {
    QString out;
    out.reserve(aText.size() + 2);
    AppendJsonString(out, aText);
    return out;
}

QString LogsJson(const TLogsColl& aLogs) {
    QStringList items;
    for (size_t i = 0; i + 1 < aLogs.size(); ++i) {
        const TLogItem& log = aLogs[i];
        items << JsonObject({{"Line", QString::number(log.LogLineNum)},
                             {"STime", log.LogStartTime},
                             {"DWork", log.LogDurationOfWork},
                             {"RReson", log.LogRebootReson},
                             {"MinerLine", log.LogLastMinerLine}});
    }
    return WrapArray("logs", items);
}

QString GpusJson(const TVideoDevicesColl& aList, int aGPUDownPercent, int aGPUDegrice) {
    QStringList items;
    const QLocale locale = QLocale::system();
    for (int i = 0; i < aList.Count(); ++i) {
        const TVideoDeviceItem& gpu = aList.Items[static_cast<size_t>(i)];
        items << JsonObject(
            {{"GPUName", gpu.Product + u' ' + locale.toUpper(gpu.ModelName)},
             {"GPUUsagePrc", QString::number(gpu.GPUUsagePercent)},
             {"GPUFrequance", QString::number(gpu.GPUFrequance)},
             {"GPUMemFrequance", QString::number(gpu.GPUMemFrequance)},
             {"GPUTemp", QString::number(gpu.GPUTemperature)},
             {"GPUFanSpeed", QString::number(gpu.GPUFanSpeed)},
             {"GPUIsUsing", gpu.GPUIsUsing ? QStringLiteral("1") : QStringLiteral("0")},
             {"GPUIndexInList", QString::number(i)},
             {"PRODUCT", gpu.Product},
             {"GPUStopPrc", QString::number(aGPUDownPercent)},
             {"GPUStopDegrice", QString::number(aGPUDegrice)}});
    }
    return WrapArray("gpus", items);
}

QStringList StatusPostData(const TStatsIdentity& aId, int aStartsCount) {
    // 64 bits: a start count of INT_MIN typed into a journal must not overflow.
    return PostData(aId, "addwdstatusinfo", "WDHashCode", QStringLiteral("StartsCount"),
                    QString::number(static_cast<qint64>(aStartsCount) - 1));
}

QStringList LogsPostData(const TStatsIdentity& aId, const TLogsColl& aLogs) {
    return PostData(aId, "wdloginfo", "hash", QStringLiteral("logs"), LogsJson(aLogs));
}

QStringList GpusPostData(const TStatsIdentity& aId, const TVideoDevicesColl& aList,
                         int aGPUDownPercent, int aGPUDegrice) {
    return PostData(aId, "gpusinfo", "hash", QStringLiteral("gpus"),
                    GpusJson(aList, aGPUDownPercent, aGPUDegrice));
}

bool IsSuccessAnswer(const QString& aAnswer) {
    return aAnswer.toLower().contains(QLatin1String("\"success\":1"));
}

QString DecodeAnswer(const QByteArray& aBody, const QByteArray& aContentType) {
    QByteArray charset;
    for (const QByteArray& part : aContentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset="))
            charset = p.mid(8).trimmed().replace('"', QByteArray()).replace('\'', QByteArray());
    }
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(aBody);
    }
    return QString::fromUtf8(aBody);
}
