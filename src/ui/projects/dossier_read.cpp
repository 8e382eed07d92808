#include "ui/projects/dossier_read.h"

#include "base/logs.h"
#include "base/threads.h"
#include "db/engine.h"
#include "domain/context/filters.h"
#include "domain/projects/capture_goals.h"
#include "domain/projects/project_merge.h"
#include "domain/projects/project_split.h"
#include "domain/sky/field_preferences.h"

#include <QTimer>

#include <algorithm>

namespace keldary::ui {

namespace {

const log::Logger& read_log() { return log::get("keldary.ui.projects.detail"); }

}  // namespace

std::optional<int64_t> dossier_night_choice(const std::optional<int64_t>& remembered,
                                            const std::vector<projects::ProjectNight>& nights)
{
    if (nights.empty()) return std::nullopt;
    if (remembered && std::any_of(nights.begin(), nights.end(), [&](const projects::ProjectNight& n) {
            return n.session_id == *remembered;
        }))
        return remembered;
    return nights.back().session_id;
}

std::string dossier_settle_choice(const std::optional<std::string>& choice,
                                  const std::vector<stats::SessionActivity>& nights)
{
    if (nights.empty()) return {};
    if (choice && choice->empty()) return {};
    if (choice)
        for (const auto& n : nights)
            if (n.date == *choice) return *choice;
    return nights.back().date;
}

std::optional<std::vector<int64_t>> dossier_choice_sessions(const std::string& choice,
                                                            const std::vector<stats::SessionActivity>& nights)
{
    if (choice.empty()) return std::nullopt;
    for (const auto& n : nights)
        if (n.date == choice) return n.session_ids;
    return std::vector<int64_t>{};
}

DossierNight read_dossier_night(db::Session& s, int64_t id)
{
    DossierNight r;
    r.tunables = settings::load(s);
    r.night = retrospect::retrospect(s, id, r.tunables);
    r.block_exists = s.scalar_int("SELECT id FROM session WHERE id = ?", id).has_value();
    if (const auto text = s.scalar_text("SELECT analysis_config FROM session WHERE id = ?", id))
        if (auto parsed = json_try_loads(*text); parsed && parsed->is_object()) r.stored = std::move(*parsed);
    return r;
}

DossierRead read_dossier(const DossierRequest& request)
{
    const int64_t id = request.project_id;
    DossierRead read = db::session_scope([&](db::Session& s) {
        DossierRead r;
        r.panel_ids = mosaic::panel_ids(s, id);
        r.detail = projects::detail(s, id, r.panel_ids);
        if (!r.detail) return r;
        r.nights = stats::session_activity(s, std::nullopt, id);
        r.choice = dossier_settle_choice(request.frames_choice, r.nights);
        r.rows = projects::light_rows(s, id, dossier_choice_sessions(*r.choice, r.nights));
        r.field = framing::framing(s, id, r.panel_ids);
        r.techniques = stats::project_techniques(s, id);
        std::vector<std::string> filter_names;
        for (const auto& f : r.detail->filters) filter_names.push_back(f.filter_name);
        r.filter_techniques = stats::filter_techniques(s, filter_names);
        // The inventory walks every frame of the archive: the signal lines and
        // the readiness board share one reading of it, and the thread keeps
        // it from its last read while nothing was committed since.
        static const std::vector<filters::FilterUsage> none;
        const std::vector<filters::FilterUsage>& inventory =
            !filter_names.empty() || r.field ? dossier_inventory_cache().inventory(s) : none;
        if (!filter_names.empty())
            r.signal_lines =
                capture_goals::project_signal_lines(capture_goals::described_filters(inventory), filter_names);
        if (r.field) r.readiness = project_readiness::readiness(s, *r.detail, *r.field, r.panel_ids, inventory);
        r.hidden_objects = field_preferences::hidden_objects(s, id);
        return r;
    });
    read.request = request;
    if (!read.detail) return read;
    // The role and the review fail alone: the dossier still shows without them.
    try {
        db::session_scope([&](db::Session& s) {
            if (mosaic::is_mosaic(s, id)) read.role.mosaic = mosaic::summary(s, id);
            read.role.is_panel =
                s.scalar_int("SELECT mosaic_id FROM project WHERE id = ? AND mosaic_id IS NOT NULL", id).has_value();
            read.role.merged_here = !project_split::recorded(s, id).empty();
            read.role.blocks = int64_t(project_merge::sessions_of(s, id).size());
        });
    } catch (const std::exception& e) {
        read_log().exception("reading the mosaic role failed", e);
    }
    if (!request.orbel) return read;
    read.night_id = dossier_night_choice(request.chosen_night, read.detail->project_nights);
    if (!read.night_id) return read;
    const int64_t night = *read.night_id;
    try {
        read.night = db::session_scope([&](db::Session& s) { return read_dossier_night(s, night); });
    } catch (const std::exception& e) {
        read_log().exception("reading night " + std::to_string(night) + " failed", e);
        read.night = DossierNight{};
        read.night->night = retrospect::NightRetrospect{};
        read.night->night->skipped = e.what();
    }
    return read;
}

filters::AssignedInventoryCache& dossier_inventory_cache()
{
    thread_local filters::AssignedInventoryCache cache;
    return cache;
}

void DossierReadWorker::run(quint64 serial, const DossierReadFunction& read, const DossierRequest& request,
                            std::shared_ptr<const std::atomic<bool>> stop)
{
    std::optional<db::StopStatementsWhen> stopping;
    if (stop) stopping.emplace(std::move(stop));
    // Nothing may leave the thread's event loop: every failure is reported.
    try {
        auto answer = std::make_shared<DossierRead>(read ? read(request) : read_dossier(request));
        emit finished(serial, answer);
    } catch (const std::exception& e) {
        emit failed(serial, QString::fromStdString(e.what()));
    } catch (...) {
        emit failed(serial, QStringLiteral("unknown error"));
    }
}

DossierReadController::DossierReadController(QObject* parent, DossierReadFunction read)
    : QObject(parent), read_(std::move(read))
{
    qRegisterMetaType<DossierAnswer>();
}

DossierReadController::~DossierReadController() { stop(); }

void DossierReadController::request(const DossierRequest& request)
{
    if (stopped_) return;
    // The read starts from the event loop, so the requests of one turn (a
    // write reloads the page, then the window reloads the section it changed)
    // cost one read. While a read runs the request waits for its answer,
    // which it replaces.
    pending_ = request;
    if (running_ && running_stop_ && running_project_ != request.project_id) running_stop_->store(true);
    if (running_ || scheduled_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        if (stopped_ || running_ || !pending_) return;
        const DossierRequest next = *pending_;
        pending_.reset();
        start(next);
    });
}

void DossierReadController::start_thread()
{
    auto* thread = new QThread(this);
    thread->setObjectName(QStringLiteral("dossier-read"));
    auto* worker = new DossierReadWorker;
    worker->moveToThread(thread);
    // Named before its event loop runs the first read.
    connect(thread, &QThread::started, worker, [] { set_thread_name("dossier-read"); });
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(
        worker, &DossierReadWorker::finished, this,
        [this](quint64 serial, const DossierAnswer& read) { answer(serial, [&] { emit finished(read); }); },
        Qt::QueuedConnection);
    connect(
        worker, &DossierReadWorker::failed, this,
        [this](quint64 serial, const QString& message) {
            const qint64 project = running_project_;
            answer(serial, [&] { emit failed(project, message); });
        },
        Qt::QueuedConnection);
    thread_ = thread;
    worker_ = worker;
    thread->start();
}

void DossierReadController::start(const DossierRequest& request)
{
    if (!thread_) start_thread();
    const quint64 serial = ++last_serial_;
    running_ = serial;
    running_project_ = request.project_id;
    running_stop_ = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        worker_.data(),
        [worker = worker_.data(), serial, read = read_, request, stop = running_stop_] {
            worker->run(serial, read, request, stop);
        },
        Qt::QueuedConnection);
    emit started(request.project_id);
}

template <class Emit>
void DossierReadController::answer(quint64 serial, Emit&& pass_on)
{
    // Stopped, or the answer of a read already given up.
    if (stopped_ || serial != running_) return;
    running_ = 0;
    if (pending_) {
        // A newer request came while this one was read: it wins.
        const DossierRequest next = *pending_;
        pending_.reset();
        start(next);
        return;
    }
    pass_on();
}

void DossierReadController::tear_down()
{
    QThread* thread = thread_;
    thread_ = nullptr;
    worker_ = nullptr;
    running_ = 0;
    if (!thread) return;
    // Its event loop ends after the running read; the worker goes with it.
    stop_thread(thread);
    thread->deleteLater();
}

void DossierReadController::stop()
{
    stopped_ = true;
    pending_.reset();
    if (running_stop_) running_stop_->store(true);
    tear_down();
}

}  // namespace keldary::ui
