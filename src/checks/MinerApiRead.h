#pragma once
// What the miner API readers share: the bounds every answer passes before it
// is parsed, and the conversions of the values miners write (numbers as
// strings, units, nulls). Internal to the checks layer; MinerApi.h is the
// interface.
#include "checks/MinerApi.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace minerapi {

// An answer or an error, on the way through a reader.
struct TStep {
    TMinerReadError Error = TMinerReadError::None;
    QString Detail;
    bool Ok() const { return Error == TMinerReadError::None; }
};

TMinerReadResult Failed(TMinerReadError aError, const QString& aDetail);
TMinerReadResult Failed(const TStep& aStep);
// UnknownLayout, naming the miner's protocol and what was missing.
TMinerReadResult UnknownLayout(TMinerApi aApi, const QString& aWhat);

// The bytes a reader parses: trailing NULs and blanks (sgminer and ccminer
// end their answers with a NUL) and a UTF-8 byte order mark left out. Too
// large, empty (cut short before it began) and a NUL anywhere else are
// errors.
struct TBytes : TStep {
    QByteArrayView Bytes;
};
TBytes Trimmed(QByteArrayView aAnswer);

// A JSON document of at most kMinerJsonMaxDepth levels. An answer that
// stops inside a string, an object or an array is CutShort, any other
// syntax error NotValid.
struct TJson : TStep {
    QJsonDocument Document;
};
TJson ParseJson(QByteArrayView aText);

// The deepest nesting of objects and arrays in a JSON text, strings
// skipped, and whether the text ends inside a string or an open container.
struct TJsonShape {
    int MaxDepth = 0;
    bool Unfinished = false;
};
TJsonShape JsonShape(QByteArrayView aText);

// A number as miners write it: a JSON number or a string holding one
// ("12.5", " 7 "). Null, true/false, text, NaN, infinities and negative
// values are not given.
std::optional<double> Number(const QJsonValue& aValue);
std::optional<double> NumberText(QStringView aText);
// At most aMax; above it, not given.
std::optional<double> AtMost(std::optional<double> aValue, double aMax);
// A rate in H/s from a value in units of aFactor H/s.
std::optional<double> Rate(std::optional<double> aValue, double aFactor);
std::optional<double> Rate(const QJsonValue& aValue, double aFactor);
// A count: a whole number from 0 to 2^53.
std::optional<qint64> Count(std::optional<double> aValue);
std::optional<qint64> Count(const QJsonValue& aValue);
// Seconds, up to a century.
std::optional<qint64> Seconds(std::optional<double> aValue);
// A GPU temperature; 0 is not given (miners write 0 for a sensor they
// cannot read; no running GPU is at 0 °C).
std::optional<double> Temperature(const QJsonValue& aValue);
std::optional<double> Temperature(std::optional<double> aValue);
std::optional<double> FanPercent(const QJsonValue& aValue);
std::optional<double> FanPercent(std::optional<double> aValue);
std::optional<double> FanRpm(const QJsonValue& aValue);
std::optional<double> FanRpm(std::optional<double> aValue);
// Watts; 0 is not given, as with temperatures: a mining GPU draws power.
std::optional<double> PowerW(const QJsonValue& aValue);
std::optional<double> PowerW(std::optional<double> aValue);
// An index as the miner counts: a whole number from 0 to 1023.
std::optional<int> Index(const QJsonValue& aValue);
std::optional<int> Index(std::optional<double> aValue);

// A string value, or a number written as text, cut at kMinerMaxTextLength;
// empty for anything else.
QString Text(const QJsonValue& aValue);
QString Bounded(QStringView aText);
// "lolMiner 1.48" → name "lolMiner", version "1.48": the version starts at
// the first word that starts with a digit ("lolMiner 1.0 a2" → "1.0 a2"). A
// text of one word is a version when it starts with a digit, else a name.
struct TNameVersion {
    QString Name;
    QString Version;
};
TNameVersion SplitNameVersion(QStringView aText);

// The "0000:03:00.0" address of PCI numbers as a miner gives them; empty
// unless each is a whole number in its field's range.
QString PciFromNumbers(std::optional<double> aDomain, std::optional<double> aBus,
                       std::optional<double> aDevice);

// An array's element at aIndex, or undefined.
QJsonValue At(const QJsonValue& aArray, qsizetype aIndex);

// Appends a GPU unless the list is full; a full list notes it once.
void AddGpu(TMinerStats& aStats, TMinerGpu aGpu);

// The readers, one per protocol (aSecond where the protocol has two answers).
TMinerReadResult ReadClaymore(QByteArrayView aAnswer, const TMinerReadOptions& aOptions);
TMinerReadResult ReadCcminer(QByteArrayView aSummary, QByteArrayView aThreads);
TMinerReadResult ReadSgminer(QByteArrayView aAnswer);
TMinerReadResult ReadLolminer(QByteArrayView aAnswer);
TMinerReadResult ReadTrex(QByteArrayView aAnswer);
TMinerReadResult ReadGminer(QByteArrayView aAnswer);
TMinerReadResult ReadXmrig(QByteArrayView aSummary, QByteArrayView aBackends);
TMinerReadResult ReadSrbminer(QByteArrayView aAnswer);
TMinerReadResult ReadBzminer(QByteArrayView aAnswer);
TMinerReadResult ReadRigel(QByteArrayView aAnswer);
TMinerReadResult ReadNbminer(QByteArrayView aAnswer);
TMinerReadResult ReadMiniz(QByteArrayView aAnswer);

// The root object of a JSON answer; an answer whose root is not an object
// is UnknownLayout.
struct TJsonObject : TStep {
    QJsonObject Object;
};
TJsonObject JsonObjectAnswer(TMinerApi aApi, QByteArrayView aAnswer);

} // namespace minerapi
