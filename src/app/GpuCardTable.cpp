#include "app/GpuCardTable.h"

#include <QLocale>
#include <algorithm>

namespace {

// "0000:0c:00.0" is shown as "0c:00.0": the domain is 0000 on every rig.
QString ShortAddress(const QString& aAddress) {
    return aAddress.startsWith(QLatin1String("0000:")) ? aAddress.mid(5) : aAddress;
}

// -1 is a value that could not be read.
QString Value(int aValue, const char* aUnit = "") {
    return aValue < 0 ? QStringLiteral("—") : QString::number(aValue) + QLatin1String(aUnit);
}

QString StateText(TGpuCardState aState) {
    switch (aState) {
    case TGpuCardState::Passed:
        return QStringLiteral("OK");
    case TGpuCardState::Down:
        return QStringLiteral("сбой");
    case TGpuCardState::Excluded:
        return QStringLiteral("искл.");
    case TGpuCardState::NoLibrary:
        return QStringLiteral("нет библ.");
    case TGpuCardState::Unjudged:
        break;
    }
    return QString();
}

TGpuCardRow Row(const TVideoDeviceItem& aItem, int aPosition) {
    TGpuCardRow lRow;
    lRow.State = aItem.Excluded    ? TGpuCardState::Excluded
                 : aItem.NoLibrary ? TGpuCardState::NoLibrary
                 : !aItem.Judged   ? TGpuCardState::Unjudged
                 : aItem.Down      ? TGpuCardState::Down
                                   : TGpuCardState::Passed;
    const bool lShowValues =
        lRow.State == TGpuCardState::Passed || lRow.State == TGpuCardState::Down;
    lRow.Cells << (aPosition >= 0 ? QString::number(aPosition) : QString())
               << QLocale().toUpper(aItem.ModelName) << ShortAddress(aItem.PciAddress);
    if (lShowValues)
        lRow.Cells << Value(aItem.GPUUsagePercent, "%") << Value(aItem.GPUFrequance)
                   << Value(aItem.GPUMemFrequance) << Value(aItem.GPUTemperature)
                   << Value(aItem.GPUFanSpeed, "%");
    else
        lRow.Cells << QString() << QString() << QString() << QString() << QString();
    lRow.Cells << StateText(lRow.State);
    lRow.Tooltip = aItem.DeviceName + QLatin1Char('\n') + aItem.PciAddress;
    if (lRow.State == TGpuCardState::Excluded)
        lRow.Tooltip += QStringLiteral("\nНе отслеживается (GPUExclude)");
    else if (lRow.State == TGpuCardState::NoLibrary)
        lRow.Tooltip += QStringLiteral("\nБиблиотека телеметрии %1 не загружена: карта не "
                                       "проверяется")
                            .arg(aItem.Product);
    return lRow;
}

} // namespace

QStringList GpuCardColumns() {
    return {QStringLiteral("#"),    QStringLiteral("Модель"), QStringLiteral("PCI"),
            QStringLiteral("Загр"), QStringLiteral("GPU"),    QStringLiteral("Пам."),
            QStringLiteral("°C"),   QStringLiteral("Кул."),   QStringLiteral("Сост.")};
}

QStringList GpuCardColumnTips() {
    return {QStringLiteral("Номер видеокарты в сообщениях и журнале"),
            QStringLiteral("Модель"),
            QStringLiteral("Адрес на шине PCI"),
            QStringLiteral("Загруженность GPU, %"),
            QStringLiteral("Частота GPU, МГц"),
            QStringLiteral("Частота памяти, МГц"),
            QStringLiteral("Температура, °C"),
            QStringLiteral("Скорость кулера, %"),
            QStringLiteral("OK: прошла проверку; сбой: ниже порога загруженности или "
                           "температуры; искл.: не отслеживается; нет библ.: библиотека "
                           "телеметрии не загружена, карта не проверяется")};
}

std::vector<TGpuCardRow> GpuCardRows(const TVideoDevicesColl& aList) {
    struct TEntry {
        const TVideoDeviceItem* Item;
        int Position;
    };
    std::vector<TEntry> lEntries;
    for (int i = 0; i < aList.Count(); ++i)
        lEntries.push_back({&aList.Items[std::size_t(i)], i});
    for (const TVideoDeviceItem& lItem : aList.ExcludedItems)
        lEntries.push_back({&lItem, -1});
    // Both lists are in bus order; the kernel's addresses sort as text.
    std::stable_sort(lEntries.begin(), lEntries.end(), [](const TEntry& a, const TEntry& b) {
        return a.Item->PciAddress < b.Item->PciAddress;
    });
    std::vector<TGpuCardRow> lRows;
    for (const TEntry& lEntry : lEntries)
        lRows.push_back(Row(*lEntry.Item, lEntry.Position));
    return lRows;
}
