#pragma once
// A small HTTP server on 127.0.0.1 for the sky cutout tests: it answers every
// GET with the reply the test set, and counts the requests it saw. Runs on the
// test's own event loop; wait with wait_until() while replies travel.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <optional>

class QTcpSocket;

namespace keldary::test {

class SkyTestServer : public QObject {
    Q_OBJECT
public:
    enum class Delivery {
        Whole,     // the body, with its Content-Length
        CutShort,  // Content-Length of the whole body, half of it sent, then closed
        Stall,     // headers sent, then nothing until the client gives up
        Endless,   // no Content-Length, body chunks until the client gives up
        Trickle,   // the body with its Content-Length, one byte every trickle_ms
    };
    struct Reply {
        int status = 200;
        QByteArray content_type = "image/jpeg";
        QByteArray body;
        Delivery delivery = Delivery::Whole;
        std::optional<qint64> declared_length;  // a Content-Length other than the body's
        int trickle_ms = 200;
    };

    explicit SkyTestServer(QObject* parent = nullptr);
    // "http://127.0.0.1:<port>", the host the cutout setting points at.
    QString base_url() const;
    void set_reply(const Reply& reply) { reply_ = reply; }
    int requests() const { return int(paths_.size()); }
    const QList<QByteArray>& paths() const { return paths_; }
    QByteArray last_user_agent() const { return user_agent_; }

private:
    void serve(QTcpSocket* socket);

    QTcpServer server_;
    Reply reply_;
    QList<QByteArray> paths_;
    QByteArray user_agent_;
};

// Runs the event loop until the condition holds or the time is up.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 60000);
// Runs the event loop for a while (to show that nothing happens).
void spin_events(int ms);
// Image bytes made with QImage: a gradient of the given size.
QByteArray jpeg_bytes(int width, int height);
QByteArray png_bytes(int width, int height);

}  // namespace keldary::test
