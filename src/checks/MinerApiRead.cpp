/*
 * Turns the raw bytes of a miner's answer into a checked JSON object, and its loosely typed values
 * into bounded numbers and texts. JsonObjectAnswer runs Trimmed and then ParseJson, which measures
 * the text with JsonShape before parsing; the first step to fail sets the error and detail that
 * Failed carries into the reader's result. The field conversions raise no error: a missing,
 * malformed or out-of-range value becomes nullopt or an empty text, so one bad field does not cost
 * the whole answer. Nothing is remembered between calls.
 */
#include "checks/MinerApiRead.h"

#include <QJsonParseError>
#include <QLocale>
#include <cmath>

namespace minerapi {

namespace {

// Above this, neighbouring whole numbers share one double and a count could be off unnoticed. The
// bound also keeps the cast to qint64 in range.
constexpr double kMaxCount = 9007199254740992.0; // 2^53: exact in a double
constexpr double kMaxSeconds = 100.0 * 366 * 24 * 3600;
// A GPU above 1 EH/s does not exist; a bigger number is garbage.
constexpr double kMaxRate = 1e18;

bool IsBlank(char aChar) {
    return aChar == ' ' || aChar == '\t' || aChar == '\r' || aChar == '\n';
}

} // namespace

TMinerReadResult Failed(TMinerReadError aError, const QString& aDetail) {
    TMinerReadResult result;
    result.Error = aError;
    result.Detail = aDetail;
    return result;
}

// Trimmed, ParseJson and JsonObjectAnswer all return types derived from TStep, so a reader can
// pass on whichever failed.
TMinerReadResult Failed(const TStep& aStep) {
    return Failed(aStep.Error, aStep.Detail);
}

TMinerReadResult UnknownLayout(TMinerApi aApi, const QString& aWhat) {
    return Failed(
        TMinerReadError::UnknownLayout,
        QStringLiteral("ответ не в известном виде %1 (%2)").arg(MinerApiName(aApi), aWhat));
}

// The result is a view into the caller's buffer, which must outlive it. Size is judged on the raw
// answer, before blanks are dropped.
TBytes Trimmed(QByteArrayView aAnswer) {
    TBytes out;
    if (aAnswer.size() > kMinerAnswerMaxBytes) {
        out.Error = TMinerReadError::TooLarge;
        out.Detail = QStringLiteral("ответ больше %1 байт").arg(kMinerAnswerMaxBytes);
        return out;
    }
    qsizetype begin = 0;
    qsizetype end = aAnswer.size();
    if (aAnswer.startsWith("\xEF\xBB\xBF"))
        begin = 3;
    while (begin < end && IsBlank(aAnswer[begin]))
        ++begin;
    // NULs and blanks may be mixed at the end: "{}\n\0" becomes "{}". Stopping at begin leaves an
    // answer of nothing else empty, which is reported below.
    while (end > begin && (aAnswer[end - 1] == '\0' || IsBlank(aAnswer[end - 1])))
        --end;
    out.Bytes = aAnswer.sliced(begin, end - begin);
    if (out.Bytes.isEmpty()) {
        out.Error = TMinerReadError::CutShort;
        out.Detail = QStringLiteral("пустой ответ");
        return out;
    }
    // The position found counts from the trimmed start, so begin is added back: after a byte order
    // mark, 5 is reported as byte 8. Bytes stays filled on this error, so callers must test Ok()
    // first.
    const qsizetype nul = out.Bytes.indexOf('\0');
    if (nul >= 0) {
        out.Error = TMinerReadError::NotValid;
        out.Detail = QStringLiteral("нулевой байт внутри ответа (байт %1)").arg(begin + nul);
    }
    return out;
}

// This only counts; it does not validate, and either closing bracket closes either kind. The text
// {"a":[1 gives depth 2 and Unfinished.
TJsonShape JsonShape(QByteArrayView aText) {
    TJsonShape shape;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : aText) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
            shape.MaxDepth = std::max(shape.MaxDepth, depth);
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    shape.Unfinished = inString || depth > 0;
    return shape;
}

// Depth is checked first, so a text nested too deeply never reaches the parser.
TJson ParseJson(QByteArrayView aText) {
    TJson out;
    const TJsonShape shape = JsonShape(aText);
    if (shape.MaxDepth > kMinerJsonMaxDepth) {
        out.Error = TMinerReadError::NotValid;
        out.Detail = QStringLiteral("вложенность JSON глубже %1").arg(kMinerJsonMaxDepth);
        return out;
    }
    QJsonParseError error;
    out.Document = QJsonDocument::fromJson(aText.toByteArray(), &error);
    if (error.error == QJsonParseError::NoError)
        return out;
    // A text cut in the middle fails at its very end: the parser ran out.
    const bool atEnd = error.offset >= aText.size() - 1;
    // Both conditions are needed. A text with open brackets can still fail at a bad token long
    // before its end, and that is NotValid, not cut short. The offset reported below counts from
    // the trimmed text.
    if (shape.Unfinished && atEnd) {
        out.Error = TMinerReadError::CutShort;
        out.Detail = QStringLiteral("ответ оборван (%1)").arg(error.errorString());
    } else {
        out.Error = TMinerReadError::NotValid;
        out.Detail = QStringLiteral("ответ не JSON (%1, байт %2)")
                         .arg(error.errorString())
                         .arg(error.offset);
    }
    return out;
}

TJsonObject JsonObjectAnswer(TMinerApi aApi, QByteArrayView aAnswer) {
    TJsonObject out;
    const TBytes bytes = Trimmed(aAnswer);
    if (!bytes.Ok()) {
        // Copies just the error and detail of the failed step; Object stays empty.
        static_cast<TStep&>(out) = bytes;
        return out;
    }
    const TJson json = ParseJson(bytes.Bytes);
    if (!json.Ok()) {
        static_cast<TStep&>(out) = json;
        return out;
    }
    if (!json.Document.isObject()) {
        out.Error = TMinerReadError::UnknownLayout;
        out.Detail = UnknownLayout(aApi, QStringLiteral("не объект JSON")).Detail;
        return out;
    }
    out.Object = json.Document.object();
    return out;
}

std::optional<double> NumberText(QStringView aText) {
    const QStringView text = aText.trimmed();
    if (text.isEmpty() || text.size() > 64)
        return std::nullopt;
    bool ok = false;
    // The C locale keeps the point as decimal sign whatever the system's settings.
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

std::optional<double> Number(const QJsonValue& aValue) {
    if (aValue.isDouble()) {
        const double value = aValue.toDouble();
        if (!std::isfinite(value) || value < 0)
            return std::nullopt;
        return value;
    }
    if (aValue.isString())
        return NumberText(aValue.toString());
    return std::nullopt;
}

// A value over the limit is dropped, not clamped. There is no lower bound here: Number and
// NumberText have already refused negatives, and a caller with a value from elsewhere must do the
// same.
std::optional<double> AtMost(std::optional<double> aValue, double aMax) {
    if (!aValue || *aValue > aMax)
        return std::nullopt;
    return aValue;
}

// Readers pass factor 0 for an unknown unit, and that must give no rate. A measured rate of 0 with
// a valid factor is kept.
std::optional<double> Rate(std::optional<double> aValue, double aFactor) {
    if (!aValue || !std::isfinite(aFactor) || aFactor <= 0)
        return std::nullopt;
    return AtMost(*aValue * aFactor, kMaxRate);
}

std::optional<double> Rate(const QJsonValue& aValue, double aFactor) {
    return Rate(Number(aValue), aFactor);
}

std::optional<qint64> Count(std::optional<double> aValue) {
    // A fraction such as 12.5 is refused, not rounded.
    if (!aValue || *aValue > kMaxCount || std::floor(*aValue) != *aValue)
        return std::nullopt;
    return qint64(*aValue);
}

std::optional<qint64> Count(const QJsonValue& aValue) {
    return Count(Number(aValue));
}

std::optional<qint64> Seconds(std::optional<double> aValue) {
    if (!aValue || *aValue > kMaxSeconds)
        return std::nullopt;
    // Unlike in Count, a fraction is accepted and cut off: 59.9 gives 59.
    return qint64(*aValue);
}

std::optional<double> Temperature(std::optional<double> aValue) {
    if (aValue && *aValue == 0)
        return std::nullopt;
    return AtMost(aValue, 200);
}
std::optional<double> Temperature(const QJsonValue& aValue) {
    return Temperature(Number(aValue));
}

// 0 stays a reading here, unlike for temperature and power: a fan may stand still.
std::optional<double> FanPercent(std::optional<double> aValue) {
    return AtMost(aValue, 100);
}
std::optional<double> FanPercent(const QJsonValue& aValue) {
    return FanPercent(Number(aValue));
}

std::optional<double> FanRpm(std::optional<double> aValue) {
    return AtMost(aValue, 100000);
}
std::optional<double> FanRpm(const QJsonValue& aValue) {
    return FanRpm(Number(aValue));
}

std::optional<double> PowerW(std::optional<double> aValue) {
    if (aValue && *aValue == 0)
        return std::nullopt;
    return AtMost(aValue, 10000);
}
std::optional<double> PowerW(const QJsonValue& aValue) {
    return PowerW(Number(aValue));
}

std::optional<int> Index(std::optional<double> aValue) {
    if (!aValue || *aValue > 1023 || std::floor(*aValue) != *aValue)
        return std::nullopt;
    return int(*aValue);
}
std::optional<int> Index(const QJsonValue& aValue) {
    return Index(Number(aValue));
}

QString Bounded(QStringView aText) {
    return aText.trimmed().left(kMinerMaxTextLength).toString();
}

QString Text(const QJsonValue& aValue) {
    if (aValue.isString())
        return Bounded(aValue.toString());
    // Fifteen digits bring 1.48 back as "1.48", without binary rounding noise.
    if (aValue.isDouble() && std::isfinite(aValue.toDouble()))
        return QString::number(aValue.toDouble(), 'g', 15);
    return QString();
}

// In "lolMiner 1.48" the loop stops at i = 9: the first 8 characters are the name, and the version
// starts at 9.
TNameVersion SplitNameVersion(QStringView aText) {
    const QStringView text = aText.trimmed();
    for (qsizetype i = 1; i < text.size(); ++i)
        if (text[i - 1] == u' ' && text[i].isDigit())
            return {Bounded(text.first(i - 1)), Bounded(text.sliced(i))};
    // Reached when no later word starts with a digit, so "1.48 beta" is a version as a whole.
    if (!text.isEmpty() && text.front().isDigit())
        return {QString(), Bounded(text)};
    return {Bounded(text), QString()};
}

QString PciFromNumbers(std::optional<double> aDomain, std::optional<double> aBus,
                       std::optional<double> aDevice) {
    const auto whole = [](std::optional<double> aValue, double aMax) {
        return aValue && *aValue <= aMax && std::floor(*aValue) == *aValue;
    };
    // Tested before the casts, which would otherwise read an unset value or turn bus 3.5 into 3.
    if (!whole(aDomain, 0xffff) || !whole(aBus, 0xff) || !whole(aDevice, 0x1f))
        return QString();
    return PciBusIdFromNumbers(qint64(*aDomain), qint64(*aBus), qint64(*aDevice));
}

// Undefined converts to "not given" in the callers, so a per-worker array that is too short loses
// only its own fields.
QJsonValue At(const QJsonValue& aArray, qsizetype aIndex) {
    if (!aArray.isArray() || aIndex < 0)
        return QJsonValue(QJsonValue::Undefined);
    const QJsonArray array = aArray.toArray();
    return aIndex < array.size() ? array.at(aIndex) : QJsonValue(QJsonValue::Undefined);
}

void AddGpu(TMinerStats& aStats, TMinerGpu aGpu) {
    if (int(aStats.Gpus.size()) < kMinerMaxGpus) {
        aStats.Gpus.push_back(std::move(aGpu));
        return;
    }
    // Set by the first GPU beyond the limit, not by the one that fills the list. A note already
    // present is kept.
    if (aStats.Note.isEmpty())
        aStats.Note = QStringLiteral("в ответе больше %1 GPU, прочитаны первые").arg(kMinerMaxGpus);
}

} // namespace minerapi
