// Fills notification templates with arbitrary values (the rig's name and
// the reasons come from config.ini and the journal, files from outside):
//
// - a JSON template (or none: the default body) stays valid JSON whatever
//   the values, and each string gives back its literal text and values;
// - a form template's fields decode back to their literal text and values;
// - any template, filled with empty values, is the template with its
//   placeholders taken out, one pass from left to right; plain text gets
//   the values as they are.
#include "FuzzSupport.h"
#include "stats/NotifyBody.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <vector>

namespace {

QString Text(FuzzedDataProvider& aData, size_t aMax) {
    return QString::fromStdString(aData.ConsumeRandomLengthString(aMax));
}

TNotifyMessage Message(FuzzedDataProvider& aData) {
    TNotifyMessage m;
    m.Rig = Text(aData, 24);
    m.Event =
        static_cast<TNotifyEvent>(aData.ConsumeIntegralInRange(0, int(TNotifyEvent::CheckOk)));
    m.Reason = Text(aData, 48);
    if (aData.ConsumeBool()) {
        // Years 1970 to about 2100, with an offset of up to 14 hours.
        const qint64 ms = aData.ConsumeIntegralInRange<qint64>(0, 4'102'444'800'000LL);
        const int offset = aData.ConsumeIntegralInRange(-14 * 4, 14 * 4) * 15 * 60;
        m.Time = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(offset));
    }
    return m;
}

// The time as Qt's own ISO writer gives it, with the offset written out for
// UTC too ("+00:00", not "Z"); no time, no text.
QString TimeText(const QDateTime& aTime) {
    if (!aTime.isValid())
        return {};
    QString text = aTime.toOffsetFromUtc(aTime.offsetFromUtc()).toString(Qt::ISODate);
    if (text.endsWith(u'Z'))
        text = text.chopped(1) + QStringLiteral("+00:00");
    return text;
}

std::array<std::pair<QString, QString>, 4> Values(const TNotifyMessage& aMessage) {
    return {{{QStringLiteral("{rig}"), aMessage.Rig},
             {QStringLiteral("{event}"), NotifyEventName(aMessage.Event)},
             {QStringLiteral("{reason}"), aMessage.Reason},
             {QStringLiteral("{time}"), TimeText(aMessage.Time)}}};
}

// A template's piece and what it must read as once filled.
struct TPiece {
    QString Template;
    QString Expected;
};

// Literal text, or a placeholder with its value. aLiteral writes literal
// text into the template as the format wants it.
template <typename TLiteral>
TPiece Pieces(FuzzedDataProvider& aData, const TNotifyMessage& aMessage, TLiteral aLiteral) {
    const auto values = Values(aMessage);
    TPiece piece;
    for (int n = aData.ConsumeIntegralInRange(0, 4); n > 0; --n) {
        if (aData.ConsumeBool()) {
            const auto& [placeholder, value] = values[aData.ConsumeIntegralInRange(0, 3)];
            piece.Template += placeholder;
            piece.Expected += value;
        } else {
            const QString text = Text(aData, 8);
            piece.Template += aLiteral(text);
            piece.Expected += text;
        }
    }
    return piece;
}

VARTEK_REFERENCE_BEGIN

// A JSON string with every character but the letters and digits escaped
// as \uXXXX (no placeholder can form from it).
QString JsonLiteral(const QString& aText) {
    QString out;
    for (const QChar c : aText) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
    }
    return out;
}

// The form's own literal text: unreserved characters, others percent-encoded
// as UTF-8.
QString FormLiteral(const QString& aText) {
    QString out;
    for (const char c : aText.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            out += QChar(u);
        else
            out += QStringLiteral("%%1").arg(u, 2, 16, QChar(u'0')).toUpper();
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A form field as the receiver decodes it; aborts on a malformed escape or
// a byte that should have been escaped.
QString FormDecode(QByteArrayView aField) {
    QByteArray bytes;
    for (qsizetype i = 0; i < aField.size(); ++i) {
        const char c = aField[i];
        if (c == '%') {
            if (i + 2 >= aField.size())
                std::abort();
            const int high = HexValue(aField[i + 1]);
            const int low = HexValue(aField[i + 2]);
            if (high < 0 || low < 0)
                std::abort();
            bytes += char(high * 16 + low);
            i += 2;
        } else if (c == '&' || c == '=' || c == '+' || c == ' ' ||
                   static_cast<unsigned char>(c) >= 0x80) {
            std::abort();
        } else {
            bytes += c;
        }
    }
    return QString::fromUtf8(bytes);
}

// Placeholders put in from left to right, the text after each put in not
// looked at again.
QString Filled(const QString& aTemplate,
               const std::array<std::pair<QString, QString>, 4>& aValues) {
    QString out;
    qsizetype i = 0;
    while (i < aTemplate.size()) {
        qsizetype next = aTemplate.size();
        const std::pair<QString, QString>* found = nullptr;
        for (const auto& entry : aValues) {
            const qsizetype at = aTemplate.indexOf(entry.first, i);
            if (at >= 0 && at < next) {
                next = at;
                found = &entry;
            }
        }
        out += QStringView(aTemplate).sliced(i, next - i);
        if (!found)
            break;
        out += found->second;
        i = next + found->first.size();
    }
    return out;
}

QJsonDocument ParseJson(const QByteArray& aBody) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(aBody, &error);
    if (error.error != QJsonParseError::NoError)
        std::abort();
    return document;
}

VARTEK_REFERENCE_END

void CheckJson(FuzzedDataProvider& aData, const TNotifyMessage& aMessage) {
    const bool array = aData.ConsumeBool();
    const char* blank = aData.ConsumeBool() ? "" : " \n";
    QString tmpl = array ? QStringLiteral("[") : QStringLiteral("{");
    std::vector<QString> expected;
    for (int n = aData.ConsumeIntegralInRange(0, 3); n > 0; --n) {
        const TPiece piece = Pieces(aData, aMessage, JsonLiteral);
        if (!expected.empty())
            tmpl += u',';
        tmpl += QLatin1String(blank);
        if (!array)
            tmpl += QStringLiteral("\"k%1\":").arg(expected.size()) + QLatin1String(blank);
        tmpl += u'"' + piece.Template + u'"';
        expected.push_back(piece.Expected);
    }
    tmpl += array ? u']' : u'}';
    if (NotifyFormatOf(tmpl) != TNotifyFormat::Json)
        std::abort();
    const QJsonDocument document = ParseJson(NotifyBody(tmpl, aMessage));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QJsonValue value = array ? document.array().at(qsizetype(i))
                                       : document.object().value(QStringLiteral("k%1").arg(i));
        if (!value.isString() || value.toString() != expected[i])
            std::abort();
    }
    if ((array ? document.array().size() : document.object().size()) != qsizetype(expected.size()))
        std::abort();
}

void CheckDefault(const TNotifyMessage& aMessage) {
    const QJsonObject object = ParseJson(NotifyBody(QString(), aMessage)).object();
    if (object.size() != 4 || object.value(u"rig").toString() != aMessage.Rig ||
        object.value(u"event").toString() != NotifyEventName(aMessage.Event) ||
        object.value(u"reason").toString() != aMessage.Reason ||
        object.value(u"time").toString() != TimeText(aMessage.Time))
        std::abort();
}

void CheckForm(FuzzedDataProvider& aData, const TNotifyMessage& aMessage) {
    QString tmpl;
    std::vector<QString> expected;
    for (int n = aData.ConsumeIntegralInRange(1, 3); n > 0; --n) {
        const TPiece piece = Pieces(aData, aMessage, FormLiteral);
        if (!tmpl.isEmpty())
            tmpl += u'&';
        tmpl += QStringLiteral("f%1=").arg(expected.size()) + piece.Template;
        expected.push_back(piece.Expected);
    }
    if (NotifyFormatOf(tmpl) != TNotifyFormat::Form)
        std::abort();
    const QList<QByteArray> fields = NotifyBody(tmpl, aMessage).split('&');
    if (fields.size() != qsizetype(expected.size()))
        std::abort();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QByteArray& field = fields[qsizetype(i)];
        const QByteArray name = "f" + QByteArray::number(qsizetype(i)) + "=";
        if (!field.startsWith(name) ||
            FormDecode(QByteArrayView(field).sliced(name.size())) != expected[i])
            std::abort();
    }
}

void CheckAnyTemplate(FuzzedDataProvider& aData, const TNotifyMessage& aMessage) {
    const QString tmpl = Text(aData, 64);
    if (tmpl.trimmed().isEmpty())
        return;
    if (NotifyFormatOf(tmpl) == TNotifyFormat::Text &&
        QString::fromUtf8(NotifyBody(tmpl, aMessage)) != Filled(tmpl, Values(aMessage)))
        std::abort();
    TNotifyMessage empty;
    empty.Event = aMessage.Event;
    auto values = Values(empty);
    values[1].second.clear(); // the event's name is never empty: left out below
    QString withEvent = tmpl;
    withEvent.replace(QStringLiteral("{event}"), QStringLiteral("{x}"));
    if (QString::fromUtf8(NotifyBody(withEvent, empty)) != Filled(withEvent, values))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    FuzzedDataProvider data(aData, aSize);
    const int kind = data.ConsumeIntegralInRange(0, 3);
    const TNotifyMessage message = Message(data);
    switch (kind) {
    case 0:
        CheckJson(data, message);
        break;
    case 1:
        CheckDefault(message);
        break;
    case 2:
        CheckForm(data, message);
        break;
    default:
        CheckAnyTemplate(data, message);
        break;
    }
    return 0;
}
