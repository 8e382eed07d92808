#pragma once
// Reads the safety snapshot off the GUI thread, one read at a time on a
// thread named "safety-overview"; requests made during a read fold into one
// more read after it.
#include "domain/safety/safety.h"

#include <QObject>

#include <functional>

namespace keldary::ui {

// How a read gets its snapshot: by default its own unit of work and the
// built-in probes. Runs on the read's thread.
using SafetyRead = std::function<safety::SafetyOverview()>;
SafetyRead default_safety_read();

class BackgroundJob;

// Owned by the safety page on the GUI thread; its reads run as jobs of one
// BackgroundJob, and stopping one ends its statements at once.
class SafetyController : public QObject {
    Q_OBJECT
public:
    explicit SafetyController(QObject* parent = nullptr, SafetyRead read = {});
    ~SafetyController() override;

    void start();
    void stop();
    bool busy() const;
    bool stopped() const { return stopped_; }
    bool pending() const { return pending_; }

signals:
    void started();
    void finished(const keldary::safety::SafetyOverview& snapshot);
    void failed(const QString& message);

private:
    template <class Emit>
    void result(Emit&& emit_result);

    SafetyRead read_;
    BackgroundJob* job_;
    bool pending_ = false;
    bool stopped_ = false;
};

}  // namespace keldary::ui
