#include "ui/kit/online_reply.h"

#include <QNetworkRequest>
#include <QTimer>

namespace keldary::ui::online {

namespace {

constexpr const char* OUTCOME_PROPERTY = "keldary_reply_outcome";

}  // namespace

void arm_deadline(QNetworkReply* reply, int deadline_ms)
{
    // Parented to the reply, the timer goes with it; a reply disposed of
    // before its deadline leaves nothing behind.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply] {
        if (!reply->isFinished()) end_reply(reply, Outcome::TimedOut);
    });
    timer->start(deadline_ms);
}

void end_reply(QNetworkReply* reply, Outcome why)
{
    // The first reason holds: an abort may finish the reply at once, and a
    // later abort of a finished reply changes nothing.
    if (!reply->property(OUTCOME_PROPERTY).isValid()) reply->setProperty(OUTCOME_PROPERTY, int(why));
    reply->abort();
}

Outcome outcome(const QNetworkReply* reply)
{
    const QVariant fixed = reply->property(OUTCOME_PROPERTY);
    if (fixed.isValid()) return Outcome(fixed.toInt());
    switch (reply->error()) {
    case QNetworkReply::NoError: return Outcome::Answered;
    // The toolkit's transfer timeout aborts the reply; every other abort of
    // the program's own goes through end_reply.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError: return Outcome::TimedOut;
    // A server that answered with a redirect round in a loop, to a less safe
    // address or to another scheme (file:, ftp:) was reached: no connection
    // is missing. The toolkit names another scheme an unknown protocol.
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError: return Outcome::BadRedirect;
    case QNetworkReply::ProtocolUnknownError:
        if (reply->request().url().scheme().startsWith(QLatin1String("http"))) return Outcome::BadRedirect;
        break;
    default: break;
    }
    // The toolkit's errors of the content and server classes are its names
    // for HTTP error statuses; anything else (a body cut off after a good
    // status among them) is a connection that failed.
    const int code = int(reply->error());
    const bool answered_error =
        (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError) ||
        (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError);
    return answered_error ? Outcome::ServerError : Outcome::NoConnection;
}

int http_status(const QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400 || reply->error() == QNetworkReply::NoError) return status;
    // For an address of which the disk cache holds a good reply, an error
    // answered may leave that reply's 200 in the attribute; the error itself
    // names the status.
    switch (reply->error()) {
    case QNetworkReply::AuthenticationRequiredError: return 401;
    case QNetworkReply::ContentAccessDenied: return 403;
    case QNetworkReply::ContentNotFoundError: return 404;
    case QNetworkReply::ContentOperationNotPermittedError: return 405;
    case QNetworkReply::ContentConflictError: return 409;
    case QNetworkReply::ContentGoneError: return 410;
    case QNetworkReply::UnknownContentError: return 400;
    case QNetworkReply::InternalServerError: return 500;
    case QNetworkReply::OperationNotImplementedError: return 501;
    case QNetworkReply::ServiceUnavailableError: return 503;
    case QNetworkReply::UnknownServerError: return 500;
    default: return status;
    }
}

}  // namespace keldary::ui::online
