#pragma once
// What every online view does with a network reply beyond sending it.
//
// The toolkit's transfer timeout ends only a reply that stops moving: a server
// that trickles a byte now and then keeps it alive for ever, and the view
// keeps saying that it loads. A reply therefore also gets an overall deadline
// from the moment it is sent. And a failed reply says which of the things a
// user can act on happened: no connection, an error answered by the server,
// no answer in time, or an answer that sends the request where it is not
// followed; the view words it in its own terms.
//
// GUI thread only, like the replies themselves.
#include <QNetworkReply>

namespace keldary::ui::online {

// The longest an online reply may take from its request to its last byte.
inline constexpr int REPLY_DEADLINE_MS = 30000;

enum class Outcome {
    Answered,      // no network error: the body is there to be judged
    NoConnection,  // the server could not be reached or dropped the connection
    ServerError,   // the server answered with an HTTP error status (400 and above)
    TimedOut,      // no progress for the transfer timeout, or past the deadline
    BadRedirect,   // the server sent the request on to an address not followed (a loop, a local file)
    TooLarge,      // ended by the view: the body passed its cap
    Abandoned,     // ended by the view: no longer wanted
};

// Ends the reply as TimedOut once `deadline_ms` have passed from now, unless
// it has finished by then.
void arm_deadline(QNetworkReply* reply, int deadline_ms);
// Aborts the reply, its outcome fixed to `why` (TooLarge or Abandoned), so
// that its end is not taken for a failure of the server or the network.
void end_reply(QNetworkReply* reply, Outcome why);
// What became of a finished reply.
Outcome outcome(const QNetworkReply* reply);
// The HTTP status of a reply; 0 when none came. For a ServerError always an
// error status (400 and above).
int http_status(const QNetworkReply* reply);

}  // namespace keldary::ui::online
