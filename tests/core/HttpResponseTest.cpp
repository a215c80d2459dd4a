// Responses as servers send them, whole and cut short, read in one piece and
// byte by byte: only a response that arrived whole is complete.
#include "core/HttpResponse.h"

#include <gtest/gtest.h>

namespace {

using TState = THttpResponseReader::TState;

// One response and what the reader must show once the connection has ended. The same expectations
// hold for both ways of feeding it.
struct TResponseCase {
    const char* Name;
    QByteArray Bytes;
    // Headers or Body here means that the response was cut short at that stage; Broken means that
    // it could not be accepted as sent.
    TState State; // after the connection ended
    // Not compared when State is Broken.
    QByteArray Body;
    // True once the blank line after the headers was reached, even if the body then proves bad, as
    // in ChunkedBadSize.
    bool HeadersRead;
};

// Exactly 44 bytes, hexadecimal 2c, the figure the lengths and chunk sizes below rely on. It must
// stay above kCases, which is built from it.
const QByteArray kPage = "<body>GPUs: 1: 30.061 MH/s (6)</FONT></body>";

// ChunkedWhole splits the page into 6 and hexadecimal 26, that is 38, which makes 44; the chunk
// extension and the trailer leave no trace in the body. LengthCutShort delivers 30 of 44 bytes and
// therefore stays in Body.
const TResponseCase kCases[] = {
    {"LengthWhole", "HTTP/1.1 200 OK\r\nContent-Length: 44\r\nConnection: close\r\n\r\n" + kPage,
     TState::Complete, kPage, true},
    {"LengthCutShort", "HTTP/1.1 200 OK\r\nContent-Length: 44\r\n\r\n" + kPage.left(30),
     TState::Body, kPage.left(30), true},
    {"LengthBytesBeyondAreIgnored", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n<body>trailing",
     TState::Complete, "<body>", true},
    {"LengthsThatDisagree",
     "HTTP/1.1 200 OK\r\nContent-Length: 44\r\nContent-Length: 12\r\n\r\n" + kPage, TState::Broken,
     "", true},
    {"LengthRepeatedAlike", "HTTP/1.1 200 OK\r\nContent-Length: 44, 44\r\n\r\n" + kPage,
     TState::Complete, kPage, true},
    {"ChunkedWhole",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
     "6;name=value\r\n<body>\r\n26\r\nGPUs: 1: 30.061 MH/s (6)</FONT></body>\r\n"
     "0\r\nX-Trailer: 1\r\n\r\n",
     TState::Complete, kPage, true},
    {"ChunkedCutInAChunk",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2c\r\n" + kPage.left(30), TState::Body,
     kPage.left(30), true},
    {"ChunkedWithoutTheLastChunk",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2c\r\n" + kPage + "\r\n", TState::Body,
     kPage, true},
    {"ChunkedBadSize", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" + kPage,
     TState::Broken, "", true},
    {"ChunkedWinsOverLength",
     "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
     "2c\r\n" +
         kPage + "\r\n0\r\n\r\n",
     TState::Complete, kPage, true},
    {"UntilTheConnectionEnds", "HTTP/1.0 200 OK\r\n\r\n" + kPage, TState::Complete, kPage, true},
    {"BareLineEnds", "HTTP/1.0 200 OK\nContent-Length: 44\n\n" + kPage, TState::Complete, kPage,
     true},
    {"InformationalAnswerFirst",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 44\r\n\r\n" + kPage,
     TState::Complete, kPage, true},
    {"NoContent", "HTTP/1.1 204 No Content\r\n\r\n", TState::Complete, "", true},
    {"ServerErrorPage", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 44\r\n\r\n" + kPage,
     TState::Complete, kPage, true},
    {"HeadersCutShort", "HTTP/1.1 200 OK\r\nContent-Len", TState::Headers, "", false},
    {"NothingAtAll", "", TState::Headers, "", false},
    {"NotHttp", "<html><body>hello</body></html>\r\n\r\n", TState::Broken, "", false},
};

class HttpResponseRead : public testing::TestWithParam<TResponseCase> {};

TEST_P(HttpResponseRead, WholeOrByteByByte) {
    const TResponseCase& c = GetParam();
    for (const bool byteByByte : {false, true}) {
        SCOPED_TRACE(byteByByte ? "byte by byte" : "in one piece");
        // The cap is far above the 44 bytes of the page, so no case here may report TooLarge.
        THttpResponseReader reader(1024);
        // Single bytes split line ends, header names and chunk sizes between calls, so the reader
        // has to carry its state from one Feed to the next.
        if (byteByByte)
            for (char byte : c.Bytes)
                reader.Feed(QByteArrayView(&byte, 1));
        else
            reader.Feed(c.Bytes);
        // Needed before the checks: a body with neither length nor chunks becomes complete only
        // through this call.
        reader.ConnectionEnded();
        EXPECT_EQ(reader.State(), c.State);
        EXPECT_EQ(reader.HeadersRead(), c.HeadersRead);
        if (c.State != TState::Broken) {
            EXPECT_EQ(reader.Body(), c.Body);
        }
        // A problem text must be present in each state but Complete, so a response cut short is
        // explained too.
        EXPECT_EQ(reader.Problem().isEmpty(), c.State == TState::Complete)
            << reader.Problem().toStdString();
        EXPECT_FALSE(reader.TooLarge());
    }
}

INSTANTIATE_TEST_SUITE_P(Responses, HttpResponseRead, testing::ValuesIn(kCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// A complete response is complete before the connection ends: the fetch
// does not wait on a server that keeps it open.
TEST(HttpResponseReader, FramedBodyIsCompleteWithoutTheConnectionEnding) {
    THttpResponseReader length(1024);
    EXPECT_EQ(length.Feed("HTTP/1.1 200 OK\r\nContent-Length: 44\r\n\r\n" + kPage),
              TState::Complete);
    THttpResponseReader chunked(1024);
    EXPECT_EQ(chunked.Feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2c\r\n" + kPage +
                           "\r\n0\r\n\r\n"),
              TState::Complete);
    THttpResponseReader untilClose(1024);
    // Nothing in this response tells where the body ends, so it must not count as complete while
    // more could follow.
    EXPECT_EQ(untilClose.Feed("HTTP/1.0 200 OK\r\n\r\n" + kPage), TState::Body);
}

TEST(HttpResponseReader, BodyOverTheCapIsTooLarge) {
    // Against a cap of 44, the first announces 45 and is refused on its headers, before a body
    // byte arrives. The second has two chunks of 32, each within the cap but 64 together. The
    // third sends 88 bytes without announcing a length.
    const QByteArray responses[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 45\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n" + kPage.left(32) +
            "\r\n20\r\n" + kPage.left(32),
        "HTTP/1.0 200 OK\r\n\r\n" + kPage + kPage,
    };
    for (const QByteArray& response : responses) {
        THttpResponseReader reader(44);
        EXPECT_EQ(reader.Feed(response), TState::Broken) << response.toStdString();
        EXPECT_TRUE(reader.TooLarge());
        // What had fitted before the cap was passed, such as the first chunk of 32, must not be
        // handed out as a body.
        EXPECT_TRUE(reader.Body().isEmpty());
    }
}

} // namespace
