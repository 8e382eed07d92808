/*
 * Builds the overview page once with placeholder texts, then refills it from one set of figures
 * per read. reload() hands a read to the background job, the job's finished handler passes the
 * result to apply(), and apply() writes the header, the metric strips, the task cards, the
 * calendar and the closing line. The yearly strip has a second way in: picking a year in the
 * calendar leads to show_year_in_review(), which looks only at the years kept from the last
 * apply(). Task cards are found by key, so the keys in the constructor, apply() and
 * set_orbel_enabled() must agree. Once shut_down_ is set, no read is requested and no result or
 * failure is shown.
 */
#include "ui/figures/dashboard_page.h"

#include "base/errors.h"
#include "base/logs.h"
#include "db/engine.h"
#include "ui/figures/activity_heatmap.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/theme.h"
#include "ui/window/background_job.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace keldary::ui {

namespace {

// Interface texts under the class name, without the C++ namespace.
QString dashboard_tr(const char* text) { return QCoreApplication::translate("DashboardPage", text); }

using C = PageCapability;

// Stands for a figure that is not known yet or has no meaning, so that it can be told from a
// counted 0.
const QString kDash = QStringLiteral("\u2013");
const QString kCheck = QStringLiteral("\u2713");

QString duration(double seconds) { return decimals_in_language(stats::format_duration(seconds)); }
QString bytes(int64_t value) { return decimals_in_language(stats::format_bytes(value)); }

QLabel* heading_label(const QString& text)
{
    // The Ignored width policy keeps the text's own width out of the layout: a long heading wraps
    // inside its card instead of widening the card or the page.
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("dashboardHeading"));
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// "2026-05-01T21:15:30+00:00" -> "2026-05-01 21:15 UTC", as the import history writes it.
QString read_time(const std::string& stored)
{
    // The first 16 characters are date, hour and minute. Seconds and offset are cut off, not
    // converted, so the suffix is right only for times stored in UTC.
    return QString::fromStdString(stored).left(16).replace(QLatin1Char('T'), QLatin1Char(' ')) + QStringLiteral(" UTC");
}

}  // namespace

// Works on the given session alone and touches no widget, which is what lets reload() run it off
// the GUI thread. The result must stay plain values, as it is used after the session has closed.
OverviewFigures read_overview_figures(db::Session& db)
{
    OverviewFigures f;
    f.totals = stats::archive_totals(db);
    f.scope = stats::archive_scope(db);
    f.tasks = stats::archive_tasks(db);
    f.years = stats::annual_activity(db);
    f.activity = stats::session_activity(db);
    f.coverage = import_history::coverage(db);
    return f;
}

// Lays the page out from top to bottom and connects the job last. It requests no read itself: the
// dashes and loading texts stand until a reload() delivers figures.
DashboardPage::DashboardPage(QWidget* parent)
    : LoadingPage(parent, C::Reload | C::SetOrbelEnabled | C::Shutdown),
      job_(new BackgroundJob(QStringLiteral("overview-figures"), this))
{
    // Only reads: closing the window or a newer read never waits for it.
    job_->set_stops_statements(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the viewport, so the wrapping labels have a width to wrap to.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("dashboardBody"));
    scroll->setWidget(body);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(24, 24, 24, 32);
    layout->setSpacing(24);

    header_ = new PageHeader(dashboard_tr("Overview"), dashboard_tr("Reading the archive…"), nullptr,
                             dashboard_tr("Your archive"));
    import_ = new QPushButton(dashboard_tr("Read a capture folder…"));
    import_->setProperty("component", QStringLiteral("primary-action"));
    // Hidden until apply() has seen a read with no frames at all; before that it is not known
    // whether the archive is empty.
    import_->hide();
    connect(import_, &QPushButton::clicked, this, &Page::import_requested);
    header_->add_title_widget(import_);
    layout->addWidget(header_);

    layout->addWidget(heading_label(dashboard_tr("At a glance")));
    glance_ = new MetricStrip(nullptr, true);
    // Same labels in the same order as in apply(). The tooltip below goes to the cell at index 1,
    // so moving "Nights with lights" means moving that index too.
    glance_->set_metrics({{dashboard_tr("Projects"), kDash},
                          {dashboard_tr("Nights with lights"), kDash},
                          {dashboard_tr("Frames"), kDash},
                          {dashboard_tr("Lights"), kDash},
                          {dashboard_tr("Integration"), kDash},
                          {dashboard_tr("Archive size"), kDash}});
    // The File browser counts the night of every file it lists; this figure
    // counts the nights that hold raw science lights, as the calendar below.
    glance_->cells()[1]->setToolTip(
        dashboard_tr("Nights with raw science lights. A night of calibration frames or test exposures alone is not "
                     "counted here; the File browser counts the night of every file it lists."));
    layout->addWidget(glance_);

    heatmap_ =
        new YearHeatmap(dashboard_tr("Nights under the stars"),
                        dashboard_tr("Your observing rhythm across the year. Colour intensity represents the captured "
                                     "integration time; select another year to look back."));
    layout->addWidget(heatmap_);
    // Another year needs no new read, since the figures of all years read came with the last
    // apply() and wait in years_.
    connect(heatmap_, &YearHeatmap::year_changed, this,
            [this](int year) { log::guard([&] { show_year_in_review(year); }); });
    connect(heatmap_, &YearHeatmap::day_activated, this, [this](const QString&, const stats::SessionActivity& record) {
        // A day may hold several sessions; the first one stands for it. The check comes first
        // because front() on an empty list is undefined.
        if (!record.session_ids.empty()) emit open_record(QStringLiteral("nights"), qint64(record.session_ids.front()));
    });

    year_heading_ = heading_label(dashboard_tr("Year in review"));
    layout->addWidget(year_heading_);
    annual_ = new MetricStrip(nullptr, true);
    annual_->setObjectName(QStringLiteral("annualActivityMetrics"));
    layout->addWidget(annual_);

    layout->addWidget(heading_label(dashboard_tr("Needs your attention")));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    struct Spec {
        const char* key;
        QString title, button, section;
    };
    // The key ties a card to its count and texts in apply(); the section is what its button sends
    // with navigate().
    const Spec specs[] = {
        {"unassigned", dashboard_tr("Unassigned capture blocks"), dashboard_tr("Assign capture blocks"),
         QStringLiteral("nights")},
        {"unreviewed", dashboard_tr("Subframes awaiting analysis"), dashboard_tr("Open projects"),
         QStringLiteral("projects")},
        {"single_copy", dashboard_tr("Projects with one copy"), dashboard_tr("Review storage"),
         QStringLiteral("safety")},
    };
    for (const auto& spec : specs) {
        Task t;
        t.key = QString::fromLatin1(spec.key);
        t.section = spec.section;
        t.card = new QFrame;
        t.card->setObjectName(QStringLiteral("dashboardTask"));
        auto* card_layout = new QVBoxLayout(t.card);
        card_layout->setContentsMargins(16, 16, 16, 16);
        card_layout->setSpacing(8);
        t.count = new QLabel(kDash);
        t.count->setObjectName(QStringLiteral("dashboardTaskCount"));
        card_layout->addWidget(t.count);
        card_layout->addWidget(heading_label(spec.title));
        t.detail = new QLabel(dashboard_tr("Checking archive…"));
        t.detail->setProperty("role", QStringLiteral("muted"));
        t.detail->setWordWrap(true);
        t.detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The detail text takes all spare height, which pushes the button to the bottom edge, so
        // the buttons of neighbouring cards line up however long their texts are.
        card_layout->addWidget(t.detail, 1);
        t.button = new QPushButton(spec.button);
        t.button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Copied for the lambda to hold by value: spec and t are gone by the time the button is
        // clicked.
        const QString section = t.section;
        connect(t.button, &QPushButton::clicked, this, [this, section] { emit navigate(section); });
        card_layout->addWidget(t.button);
        row->addWidget(t.card, 1);
        // The copy holds plain pointers. The widgets belong to their Qt parents, and tasks_ never
        // deletes them.
        tasks_.push_back(t);
    }
    layout->addLayout(row);

    archive_state_ = new QLabel(dashboard_tr("The archive overview is loading…"));
    archive_state_->setObjectName(QStringLiteral("dashboardArchiveState"));
    archive_state_->setWordWrap(true);
    layout->addWidget(archive_state_);
    layout->addStretch(1);

    // One read at a time: a reload asked for while one runs follows it once.
    connect(job_, &BackgroundJob::started, this, [this] { ++reads_; });
    Job<OverviewFigures> typed(job_);
    typed.on_finished(this, [this](const OverviewFigures& figures) {
        log::guard([&] {
            // A result may still be waiting in the event queue when the page is shut down; it is
            // dropped here.
            if (shut_down_) return;
            // The flags follow apply(), so an exception in it leaves has_report_ and error_ as
            // they were and loaded() unsent. Listeners to loaded() find the report present and an
            // earlier error cleared.
            apply(figures);
            has_report_ = true;
            error_.clear();
            emit loaded();
        });
    });
    connect(job_, &BackgroundJob::failed, this, [this](const QString& message) {
        if (!shut_down_) {
            // has_report_ is left alone: after a good read followed by a failed one, the page has
            // both a report and an error.
            error_ = message;
            emit failed(message);
        }
    });
}

// Runs even if shutdown() was called before, so everything in shutdown() must bear a second call.
// The job is a child object and is deleted only later, by the QObject base.
DashboardPage::~DashboardPage() { shutdown(); }

// A read counts as in flight until its result has been handled here, also
// after its thread has ended and while the result waits in the event queue.
bool DashboardPage::busy() const { return job_->loading(); }

void DashboardPage::reload()
{
    if (shut_down_) return;
    Job<OverviewFigures> typed(job_);
    typed.request([](JobContext& ctx) {
        try {
            return db::session_scope([](db::Session& s) { return read_overview_figures(s); });
        } catch (const KeldaryError&) {
            // The overview has no error box of its own: the read is reported as
            // an unhandled error and the page keeps what it showed. A read
            // stopped on purpose (the window closes) is no error.
            if (!ctx.stop_requested()) log::report_unhandled(std::current_exception());
            // Thrown on in both cases, so that the job does not take the read for a success.
            // Exceptions of other types pass this handler without being reported here.
            throw;
        }
    });
}

void DashboardPage::shutdown()
{
    // Set before the job is stopped, so that whatever the stop still lets through meets the flag.
    // It is never reset: a page that was shut down stays without further reads.
    shut_down_ = true;
    job_->stop();
}

void DashboardPage::set_orbel_enabled(bool enabled)
{
    orbel_ = enabled;
    // Only shows or hides the card; its count and texts come from apply(), which passes over
    // hidden cards.
    if (auto* t = task(QStringLiteral("unreviewed"))) t->card->setVisible(enabled);
}

// Gives nullptr for an unknown key, which the accessors below pass on. The pointer leads into
// tasks_ and stays good because that list grows only in the constructor.
const DashboardPage::Task* DashboardPage::task(const QString& key) const
{
    for (const auto& t : tasks_)
        if (t.key == key) return &t;
    return nullptr;
}

QFrame* DashboardPage::task_card(const QString& key) const { return task(key) ? task(key)->card : nullptr; }
QLabel* DashboardPage::task_count(const QString& key) const { return task(key) ? task(key)->count : nullptr; }
QLabel* DashboardPage::task_detail(const QString& key) const { return task(key) ? task(key)->detail : nullptr; }
QPushButton* DashboardPage::task_button(const QString& key) const { return task(key) ? task(key)->button : nullptr; }

void DashboardPage::apply(const OverviewFigures& f)
{
    // Zero and one folder have sentences of their own. For more, translate() puts the number into
    // %Ln and picks the plural form by it, while {when} is filled in afterwards by replace().
    if (f.coverage.roots == 0)
        header_->description->setText(dashboard_tr("No capture folder has been read yet."));
    else if (f.coverage.roots == 1)
        header_->description->setText(dashboard_tr("One capture folder, last read {when}.")
                                          .replace("{when}", read_time(f.coverage.last_scanned_at.value_or(""))));
    else
        header_->description->setText(QCoreApplication::translate("DashboardPage",
                                                                  "%Ln capture folder(s), last read {when}.", nullptr,
                                                                  int(f.coverage.roots))
                                          .replace("{when}", read_time(f.coverage.last_scanned_at.value_or(""))));
    header_->description->show();
    // Decided by frames, not by folders: with one folder read and no frame found, the header names
    // the folder's last read and the button is still offered.
    import_->setVisible(f.totals.frames == 0);

    glance_->set_metrics({{dashboard_tr("Projects"), count_text(f.scope.projects)},
                          {dashboard_tr("Nights with lights"), count_text(f.scope.nights)},
                          {dashboard_tr("Frames"), count_text(f.totals.frames)},
                          {dashboard_tr("Lights"), count_text(f.totals.lights)},
                          {dashboard_tr("Integration"), duration(double(f.totals.integration_seconds))},
                          {dashboard_tr("Archive size"), bytes(f.totals.total_bytes)}});

    struct Content {
        const char* key;
        int64_t count;
        QString attention, complete;
    };
    const Content contents[] = {
        {"unassigned", f.tasks.unassigned_sessions,
         dashboard_tr("Capture blocks still without a project, a setup or a site."),
         dashboard_tr("Every capture block has a project, a setup and a site.")},
        // A decision by hand is an assessment here, as on the Analysis tab.
        {"unreviewed", f.tasks.unreviewed_lights, dashboard_tr("Lights judged neither by the model nor by hand yet."),
         dashboard_tr("Every light has been judged, by the model or by hand.")},
        {"single_copy", f.tasks.single_copy_projects, dashboard_tr("Projects are known on only one storage location."),
         // Without a project, or with projects whose frames are all still
         // being written, nothing is stored in several places to speak of.
         f.scope.projects == 0 ? dashboard_tr("There are no projects yet.")
             : f.tasks.projects_with_lights == 0
             ? dashboard_tr("No project holds raw frames yet.")
             : dashboard_tr("Every project is present on multiple storage locations.")},
    };
    for (const auto& c : contents) {
        const Task* t = task(QString::fromLatin1(c.key));
        // isHidden() tells whether the card itself was hidden. isVisible() would also be false
        // while the whole page is not on show, and the cards would then miss their figures.
        if (!t || t->card->isHidden()) continue;
        // A count of 3 shows "3", the attention text and the button; a count of 0 shows the check
        // mark, the complete text and no button.
        const bool open = c.count > 0;
        t->count->setText(open ? count_text(c.count) : kCheck);
        t->detail->setText(open ? c.attention : c.complete);
        t->button->setVisible(open);
        theme::set_style_property(t->card, "state", open ? QStringLiteral("attention") : QStringLiteral("complete"));
        // The count's colour follows its card's state; its style is re-applied with it.
        theme::repolish(t->count);
    }

    heatmap_->set_records(f.activity);
    // Emptied first, so that a year missing from the new read does not keep its old figures.
    years_.clear();
    for (const auto& y : f.years) years_[y.year] = y;
    // Called directly, after years_ is filled: the selected year may be the same as before while
    // its figures are new. A year_changed sent during set_records() would still have met the old
    // map. With no year selected, the current one is shown.
    show_year_in_review(heatmap_->selected_year().value_or(QDate::currentDate().year()));

    // The same test as for the import button, so the text and the button agree.
    if (f.totals.frames == 0)
        archive_state_->setText(
            dashboard_tr("Your archive is empty. Import a capture folder to create the first session; the "
                         "original files stay exactly where they are."));
    else
        archive_state_->setText(
            dashboard_tr("Archive ready: {projects} and {sessions}. KELDARY only catalogues the source files until "
                         "you explicitly run an organisation or quarantine operation.")
                .replace("{projects}",
                         QCoreApplication::translate("DashboardPage", "%Ln project(s)", nullptr, int(f.scope.projects)))
                .replace("{sessions}",
                         QCoreApplication::translate("DashboardPage", "%Ln observing session(s)", nullptr,
                                                     int(f.scope.sessions))));
}

void DashboardPage::show_year_in_review(int year)
{
    year_heading_->setText(dashboard_tr("{year} in review").replace("{year}", QString::number(year)));
    // find() rather than operator[], which would add an empty entry for each year merely looked
    // at.
    auto it = years_.find(year);
    if (it == years_.end()) {
        // A year without an entry has counts of 0, but no average, as there are no nights to
        // divide by. Labels and order match the list below, so the strip keeps its shape from year
        // to year.
        annual_->set_metrics({{dashboard_tr("Used nights"), QStringLiteral("0")},
                              {dashboard_tr("Projects"), QStringLiteral("0")},
                              {dashboard_tr("Integration"), duration(0.0)},
                              {dashboard_tr("Average / night"), kDash},
                              {dashboard_tr("Archive size"), kDash}});
        return;
    }
    const auto& y = it->second;
    annual_->set_metrics({{dashboard_tr("Used nights"), count_text(y.nights)},
                          {dashboard_tr("Projects"), count_text(y.projects)},
                          {dashboard_tr("Integration"), duration(y.integration_seconds)},
                          {dashboard_tr("Average / night"), duration(y.average_seconds_per_night())},
                          {dashboard_tr("Archive size"), bytes(y.total_bytes)}});
}

}  // namespace keldary::ui
