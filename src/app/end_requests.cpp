/*
 * Turns SIGTERM and SIGHUP into a single call of the close callback inside the event loop. The
 * handler writes the signal's number as one byte into a socket pair; a QSocketNotifier on the
 * other end wakes the loop, which drains the socket and runs the callback. Handler and object
 * share only a global descriptor, so the constructor publishes it before installing the handlers,
 * and the destructor restores the old handlers before withdrawing it.
 */
#include "app/end_requests.h"

#include "base/logs.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace keldary {

namespace {

const log::Logger& end_requests_log() { return log::get("keldary.app"); }

// Written by the handler, which may do nothing but async-signal-safe calls.
std::atomic<int> g_end_write_fd{-1};

constexpr int kEndSignals[] = {SIGTERM, SIGHUP};
struct sigaction g_end_previous[std::size(kEndSignals)];

void on_end_signal(int number)
{
    // The signal may land between a failed call and the interrupted code's look at errno, and
    // write can change errno.
    const int saved = errno;
    const int fd = g_end_write_fd.load();
    if (fd >= 0) {
        const char byte = char(number);
        // Full socket: a request is already waiting, which is enough.
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

const char* end_signal_name(int number)
{
    if (number == SIGTERM) return "SIGTERM";
    if (number == SIGHUP) return "SIGHUP";
    return "a signal";
}

}  // namespace

EndRequests::EndRequests(std::function<void()> close, QObject* parent) : QObject(parent), close_(std::move(close))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) {
        end_requests_log().warning(std::string("cannot take the system's requests to end as a close: ") +
                                   std::strerror(errno));
        // Both ends at -1 tell the destructor that no handler was installed and nothing needs
        // undoing.
        fds_[0] = fds_[1] = -1;
        return;
    }
    ::fcntl(fds_[1], F_SETFL, ::fcntl(fds_[1], F_GETFL) | O_NONBLOCK);
    ::fcntl(fds_[0], F_SETFL, ::fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { log::guard([this] { on_readable(); }); });
    g_end_write_fd.store(fds_[1]);
    for (size_t i = 0; i < std::size(kEndSignals); ++i) {
        struct sigaction action {};
        action.sa_handler = on_end_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kEndSignals[i], &action, &g_end_previous[i]);
    }
}

EndRequests::~EndRequests()
{
    if (fds_[1] < 0) return;
    for (size_t i = 0; i < std::size(kEndSignals); ++i) ::sigaction(kEndSignals[i], &g_end_previous[i], nullptr);
    g_end_write_fd.store(-1);
    // The notifier goes before its descriptor is closed, so it does not watch a closed one.
    delete notifier_;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void EndRequests::on_readable()
{
    char bytes[16];
    int last = 0;
    // Reads until the non-blocking socket is empty and read returns -1. Only the last byte counts:
    // 1 followed by 15 leaves 15.
    for (;;) {
        const auto n = ::read(fds_[0], bytes, sizeof bytes);
        if (n <= 0) break;
        last = bytes[n - 1];
    }
    if (last == 0 || received_ != 0) return;
    // Set before the callback, so a signal arriving while close_ runs an event loop of its own
    // does not call it again.
    received_ = last;
    end_requests_log().info(std::string("closing the window as the system asks (") + end_signal_name(last) + ")");
    if (close_) close_();
}

}  // namespace keldary
