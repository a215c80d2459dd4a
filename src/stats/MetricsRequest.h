#pragma once
// What a scraper asked of the metrics endpoint, and the answer it gets.
// Anyone on the network the owner opened the port to may send anything, so
// the request is judged on the bytes received so far: it is refused as soon
// as it cannot become a good one.
#include <QByteArray>
#include <functional>

// The request line with its headers; a body is never read.
inline constexpr qsizetype kMetricsRequestMaxBytes = 8 * 1024;

struct TMetricsRequest {
    enum class TState {
        Incomplete, // the headers have not ended yet
        Complete,
        TooLarge,  // past kMetricsRequestMaxBytes before the headers ended
        Malformed, // not an HTTP/1 request
    };
    TState State = TState::Incomplete;
    QByteArray Method;
    QByteArray Path; // the target without its query
};

TMetricsRequest ParseMetricsRequest(const QByteArray& aReceived);

// The whole answer to a complete or malformed request, closing the
// connection: the exposition for GET (or HEAD) /metrics, 404 for any other
// target or method, 400 for a malformed request. aExposition is asked only
// when it is needed.
QByteArray MetricsResponse(const TMetricsRequest& aRequest,
                           const std::function<QByteArray()>& aExposition);
