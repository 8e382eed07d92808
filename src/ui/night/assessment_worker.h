#pragma once
// Runs the window assessment off the interface thread, on the thread
// "night-assessment": one unit of work for the whole run, committed before
// `finished` is emitted, so whoever reloads on it reads committed verdicts.
// The owner (the projects area) starts at most one run at a time; stopping
// ends a run between two blocks (or in the statement it is in) and rolls all
// of its verdicts back, so a closing window never waits for a whole run.
#include "domain/night/assessment.h"
#include "domain/night/assessment_settings.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace keldary::ui {

class BackgroundJob;

class AssessmentWorker : public QObject {
    Q_OBJECT
public:
    static constexpr const char* THREAD_NAME = "night-assessment";

    // The tunables are loaded by the caller; no ids judges the whole archive.
    AssessmentWorker(settings::AssessmentSettings settings, std::optional<std::vector<int64_t>> session_ids,
                     QObject* parent = nullptr);
    ~AssessmentWorker() override;

    // Starts the run; false, and nothing starts, while one is running.
    bool start();
    bool busy() const;
    // Stops a running assessment, which writes nothing, and releases its
    // thread; no signal follows.
    void stop();

signals:
    void finished(const keldary::assessment::AssessmentResult& result);
    void failed(const QString& message);
    // Blocks done, blocks in the run, the night date of the block just judged ("" without one).
    void progress(int current, int total, const QString& night);

private:
    settings::AssessmentSettings settings_;
    std::optional<std::vector<int64_t>> session_ids_;
    BackgroundJob* job_;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::assessment::AssessmentResult)
