#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of code that goes online
// through Qt's network classes: it listens on a free port, records every
// request (method, path, query, headers) and answers each through a handler
// the test sets: a status, headers and a body, later than asked, or raw bytes
// that are no HTTP at all. Connections stay open between requests, as real
// servers keep them. Runs on the test's own event loop.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QTcpSocket;

namespace keldary::test {

struct HttpRequest {
    QByteArray method;
    QString path;                              // without the query
    QString query;                             // the raw query text after "?", empty when none
    std::map<QByteArray, QByteArray> headers;  // names lower-cased
    QByteArray header(const QByteArray& name) const
    {
        const auto found = headers.find(name.toLower());
        return found == headers.end() ? QByteArray() : found->second;
    }
};

struct HttpResponse {
    int status = 200;
    QByteArray content_type = "application/octet-stream";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;  // extra headers, e.g. Cache-Control
    int delay_ms = 0;                              // answer this much later
    std::optional<QByteArray> raw;                 // sent as is instead of a response
    bool close = false;                            // close the connection instead of answering
    bool stall = false;                            // never answer; the connection stays open
    int trickle_ms = 0;                            // the body one byte at a time, this far apart

    static HttpResponse of(QByteArray body, QByteArray type, int status = 200)
    {
        HttpResponse r;
        r.body = std::move(body);
        r.content_type = std::move(type);
        r.status = status;
        return r;
    }
};

class HttpTestServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit HttpTestServer(Handler handler = {}, QObject* parent = nullptr);
    ~HttpTestServer() override;

    bool listening() const { return server_.isListening(); }
    quint16 port() const { return server_.serverPort(); }
    // "http://127.0.0.1:<port>"
    QString base_url() const;
    void set_handler(Handler handler) { handler_ = std::move(handler); }
    const std::vector<HttpRequest>& requests() const { return requests_; }
    void clear_requests() { requests_.clear(); }
    // Paths of the recorded requests, in order.
    QStringList paths() const;

    // A port on 127.0.0.1 where nothing listens (free when asked).
    static quint16 closed_port();

signals:
    void request_received();

private:
    struct Connection {
        QByteArray buffer;
    };
    void on_connection();
    void on_ready(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const HttpRequest& request);

    QTcpServer server_;
    Handler handler_;
    std::map<QTcpSocket*, Connection> connections_;
    std::vector<HttpRequest> requests_;
};

}  // namespace keldary::test
