// The statistics wire format as plain code: the form encoding, the JSON
// texts, the three requests' fields, the address and the success test.
#include "stats/StatsRequest.h"
#include "stats/ThreadSendInfo.h"

#include <gtest/gtest.h>

namespace {

TLogItem JournalRun(int aLine, const QString& aReason = QString()) {
    return {aLine, QStringLiteral("2024-12-13 10:20:05"), QStringLiteral("2:20:05"), aReason,
            QString()};
}

TVideoDeviceItem Gpu(const QString& aProduct, const QString& aModel, bool aUsing) {
    TVideoDeviceItem gpu;
    gpu.Product = aProduct;
    gpu.ModelName = aModel;
    gpu.GPUUsagePercent = 97;
    gpu.GPUFrequance = 1150;
    gpu.GPUMemFrequance = 2000;
    gpu.GPUTemperature = 61;
    gpu.GPUFanSpeed = -1;
    gpu.GPUIsUsing = aUsing;
    return gpu;
}

const TStatsIdentity kId{QStringLiteral("farm 7"), QStringLiteral("p@ss"),
                         QStringLiteral("0123456789abcdef0123456789abcdef")};

TEST(StatsRequestTest, FormEncodingKeepsOnlyTheSafeCharacters) {
    const struct {
        QString Text;
        QByteArray Encoded;
    } cases[] = {
        {"AZaz09*-._", "AZaz09*-._"},
        {"a b", "a+b"},
        {"~!'()/:=&+%\"", "%7E%21%27%28%29%2F%3A%3D%26%2B%25%22"},
        {"Зависла ОС", "%D0%97%D0%B0%D0%B2%D0%B8%D1%81%D0%BB%D0%B0+%D0%9E%D0%A1"},
        {"\n\t", "%0A%09"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormEncode(c.Text), c.Encoded) << c.Text.toStdString();
    // Split at the first "=" only; a value may hold more of them.
    EXPECT_EQ(FormBody({"login=a=b c", "pass=", "x y=1"}), "login=a%3Db+c&pass=&x+y=1");
}

TEST(StatsRequestTest, JsonEscapesExactlyTheServicesSet) {
    const struct {
        QString Text;
        QString Json;
    } cases[] = {
        {"a\"b\\c/d", R"("a\"b\\c\/d")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"Зависла ОС", "\"Зависла ОС\""},
        // Other control characters as \u00XX, or the text is no JSON;
        // nothing else is escaped.
        {QString("\x01<>'\x1b"), QString(R"("\u0001<>'\u001b")")},
        {QString(QChar(0)) + QString("\x7f"), QString("\"\\u0000\x7f\"")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonString(c.Text), c.Json) << c.Text.toStdString();
}

TEST(StatsRequestTest, TheJournalLeavesOutTheRunStillOpen) {
    EXPECT_EQ(LogsJson({}), R"({"logs":[]})");
    EXPECT_EQ(LogsJson({JournalRun(1)}), R"({"logs":[]})");
    TLogsColl five;
    for (int n = 1; n <= 5; ++n)
        five.push_back(JournalRun(n));
    const QString json = LogsJson(five);
    EXPECT_EQ(json.count("\"Line\""), 4);
    EXPECT_TRUE(json.contains(R"("Line":"4")"));
    EXPECT_FALSE(json.contains(R"("Line":"5")"));

    TLogItem withMiner = JournalRun(1, "Phoenix. Остановка/зависание");
    withMiner.LogLastMinerLine = "1: 30.061 MH/s";
    EXPECT_EQ(LogsJson({withMiner, JournalRun(2)}),
              R"({"logs":[{"Line":"1","STime":"2024-12-13 10:20:05","DWork":"2:20:05",)"
              R"("RReson":"Phoenix. Остановка\/зависание","MinerLine":"1: 30.061 MH\/s"}]})");
}

TEST(StatsRequestTest, AdaptersCarryUpperCaseModelsIndexesAndTheStopThresholds) {
    TVideoDevicesColl list;
    list.Items = {Gpu("AMD", "rx 580", false), Gpu("NVIDIA", "GeForce GTX 1060", true)};
    EXPECT_EQ(
        GpusJson(list, 90, 50),
        R"({"gpus":[{"GPUName":"AMD RX 580","GPUUsagePrc":"97","GPUFrequance":"1150",)"
        R"("GPUMemFrequance":"2000","GPUTemp":"61","GPUFanSpeed":"-1","GPUIsUsing":"0",)"
        R"("GPUIndexInList":"0","PRODUCT":"AMD","GPUStopPrc":"90","GPUStopDegrice":"50"},)"
        R"({"GPUName":"NVIDIA GEFORCE GTX 1060","GPUUsagePrc":"97","GPUFrequance":"1150",)"
        R"("GPUMemFrequance":"2000","GPUTemp":"61","GPUFanSpeed":"-1","GPUIsUsing":"1",)"
        R"("GPUIndexInList":"1","PRODUCT":"NVIDIA","GPUStopPrc":"90","GPUStopDegrice":"50"}]})");
    EXPECT_EQ(GpusJson({}, 90, 50), R"({"gpus":[]})");
}

TEST(StatsRequestTest, TheThreeRequestsListTheirFieldsInSendOrder) {
    EXPECT_EQ(StatusPostData(kId, 0),
              QStringList({"login=farm 7", "pass=p@ss", "method=addwdstatusinfo",
                           "WDHashCode=0123456789abcdef0123456789abcdef", "StartsCount=-1"}));
    EXPECT_EQ(StatusPostData(kId, 3).last(), "StartsCount=2");
    EXPECT_EQ(StatusPostData(kId, INT_MIN).last(), "StartsCount=-2147483649");
    EXPECT_EQ(LogsPostData(kId, {JournalRun(1)}),
              QStringList({"login=farm 7", "pass=p@ss", "method=wdloginfo",
                           "hash=0123456789abcdef0123456789abcdef", R"(logs={"logs":[]})"}));
    EXPECT_EQ(GpusPostData(kId, {}, 90, 50),
              QStringList({"login=farm 7", "pass=p@ss", "method=gpusinfo",
                           "hash=0123456789abcdef0123456789abcdef", R"(gpus={"gpus":[]})"}));
}

TEST(StatsRequestTest, SuccessIsTheExactMarkerInAnyCase) {
    const struct {
        const char* Answer;
        bool Success;
    } cases[] = {
        {R"({"success":1})", true},
        {R"({"SUCCESS":1,"id":5})", true},
        {R"(<html>"Success":10</html>)", true},
        {R"({"success": 1})", false},
        {R"({"success":0})", false},
        {R"({success:1})", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSuccessAnswer(QString::fromUtf8(c.Answer)), c.Success) << c.Answer;
}

TEST(StatsRequestTest, TheAnswerIsReadInTheCharacterSetItDeclares) {
    const QByteArray utf16 =
        QByteArray::fromHex("ff fe 22 00 53 00 75 00 63 00 63 00 65 00 73 00 73"
                            " 00 22 00 3a 00 31 00");
    EXPECT_TRUE(IsSuccessAnswer(DecodeAnswer(utf16, "application/json; charset=\"UTF-16\"")));
    EXPECT_FALSE(IsSuccessAnswer(DecodeAnswer(utf16, "application/json")));
    EXPECT_EQ(DecodeAnswer("\xd0\x9e\xd0\x9a", "text/html"), "ОК");
    EXPECT_EQ(DecodeAnswer("\xd0\x9e\xd0\x9a", "text/html; charset=no-such-set"), "ОК");
}

TEST(StatsRequestTest, TheAddressIsThePlainHostUnlessASchemeIsGiven) {
    const struct {
        QString ServiceName;
        QString Url;
    } cases[] = {
        {"stats.example.org", "http://stats.example.org/hostprogramworker.php"},
        {"127.0.0.1:8080", "http://127.0.0.1:8080/hostprogramworker.php"},
        {"https://stats.example.org", "https://stats.example.org/hostprogramworker.php"},
        {"http://stats.example.org", "http://stats.example.org/hostprogramworker.php"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServiceUrl(c.ServiceName).toString(), c.Url);
}

TEST(StatsRequestTest, TheResultStepWritesOneLinePerKindAndOutcome) {
    using M = std::optional<std::pair<QString, int>>;
    EXPECT_EQ(RequestResultMessage(stOnlineStatus, true),
              M({"Успешно отправлена статистика на сервер", 2}));
    EXPECT_EQ(RequestResultMessage(stOnlineStatus, false),
              M({"Не удалось отправить статистику на сервер", 0}));
    EXPECT_EQ(RequestResultMessage(stMoreInfo, true), std::nullopt);
    EXPECT_EQ(RequestResultMessage(stMoreInfo, false),
              M({"Не удалось отправить расширенную статистику на сервер", 0}));
    EXPECT_EQ(RequestResultMessage(stGPUInfo, true), std::nullopt);
    EXPECT_EQ(RequestResultMessage(stGPUInfo, false),
              M({"Не удалось отправить статистику о GPU на сервер", 0}));
}

TEST(StatsRequestTest, SweptEntriesAreReusedAndMarkedOnesOnlyAreFreed) {
    TThreadsCollection table;
    EXPECT_EQ(FreeThreadCollIndex(table), 0);
    table[0].ThSendInfo = std::make_unique<TThreadSendInfo>(table, nullptr);
    EXPECT_EQ(FreeThreadCollIndex(table), 1);
    table[1].ThSendInfo = std::make_unique<TThreadSendInfo>(table, nullptr);
    table[0].NeedFreeMem = true;
    SweepThreadCollection(table);
    EXPECT_FALSE(table[0].ThSendInfo);
    EXPECT_FALSE(table[0].NeedFreeMem);
    EXPECT_TRUE(table[1].ThSendInfo);
    EXPECT_EQ(FreeThreadCollIndex(table), 0);
    EXPECT_EQ(table.size(), 2u);
}

} // namespace
