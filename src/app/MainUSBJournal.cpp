// The window's side of the reboot journal: the clock and the folder in, the
// day's runs and the start count back.
#include "app/Clock.h"
#include "app/MainUSB.h"

void TfrmMainUSB::MakeLog(int aOperId, const QString& aRebootReson) {
    TMakeLogResult result = ::MakeLog(FEnv.ProgramDir, FEnv.Clock->Now(), aOperId, aRebootReson);
    FStartsCount = result.StartsCount;
    FLogsList = std::move(result.LogsList);
    NoteJournalSave(result.SaveFailed, result.Error);
}

void TfrmMainUSB::tCheckLogFileTimer() {
    const TCheckLogFileResult result = CheckLogFile(FEnv.ProgramDir, FEnv.Clock->Now().date());
    if (result.Created)
        FStartsCount = 0;
    NoteJournalSave(result.SaveFailed, result.Error);
}

void TfrmMainUSB::NoteJournalSave(bool aFailed, const QString& aError) {
    if (aFailed && !FJournalSaveFailed)
        AddMessage(QStringLiteral("Не удалось записать журнал перезагрузок (%1).").arg(aError), 0);
    FJournalSaveFailed = aFailed;
}
