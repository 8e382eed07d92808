/*
 * Answers HTTP requests on the loopback address with a reply chosen by the test, including broken
 * and slow ones, and supplies small images as bodies. The constructor hooks new sockets to
 * serve(), which collects a request, records its path and user agent, and sends the reply that is
 * set at that moment. Everything runs through the event loop of the calling thread, so a test that
 * blocks without wait_until() or spin_events() also stops the server.
 */
#include "support/sky_test_server.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <memory>

namespace keldary::test {

SkyTestServer::SkyTestServer(QObject* parent) : QObject(parent)
{
    // Port 0 lets the system pick a free port; base_url() reads back which one it was.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, hence the loop.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

QString SkyTestServer::base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

void SkyTestServer::serve(QTcpSocket* socket)
{
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    // A request may arrive in pieces, so the bytes gather in a socket property until the blank
    // line ends the headers. The "answered" mark keeps later bytes on the same socket from causing
    // a second reply or being counted again.
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool()) return;
    socket->setProperty("answered", true);
    QList<QByteArray> lines = request.left(request.indexOf("\r\n\r\n")).split('\n');
    QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    // The second word of the request line: "GET /a?b=1 HTTP/1.1" records "/a?b=1".
    paths_.append(first.value(1));
    for (const auto& line : lines)
        if (line.toLower().startsWith("user-agent:")) user_agent_ = line.mid(11).trimmed();

    const Reply r = reply_;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + (r.status == 200 ? " OK" : " Error") + "\r\n";
    head += "Content-Type: " + r.content_type + "\r\nConnection: close\r\n";
    // Without a length the client cannot tell where an endless body stops. A declared_length
    // replaces the true size, so a test can announce more or less than it sends.
    if (r.delivery != Delivery::Endless)
        head += "Content-Length: " + QByteArray::number(r.declared_length.value_or(r.body.size())) + "\r\n";
    head += "\r\n";
    socket->write(head);
    switch (r.delivery) {
    case Delivery::Whole:
        socket->write(r.body);
        socket->disconnectFromHost();
        break;
    case Delivery::CutShort:
        socket->write(r.body.left(r.body.size() / 2));
        socket->disconnectFromHost();
        break;
    case Delivery::Stall: break;
    case Delivery::Endless: {
        auto* timer = new QTimer(socket);
        QPointer<QTcpSocket> guard(socket);
        connect(timer, &QTimer::timeout, socket, [guard] {
            // New data waits while 4 MiB or more are unsent, so a slow client does not make the
            // buffer grow without end. The timer belongs to the socket and goes with it.
            if (guard && guard->state() == QAbstractSocket::ConnectedState && guard->bytesToWrite() < (1 << 22))
                guard->write(QByteArray(1 << 20, 'x'));
        });
        timer->start(1);
        break;
    }
    case Delivery::Trickle: {
        auto* timer = new QTimer(socket);
        QPointer<QTcpSocket> guard(socket);
        auto sent = std::make_shared<qsizetype>(0);
        // The body is copied into the handler because it is still being sent after serve() has
        // returned and the local reply is gone.
        connect(timer, &QTimer::timeout, socket, [guard, sent, body = r.body] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState || *sent >= body.size()) return;
            guard->write(body.mid((*sent)++, 1));
        });
        timer->start(r.trickle_ms);
        break;
    }
    }
}

bool wait_until(const std::function<bool()>& condition, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!condition()) {
        if (clock.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void spin_events(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

namespace {

QImage gradient(int width, int height)
{
    QImage img(width, height, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor(10, 20, 60));
    g.setColorAt(1, QColor(90, 60, 30));
    p.fillRect(img.rect(), g);
    p.setPen(Qt::white);
    // The points sit at fixed steps, not random ones, so the same size gives the same picture each
    // time.
    for (int i = 0; i < 60; ++i) p.drawPoint((i * 97) % width, (i * 53) % height);
    return img;
}

QByteArray encode(const QImage& img, const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format);
    return out;
}

}  // namespace

QByteArray jpeg_bytes(int width, int height) { return encode(gradient(width, height), "JPG"); }

QByteArray png_bytes(int width, int height) { return encode(gradient(width, height), "PNG"); }

}  // namespace keldary::test
