#pragma once
// A small HTTP server on 127.0.0.1 for the benchmarks of the online views. It
// runs on a thread of its own, so that what it does to answer never counts as
// the window's time, and answers every GET with what the benchmark set: a
// body whole, a byte at a time, or nothing at all. Replies are never cached.
#include <QByteArray>
#include <QHostAddress>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace keldary::bench {

class LocalHttpServer {
public:
    struct Answer {
        int status = 200;
        QByteArray type = "image/png";
        QByteArray body;
        int trickle_ms = 0;  // one byte every this many ms
        bool stall = false;  // never answer
    };

    LocalHttpServer()
    {
        home_.moveToThread(&thread_);
        thread_.setObjectName(QStringLiteral("bench-http"));
        thread_.start();
        QMetaObject::invokeMethod(
            &home_,
            [this] {
                server_ = new QTcpServer(&home_);
                QObject::connect(server_, &QTcpServer::newConnection, &home_, [this] {
                    while (QTcpSocket* socket = server_->nextPendingConnection()) {
                        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                    }
                });
                server_->listen(QHostAddress::LocalHost, 0);
                port_ = server_->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }
    ~LocalHttpServer()
    {
        QMetaObject::invokeMethod(
            &home_,
            [this] {
                // Sockets and their timers are children of the server's home.
                for (QObject* child : home_.children()) delete child;
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    QString base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    void set_answer(Answer answer)
    {
        QMutexLocker lock(&mutex_);
        answer_ = std::move(answer);
    }
    int requests() const { return requests_.load(); }

private:
    void serve(QTcpSocket* socket)
    {
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        for (qsizetype end = buffer.indexOf("\r\n\r\n"); end >= 0; end = buffer.indexOf("\r\n\r\n")) {
            buffer.remove(0, end + 4);
            ++requests_;
            Answer a;
            {
                QMutexLocker lock(&mutex_);
                a = answer_;
            }
            if (a.stall) continue;
            QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + (a.status == 200 ? " OK" : " Error") +
                "\r\nContent-Type: " + a.type +
                "\r\nCache-Control: no-store\r\nContent-Length: " + QByteArray::number(a.body.size()) + "\r\n\r\n";
            if (a.trickle_ms <= 0) {
                socket->write(head + a.body);
                continue;
            }
            socket->write(head);
            auto* timer = new QTimer(socket);
            auto sent = std::make_shared<qsizetype>(0);
            QPointer<QTcpSocket> guard(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [guard, timer, sent, body = a.body] {
                if (!guard || *sent >= body.size()) return timer->stop();
                guard->write(body.mid((*sent)++, 1));
            });
            timer->start(a.trickle_ms);
        }
        socket->setProperty("buffer", buffer);
    }

    QThread thread_;
    QObject home_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    mutable QMutex mutex_;
    Answer answer_;
    std::atomic<int> requests_{0};
};

}  // namespace keldary::bench
