/*
 * Accepts connections on the loopback address, cuts the incoming bytes into requests and answers
 * each as the test's handler says. on_connection gives each socket a buffer, on_ready fills it and
 * takes out complete requests, and answer() sends the response at once or from a timer. Everything
 * is driven by Qt signals on the object's own thread, so nothing moves unless that thread's event
 * loop runs.
 */
#include "support/http_test_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace keldary::test {

namespace {

QByteArray reason_of(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Clients go by the number, so other codes get a filler phrase: 418 is sent as "418 Status".
    default: return "Status";
    }
}

}  // namespace

HttpTestServer::HttpTestServer(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler))
{
    connect(&server_, &QTcpServer::newConnection, this, &HttpTestServer::on_connection);
    // Port 0 lets the system pick a free port, which port() then reports. A failure shows only in
    // listening().
    server_.listen(QHostAddress::LocalHost, 0);
}

HttpTestServer::~HttpTestServer()
{
    server_.close();
    for (auto& [socket, connection] : connections_) {
        (void)connection;
        // Must come before abort(), which emits disconnected at once: the handler would erase the
        // entry this loop stands on.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

QString HttpTestServer::base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

QStringList HttpTestServer::paths() const
{
    QStringList out;
    for (const auto& r : requests_) out << r.path;
    return out;
}

quint16 HttpTestServer::closed_port()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void HttpTestServer::on_connection()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connections_[socket] = {};
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { on_ready(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            connections_.erase(socket);
            // The socket is still emitting this signal, so it cannot be deleted on the spot.
            socket->deleteLater();
        });
    }
}

void HttpTestServer::on_ready(QTcpSocket* socket)
{
    auto found = connections_.find(socket);
    if (found == connections_.end()) return;
    QByteArray& buffer = found->second.buffer;
    buffer += socket->readAll();
    // Requests without bodies (GET, HEAD) end at the blank line after the headers.
    for (qsizetype end = buffer.indexOf("\r\n\r\n"); end >= 0; end = buffer.indexOf("\r\n\r\n")) {
        const QByteArray head = buffer.left(end);
        // Removes the head and its four end bytes: for "GET /a HTTP/1.1" end is 15 and 19 bytes
        // go. What follows is the next request, or part of one that waits for more data.
        buffer.remove(0, end + 4);
        const QList<QByteArray> lines = head.split('\n');
        if (lines.isEmpty()) continue;
        // Trimming drops the "\r" left by splitting at "\n"; value() below gives an empty text
        // when a part is missing.
        const QList<QByteArray> start = lines.first().trimmed().split(' ');
        HttpRequest request;
        request.method = start.value(0);
        const QByteArray target = start.value(1);
        // "/a?x=1" becomes path "/a" and query "x=1"; percent escapes stay as sent.
        const qsizetype mark = target.indexOf('?');
        request.path = QString::fromUtf8(mark < 0 ? target : target.left(mark));
        request.query = mark < 0 ? QString() : QString::fromUtf8(target.mid(mark + 1));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            request.headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
        }
        requests_.push_back(request);
        // Emitted before the handler is asked, so a directly connected slot can still change the
        // answer to this request.
        emit request_received();
        answer(socket, request);
    }
}

void HttpTestServer::answer(QTcpSocket* socket, const HttpRequest& request)
{
    const HttpResponse response = handler_ ? handler_(request) : HttpResponse::of({}, "text/plain", 404);
    // The client may hang up before a delayed answer is due; the pointer is then null and nothing
    // is sent.
    QPointer<QTcpSocket> guarded(socket);
    const auto send = [guarded, response] {
        // Order decides when several are set: stall, then close, then raw, then a normal response.
        if (!guarded || response.stall) return;
        if (response.close) {
            guarded->disconnectFromHost();
            return;
        }
        if (response.raw) {
            guarded->write(*response.raw);
            guarded->flush();
            guarded->disconnectFromHost();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " " + reason_of(response.status) + "\r\n";
        out += "Content-Type: " + response.content_type + "\r\n";
        // States the full size even when the body trickles, so the client keeps waiting for the
        // rest.
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
        out += "\r\n";
        if (response.trickle_ms > 0) {
            guarded->write(out);
            guarded->flush();
            // Parented to the socket: it stops when the client hangs up.
            auto* timer = new QTimer(guarded);
            auto sent = std::make_shared<qsizetype>(0);
            // Three bytes at 50 ms go out at about 50, 100 and 150 ms; the fourth tick stops the
            // timer.
            QObject::connect(timer, &QTimer::timeout, guarded, [guarded, timer, sent, body = response.body] {
                if (*sent >= body.size()) {
                    timer->stop();
                    return;
                }
                guarded->write(body.mid((*sent)++, 1));
                guarded->flush();
            });
            timer->start(response.trickle_ms);
            return;
        }
        out += response.body;
        guarded->write(out);
        guarded->flush();
    };
    if (response.delay_ms > 0)
        QTimer::singleShot(response.delay_ms, this, send);
    else
        send();
}

}  // namespace keldary::test
