#pragma once
// Turns the miner's page as served into the text the page parse reads: the
// inner HTML of the body, as a browser hands it over. Pure, no I/O.
#include <QByteArrayView>
#include <QString>
#include <optional>

// The body's inner HTML of an HTML document, decoded as UTF-8 with invalid
// bytes replaced, and every closing font tag, in any letter case and with
// anything up to its ">", written "</FONT>" (the parse matches that exactly).
// Empty when the document has no body element. Linear in the size.
std::optional<QString> MinerPageBodyHtml(QByteArrayView aDocument);

// The text of the error page a browser shows when the miner cannot be
// reached; the page parse reads it as "not reachable".
QString MinerUnreachablePageHtml(const QString& aDetail);
