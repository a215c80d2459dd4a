#pragma once
// The statistics service's wire format: the three requests' form fields in
// send order, the form encoding of the body, the compact JSON of the journal
// and adapter lists, the address and the success test on the answer. The
// service is someone else's, so every byte here is fixed.
#include "gpu/VideoDevices.h"
#include "journal/Journal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>

// Kind of request.
enum TSendType : std::uint8_t {
    stOnlineStatus = 0, // status record, method "addwdstatusinfo"
    stMoreInfo = 1,     // reboot journal, method "wdloginfo"
    stGPUInfo = 2,      // adapter list, method "gpusinfo"
};

inline constexpr char kStatsContentType[] = "application/x-www-form-urlencoded";
inline constexpr char kStatsAccept[] =
    "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
inline constexpr char kStatsUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";

// What every request carries to name this installation.
struct TStatsIdentity {
    QString ServiceLogin;
    QString ServicePass;
    QString WDHash;
};

// "http://" + aServiceName + "/hostprogramworker.php". A name that already
// starts with "https://" (TLS) or "http://" is used as it stands.
QUrl ServiceUrl(const QString& aServiceName);

// HTML form encoding of one name or value: UTF-8, space as "+", A-Z a-z 0-9
// and "*-._" as they are, every other byte as %XX in upper case.
QByteArray FormEncode(const QString& aText);
// The body: each line split at its first "=", both halves encoded, the
// pairs joined with "&".
QByteArray FormBody(const QStringList& aPostData);

// A JSON string literal with exactly the escapes the service expects:
// \" \\ \/ \b \f \n \r \t, and \u00XX for the other control characters,
// which JSON does not allow raw; everything else, Cyrillic included, stays raw.
QString JsonString(const QString& aText);
// {"logs":[...]} of every entry but the last (the run still open).
QString LogsJson(const TLogsColl& aLogs);
// {"gpus":[...]} of every adapter, each with the two stop thresholds.
QString GpusJson(const TVideoDevicesColl& aList, int aGPUDownPercent, int aGPUDegrice);

// The five form lines of each request, in send order.
QStringList StatusPostData(const TStatsIdentity& aId, int aStartsCount);
QStringList LogsPostData(const TStatsIdentity& aId, const TLogsColl& aLogs);
QStringList GpusPostData(const TStatsIdentity& aId, const TVideoDevicesColl& aList,
                         int aGPUDownPercent, int aGPUDegrice);

// The answer carries "success":1 once lower-cased (no space allowed).
bool IsSuccessAnswer(const QString& aAnswer);
// The body as text in the character set its Content-Type declares; UTF-8
// when it declares none or one this build does not know.
QString DecodeAnswer(const QByteArray& aBody, const QByteArray& aContentType);
