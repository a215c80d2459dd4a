// The window's side of the video adapter inventory: the list built once at
// start, shown in the event log and counted in the journal.
#include "app/MainUSB.h"
#include "gpu/VideoInventory.h"

bool TfrmMainUSB::VideoListInit() {
    FVideoList = EnumerateVideoDevices(FEnv.NvidiaDeviceName);
    return FVideoList.Count() > 0;
}

void TfrmMainUSB::LogVideoList() {
    for (const QString& line : VideoListLogLines(FVideoList))
        AddMessage(line, 2);
    MakeLog(loAmdCardsCount, QString::number(FVideoList.AMD_Devices_Count));
    MakeLog(loNvidiaCardsCount, QString::number(FVideoList.Nvidia_Devices_Count));
}
