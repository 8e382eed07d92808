#include "ui/projects/dossier_read.h"

#include "base/logs.h"
#include "db/engine.h"
#include "db/features.h"
#include "domain/context/filters.h"
#include "domain/projects/capture_goals.h"
#include "domain/projects/project_merge.h"
#include "domain/projects/project_split.h"
#include "domain/sky/field_preferences.h"
#include "ui/window/background_job.h"

#include <QTimer>

#include <algorithm>
#include <utility>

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

FramesNightRead read_frames_night(db::Session& s, int64_t project_id, const std::string& choice)
{
    FramesNightRead r;
    r.project_id = project_id;
    r.choice = choice;
    r.nights = stats::session_activity(s, std::nullopt, project_id);
    r.rows = projects::light_rows(s, project_id, dossier_choice_sessions(choice, r.nights));
    return r;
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
    auto& cache = dossier_inventory_cache();
    const auto ticket = cache.ticket();
    DossierRequest asked = request;
    DossierRead read = db::session_scope([&](db::Session& s) {
        if (asked.read_switch) asked.orbel = features::orbel_enabled(s);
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
        // the readiness board share one reading of it, kept from an earlier
        // read while nothing was committed since.
        const auto inventory = !filter_names.empty() || r.field ? cache.inventory(s, ticket) : nullptr;
        if (!filter_names.empty())
            r.signal_lines =
                capture_goals::project_signal_lines(capture_goals::described_filters(*inventory), filter_names);
        if (r.field) r.readiness = project_readiness::readiness(s, *r.detail, *r.field, r.panel_ids, *inventory);
        r.hidden_objects = field_preferences::hidden_objects(s, id);
        return r;
    });
    read.request = asked;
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
    if (!asked.orbel) return read;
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

filters::SharedInventoryCache& dossier_inventory_cache() { return filters::shared_inventory_cache(); }

DossierReadController::DossierReadController(QObject* parent, DossierReadFunction read)
    : QObject(parent), read_(std::move(read)), job_(new BackgroundJob(QStringLiteral("dossier-read"), this))
{
    qRegisterMetaType<DossierAnswer>();
    // A read leaves nothing behind: its statements end as soon as nobody
    // wants its answer, and a stopped read reports nothing.
    job_->set_stops_statements(true);
    connect(job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        const auto read = v.value<DossierAnswer>();
        answer([&] { emit finished(read); });
    });
    connect(job_, &BackgroundJob::failed, this, [this](const QString& message) {
        const qint64 project = running_project_;
        answer([&] { emit failed(project, message); });
    });
    connect(job_, &BackgroundJob::cancelled, this, [this] { answer([] {}); });
}

DossierReadController::~DossierReadController() { stop(); }

void DossierReadController::request(const DossierRequest& request)
{
    if (stopped_) return;
    // The read starts from the event loop, so the requests of one turn (a
    // write reloads the page, then the window reloads the section it changed)
    // cost one read.
    pending_ = request;
    if (scheduled_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        if (stopped_ || !pending_) return;
        // Asked again for the project being read (a commit told of during a
        // scan): it waits for the running read, which stopping each time
        // would starve.
        if (running_ && running_project_ == pending_->project_id) return;
        start(*std::exchange(pending_, std::nullopt));
    });
}

void DossierReadController::start(const DossierRequest& request)
{
    running_ = true;
    running_project_ = request.project_id;
    // A running read of another project is stopped and reports nothing.
    job_->restart([read = read_, request](JobContext&) {
        return QVariant::fromValue(
            DossierAnswer(std::make_shared<DossierRead>(read ? read(request) : read_dossier(request))));
    });
    emit started(request.project_id);
}

template <class Emit>
void DossierReadController::answer(Emit&& pass_on)
{
    if (stopped_ || !running_) return;
    running_ = false;
    if (pending_) {
        // A newer request came while this one was read: it wins. One asked
        // this turn starts from the event loop.
        if (!scheduled_) start(*std::exchange(pending_, std::nullopt));
        return;
    }
    pass_on();
}

void DossierReadController::stop()
{
    stopped_ = true;
    pending_.reset();
    running_ = false;
    // Its statements end at once; the thread is joined.
    job_->stop();
}

}  // namespace keldary::ui
