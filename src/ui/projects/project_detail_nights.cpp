// The Nights tab of the dossier at work: one night chosen at a time and shown
// in the night review, the fixed profiles applied to that night or to the
// whole project, and the night assessment, which only this page starts.
#include "base/json.h"
#include "base/logs.h"
#include "db/engine.h"
#include "domain/night/analysis_options.h"
#include "domain/night/assessment_settings.h"
#include "domain/night/retrospect.h"
#include "domain/projects/capture_goals.h"
#include "domain/projects/fixed_profiles.h"
#include "ui/kit/components.h"
#include "ui/night/night_review.h"
#include "ui/night/profile_names.h"
#include "ui/projects/fixed_profile_selector.h"
#include "ui/projects/night_assessment_run.h"
#include "ui/projects/project_detail.h"
#include "ui/projects/project_nights.h"
#include "ui/window/background_job.h"
#include "ui/window/page_writes.h"

#include <QCoreApplication>
#include <QLayout>
#include <QPushButton>

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <utility>

namespace keldary::ui {
// A night's read, with the night it was asked for.
using ReadNight = std::shared_ptr<const std::pair<int64_t, DossierNight>>;
}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::ui::ReadNight)

namespace keldary::ui {

namespace {

QString nights_tr(const char* text) { return QCoreApplication::translate("ProjectDetailPage", text); }

const log::Logger& nights_log() { return log::get("keldary.ui.projects"); }

// The distinct line keys of a night's lines, in code-point order.
std::vector<std::string> retrospect_line_keys(const retrospect::NightRetrospect& night)
{
    std::set<std::string> keys;
    for (const auto& line : night.lines) keys.insert(line.line);
    return {keys.begin(), keys.end()};
}

}  // namespace

void ProjectDetailPage::build_night_review()
{
    // The review lives in the nights tab; building the tab may build the review.
    ensure_tab(QStringLiteral("nights"));
    if (review_) return;
    selector_ = new FixedAnalysisProfileSelector(review_shell_);
    selector_->hide();
    review_ = new NightReviewPanel(review_shell_);
    review_->configuration_action()->hide();
    if (auto* column = review_shell_->layout()) {
        column->addWidget(selector_);
        column->addWidget(review_);
    }
    connect(selector_, &FixedAnalysisProfileSelector::profile_requested, this,
            [this](qint64 session_id, const QString& key, const QString& scope) {
                apply_fixed_profile(session_id, key, scope);
            });
    connect(review_, &NightReviewPanel::assessment_requested, this,
            [this](int session_id) { assess_blocks({int64_t(session_id)}); });
    review_->clear(nights_tr("Select a night."));
}

NightAssessmentRun* ProjectDetailPage::assessment_run()
{
    if (!run_) {
        run_ = new NightAssessmentRun(work_, this, this);
        run_->reload = [this] { reload(); };
        connect(run_, &NightAssessmentRun::running_changed, this,
                [this](bool running) { assessment_running_changed(running); });
        connect(run_, &NightAssessmentRun::completed, this, [this] { emit changed(); });
    }
    return run_;
}

bool ProjectDetailPage::assessment_running() const { return run_ && run_->running(); }

void ProjectDetailPage::assessment_running_changed(bool running)
{
    build_night_review();
    review_->set_assessing(running);
    review_->configuration_action()->hide();
    selector_->setEnabled(!running);
    // One writer at a time: the run holds its unit of work until it commits.
    set_writes_blocked(running);
}

void ProjectDetailPage::stop_assessment()
{
    if (run_) run_->stop();
}

bool ProjectDetailPage::assess_blocks(const std::vector<int64_t>& session_ids)
{
    return assessment_run()->start(session_ids);
}

void ProjectDetailPage::restore_night()
{
    if (!detail_ || detail_->project_nights.empty()) {
        chosen_night_.reset();
        show_night(std::nullopt);
        return;
    }
    const auto& nights = detail_->project_nights;
    const bool still_here = chosen_night_ &&
        std::any_of(nights.begin(), nights.end(),
                    [this](const projects::ProjectNight& n) { return n.session_id == *chosen_night_; });
    select_night(still_here ? *chosen_night_ : nights.back().session_id);
}

void ProjectDetailPage::restore_night(const DossierRead& read)
{
    const auto night = detail_ ? dossier_night_choice(chosen_night_, detail_->project_nights) : std::nullopt;
    // The read chose with what the page remembered when it asked; a night
    // picked since is read here.
    if (!night || !orbel_ || !read.request.orbel || night != read.night_id || !read.night) {
        restore_night();
        return;
    }
    chosen_night_ = night;
    for (auto* card : night_column_->cards()) card->set_selected(card->record.session_id == *night);
    build_night_review();
    show_night_read(*night, *read.night);
}

void ProjectDetailPage::select_night(int64_t session_id)
{
    // The cards to mark are in the nights tab; a tab built now shows the
    // dossier's night first, then this one.
    ensure_tab(QStringLiteral("nights"));
    chosen_night_ = session_id;
    for (auto* card : night_column_->cards()) card->set_selected(card->record.session_id == session_id);
    show_night(session_id);
}

void ProjectDetailPage::open_night(int64_t session_id)
{
    select_night(session_id);
    show_tab(QStringLiteral("nights"));
}

void ProjectDetailPage::show_night(std::optional<int64_t> session_id)
{
    if (!orbel_) {
        chosen_night_ = session_id;
        return;
    }
    build_night_review();
    const bool known = session_id && detail_ &&
        std::any_of(detail_->project_nights.begin(), detail_->project_nights.end(),
                    [&](const projects::ProjectNight& n) { return n.session_id == *session_id; });
    if (!known) {
        chosen_night_.reset();
        review_->clear(nights_tr("Select a night."));
        selector_->hide();
        return;
    }
    chosen_night_ = session_id;
    // Modelling a night takes a while: the review shows the night it showed
    // until this one is read, and a newer pick drops this read.
    night_reader()->restart([id = *session_id](JobContext& ctx) {
        auto shown = std::make_shared<std::pair<int64_t, DossierNight>>(id, DossierNight{});
        try {
            shown->second = db::session_scope([id](db::Session& s) { return read_dossier_night(s, id); });
        } catch (const std::exception& e) {
            if (ctx.stop_requested()) throw JobCancelled{};
            // A night the model cannot read (a broken stored zone or date) reads as not modelled.
            nights_log().exception("reading night " + std::to_string(id) + " failed", e);
            shown->second.night = retrospect::NightRetrospect{};
            shown->second.night->skipped = e.what();
        }
        return QVariant::fromValue(ReadNight(std::move(shown)));
    });
}

BackgroundJob* ProjectDetailPage::night_reader()
{
    if (!night_read_) {
        night_read_ = new BackgroundJob(QStringLiteral("dossier-night"), this);
        night_read_->set_stops_statements(true);
        connect(night_read_, &BackgroundJob::finished, this, [this](const QVariant& v) {
            log::guard([&] {
                const auto shown = v.value<ReadNight>();
                // Another night was picked, or none, since this one was asked for.
                if (!shown || chosen_night_ != shown->first) return;
                build_night_review();
                show_night_read(shown->first, shown->second);
            });
        });
        connect(night_read_, &BackgroundJob::failed, this,
                [](const QString& message) { nights_log().error("reading a night failed: " + message.toStdString()); });
    }
    return night_read_;
}

void ProjectDetailPage::show_night_read(int64_t id, const DossierNight& shown)
{
    if (!shown.night || !shown.night->computed()) {
        const std::string reason =
            shown.night ? shown.night->skipped.value_or("no night date") : std::string("no night date");
        review_->clear(nights_tr("This night cannot be modelled: {reason}.")
                           .replace(QStringLiteral("{reason}"), QString::fromStdString(reason)));
        selector_->hide();
        return;
    }
    review_->set_result(*shown.night, shown.tunables.min_altitude_deg());
    review_->configuration_action()->hide();
    if (!shown.block_exists) return;
    const auto keys = retrospect_line_keys(*shown.night);
    const auto options =
        analysis_options::from_record(shown.stored, keys, shown.tunables.aggregate(), shown.tunables.min_coverage());
    selector_->set_context(id, keys, options);
    selector_->show();
}

void ProjectDetailPage::apply_fixed_profile(int64_t session_id, const QString& key, const QString& scope)
{
    std::vector<std::string> dossier_lines;
    std::vector<std::string> filter_names;
    if (detail_) {
        for (const auto& line : detail_->lines) dossier_lines.push_back(line.line);
        for (const auto& f : detail_->filters) filter_names.push_back(f.filter_name);
    }
    // Stored under its English name, shown translated wherever it is read.
    const std::string name = fixed_profile_stored_name(key);
    const std::string profile = key.toStdString();
    // Off the window's thread, after the page's other writes: the night is
    // modelled and the options stored in one unit of work.
    writes_->submit(
        [=](db::Session& s) -> QVariant {
            const auto tunables = settings::load(s);
            if (!s.scalar_int("SELECT id FROM session WHERE id = ?", session_id)) return QVariant();
            const auto night = retrospect::retrospect(s, session_id, tunables);
            if (!night) return QVariant();
            const auto project = s.scalar_int("SELECT project_id FROM session WHERE id = ?", session_id);
            std::vector<int64_t> ids;
            std::set<std::string> keys;
            if (scope == QStringLiteral("project") && project) {
                auto& st = s.prepare("SELECT id FROM session WHERE project_id = ? ORDER BY session_date, id");
                st.bind_all(*project);
                while (st.step()) ids.push_back(st.get_int(0));
                st.reset();
                if (!dossier_lines.empty()) {
                    keys.insert(dossier_lines.begin(), dossier_lines.end());
                } else {
                    // No verdict speaks of a line yet: the project's signal lines
                    // and this night's, so a focus profile keeps its line alone.
                    for (const auto& line : capture_goals::project_signal_lines(s, filter_names)) keys.insert(line);
                    for (const auto& line : retrospect_line_keys(*night)) keys.insert(line);
                }
            } else {
                ids.push_back(session_id);
                for (const auto& line : retrospect_line_keys(*night)) keys.insert(line);
            }
            const auto options = fixed_profiles::fixed_analysis_options(
                profile, std::vector<std::string>(keys.begin(), keys.end()), name);
            analysis_options::save_record(s, ids, options.as_record());
            return QVariant::fromValue(QList<qint64>(ids.begin(), ids.end()));
        },
        [this](const QVariant& answer) {
            if (!answer.isValid()) return;
            const auto blocks = answer.value<QList<qint64>>();
            assess_blocks(std::vector<int64_t>(blocks.begin(), blocks.end()));
        },
        [this](const QString& message) {
            nights_log().error("applying a fixed profile failed: " + message.toStdString());
            emit work_->failed(nights_tr("Assessment failed"), message);
        });
}

}  // namespace keldary::ui
