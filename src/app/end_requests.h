#pragma once
// The system's requests to end the program (SIGTERM at a logout or a system
// shutdown, SIGHUP when its terminal goes) taken as a close by the user: the
// window closes, runs stop between steps and keep what they did, within the
// same second. The signal handler only writes to a socket; the window's
// thread reads it in its event loop and does the rest.
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace keldary {

class EndRequests : public QObject {
public:
    // Installs the handlers for SIGTERM and SIGHUP; `close` runs on the
    // window's thread at the first request. One at a time in a process.
    explicit EndRequests(std::function<void()> close, QObject* parent = nullptr);
    // Puts the previous handlers back.
    ~EndRequests() override;
    EndRequests(const EndRequests&) = delete;
    EndRequests& operator=(const EndRequests&) = delete;

    // The signal the first request came with (0: none yet).
    int received() const { return received_; }

private:
    void on_readable();

    std::function<void()> close_;
    int fds_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    int received_ = 0;
};

}  // namespace keldary
