// The window's side of the reboot journal: the clock and the folder in, the
// day's runs and the start count back.
#include "app/MainUSB.h"
#include "core/Clock.h"

void TfrmMainUSB::MakeLog(int aOperId, const QString& aRebootReson) {
    if (aOperId == loRebootReson)
        FPauseReason = aRebootReson; // the notification of the pause that follows says it
    TMakeLogResult result =
        FJournalDay.MakeLog(FEnv.ProgramDir, FEnv.Clock->Now(), aOperId, aRebootReson);
    FStartsCount = result.StartsCount;
    FLogsList = std::move(result.LogsList);
    NoteJournalSave(result.SaveFailed, result.Saved, result.Error);
}

void TfrmMainUSB::tCheckLogFileTimer() {
    const TCheckLogFileResult result = CheckLogFile(FEnv.ProgramDir, FEnv.Clock->Now().date());
    if (result.Created)
        FStartsCount = 0;
    NoteJournalSave(result.SaveFailed, result.Created, result.Error);
}

void TfrmMainUSB::NoteJournalSave(bool aFailed, bool aSaved, const QString& aError) {
    // Most calls write nothing (the heartbeat's code 6 every second): only a
    // write that went through ends a reported failure.
    if (aFailed && !FJournalSaveFailed)
        AddMessage(QStringLiteral("Не удалось записать журнал перезагрузок (%1).").arg(aError),
                   ekError);
    if (aFailed)
        FJournalSaveFailed = true;
    else if (aSaved)
        FJournalSaveFailed = false;
}
