// The request line and headers as the endpoint judges them, byte by byte as
// they may arrive, and the answer each gets.
#include "stats/MetricsRequest.h"

#include <gtest/gtest.h>

namespace {

using TState = TMetricsRequest::TState;

TEST(MetricsRequestTest, RequestsAreJudgedOnTheBytesSoFar) {
    const QByteArray big(kMetricsRequestMaxBytes, 'a');
    const struct {
        const char* Name;
        QByteArray Bytes;
        TState State;
        const char* Method;
        const char* Path;
    } cases[] = {
        {"a scrape", "GET /metrics HTTP/1.1\r\nHost: rig:9932\r\nAccept: */*\r\n\r\n",
         TState::Complete, "GET", "/metrics"},
        {"a query is no part of the path", "GET /metrics?x=1 HTTP/1.0\r\n\r\n", TState::Complete,
         "GET", "/metrics"},
        {"bare line feeds", "GET /metrics HTTP/1.1\nHost: x\n\n", TState::Complete, "GET",
         "/metrics"},
        {"bare line feeds, then a blank line with CR LF", "GET /metrics HTTP/1.1\nHost: x\n\r\n",
         TState::Complete, "GET", "/metrics"},
        {"CR LF, then a bare blank line", "GET /metrics HTTP/1.1\r\nHost: x\r\n\n",
         TState::Complete, "GET", "/metrics"},
        {"headers not ended yet", "GET /metrics HTTP/1.1\r\nHost: x\r\n", TState::Incomplete, "",
         ""},
        {"half a method", "GE", TState::Incomplete, "", ""},
        {"nothing yet", "", TState::Incomplete, "", ""},
        {"garbage at the first byte", "\x16\x03\x01\x02", TState::Malformed, "", ""},
        {"a blank first", " GET /metrics HTTP/1.1\r\n\r\n", TState::Malformed, "", ""},
        {"HTTP/2", "GET /metrics HTTP/2.0\r\n\r\n", TState::Malformed, "", ""},
        {"no version", "GET /metrics\r\n\r\n", TState::Malformed, "", ""},
        {"a target that is no path", "GET metrics HTTP/1.1\r\n\r\n", TState::Malformed, "", ""},
        {"a header without a name", "GET / HTTP/1.1\r\n: x\r\n\r\n", TState::Malformed, "", ""},
        {"a header without a colon", "GET / HTTP/1.1\r\nHost x\r\n\r\n", TState::Malformed, "", ""},
        {"a control byte in a header", "GET / HTTP/1.1\r\nX: a\x01\r\n\r\n", TState::Malformed, "",
         ""},
        {"8 KiB of headers, not ended", "GET / HTTP/1.1\r\nX: " + big, TState::TooLarge, "", ""},
        {"a method of 8 KiB", big + "A", TState::TooLarge, "", ""},
        {"ended past 8 KiB", "GET / HTTP/1.1\r\nX: " + big + "\r\n\r\n", TState::TooLarge, "", ""},
    };
    for (const auto& c : cases) {
        const TMetricsRequest r = ParseMetricsRequest(c.Bytes);
        EXPECT_EQ(r.State, c.State) << c.Name;
        EXPECT_EQ(r.Method, QByteArray(c.Method)) << c.Name;
        EXPECT_EQ(r.Path, QByteArray(c.Path)) << c.Name;
    }
}

TEST(MetricsRequestTest, AVerdictOnTheBytesSoFarStandsWhateverFollows) {
    // The server answers the first verdict that is not "incomplete": the
    // same bytes read in one piece must get it too.
    const struct {
        QByteArray First;
        QByteArray Then;
    } cases[] = {
        {"\r", "\n_"},
        {"GET\r", "\n\r\n"},
        {"\x16", "\x03\x01"},
        {"GET /metrics HTTP/1.1\r\n\r\n", "more"},
        {"GET /metrics HTTP/1.1\n\n", "\r\n"},
    };
    for (const auto& c : cases) {
        const TMetricsRequest first = ParseMetricsRequest(c.First);
        ASSERT_NE(first.State, TState::Incomplete) << c.First.toStdString();
        const TMetricsRequest whole = ParseMetricsRequest(c.First + c.Then);
        EXPECT_EQ(whole.State, first.State) << c.First.toStdString();
        EXPECT_EQ(whole.Method, first.Method) << c.First.toStdString();
        EXPECT_EQ(whole.Path, first.Path) << c.First.toStdString();
    }
}

TEST(MetricsRequestTest, TheLimitHoldsToTheByte) {
    // Exactly 8 KiB with the blank line is a request; one byte more is not.
    const QByteArray head = "GET /metrics HTTP/1.1\r\nX: ";
    const QByteArray fits = head + QByteArray(kMetricsRequestMaxBytes - head.size() - 4, 'v');
    EXPECT_EQ(ParseMetricsRequest(fits + "\r\n\r\n").State, TState::Complete);
    EXPECT_EQ(ParseMetricsRequest(fits + "v\r\n\r\n").State, TState::TooLarge);
}

TEST(MetricsRequestTest, OnlyGetOfMetricsGetsTheExposition) {
    int asked = 0;
    const auto exposition = [&] {
        ++asked;
        return QByteArray("vartek_build_info{version=\"4.5\"} 1\n");
    };
    const auto answer = [&](const QByteArray& aRequest) {
        return MetricsResponse(ParseMetricsRequest(aRequest), exposition);
    };
    EXPECT_EQ(answer("GET /metrics HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
              "Content-Length: 35\r\nConnection: close\r\n\r\n"
              "vartek_build_info{version=\"4.5\"} 1\n");
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(answer("HEAD /metrics HTTP/1.1\r\n\r\n")
                    .endsWith("Content-Length: 35\r\n"
                              "Connection: close\r\n\r\n"));
    for (const char* other : {"GET / HTTP/1.1\r\n\r\n", "GET /metricsx HTTP/1.1\r\n\r\n",
                              "POST /metrics HTTP/1.1\r\n\r\n", "GET /Metrics HTTP/1.1\r\n\r\n"})
        EXPECT_TRUE(answer(other).startsWith("HTTP/1.1 404 Not Found\r\n")) << other;
    EXPECT_TRUE(answer("\x01\x02").startsWith("HTTP/1.1 400 Bad Request\r\n"));
    // Only the two scrapes asked for the text.
    EXPECT_EQ(asked, 2);
}

} // namespace
