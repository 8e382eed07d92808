#include "ui/projects/night_assessment_run.h"

#include "base/logs.h"
#include "db/engine.h"
#include "domain/night/assessment_settings.h"
#include "ui/kit/components.h"
#include "ui/night/assessment_worker.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>

#include <exception>

namespace keldary::ui {

namespace {
// The class sits in a namespace, so tr() would look under the qualified name.
QString run_tr(const char* text) { return QCoreApplication::translate("NightAssessmentRun", text); }
// A count with the noun in the language's plural form ("%Ln" in the text).
QString run_tr(const char* text, int n) { return QCoreApplication::translate("NightAssessmentRun", text, nullptr, n); }
}  // namespace

NightAssessmentRun::NightAssessmentRun(WorkReporter* work, QWidget* dialog_parent, QObject* parent)
    : QObject(parent), work_(work), dialog_parent_(dialog_parent)
{
    warn_notes = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::warning(parent, title, text);
    };
}

NightAssessmentRun::~NightAssessmentRun()
{
    // The owner is being torn down: wait for the run, tell nobody.
    blockSignals(true);
    stop();
}

bool NightAssessmentRun::start(const std::vector<int64_t>& session_ids)
{
    if (worker_ || session_ids.empty()) return false;
    settings::AssessmentSettings tunables;
    try {
        tunables = db::session_scope([](db::Session& s) { return settings::load(s); });
    } catch (const std::exception& e) {
        log::get("keldary.ui.projects").exception("could not read the assessment settings", e);
        if (work_) emit work_->failed(run_tr("Assessment failed"), QString::fromStdString(e.what()));
        return false;
    }
    worker_ = new AssessmentWorker(std::move(tunables), session_ids, this);
    connect(worker_, &AssessmentWorker::finished, this, &NightAssessmentRun::on_finished);
    connect(worker_, &AssessmentWorker::failed, this, &NightAssessmentRun::on_failed);
    if (work_) connect(worker_, &AssessmentWorker::progress, work_.data(), &WorkReporter::progress);
    emit running_changed(true);
    const int count = int(session_ids.size());
    if (work_) emit work_->started(run_tr("Analysing %Ln night(s)…", count), count);
    worker_->start();
    return true;
}

void NightAssessmentRun::stop()
{
    if (!worker_) return;
    AssessmentWorker* worker = worker_;
    worker_ = nullptr;
    // A run in its statements ends at once and writes nothing; one whose
    // commit is already being written is left to finish on its own thread.
    worker->stop();
    worker->disconnect();
    // A report of the worker may still be on the stack: delete it later.
    worker->deleteLater();
    emit running_changed(false);
}

void NightAssessmentRun::on_finished(const assessment::AssessmentResult& result)
{
    stop();
    if (reload) reload();
    if (!result.notes.empty() && warn_notes) {
        QStringList notes;
        for (const auto& note : result.notes) notes << QString::fromStdString(note);
        warn_notes(dialog_parent_, run_tr("The threshold does not suit the site"), notes.join(QStringLiteral("\n\n")));
    }
    if (work_) emit work_->finished(run_tr("%Ln night(s) analysed", int(result.sessions)));
    emit completed(result);
}

void NightAssessmentRun::on_failed(const QString& message)
{
    stop();
    if (work_) emit work_->failed(run_tr("Assessment failed"), message);
    emit run_failed(message);
}

}  // namespace keldary::ui
