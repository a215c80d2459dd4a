/*
 * Binds each config.ini key to a member of TConfigFields through pointers to members, so one table
 * drives both loading and saving. Small builder functions make the rows, and SettingsSchema
 * collects them in a vector built on its first call and shared afterwards. ReadSettings walks the
 * whole table and fills a TConfigFields, while WriteSetting looks up a single row through
 * SettingDef and stores just that value. A new setting therefore needs a field and a row here, and
 * no new reading or writing code. Passwords and addresses pass through as the stored text; opening
 * or sealing them is left to the callers.
 */
#include "rig/Settings.h"

#include "checks/ConsoleProcess.h"
#include "core/IniFile.h"
#include "stats/NotifyBody.h"

#include <QUuid>

namespace {

// Builds a row for a string setting. aSection must be an object that lives as long as the row,
// because TSettingDef keeps a reference to it and not a copy; a temporary QString passed here
// would leave the row dangling. The strings in aDoc are likewise kept as bare pointers, which
// string literals satisfy.
TSettingDef text(const QString& aSection, const char* aKey, QString TConfigFields::*aField,
                 const char* aDefault, TSettingDoc aDoc) {
    // Number is not named, so it keeps its null initializer; that null is what marks the row as
    // text for ReadSettings, WriteSetting and SettingDef. Designated initializers must follow the
    // declaration order of TSettingDef, so moving a member there means moving it here as well.
    return {.Section = aSection,
            .Key = QString::fromLatin1(aKey),
            .Text = aField,
            .DefaultText = QString::fromUtf8(aDefault),
            .Doc = aDoc};
}

// The integer counterpart of text(), with the same lifetime rule for aSection. The default is kept
// as an int and handed to ReadInteger as it is, so MetricsPort, for example, falls back to 9932
// without any text being parsed.
TSettingDef number(const QString& aSection, const char* aKey, int TConfigFields::*aField,
                   int aDefault, TSettingDoc aDoc) {
    // Here Text is the member left null, which sends the row down the integer branch. No range is
    // stored in the row: limits such as 1-65535 appear only in the Doc text, and whoever uses the
    // number has to apply them.
    return {.Section = aSection,
            .Key = QString::fromLatin1(aKey),
            .Number = aField,
            .DefaultText = QString(),
            .DefaultNumber = aDefault,
            .Doc = aDoc};
}

// Builds an on/off setting as an integer row, so it is read and written like any other number. The
// value is not normalized: a 2 in the file stays 2 in the field, and code that compares with 1, as
// TSendWDInfoTimer does with FIsSendToServer, takes it as off. Test such fields against 1, not for
// being nonzero.
TSettingDef flag(const QString& aSection, const char* aKey, int TConfigFields::*aField,
                 int aDefault, const char* aMeaning, const char* aMeaningRu) {
    // The accepted values read the same for each switch, so they are filled in here in both
    // languages and the caller supplies only the two meanings.
    TSettingDef def =
        number(aSection, aKey, aField, aDefault,
               {"1 on, else off", aMeaning, "1 - включено, иначе выключено", aMeaningRu});
    // number() leaves Switch false, so it is raised afterwards. Reading and writing do not look at
    // it; it only tells users of the table that this integer is a switch and not a quantity.
    def.Switch = true;
    return def;
}

} // namespace

// Returns the same vector on each call. It is a function-local static, so the language runs its
// initializer once, on the first call, even if several threads arrive together. Callers may keep
// pointers to rows, as SettingDef does, because the vector is const and its elements never move.
const std::vector<TSettingDef>& SettingsSchema() {
    using F = TConfigFields;
    // These have to be references to the namespace-level constants. Were they local QString
    // copies, the rows would refer to objects destroyed when the first call returns, while the
    // static table lives on.
    const QString& s = kSectionSettings;
    const QString& e = kSectionExport;
    const QString& m = kSectionMetrics;
    const QString& n = kSectionNotify;
    // Row order is the order in which ReadSettings reads the keys, and SettingDef returns the
    // first match, so a field should appear in one row only. The key strings are what existing
    // config.ini files contain: renaming one makes the old entry go unread and the setting fall
    // back to its default. The odd spellings are part of that format.
    static const std::vector<TSettingDef> schema = {
        text(s, "VID", &F::FVID, "0x16c0",
             {"hexadecimal, 0x optional", "USB vendor id of the watchdog.",
              "шестнадцатеричное число, 0x можно опустить", "Код производителя USB сторожа."}),
        text(s, "PID", &F::FPID, "0x03e8",
             {"hexadecimal, 0x optional", "USB product id of the watchdog.",
              "шестнадцатеричное число, 0x можно опустить", "Код изделия USB сторожа."}),
        number(s, "ResetAfter", &F::FResetAfter, 3,
               {"1-65535; refused outside",
                "Minutes without a heartbeat after which the watchdog reboots the rig. Every "
                "heartbeat carries it; the GPU watch starts this long after the start.",
                "1-65535, другие отвергаются",
                "Через сколько минут без сигнала жизни сторож перезагружает риг. Передаётся с "
                "каждым сигналом; проверка видеокарт начинается через это время после запуска."}),
        number(s, "PowerAfter", &F::FPowerAfter, 5,
               {"1-65535; refused outside",
                "Seconds the watchdog holds the rig's POWER button when it reboots by power.",
                "1-65535, другие отвергаются",
                "Сколько секунд сторож держит кнопку питания рига."}),
        text(s, "PingIPAddress", &F::FPingIPAdr, "8.8.8.8",
             {"address or host name", "What the internet probe pings (IsPingInternet).",
              "адрес или имя узла", "Адрес, который пингует проверка интернета (IsPingInternet)."}),
        text(e, "ServiceName", &F::FServiceName, "localhost",
             {"host[:port][/path], or https://...",
              "The statistics service: posts go to http://ServiceName/hostprogramworker.php.",
              "узел[:порт][/путь] или https://...",
              "Сервис статистики: запросы идут на http://ServiceName/hostprogramworker.php."}),
        text(e, "ServiceLogin", &F::FServiceLogin, "",
             {"text", "Login sent to the statistics service.", "текст",
              "Логин для сервиса статистики."}),
        text(e, "ServicePass", &F::FServicePass, "",
             {"sealed text",
              "Password of the statistics service, kept sealed with this user's key. Set it with "
              "vartek --set-service-password; one typed in here is sealed at the next start. One "
              "protected by the Windows program cannot be read and must be set again.",
              "зашифрованный текст",
              "Пароль сервиса статистики, хранится зашифрованным ключом пользователя. Задаётся "
              "командой vartek --set-service-password; вписанный сюда вручную шифруется "
              "при следующем запуске. Пароль, защищённый программой для Windows, здесь не "
              "читается: его нужно задать заново."}),
        text(e, "WDHash", &F::FWDHash, "",
             {"32 hexadecimal digits",
              "Identifier of this installation, sent with the statistics; made at the first "
              "start.",
              "32 шестнадцатеричные цифры",
              "Идентификатор установки для сервиса статистики; создаётся при первом запуске."}),
        flag(e, "IsSendToServer", &F::FIsSendToServer, 0,
             "Post the status, the reboot journal and the GPU list to the statistics "
             "service once a minute.",
             "Раз в минуту отправлять состояние, журнал перезагрузок и список видеокарт на "
             "сервис статистики."),
        flag(s, "IsPingInternet", &F::FIsPingInternet, 0,
             "Ping PingIPAddress every 30 seconds; while it fails, the heartbeat stops and "
             "the watchdog reboots the rig.",
             "Каждые 30 секунд пинговать PingIPAddress; пока пинг не проходит, сигнал жизни "
             "остановлен и сторож перезагружает риг."),
        flag(s, "IsPingClaymore", &F::FIsPingClaymore, 0,
             "Check the miner's status page every minute (hash rate, errors, its console).",
             "Раз в минуту проверять страницу статистики майнера (хешрейт, ошибки, консоль)."),
        text(s, "ClaymoreAddr", &F::FClaymoreAddr, "127.0.0.1",
             {"address or host name", "Host of the miner's status page.", "адрес или имя узла",
              "Адрес страницы статистики майнера."}),
        text(s, "ClaymorePort", &F::FClaymorePort, "3333",
             {"1-65535", "Port of the miner's status page.", "1-65535",
              "Порт страницы статистики майнера."}),
        flag(s, "IsIgnorClamorError", &F::FIsIgnorClamorError, 0,
             "Ignore the word error in the miner's console.",
             "Не обращать внимания на слово error в консоли майнера."),
        flag(s, "IsSetInStartUp", &F::FIsSetInStartUp, 1,
             "Keep an autostart entry, so the program starts with the desktop session.",
             "Держать ярлык автозагрузки: программа запускается вместе с рабочим столом."),
        flag(s, "IsCollapsToTray", &F::FIsCollapsToTray, 1,
             "Hide the window to the notification area at start.",
             "При запуске убирать окно в область уведомлений."),
        flag(s, "IsGPUMonitoringAMD", &F::FIsGPUMonitoringAMD, 0,
             "Watch the load of AMD GPUs (GPUDownPercent).",
             "Следить за загрузкой видеокарт AMD (GPUDownPercent)."),
        flag(s, "IsGPUMonitoringNVIDIA", &F::FIsGPUMonitoringNVIDIA, 0,
             "Watch the load of NVIDIA GPUs (GPUDownPercent).",
             "Следить за загрузкой видеокарт NVIDIA (GPUDownPercent)."),
        number(s, "GPUDownPercent", &F::FGPUDownPercent, 90,
               {"integer",
                "A watched GPU whose load is at or below this percentage counts as "
                "stopped.",
                "целое число",
                "Видеокарта с загрузкой не выше этого числа процентов считается остановившейся."}),
        number(s, "GPUDegrice", &F::FGPUDegrice, 50,
               {"integer",
                "A GPU whose temperature is at or below this (degrees C) counts as "
                "stopped (IsCheckGPUDegrices).",
                "целое число",
                "Видеокарта с температурой не выше этого числа градусов считается "
                "остановившейся (IsCheckGPUDegrices)."}),
        number(s, "GPUClaymorNotDownTo", &F::FGPUClaymorNotDownTo, 0,
               {"integer",
                "A GPU whose hash rate on the miner's page is at or below this counts "
                "as stopped.",
                "целое число",
                "Видеокарта с хешрейтом на странице майнера не выше этого числа считается "
                "остановившейся."}),
        flag(s, "IsCheckGPUDegrices", &F::FIsCheckGPUDegrices, 0,
             "Watch GPU temperatures (GPUDegrice).",
             "Следить за температурой видеокарт (GPUDegrice)."),
        flag(s, "IsMolexMonitorON", &F::FIsMolexMonitorON, 1,
             "Let the watchdog check the Molex power input (Korda 3.0).",
             "Сторож проверяет питание на разъёме Molex (Korda 3.0)."),
        text(s, "GPUExclude", &F::FGPUExclude, "",
             {"PCI addresses, comma-separated",
              "Cards the GPU watch leaves alone, by PCI address (0000:0c:00.0, or lspci's "
              "0c:00.0): never read, judged or counted.",
              "адреса PCI через запятую",
              "Видеокарты, которые проверка видеокарт не трогает, по адресу PCI (0000:0c:00.0 "
              "или 0c:00.0, как у lspci): они не читаются, не оцениваются и не считаются."}),
        [] {
            // This row is built in a lambda that is called on the spot, because its default comes
            // from a function at run time and text() accepts only a C string. The empty default
            // passed here is a placeholder that is replaced before the row enters the table.
            TSettingDef def =
                text(kSectionSettings, "ConsoleProcessNames", &F::FConsoleProcessNames, "",
                     {"process names, comma-separated",
                      "Processes that show the miner's console is open; "
                      "without one the miner check stops the heartbeat.",
                      "имена процессов через запятую",
                      "Процессы, по которым видно, что консоль майнера "
                      "открыта; без них проверка майнера останавливает "
                      "сигнал жизни."});
            // Evaluated once, while the table is being built. The result then serves as the
            // fallback for each later ReadSettings call.
            def.DefaultText = DefaultConsoleProcessNames();
            return def;
        }(),
        flag(m, "Enabled", &F::FMetricsEnabled, 0,
             "Serve GET /metrics in the Prometheus text format at Address:Port for a farm's "
             "Prometheus; nothing listens while off.",
             "Отдавать GET /metrics в текстовом формате Prometheus на Address:Port для "
             "Prometheus фермы; выключено - ничего не слушается."),
        text(m, "Address", &F::FMetricsAddress, "127.0.0.1",
             {"IP address (0.0.0.0: every interface)",
              "Where the metrics endpoint listens. Only this machine reaches 127.0.0.1; the "
              "farm's Prometheus needs the rig's address on the farm's network.",
              "IP-адрес (0.0.0.0 - все интерфейсы)",
              "Где слушает адрес метрик. К 127.0.0.1 подключается только сам риг; Prometheus "
              "фермы обращается по адресу рига в сети фермы."}),
        number(
            m, "Port", &F::FMetricsPort, 9932,
            {"1-65535", "TCP port of the metrics endpoint.", "1-65535", "TCP-порт адреса метрик."}),
        text(n, "WebhookURL", &F::FWebhookURL, "",
             {"sealed http:// or https:// address; empty: no notifications",
              "Receiver of the notifications: each event is POSTed to it. It may carry a token, "
              "so it is kept sealed with this user's key; set it with vartek --set-webhook-url. "
              "One typed in here is sealed at the next start.",
              "зашифрованный адрес http:// или https://; пусто - уведомлений нет",
              "Получатель уведомлений: каждое событие отправляется ему запросом POST. Адрес может "
              "содержать токен, поэтому хранится зашифрованным ключом пользователя; задаётся "
              "командой vartek --set-webhook-url. Вписанный сюда вручную шифруется при следующем "
              "запуске."}),
        text(n, "WebhookBody", &F::FWebhookBody, "",
             {"template with {rig}, {event}, {reason}, {time}; empty: the default JSON",
              "The body of each notification. Empty: {\"rig\",\"time\",\"event\",\"reason\"} "
              "as JSON. A template that starts with { is JSON and its values are JSON-escaped; "
              "name=value&... is a form and they are percent-encoded; anything else is sent as "
              "plain text.",
              "шаблон с {rig}, {event}, {reason}, {time}; пусто - JSON по умолчанию",
              "Тело уведомления. Пусто: JSON {\"rig\",\"time\",\"event\",\"reason\"}. "
              "Шаблон, начинающийся с {, - это JSON, значения экранируются по правилам JSON; "
              "имя=значение&... - форма, значения кодируются процентами; остальное отправляется "
              "как текст."}),
        [] {
            // Same construction as the ConsoleProcessNames row: the default is computed, so it is
            // put in after text() has built the rest.
            TSettingDef def =
                text(kSectionNotify, "Events", &F::FNotifyEvents, "",
                     {"event names, comma-separated",
                      "Which events are sent: paused (the heartbeat stopped, with the "
                      "journal's reason), resumed, started (after a run that ended, with its "
                      "reason and duration), watchdog_lost, watchdog_found, check_error (a "
                      "check cannot run: a missing tool or library, a refused setting; it then "
                      "neither pauses nor resumes), check_ok (it runs again).",
                      "имена событий через запятую",
                      "Какие события отправляются: paused (сигнал жизни остановлен, с причиной "
                      "из журнала), resumed, started (после завершившегося запуска, с его "
                      "причиной и длительностью), watchdog_lost, watchdog_found, check_error "
                      "(проверка не может выполняться: нет программы или библиотеки, значение "
                      "настройки отвергнуто; она тогда не останавливает и не возобновляет "
                      "сигнал жизни), check_ok (проверка снова выполняется)."});
            // With the key absent from the file, the setting reads as this full list of names.
            // Taking it from the function keeps the default in step with the names the
            // notification code knows, whereas a literal copied here could fall behind.
            def.DefaultText = AllNotifyEventNames();
            return def;
        }(),
        text(kSectionSafety, "MinerRestartCommand", &F::FMinerRestartCommand, "",
             {"command line; empty: off",
              "Run once when the miner check or the GPU watch first finds the rig sick, before "
              "the heartbeat stops: split into words like a shell does (quotes, backslashes) "
              "but run without a shell, killed with its children after 60 seconds. The check "
              "then waits MinerRestartWaitMin before it may stop the heartbeat. At most one "
              "restart per check an hour. Start the miner detached from the command's output "
              "(a service, screen, setsid ... >/dev/null).",
              "командная строка; пусто - выключено",
              "Выполняется один раз, когда проверка майнера или видеокарт впервые находит риг "
              "больным, до остановки сигнала жизни: делится на слова как в оболочке (кавычки, "
              "обратная косая черта), но запускается без оболочки и через 60 секунд "
              "завершается вместе с дочерними процессами. Затем проверка ждёт "
              "MinerRestartWaitMin минут, прежде чем остановить сигнал жизни. Не чаще раза в "
              "час для каждой проверки. Майнер нужно запускать отдельно от вывода команды "
              "(служба, screen, setsid ... >/dev/null)."}),
        number(kSectionSafety, "MinerRestartWaitMin", &F::FMinerRestartWaitMin, 3,
               {"1-60",
                "Minutes the miner gets after its restart before the check that found it sick "
                "may stop the heartbeat.",
                "1-60",
                "Сколько минут после перезапуска майнер получает, прежде чем проверка "
                "остановит сигнал жизни."}),
        number(kSectionSafety, "RebootLoopLimit", &F::FRebootLoopLimit, 0,
               {"0 off; suggested 3",
                "When this many runs in a row, within RebootLoopHours, ended in a watchdog "
                "reboot for the same check, that check stops pausing the heartbeat (it goes on "
                "testing and logging) until it passes once. A run closed by the owner, a frozen "
                "run or a reboot for another check starts the count again.",
                "0 - выключено; разумно 3",
                "Если столько запусков подряд за RebootLoopHours часов закончились "
                "перезагрузкой сторожем из-за одной проверки, эта проверка больше не "
                "останавливает сигнал жизни (но проверяет и пишет в журнал), пока не пройдёт "
                "один раз. Запуск, закрытый владельцем, зависание или перезагрузка из-за другой "
                "проверки начинают счёт заново."}),
        number(kSectionSafety, "RebootLoopHours", &F::FRebootLoopHours, 6,
               {"1-168", "Hours the reboots of RebootLoopLimit must fall within.", "1-168",
                "За сколько часов считаются перезагрузки RebootLoopLimit."}),
    };
    return schema;
}

// Finds a row by the field's member pointer, not by its key text. The scan is linear over a short
// table. The returned pointer refers into the static vector, so it stays valid after the call and
// must not be deleted.
const TSettingDef* SettingDef(TSettingField aField) {
    // Both pointers have to match, since one of them is null on each side. Comparing Text alone
    // would go wrong for numbers: a lookup of FMetricsPort carries a null Text, which equals the
    // null Text of the first integer row, and ResetAfter would be returned. With Number compared
    // too, the scan goes on to the Port row.
    for (const TSettingDef& def : SettingsSchema())
        if (def.Text == aField.Text && def.Number == aField.Number)
            return &def;
    // Reached when a field exists in TConfigFields but has no row. ReadSettings leaves such a
    // field untouched as well, so it keeps whatever value it had before.
    return nullptr;
}

// Overwrites each field that has a row, whatever aFields held before, so unsaved changes in it are
// lost. Values go in as read, without range checks, and a sealed value stays sealed:
// ApplyServicePass, for instance, opens FServicePass in a separate step.
void ReadSettings(const TIniFile& aIni, TConfigFields& aFields) {
    for (const TSettingDef& def : SettingsSchema()) {
        // A null test is enough to choose the type, because the builders set exactly one pointer.
        // It also holds for FVID, the first member of the struct: a pointer to a member at offset
        // zero is still not a null member pointer. A row with neither pointer set would reach the
        // else branch and dereference null.
        if (def.Text)
            aFields.*def.Text = aIni.ReadString(def.Section, def.Key, def.DefaultText);
        else
            aFields.*def.Number = aIni.ReadInteger(def.Section, def.Key, def.DefaultNumber);
    }
}

// Stores the value that aFields holds at this moment, so the caller must assign the field first.
// Only the one key is written, and it is written even when the value equals the default, which
// makes that default explicit in the content. For a sealed setting the field must already hold the
// sealed text, since nothing is encrypted here.
void WriteSetting(TIniFile& aIni, const TConfigFields& aFields, TSettingField aField) {
    const TSettingDef* def = SettingDef(aField);
    // A field without a row is skipped silently: the caller gets no sign that nothing was stored.
    if (!def)
        return;
    // Uses the same choice of type as ReadSettings, with the section and key taken from the same
    // row, so a value written here is found again under the name it is read by.
    if (def->Text)
        aIni.WriteString(def->Section, def->Key, aFields.*def->Text);
    else
        aIni.WriteInteger(def->Section, def->Key, aFields.*def->Number);
}

// Each call gives a different identifier, so the result has to be stored once and reused; calling
// again for the same installation would make it look like a new one.
QString NewInstallationId() {
    // Without braces a UUID is 36 characters in groups of 8-4-4-4-12; removing the four hyphens
    // leaves the 32 digits that the WDHash setting describes. toLower pins the letter case
    // regardless of how the digits were formatted.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).remove(u'-').toLower();
}
