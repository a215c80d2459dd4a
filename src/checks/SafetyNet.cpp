#include "checks/SafetyNet.h"

TSplitCommand SplitCommandLine(const QString& aLine) {
    TSplitCommand lResult;
    QString lWord;
    bool lInWord = false;
    enum { Plain, Single, Double } lQuote = Plain;
    for (qsizetype i = 0; i < aLine.size(); ++i) {
        const QChar c = aLine[i];
        if (lQuote == Single) {
            if (c == u'\'')
                lQuote = Plain;
            else
                lWord += c;
            continue;
        }
        if (lQuote == Double) {
            if (c == u'"') {
                lQuote = Plain;
            } else if (c == u'\\' && i + 1 < aLine.size() &&
                       QStringLiteral("\"\\$`\n").contains(aLine[i + 1])) {
                if (aLine[++i] != u'\n')
                    lWord += aLine[i];
            } else {
                lWord += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (lInWord)
                lResult.Args << lWord;
            lWord.clear();
            lInWord = false;
            continue;
        }
        // A line continuation joins lines; it starts no word of its own.
        if (c == u'\\' && i + 1 < aLine.size() && aLine[i + 1] == u'\n') {
            ++i;
            continue;
        }
        lInWord = true;
        if (c == u'\'') {
            lQuote = Single;
        } else if (c == u'"') {
            lQuote = Double;
        } else if (c == u'\\') {
            if (i + 1 >= aLine.size()) {
                lResult.Error = QStringLiteral("обратная косая черта в конце строки");
                break;
            }
            lWord += aLine[++i];
        } else {
            lWord += c;
        }
    }
    if (lResult.Error.isEmpty() && lQuote != Plain)
        lResult.Error = lQuote == Single ? QStringLiteral("не закрыта кавычка '")
                                         : QStringLiteral("не закрыта кавычка \"");
    if (!lResult.Error.isEmpty()) {
        lResult.Args.clear();
        return lResult;
    }
    if (lInWord)
        lResult.Args << lWord;
    return lResult;
}

TRestartDecision DecideMinerRestart(const TRestartState& aState, const TRestartInput& aInput) {
    TRestartDecision lDecision{TRestartStep::Pass, aState};
    const bool lWaiting = aState.WaitUntil.isValid();
    lDecision.Next.WaitUntil = QDateTime();
    if (!aInput.Enabled)
        return lDecision;
    if (!aInput.Down) {
        lDecision.Step = lWaiting ? TRestartStep::Recovered : TRestartStep::Pass;
        return lDecision;
    }
    if (lWaiting) {
        if (aInput.Now < aState.WaitUntil) {
            lDecision.Step = TRestartStep::Hold;
            lDecision.Next.WaitUntil = aState.WaitUntil;
        } else {
            lDecision.Step = TRestartStep::WaitOver;
        }
        return lDecision;
    }
    if (aInput.WasDown)
        return lDecision;
    // A clock set back since the last restart says nothing about the hour.
    const qint64 lSince = aState.LastRestart.isValid() ? aState.LastRestart.secsTo(aInput.Now) : -1;
    if (lSince >= 0 && lSince < kMinerRestartSpacingSecs)
        return lDecision;
    lDecision.Step = TRestartStep::Restart;
    lDecision.Next.LastRestart = aInput.Now;
    lDecision.Next.WaitUntil = aInput.Now.addMSecs(aInput.WaitMs);
    return lDecision;
}

TRestartState EndMinerRestartWait(const TRestartState& aState, const QDateTime& aNow) {
    TRestartState lNext = aState;
    if (lNext.WaitUntil.isValid() && aNow < lNext.WaitUntil)
        lNext.WaitUntil = aNow;
    return lNext;
}
