// The planner page's frame, its "Selected night" tab, the filling of every
// choice list, the target search and the one-night read-out, each read off
// the window's thread.
#include "ui/planner/planner_page.h"

#include "base/errors.h"
#include "base/logs.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "db/selections.h"
#include "db/sqlite.h"
#include "domain/context/filters.h"
#include "domain/context/sites.h"
#include "domain/figures/stats.h"
#include "domain/night/assessment_settings.h"
#include "domain/night/night_detail.h"
#include "domain/sky/catalog.h"
#include "domain/sky/targets.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/night/night_chart.h"
#include "ui/planner/planner_fields.h"
#include "ui/planner/planner_heatmap.h"
#include "ui/window/background_job.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

namespace keldary::ui {

namespace planner_ui {

// The choice lists as one read gives them.
struct ChoicesRead {
    // Holds just the sites whose sky brightness is known, in name order; the one-night computation
    // cannot run without that value.
    std::vector<SiteChoice> sites;
    // Label shown in the list, paired with the kind and evaluated bands. A filter for which no
    // band could be evaluated is left out.
    std::vector<std::pair<QString, FilterChoice>> filters;
    std::vector<TargetChoice> projects;
};

// One night's read-out, or why there is none.
struct NightRead {
    // The value `night_serial_` had when the read was asked for. `apply_night` drops the read if
    // the counter has moved on since.
    quint64 serial = 0;
    // Empty when the computation was refused or failed; `failure` then carries the text shown
    // instead.
    std::optional<night::NightDetail> detail;
    // Name, time zone and altitude limit as used for this computation, so drawing does not go back
    // to the lists, whose selection may have changed meanwhile.
    NightContext context;
    QString failure;
};

// What a search of the deep-sky catalogue found for one list.
struct SearchRead {
    // Used as an identity only: the worker carries the pointer without touching the widget, and
    // `apply_search` compares it on the window's thread.
    const QComboBox* list = nullptr;
    quint64 serial = 0;
    std::vector<catalog::CatalogObject> found;
};

}  // namespace planner_ui

}  // namespace keldary::ui

// The macro has to stand at global scope and before the first QVariant use of the type, which is
// why the namespace is closed and opened again around it. The variants carry shared pointers to
// const, so passing a result between threads copies a pointer and not the lists.
Q_DECLARE_METATYPE(std::shared_ptr<const keldary::ui::planner_ui::ChoicesRead>)
Q_DECLARE_METATYPE(std::shared_ptr<const keldary::ui::planner_ui::NightRead>)
Q_DECLARE_METATYPE(std::shared_ptr<const keldary::ui::planner_ui::SearchRead>)

namespace keldary::ui {

using namespace planner_ui;

namespace {

using ChoicesPtr = std::shared_ptr<const ChoicesRead>;
using NightPtr = std::shared_ptr<const NightRead>;
using SearchPtr = std::shared_ptr<const SearchRead>;

// The context "PlannerPage" must stay equal to the one in the QT_TRANSLATE_NOOP marks below, or
// those texts would no longer find their translation.
QString planner_tr(const char* text) { return QCoreApplication::translate("PlannerPage", text); }
QString planner_q(const std::string& s) { return QString::fromStdString(s); }
QString planner_fixed(double value, int decimals) { return planner_q(format_fixed(value, decimals)); }


// Projects without stored coordinates take the median pointing of their raw
// lights, read for all of them in one query ordered by project instead of one
// query per project.
std::map<int64_t, targets::Pointing> planner_project_centres(db::Session& s, const std::vector<int64_t>& ids)
{
    // Gathers the pointings over all chunks before any median is taken. A project without a usable
    // light gets no entry at all, so the medians below never see an empty list.
    std::map<int64_t, std::vector<std::pair<double, double>>> rows;
    // One statement takes a limited number of bound values, so the ids go in chunks: with one id
    // more than `kMaxBoundIds` there are two queries, the second with a single mark. Without ids
    // the loop does not run and no empty IN list is built.
    for (size_t start = 0; start < ids.size(); start += db::kMaxBoundIds) {
        const size_t end = std::min(ids.size(), start + db::kMaxBoundIds);
        std::string marks;
        // Builds one mark per id, for three ids "?,?,?".
        for (size_t i = start; i < end; ++i) marks += i == start ? "?" : ",?";
        auto st = s.conn().prepare("SELECT project_id, frame_ra_deg, frame_dec_deg FROM frame WHERE project_id IN (" +
                                   marks + ") AND " + selections::raw_lights() +
                                   " AND frame_ra_deg IS NOT NULL AND frame_dec_deg IS NOT NULL");
        // Bind positions count from 1 and start anew with each statement, hence the index relative
        // to the chunk and not to the whole list.
        for (size_t i = start; i < end; ++i) st->bind(int(i - start + 1), ids[i]);
        while (st->step()) rows[st->get_int(0)].emplace_back(st->get_double(1), st->get_double(2));
    }
    std::map<int64_t, targets::Pointing> centres;
    for (const auto& [id, pointings] : rows) centres[id] = targets::median_pointing(pointings);
    return centres;
}

// Runs on a worker inside one session and returns plain values, so nothing in the result depends
// on the session once it has closed. The ticket must have been taken before that session was
// opened; `reload` does so.
ChoicesRead read_planner_choices(db::Session& s, const filters::SharedInventoryCache::Ticket& ticket)
{
    ChoicesRead out;
    for (const auto& site : db::select<db::ObservingSite>(s, "ORDER BY name")) {
        // A site without a known brightness cannot be computed for, so it is not offered at all.
        const auto sqm = sites::sky_brightness(site);
        if (!sqm) continue;
        SiteChoice c;
        c.name = planner_q(site.name);
        c.latitude = site.latitude;
        c.longitude = site.longitude;
        c.sqm = *sqm;
        c.timezone = site.timezone ? planner_q(*site.timezone) : QString();
        c.threshold_broadband = site.threshold_broadband;
        c.threshold_narrowband = site.threshold_narrowband;
        out.sites.push_back(std::move(c));
    }
    for (const auto& usage : *filters::shared_inventory_cache().inventory(s, ticket)) {
        // A filter without evaluated bands would be refused by `recompute` anyway, so it does not
        // enter the list.
        auto bands = filters::eval_bands(usage.kind, usage.lines, usage.effective_width_nm);
        if (bands.empty()) continue;
        out.filters.emplace_back(planner_q(usage.label()), FilterChoice{planner_q(usage.kind), std::move(bands)});
    }
    struct ProjectRow {
        int64_t id;
        std::string name;
        std::optional<double> ra, dec;
    };
    // The projects are read to the end first, so that the ids lacking a position are known
    // together and their lights can be fetched in bulk. The name order of the query is kept for
    // the list.
    std::vector<ProjectRow> projects;
    std::vector<int64_t> unpositioned;
    {
        auto st = s.conn().prepare("SELECT id, name, ra, dec FROM project ORDER BY name");
        while (st->step()) {
            ProjectRow row{st->get_int(0), st->get_text(1), st->get_opt_double(2), st->get_opt_double(3)};
            // One missing coordinate is enough to count as unpositioned. The id is noted before
            // the row is moved from in the next line.
            if (!row.ra || !row.dec) unpositioned.push_back(row.id);
            projects.push_back(std::move(row));
        }
    }
    const auto centres = planner_project_centres(s, unpositioned);
    for (const auto& p : projects) {
        std::optional<double> ra = p.ra, dec = p.dec;
        // Both coordinates are replaced together, even when one was stored: a stored value
        // combined with a median one would point at a place that belongs to neither.
        if (!ra || !dec) {
            const auto it = centres.find(p.id);
            // No stored position and no light with coordinates: there is nothing to aim at, so the
            // project is not offered as a target.
            if (it == centres.end()) continue;
            ra = it->second.first;
            dec = it->second.second;
        }
        if (!ra || !dec) continue;
        out.projects.push_back({planner_q(p.name), *ra, *dec});
    }
    return out;
}

// The resolved window settings for a site; a refused stored row throws.
night::WindowSettings read_window_settings(const SiteChoice& site)
{
    // Loads the settings in a short session of its own, which is closed again before the long
    // evaluation of a night begins.
    const auto tunables = db::session_scope([](db::Session& s) { return settings::load(s); });
    return tunables.for_site(site.sqm, site.threshold_broadband, site.threshold_narrowband).window();
}

// Gives a copy of the selected entry's value, which therefore outlives a later `clear()` of the
// list. A null list, no selection and data of another type all give nullopt, so callers have one
// case to test.
template <class T>
std::optional<T> planner_current(const QComboBox* list)
{
    if (!list || list->currentIndex() < 0) return std::nullopt;
    const QVariant v = list->currentData();
    if (!v.canConvert<T>()) return std::nullopt;
    return v.value<T>();
}

void planner_fill_sites(QComboBox* list, const std::vector<SiteChoice>& sites)
{
    // Has to be read before the list is cleared, because the entry's data goes with it.
    const auto remembered = planner_current<SiteChoice>(list);
    // Clearing, adding and selecting would each emit currentIndexChanged and start a computation
    // on a half-filled list. With the signals held back, the caller triggers one computation after
    // every list is filled.
    QSignalBlocker block(list);
    list->clear();
    // Fallback when the former site is not found again: the first entry, or no selection in an
    // empty list.
    int select = sites.empty() ? -1 : 0;
    for (size_t i = 0; i < sites.size(); ++i) list->addItem(sites[i].text(), QVariant::fromValue(sites[i]));
    if (remembered)
        for (size_t i = 0; i < sites.size(); ++i)
            if (sites[i].same_values(*remembered)) {
                select = int(i);
                break;
            }
    list->setCurrentIndex(select);
    list->setToolTip(glossary(QStringLiteral("SQM")));
}

// A list that already holds targets (a search's or a hand-over's) keeps them.
void fill_project_targets(QComboBox* list, const std::vector<TargetChoice>& projects)
{
    // Also means that a later reload does not refresh project targets already listed; just an
    // empty list is filled from the archive.
    if (list->count() > 0) return;
    QSignalBlocker block(list);
    for (const auto& project : projects)
        list->addItem(planner_tr("{name}  (from the archive)").replace("{name}", project.name),
                      QVariant::fromValue(project));
    list->setCurrentIndex(projects.empty() ? -1 : 0);
}

}  // namespace

// The parent may be left out where the label goes straight into a layout, since the layout's
// widget then becomes its owner.
QLabel* planner_role_label(const QString& text, const char* role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", role);
    return label;
}

// Returns a box without a parent; the layout it is added to gives it one. `control` and `extra`
// become children of the box and live as long as it does. With an `extra`, the control takes the
// spare width and the extra keeps its own size.
QWidget* planner_field(const QString& label, QWidget* control, QWidget* extra)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme::SPACE_XS);
    layout->addWidget(planner_role_label(label.toUpper(), "label"));
    if (extra) {
        auto* row = new QHBoxLayout;
        row->setSpacing(theme::SPACE_SM);
        row->addWidget(control, 1);
        row->addWidget(extra);
        layout->addLayout(row);
    } else {
        layout->addWidget(control);
    }
    return box;
}

// ---------------------------------------------------------------- frame

PlannerPage::PlannerPage(QWidget* parent)
    : Page(parent,
           PageCapability::Reload | PageCapability::Work | PageCapability::Shutdown | PageCapability::PlanProject),
      work_(new WorkReporter(this)), schedule_year_(QDate::currentDate().year())
{
    connect_runs();
    // Creates the read jobs before any widget is connected: `recompute`, `reload` and the searches
    // use the job pointers without a null check.
    connect_reads();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme::SPACE_LG, theme::SPACE_LG, theme::SPACE_LG, theme::SPACE_LG);
    layout->setSpacing(theme::SPACE_MD);
    layout->addWidget(new PageHeader(
        planner_tr("ORBEL Planner"),
        planner_tr("Choose the context first, then read the month, filter windows and the complete course of the "
                   "selected night."),
        this, planner_tr("Night planning")));

    w_.context_strip = new QFrame(this);
    w_.context_strip->setObjectName(QStringLiteral("plannerProjectContext"));
    auto* strip = new QHBoxLayout(w_.context_strip);
    strip->setContentsMargins(16, 12, 16, 12);
    strip->setSpacing(16);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    auto* eyebrow = planner_role_label(planner_tr("NEXT ACQUISITION"), "eyebrow");
    eyebrow->setProperty("tone", "accent");
    left->addWidget(eyebrow);
    w_.focus_line = planner_role_label(QString(), "lead");
    w_.focus_line->setWordWrap(true);
    left->addWidget(w_.focus_line);
    strip->addLayout(left, 1);
    w_.provenance = new QLabel;
    w_.provenance->setProperty("tone", "muted");
    w_.provenance->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    w_.provenance->setWordWrap(true);
    strip->addWidget(w_.provenance, 1);
    // Starts hidden because its two labels are still empty.
    w_.context_strip->hide();
    layout->addWidget(w_.context_strip);

    w_.tabs = new QTabWidget(this);
    w_.tabs->setDocumentMode(true);
    w_.tabs->addTab(build_night_tab(), planner_tr("Selected night"));
    schedule_holder_ = new QWidget;
    schedule_holder_->setProperty("component", "planner-body");
    auto* holder_layout = new QVBoxLayout(schedule_holder_);
    holder_layout->setContentsMargins(0, 0, 0, 0);
    holder_layout->setSpacing(0);
    w_.tabs->addTab(schedule_holder_, planner_tr("Project roadmap"));
    // Connected after both tabs are in, because adding the first tab already changes the current
    // index. The tab is recognised by its widget and not by its position, so reordering the tabs
    // does not break this.
    connect(w_.tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (w_.tabs->widget(index) == schedule_holder_) log::guard([this] { ensure_schedule_built(); });
    });
    layout->addWidget(w_.tabs, 1);

    // Needs the widgets of the night tab, as it writes to the chart, cards, slider read-out and
    // status. It puts the page into the same state `recompute` shows when an input is missing.
    show_no_night(planner_tr("Pick a target, a site with a known sky brightness and a described filter."));
    refresh_schedule_gate();
}

// Ends the work while the page's members still exist; the child objects, the jobs among them, are
// deleted later, by the QObject base.
PlannerPage::~PlannerPage() { shutdown(); }

// Builds the tab, stores its widgets in `w_` and makes the connections last, so that setting
// ranges and dates during construction starts no computation. The returned scroll area has no
// parent until the tab widget takes it.
QWidget* PlannerPage::build_night_tab()
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("plannerNightScroll"));
    scroll->setProperty("component", "planner-scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("plannerNightBody"));
    body->setProperty("component", "planner-body");
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 8, 0, 16);
    layout->setSpacing(theme::SPACE_MD);

    auto* context = new Card(QStringLiteral("true"), body, 14, 10);
    context->add(planner_role_label(planner_tr("Planning context"), "lead"));
    context->add(
        planner_role_label(planner_tr("Location, target, equipment and date drive every result below."), "caption"));
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 2, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, 1);
    w_.search = new QLineEdit;
    w_.search->setPlaceholderText(planner_tr("M 33, NGC 7000, Veil…"));
    w_.find = new QPushButton(planner_tr("Find"));
    grid->addWidget(planner_field(planner_tr("Target search"), w_.search, w_.find), 0, 0, 1, 2);
    w_.targets = new QComboBox;
    grid->addWidget(planner_field(planner_tr("Selected target"), w_.targets), 0, 2, 1, 2);
    w_.sites = new QComboBox;
    w_.sites->setToolTip(glossary(QStringLiteral("SQM")));
    grid->addWidget(planner_field(planner_tr("Site"), w_.sites), 1, 0, 1, 2);
    w_.date = new QDateEdit(QDate::currentDate());
    w_.date->setCalendarPopup(true);
    w_.date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // A half-typed year must not re-centre the calendar and cancel a comparison.
    w_.date->setKeyboardTracking(false);
    grid->addWidget(planner_field(planner_tr("Night of"), w_.date), 1, 2);
    w_.filters = new QComboBox;
    grid->addWidget(planner_field(planner_tr("Equipment / filter"), w_.filters), 1, 3);
    context->body->addLayout(grid);
    layout->addWidget(context);

    w_.calendar = new PlannerCalendar(body);
    layout->addWidget(w_.calendar);

    layout->addWidget(new SectionHeader(planner_tr("Imaging windows"), body,
                                        planner_tr("Each signal is compared with RGB under the same sky and altitude "
                                                   "limits.")));
    w_.cards = new QWidget(body);
    w_.cards->setObjectName(QStringLiteral("plannerWindowCards"));
    // Kept as a member because `clear_cards` and `show_window_cards` empty and refill this grid
    // for each night.
    cards_grid_ = new QGridLayout(w_.cards);
    cards_grid_->setContentsMargins(0, 0, 0, 0);
    cards_grid_->setHorizontalSpacing(12);
    cards_grid_->setVerticalSpacing(12);
    layout->addWidget(w_.cards);
    w_.no_cards = planner_role_label(planner_tr("No exposure windows for this selection."), "caption");
    layout->addWidget(w_.no_cards);
    w_.status = planner_role_label(QString(), "caption");
    w_.status->setWordWrap(true);
    layout->addWidget(w_.status);

    layout->addWidget(new SectionHeader(planner_tr("Course of the night"), body,
                                        planner_tr("Twilight, Moon, target altitude, sky background and every filter "
                                                   "window share one local-time axis.")));
    w_.chart = new NightChart(body);
    layout->addWidget(w_.chart);

    auto* readout = new Card(QStringLiteral("true"), body, 14, 10);
    auto* top = new QHBoxLayout;
    top->addWidget(planner_role_label(planner_tr("Value at selected time"), "lead"));
    top->addStretch(1);
    w_.cursor_time = new QLabel(QStringLiteral("–"));
    w_.cursor_time->setProperty("component", "planner-cursor-time");
    top->addWidget(w_.cursor_time);
    readout->body->addLayout(top);
    w_.slider = new QSlider(Qt::Horizontal);
    // The slider counts minutes from the start of the night's window, 1440 being a full day.
    // `update_time_readout` and `draw_night` rely on this unit, and the clamp in `draw_night`
    // repeats the upper end.
    w_.slider->setRange(0, 1440);
    // Two minutes for an arrow key and half an hour for a page step.
    w_.slider->setSingleStep(2);
    w_.slider->setPageStep(30);
    readout->add(w_.slider);
    auto* cells = new QGridLayout;
    cells->setSpacing(8);
    // The marks only let the translation tool find the texts; the translation itself happens in
    // the loop, through `planner_tr`.
    const char* names[] = {
        QT_TRANSLATE_NOOP("PlannerPage", "Target altitude"), QT_TRANSLATE_NOOP("PlannerPage", "Moon illumination"),
        QT_TRANSLATE_NOOP("PlannerPage", "Sky background"), QT_TRANSLATE_NOOP("PlannerPage", "Filter quality")};
    // Addresses of the label pointers, so the loop can create each label and store it in its place
    // in `w_`. The order must match `names`, or a value would appear under the wrong heading.
    QLabel** values[] = {&w_.altitude, &w_.moon, &w_.sky, &w_.quality};
    for (int i = 0; i < 4; ++i) {
        auto* cell = new QFrame;
        cell->setProperty("component", "planner-time-metric");
        auto* cl = new QVBoxLayout(cell);
        cl->setContentsMargins(12, 8, 12, 8);
        cl->setSpacing(2);
        cl->addWidget(planner_role_label(planner_tr(names[i]).toUpper(), "eyebrow"));
        *values[i] = planner_role_label(QStringLiteral("–"), "strong");
        (*values[i])->setWordWrap(true);
        cl->addWidget(*values[i]);
        cells->addWidget(cell, 0, i);
        cells->setColumnStretch(i, 1);
    }
    readout->body->addLayout(cells);
    layout->addWidget(readout);
    layout->addStretch(1);
    scroll->setWidget(body);

    // These signals fire for changes made in code as well as by the user, so code that refills a
    // list blocks its signals and triggers the follow-up itself.
    connect(w_.find, &QPushButton::clicked, this, [this] { log::guard([this] { on_search(); }); });
    connect(w_.search, &QLineEdit::returnPressed, this, [this] { log::guard([this] { on_search(); }); });
    connect(w_.targets, &QComboBox::currentIndexChanged, this, [this] { log::guard([this] { on_target_chosen(); }); });
    connect(w_.sites, &QComboBox::currentIndexChanged, this,
            [this] { log::guard([this] { night_inputs_changed(); }); });
    connect(w_.filters, &QComboBox::currentIndexChanged, this,
            [this] { log::guard([this] { night_inputs_changed(); }); });
    connect(w_.date, &QDateEdit::dateChanged, this,
            [this](const QDate& d) { log::guard([this, d] { date_changed(d); }); });
    // Moving the slider only looks up another moment of the night already computed; no job is
    // started.
    connect(w_.slider, &QSlider::valueChanged, this, [this] { update_time_readout(); });
    // A clicked day goes through the date field, so the night has one place where it is kept and
    // one path to `recompute`.
    connect(w_.calendar->heatmap, &MonthIslandHeatmap::night_activated, this,
            [this](const QDate& d) { log::guard([this, d] { calendar_selected(d); }); });
    connect(w_.calendar->action, &QPushButton::clicked, this, [this] { log::guard([this] { calendar_or_cancel(); }); });
    return scroll;
}

// ---------------------------------------------------------------- choices

void PlannerPage::connect_reads()
{
    // Every read here leaves nothing half done, so a newer request or the
    // page's end stops its statements at once.
    const auto make = [this](const char* name) {
        auto* job = new BackgroundJob(QString::fromLatin1(name), this);
        job->set_stops_statements(true);
        // A read that fails as a whole is logged and the page keeps what it shows. Refusals the
        // user should see come back as a normal result, in `NightRead::failure`. `name` points to
        // a string literal, so capturing the bare pointer is enough.
        connect(job, &BackgroundJob::failed, this, [name](const QString& message) {
            log::get("keldary.ui.planner")
                .error(std::string("the planner's read on ") + name + " failed: " + message.toStdString());
        });
        return job;
    };
    choices_job_ = make("planner-choices");
    connect(choices_job_, &BackgroundJob::finished, this, [this](const QVariant& result) {
        log::guard([&] {
            // A variant without this exact pointer type gives a null pointer, which is passed
            // over.
            if (const auto read = result.value<ChoicesPtr>()) {
                // Kept as a shared pointer, so a tab built later can be filled without a second
                // read.
                choices_ = read;
                apply_choices(*read);
            }
        });
    });
    night_job_ = make("planner-night");
    connect(night_job_, &BackgroundJob::finished, this, [this](const QVariant& result) {
        log::guard([&] {
            if (const auto read = result.value<NightPtr>()) apply_night(*read);
        });
    });
    // Each tab has a search job of its own, so a search in one does not cancel a search running
    // for the other. Both end in `apply_search`, which tells them apart by the list in the result.
    for (BackgroundJob** job : {&search_job_, &schedule_search_job_}) {
        *job = make(job == &search_job_ ? "planner-search" : "planner-schedule-search");
        connect(*job, &BackgroundJob::finished, this, [this](const QVariant& result) {
            log::guard([&] {
                if (const auto read = result.value<SearchPtr>()) apply_search(*read);
            });
        });
    }
}

// Covers the four reads made in `connect_reads`, and may be called only after they exist.
bool PlannerPage::reading() const
{
    return choices_job_->busy() || night_job_->busy() || search_job_->busy() || schedule_search_job_->busy();
}

void PlannerPage::reload()
{
    if (shut_down_) return;
    // The lambda captures nothing of the page, since it runs on the worker; widgets are touched
    // only when the result arrives.
    choices_job_->restart([](JobContext&) {
        // Taken before the unit of work opens, so the kept inventory is served
        // only when nothing was committed meanwhile.
        const auto ticket = filters::shared_inventory_cache().ticket();
        // The conversion to `ChoicesPtr` matters: QVariant stores the exact type, and a pointer to
        // a non-const read would not come out again as the pointer to const that the receiver asks
        // for.
        return QVariant::fromValue(ChoicesPtr(std::make_shared<ChoicesRead>(
            db::session_scope([&](db::Session& s) { return read_planner_choices(s, ticket); }))));
    });
}

// Fills the lists with their signals blocked, then updates the gate, then starts exactly one
// follow-up. A follow-up started earlier would compute from a mix of old and new choices.
void PlannerPage::apply_choices(const ChoicesRead& choices)
{
    planner_fill_sites(w_.sites, choices.sites);

    {
        const auto remembered = planner_current<FilterChoice>(w_.filters);
        const QString remembered_text = w_.filters->currentText();
        QSignalBlocker block(w_.filters);
        w_.filters->clear();
        // Two ranks of match. If entries 0 "A" and 1 "B" have the same bands and "B" was selected,
        // `same_bands` is 0 and `same_text` is 1, so 1 is chosen. Had "B" been renamed,
        // `same_text` would stay -1 and entry 0 would be taken for its equal bands.
        int same_text = -1, same_bands = -1;
        for (const auto& [label, choice] : choices.filters) {
            const int index = w_.filters->count();
            w_.filters->addItem(label, QVariant::fromValue(choice));
            w_.filters->setItemData(index, choice.kind, FILTER_KIND_ROLE);
            if (remembered && choice.bands == remembered->bands) {
                // Two filters with identical bands may differ in kind and flip
                // the project advice: the one with the same name wins.
                if (same_text < 0 && label == remembered_text) same_text = index;
                if (same_bands < 0) same_bands = index;
            }
        }
        const int select = same_text >= 0 ? same_text
            : same_bands >= 0             ? same_bands
                                          : (choices.filters.empty() ? -1 : 0);
        w_.filters->setCurrentIndex(select);
    }
    fill_project_targets(w_.targets, choices.projects);
    // An unbuilt roadmap tab takes the lists when it is built.
    if (schedule_built_) fill_schedule_choices(choices);
    refresh_schedule_gate();
    // The plan is taken out before it is applied, so the next reload does not apply it again over
    // what the user has chosen since.
    if (const auto plan = std::exchange(waiting_plan_, nullptr))
        apply_plan(*plan);
    else
        recompute();
}

// Uses the roadmap tab's widgets, so it may run only once that tab is built; `apply_choices` tests
// this first.
void PlannerPage::fill_schedule_choices(const ChoicesRead& choices)
{
    planner_fill_sites(w_.schedule_sites, choices.sites);
    {
        const QString remembered = w_.schedule_filters->currentText();
        QSignalBlocker block(w_.schedule_filters);
        w_.schedule_filters->clear();
        for (const auto& [label, choice] : choices.filters)
            w_.schedule_filters->addItem(label, QVariant::fromValue(choice));
        // Here the filter is found again by its name alone, unlike in `apply_choices`, where equal
        // bands count too. A renamed filter therefore falls back to the first entry.
        const int found = w_.schedule_filters->findText(remembered, Qt::MatchExactly);
        w_.schedule_filters->setCurrentIndex(found >= 0 ? found : (choices.filters.empty() ? -1 : 0));
    }
    fill_project_targets(w_.schedule_targets, choices.projects);
}

void PlannerPage::search_catalogue(BackgroundJob* job, QComboBox* list, const QString& text,
                                   std::function<void(bool)> then)
{
    if (shut_down_) return;
    // Each list has its own counter, starting at 0, so the first search gets 1 and searches for
    // the two lists do not outdate each other.
    const quint64 serial = ++search_serial_[list];
    // Replaces the callback of an earlier search for the same list, which then never runs. The
    // callback stays on the window's thread; the worker gets only the list pointer, the serial and
    // the text.
    after_search_[list] = std::move(then);
    job->restart([list, serial, text = text.toStdString()](JobContext&) {
        auto read = std::make_shared<SearchRead>();
        read->list = list;
        read->serial = serial;
        // The first search loads the deep-sky catalogue from its file.
        read->found = catalog::search(text);
        return QVariant::fromValue(SearchPtr(std::move(read)));
    });
}

void PlannerPage::apply_search(const SearchRead& read)
{
    // A result may already be on its way when a newer search starts. With 2 as the current serial,
    // the result of search 1 is dropped and leaves the list and the waiting callback alone.
    if (read.serial != search_serial_[read.list]) return;
    // The result holds a pointer to const, so the writable list is taken from `w_`. Whatever is
    // not the night tab's list counts as the roadmap's.
    auto* list = read.list == w_.targets ? w_.targets : w_.schedule_targets;
    {
        // Without the block, the new selection would run `on_target_chosen` in addition to the
        // callback below.
        QSignalBlocker block(list);
        list->clear();
        for (const auto& object : read.found)
            list->addItem(planner_q(object.label()),
                          QVariant::fromValue(TargetChoice{planner_q(object.label()), object.ra_deg, object.dec_deg}));
        list->setCurrentIndex(read.found.empty() ? -1 : 0);
    }
    // The callback is removed before it is called, so one that starts another search can store its
    // successor without having it wiped afterwards.
    if (const auto then = std::exchange(after_search_[list], nullptr)) then(!read.found.empty());
}

void PlannerPage::on_search()
{
    const QString text = trim(w_.search->text());
    if (text.isEmpty()) return;
    search_catalogue(search_job_, w_.targets, text, [this](bool found) {
        // Done in both cases, since the old targets have left the list whether or not something
        // was found.
        invalidate_calendar();
        if (!found) {
            // Outdates a night read still running for the former target; its result would
            // otherwise replace this message.
            ++night_serial_;
            show_no_night(planner_tr("Nothing in the catalogue matches that."));
            return;
        }
        recompute();
    });
}

void PlannerPage::on_target_chosen()
{
    invalidate_calendar();
    recompute();
}

// Site and filter enter the value of every night, so the calendar's results are given up together
// with the selected night's.
void PlannerPage::night_inputs_changed()
{
    invalidate_calendar();
    recompute();
}

void PlannerPage::date_changed(const QDate& date)
{
    // A day clicked in the calendar only moves the selection there, and the months and values on
    // show stay. A date from the field may lead to other months; when the calendar reports that,
    // its results no longer fit and are invalidated.
    if (date_from_calendar_) {
        w_.calendar->set_selected_date(date);
    } else if (w_.calendar->set_selected_date(date, true)) {
        invalidate_calendar();
    }
    recompute();
}

void PlannerPage::calendar_selected(const QDate& date)
{
    // The date field would emit nothing for an unchanged date, and this night is already the one
    // asked for.
    if (date == w_.date->date()) return;
    // Read by `date_changed`, which runs inside `setDate` because the signal is delivered directly
    // on the same thread. The flag therefore needs to hold only for this one call.
    date_from_calendar_ = true;
    try {
        w_.date->setDate(date);
    } catch (...) {
        // Also cleared on an exception: left set, it would make the next typed date pass for a
        // calendar click and keep the wrong months on show.
        date_from_calendar_ = false;
        throw;
    }
    date_from_calendar_ = false;
}

// ---------------------------------------------------------------- read-out

night::WindowSettings PlannerPage::window_settings_for(const SiteChoice& site) const
{
    // Reads the database on the caller's thread and lets a refusal through as an exception,
    // whereas `recompute` reads on its worker and turns a ValueError into text.
    return read_window_settings(site);
}

void PlannerPage::recompute()
{
    // Whatever was asked before is out of date now, answered or not.
    const quint64 serial = ++night_serial_;
    // The inputs are copied out of the widgets here, on the window's thread, and the job works on
    // those copies alone.
    const auto target = planner_current<TargetChoice>(w_.targets);
    const auto site = planner_current<SiteChoice>(w_.sites);
    const auto filter = planner_current<FilterChoice>(w_.filters);
    // A read still running is not stopped here, but the raised serial keeps its result from being
    // drawn over this message.
    if (!target || !site || !filter || filter->bands.empty()) {
        show_no_night(planner_tr("Pick a target, a site with a known sky brightness and a described filter."));
        return;
    }
    if (shut_down_) return;
    night_job_->restart([serial, target = *target, site = *site, bands = filter->bands,
                         date = w_.date->date()](JobContext& ctx) {
        auto read = std::make_shared<NightRead>();
        read->serial = serial;
        night::WindowSettings settings;
        try {
            settings = read_window_settings(site);
        } catch (const ValueError& e) {
            // A stored tunables row the model refuses reads like a failed computation.
            read->failure = planner_q(e.what());
            return QVariant::fromValue(NightPtr(std::move(read)));
        }
        // Stands between the two try blocks on purpose: the exception that ends a stopped job
        // would otherwise be caught as a failure and shown as the night's result.
        ctx.check_stop();
        // Takes the altitude limit from the settings the evaluation uses, so the line in the chart
        // matches the computed windows.
        read->context = NightContext{target.name, site.timezone, settings.min_altitude_deg};
        try {
            // Built inside the try block, so a request refused for its values ends as a failure
            // text just like a failed evaluation.
            const night::NightDetailRequest request(site.latitude, site.longitude, site.sqm, target.ra_deg,
                                                    target.dec_deg, date, bands, site.timezone.toStdString(), settings);
            read->detail = night::evaluate(request);
        } catch (const std::exception& e) {
            read->failure = planner_q(e.what());
        }
        return QVariant::fromValue(NightPtr(std::move(read)));
    });
}

void PlannerPage::apply_night(const NightRead& read)
{
    // Only the answer to the latest request is drawn. Changing the site and then the filter raises
    // the counter twice, and the first answer is dropped even if it was already finished.
    if (read.serial != night_serial_) return;
    if (!read.detail) {
        show_no_night(read.failure);
        return;
    }
    draw_night(*read.detail, read.context);
}

// Stores the night in the members first and then calls the methods that read them: the cards, the
// time read-out and the project advice. Moving one of those calls up would show the previous
// night's data.
void PlannerPage::draw_night(const night::NightDetail& detail, const NightContext& context)
{
    // The reference minutes go into every row, which is how a row can state its gain over RGB.
    const double rgb = detail.reference.minutes;
    rows_.clear();
    for (const auto& row : detail.rows) rows_.push_back(WindowRow::from(row, context.timezone, rgb));
    selected_rows_.clear();
    for (const auto& row : detail.selected) selected_rows_.push_back(WindowRow::from(row, context.timezone, rgb));

    std::vector<ChartBand> bands;
    ChartBand reference;
    reference.key = QStringLiteral("RGB");
    reference.label = planner_tr("RGB reference");
    reference.segments = detail.reference.segments;
    reference.minutes = detail.reference.minutes;
    bands.push_back(reference);
    // Starts at 1 because the reference band was added above and `rows_[0]` is taken to be that
    // same reference; starting at 0 would draw it twice.
    for (size_t i = 1; i < rows_.size(); ++i) {
        ChartBand band;
        band.key = rows_[i].key;
        band.label = rows_[i].label;
        band.segments = rows_[i].segments;
        band.minutes = rows_[i].minutes;
        bands.push_back(band);
    }
    // Kept so that the slider can be read out again and again without a new evaluation.
    night_ = detail.night;
    track_ = detail.target;
    sky_ = detail.sky;
    drawn_timezone_ = context.timezone;
    show_window_cards();
    w_.chart->show_night(detail.night, detail.target, detail.sky, bands, context.min_altitude_deg,
                         context.timezone.isEmpty() ? std::nullopt : std::optional<QString>(context.timezone));

    // Puts the slider on the middle of the night. If astronomical midnight lies twelve hours after
    // the window's start, the difference divided by a minute's milliseconds gives 720.
    const double midnight = (detail.night.astro_midnight_ms - detail.night.window_start_ms) / night::MINUTE_MS;
    const int minute = int(std::clamp(round_half_even(midnight), 0.0, 1440.0));
    {
        // The read-out is refreshed by the explicit call below, once. Relying on the signal would
        // skip the refresh whenever the new night has the same minute as the old one.
        QSignalBlocker block(w_.slider);
        w_.slider->setValue(minute);
    }
    update_time_readout();

    // Each sentence is translated as a whole with named placeholders, so a translation can move
    // the values around.
    QStringList sentences;
    sentences << planner_tr("{name}: peaks at {altitude}° at {transit} local time.")
                     .replace("{name}", context.target_name)
                     .replace("{altitude}", planner_fixed(detail.target.transit_altitude, 0))
                     .replace("{transit}", local_time(detail.target.transit_ms, context.timezone));
    sentences << planner_tr("Moon {illum}% illuminated.")
                     .replace("{illum}", planner_fixed(detail.night.moon_illumination, 0));
    sentences << planner_tr("{minutes} min of astronomical night.")
                     .replace("{minutes}", planner_fixed(detail.night.night_minutes, 0));
    // A best line with zero minutes counts as no line, because its window does not open.
    if (const auto best = detail.best(); best && best->minutes > 0.0)
        sentences << planner_tr("Best line: {label}, {minutes} min.")
                         .replace("{label}", planner_q(best->band.label))
                         .replace("{minutes}", planner_fixed(best->minutes, 0));
    else
        sentences << planner_tr("No line opens at all on this night.");
    // Appends a list of sentences, which is empty without a project plan and then adds nothing.
    sentences << project_recommendation();
    w_.status->setText(sentences.join(QLatin1Char(' ')));
}

void PlannerPage::clear_cards()
{
    // `takeAt` hands over the layout item but not its widget, so the two are disposed of
    // separately.
    while (QLayoutItem* item = cards_grid_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // `deleteLater` waits for the event loop; hiding at once keeps the old card from
            // showing behind the new ones until then.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The grid remembers stretches of columns no longer used: going from four cards to two would
    // otherwise leave half the width empty. Four is the most `card_columns` gives.
    for (int c = 0; c < 4; ++c) cards_grid_->setColumnStretch(c, 0);
}

// No rows give 1, three rows give 3 and seven rows give 4. The lower bound keeps the divisor in
// `show_window_cards` from being zero.
int PlannerPage::card_columns() const { return std::min(4, std::max(1, int(rows_.size()))); }

void PlannerPage::show_window_cards()
{
    clear_cards();
    const int columns = card_columns();
    for (int i = 0; i < int(rows_.size()); ++i) {
        const WindowRow& row = rows_[size_t(i)];
        auto* card = new Card(QStringLiteral("true"), w_.cards, 12, 8);
        card->setProperty("component", "planner-window-card");
        auto* heading = new QHBoxLayout;
        heading->addWidget(planner_role_label(row.label, "strong"));
        heading->addStretch(1);
        heading->addWidget(
            planner_role_label(planner_q(format_g(row.bandwidth_nm)) + QStringLiteral(" nm"), "caption"));
        card->body->addLayout(heading);
        auto* span = new QLabel(row.span());
        span->setProperty("component", "planner-window-span");
        span->setWordWrap(true);
        card->add(span);
        card->add(planner_role_label(
            planner_tr("{duration} usable")
                .replace("{duration}", decimals_in_language(stats::format_duration(row.minutes * 60.0))),
            "strong"));
        QString comparison;
        if (row.is_reference) {
            comparison = planner_tr("RGB reference");
        } else {
            // The sign is written separately and the duration gets the absolute value: a gain of
            // -30 minutes becomes a minus sign followed by the duration of 1800 seconds. A gain of
            // exactly zero shows a plus.
            const double gain = row.gain_minutes();
            comparison =
                planner_tr("{gain}{duration} compared with RGB")
                    .replace("{gain}", gain >= 0.0 ? QStringLiteral("+") : QStringLiteral("\u2212"))
                    .replace("{duration}", decimals_in_language(stats::format_duration(std::abs(gain) * 60.0)));
        }
        auto* compare = new QLabel(comparison);
        compare->setWordWrap(true);
        // Only a real gain is marked as good; the reference, an equal window and a shorter one
        // stay muted.
        compare->setProperty("tone", !row.is_reference && row.gain_minutes() > 0.0 ? "good" : "muted");
        card->add(compare);
        auto* quality = new QProgressBar;
        quality->setProperty("component", "planner-window-quality");
        quality->setRange(0, 100);
        // Quality is a share of one, shown as a whole percentage with halves going to the even
        // number: 0.625 becomes 62. The bar and its text use the same rounded number.
        const int percent = int(round_half_even(row.average_quality * 100.0));
        quality->setValue(percent);
        quality->setFormat(planner_tr("Average quality {quality}%").replace("{quality}", QString::number(percent)));
        quality->setTextVisible(true);
        card->add(quality);
        // Fills row by row: with four columns, card 4 lands in row 1, column 0.
        cards_grid_->addWidget(card, i / columns, i % columns);
    }
    for (int c = 0; c < columns && !rows_.empty(); ++c) cards_grid_->setColumnStretch(c, 1);
    w_.no_cards->setVisible(rows_.empty());
}

// Empties the chart and the stored night before refreshing the cards and the read-out, since both
// draw from those members. The slider keeps its position but then has nothing to point at, and the
// read-out shows dashes.
void PlannerPage::show_no_night(const QString& reason)
{
    w_.chart->show_night(std::nullopt, std::nullopt, std::nullopt, {});
    rows_.clear();
    selected_rows_.clear();
    night_.reset();
    track_.reset();
    sky_.reset();
    drawn_timezone_.clear();
    show_window_cards();
    update_time_readout();
    w_.status->setText(reason);
}

void PlannerPage::update_time_readout()
{
    const QString dash = QStringLiteral("–");
    if (!night_ || !sky_ || sky_->samples.empty()) {
        w_.cursor_time->setText(dash);
        for (QLabel* label : {w_.altitude, w_.moon, w_.sky, w_.quality}) label->setText(dash);
        w_.chart->set_cursor(std::nullopt);
        return;
    }
    // Turns the slider's minutes into a point in time: 90 means an hour and a half after the
    // window's start.
    const double moment = night_->window_start_ms + w_.slider->value() * night::MINUTE_MS;
    size_t index = 0;
    // Searches for the sample nearest to that moment. With samples at minutes 10 and 15, the
    // slider at 12 picks the one at 10. The first sample exists, as an empty list was turned away
    // above.
    double nearest = std::abs(sky_->samples[0].t - moment);
    for (size_t i = 1; i < sky_->samples.size(); ++i) {
        const double distance = std::abs(sky_->samples[i].t - moment);
        if (distance < nearest) {  // a tie keeps the earlier point
            nearest = distance;
            index = i;
        }
    }
    const auto& sample = sky_->samples[index];
    // Shows the time of the sample found, not that of the slider, so the time belongs to the
    // values beside it. The chart's cursor is set to the same moment.
    w_.cursor_time->setText(planner_tr("{time} local time").replace("{time}", local_time(sample.t, drawn_timezone_)));
    // The target's track is read with the index of the sky sample, so the two series have to run
    // in step. Without a track, or beyond its end, the sample's own altitude is used.
    const double altitude = track_ && index < track_->altitude.size() ? track_->altitude[index] : sample.altitude;
    w_.altitude->setText(planner_fixed(altitude, 1) + QStringLiteral("°"));
    // One figure for the whole night, so it does not change as the slider moves.
    w_.moon->setText(planner_fixed(night_->moon_illumination, 0) + QStringLiteral("%"));
    w_.sky->setText(planner_fixed(sample.magnitude, 2) + QStringLiteral(" mag/arcsec²"));
    // One piece for each row on the cards, its quality worked out from the sky at this one sample;
    // the cards show the average instead.
    QStringList pieces;
    for (const auto& row : rows_)
        pieces << row.label + QLatin1Char(' ') +
                planner_fixed(night::relative_band_quality(sample, row.band, sky_->sqm_zenith) * 100.0, 0) +
                QStringLiteral("%");
    w_.quality->setText(pieces.isEmpty() ? dash : pieces.join(QStringLiteral(" · ")));
    w_.chart->set_cursor(sample.t);
}

QStringList PlannerPage::project_recommendation() const
{
    // Has to come before the goal is fetched, since a plan without goals has none to focus on.
    if (!plan_ || plan_->goals.empty()) return {};
    const auto& goal = plan_->focus_goal();
    const QString wanted = normalised_label(planner_q(goal.label));
    const WindowRow* focus = nullptr;
    // For a signal goal, the first window of the selected filter whose key equals the goal's
    // label, or whose label begins with it, is used. Both sides are normalised first, so
    // differences in spelling that the normalisation removes do not matter.
    if (goal.kind == "signal") {
        for (const auto& row : selected_rows_)
            if (normalised_label(row.key) == wanted || normalised_label(row.label).startsWith(wanted)) {
                focus = &row;
                break;
            }
    } else if (normalised_label(w_.filters->currentText()) == wanted) {
        // For a filter goal the filter itself must be the selected one, and its shortest window
        // counts: with lines of 200 and 120 minutes, the one of 120 limits the night. Equal
        // windows keep the earlier row.
        for (const auto& row : selected_rows_)
            if (!focus || row.minutes < focus->minutes) focus = &row;
    }
    if (!focus)
        return {planner_tr("The selected filter does not represent the open {goal} goal. Choose a matching described "
                           "filter.")
                    .replace("{goal}", planner_q(goal.label))};
    // Written as a negation so that a value that is not a number is turned away too. It also keeps
    // zero out of the division below.
    if (!(focus->minutes > 0.0))
        return {planner_tr("The {line} window does not open for this project on the selected night.")
                    .replace("{line}", focus->label)};
    QString first;
    if (goal.remaining_seconds > 0.0) {
        // Rounds up, because part of a night still takes a night. With 36000 seconds remaining and
        // 150 minutes a night, 36000 / 9000 gives 4; 37000 seconds give about 4.1 and so 5.
        const long long nights = (long long)std::ceil(goal.remaining_seconds / (focus->minutes * 60.0));
        // The plural form takes an int, so a count beyond its range is cut to the largest one.
        const int n = int(std::min<long long>(nights, INT_MAX));
        // Calls `translate` directly because `planner_tr` takes no count: `n` selects the singular
        // or plural text and replaces %Ln. The named placeholders are filled in afterwards.
        const QString text = goal.kind == "filter"
            ? QCoreApplication::translate("PlannerPage",
                                          "The limiting line for {filter} is {line}: {minutes} model minutes. The "
                                          "remaining {remaining} needs at least %Ln comparable night(s).",
                                          nullptr, n)
            : QCoreApplication::translate("PlannerPage",
                                          "{line} offers {minutes} model minutes. The remaining {remaining} needs at "
                                          "least %Ln comparable night(s).",
                                          nullptr, n);
        first = QString(text)
                    .replace("{filter}", planner_q(goal.label))
                    .replace("{line}", focus->label)
                    .replace("{minutes}", planner_fixed(focus->minutes, 0))
                    .replace("{remaining}", decimals_in_language(stats::format_duration(goal.remaining_seconds)));
    } else {
        // Without remaining seconds there is no exposure time to divide by the window, so no
        // number of nights is given.
        first = planner_tr("{line} offers {minutes} model minutes; the remaining goal is frame count only.")
                    .replace("{line}", focus->label)
                    .replace("{minutes}", planner_fixed(focus->minutes, 0));
    }
    return {first, planner_tr("Model minimum only: weather, setup time and frames rejected later are not included.")};
}

}  // namespace keldary::ui
