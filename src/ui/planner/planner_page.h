#pragma once
// "ORBEL Planner" (section key "planner", class PlannerPage): one chosen night read out with the same model
// that later judges its frames (window cards, a sentence of facts, the night chart and a time slider), the
// three-month comparison and the yearly filter roadmap on worker threads, and a project's hand-over of its
// least advanced open goal.
//
// Every read runs off the window's thread: the choice lists, a target search,
// the night read-out and a project's hand-over. For each, the newest request
// wins, the page shows what it showed until its answer arrives, and an answer
// for inputs changed meanwhile is dropped. The page writes nothing to the
// catalogue.
// Lists the page fills itself change without signalling, so one user change
// computes one night.
#include "domain/night/night.h"
#include "ui/planner/planner_blocks.h"
#include "ui/planner/planner_jobs.h"
#include "ui/window/page.h"

#include <QDate>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QButtonGroup;
class QComboBox;
class QDateEdit;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTabWidget;
class QToolButton;
class QWidget;

namespace keldary::ui {

namespace planner_ui {
struct PlanRead;
struct ChoicesRead;
struct NightRead;
struct SearchRead;
}  // namespace planner_ui
using PlanReadPtr = std::shared_ptr<const planner_ui::PlanRead>;
inline constexpr const char* kPlanThread = "planner-plan";

class BackgroundJob;
class BlockedAction;
class MonthIslandHeatmap;
class NightChart;
class RecordTableModel;
class TableStack;
class WorkReporter;

class PlannerPage : public Page {
    Q_OBJECT
public:
    explicit PlannerPage(QWidget* parent = nullptr);
    ~PlannerPage() override;

    // Reads the choice lists in the background; once they arrive the lists
    // are filled and the chosen night is read out.
    void reload() override;
    WorkReporter* work() override { return work_; }
    // Cancels both runs and every read, then waits for their threads (a run
    // ends before its next night, a read's statements stop at once); nothing
    // is reported afterwards. Safe to call twice.
    void shutdown() override;
    // Reads the project's plan off the window's thread and hands it over when
    // it arrives; a newer hand-over or the page's shutdown drops this one.
    void plan_project(qint64 project_id) override;
    // A hand-over's read is under way.
    bool plan_loading() const;
    // Reads the chosen night in the background and draws it once it arrives,
    // or empties the read-out with a reason; missing inputs empty it at once.
    void recompute();
    // The choice lists, a search or a night's read-out is on its way.
    bool reading() const;

    // What the page shows and holds, for tests and the render fixture.
    struct Widgets {
        QFrame* context_strip = nullptr;
        QLabel* focus_line = nullptr;
        QLabel* provenance = nullptr;
        QTabWidget* tabs = nullptr;
        QLineEdit* search = nullptr;
        QPushButton* find = nullptr;
        QComboBox* targets = nullptr;
        QComboBox* sites = nullptr;
        QDateEdit* date = nullptr;
        QComboBox* filters = nullptr;
        PlannerCalendar* calendar = nullptr;
        QWidget* cards = nullptr;
        QLabel* no_cards = nullptr;
        QLabel* status = nullptr;
        NightChart* chart = nullptr;
        QLabel* cursor_time = nullptr;
        QSlider* slider = nullptr;
        QLabel* altitude = nullptr;
        QLabel* moon = nullptr;
        QLabel* sky = nullptr;
        QLabel* quality = nullptr;
        // roadmap tab
        QLineEdit* schedule_search = nullptr;
        QPushButton* schedule_find = nullptr;
        QComboBox* schedule_targets = nullptr;
        QComboBox* schedule_sites = nullptr;
        QComboBox* schedule_filters = nullptr;
        std::vector<QToolButton*> years;
        BlockedAction* schedule_action = nullptr;
        QProgressBar* schedule_progress = nullptr;
        QLabel* schedule_summary = nullptr;
        MonthIslandHeatmap* schedule_heatmap = nullptr;
        RecordTableModel* schedule_model = nullptr;
        TableStack* schedule_table = nullptr;
    };
    // The roadmap tab's controls exist once it was first shown or asked for
    // here: asking builds it.
    const Widgets& widgets()
    {
        ensure_schedule_built();
        return w_;
    }
    // Whether the roadmap tab has been built.
    bool schedule_built() const { return schedule_built_; }
    const std::vector<planner_ui::WindowRow>& rows() const { return rows_; }
    const std::optional<planner_ui::ProjectPlan>& plan() const { return plan_; }
    bool calendar_running() const;
    bool schedule_running() const;
    const planner::ScheduleResult* schedule_result() const { return schedule_result_.get(); }
    QDate schedule_night() const { return schedule_night_; }
    int schedule_year() const { return schedule_year_; }
    // The calendar heatmap's colour values, as the comparison left them.
    int card_columns() const;
    // The project advice for the drawn rows (empty without a plan).
    QStringList project_recommendation() const;
    // The "Selected night" filter entry that serves the plan's focus goal, or -1.
    int matching_filter(const planner_ui::ProjectPlan& plan) const;

private:
    // frame and first tab
    void connect_reads();
    void apply_choices(const planner_ui::ChoicesRead& read);
    void apply_night(const planner_ui::NightRead& read);
    // Searches the deep-sky catalogue for the text and fills `list` with what
    // it finds; `then` runs after (with whether anything was found) unless a
    // newer search of the same list came first.
    void search_catalogue(BackgroundJob* job, QComboBox* list, const QString& text, std::function<void(bool)> then);
    void apply_search(const planner_ui::SearchRead& read);
    QWidget* build_night_tab();
    QWidget* build_schedule_tab();
    void on_search();
    void on_target_chosen();
    void night_inputs_changed();
    void date_changed(const QDate& date);
    void calendar_selected(const QDate& date);
    void show_no_night(const QString& reason);
    void draw_night(const night::NightDetail& detail, const planner_ui::NightContext& context);
    void show_window_cards();
    void update_time_readout();
    void clear_cards();
    // The resolved window settings for a site; a refused stored row throws.
    night::WindowSettings window_settings_for(const planner_ui::SiteChoice& site) const;

    // comparison
    void connect_runs();
    void calendar_or_cancel();
    void invalidate_calendar();
    void calendar_progress(int current, int total, const QString& night);
    void calendar_finished(const RankingResultPtr& result);
    void calendar_failed(const QString& message);
    void calendar_cancelled();
    void calendar_stopped();

    // roadmap
    // Builds the roadmap tab on its first use, so opening the page does not
    // wait for a tab nobody has chosen; the lists read meanwhile are put into
    // its controls then.
    void ensure_schedule_built();
    void fill_schedule_choices(const planner_ui::ChoicesRead& choices);
    void refresh_schedule_gate();
    void on_schedule_search();
    void schedule_inputs_changed();
    void schedule_year_changed(int year);
    void invalidate_schedule();
    void reset_schedule_heatmap(int year);
    void schedule_or_cancel();
    void set_schedule_inputs_enabled(bool enabled);
    void schedule_progress(int current, int total, const QString& night);
    void schedule_finished(const ScheduleResultPtr& result);
    void schedule_failed(const QString& message);
    void schedule_cancelled();
    void schedule_stopped();
    void select_schedule_night(const QDate& date);
    void refresh_schedule_view();
    void drop_schedule_result();

    // hand-over
    void apply_plan(const planner_ui::PlanRead& read);
    void fail_plan(const QString& status);

    WorkReporter* work_ = nullptr;
    Widgets w_;
    QButtonGroup* year_group_ = nullptr;
    QPushButton* schedule_button_ = nullptr;
    QGridLayout* cards_grid_ = nullptr;

    std::optional<planner_ui::ProjectPlan> plan_;
    std::optional<night::NightResult> night_;
    std::optional<night::TargetResult> track_;
    std::optional<night::SkyResult> sky_;
    std::vector<planner_ui::WindowRow> rows_;
    std::vector<planner_ui::WindowRow> selected_rows_;
    QString drawn_timezone_;
    bool date_from_calendar_ = false;

    BackgroundJob* choices_job_ = nullptr;
    BackgroundJob* night_job_ = nullptr;
    BackgroundJob* search_job_ = nullptr;
    BackgroundJob* schedule_search_job_ = nullptr;
    // Each night request and each search gets the next number; an answer
    // whose number is no longer the newest is dropped.
    quint64 night_serial_ = 0;
    std::map<const QComboBox*, quint64> search_serial_;
    std::map<const QComboBox*, std::function<void(bool)>> after_search_;
    BackgroundJob* plan_job_ = nullptr;
    // A hand-over's answer that came before the lists it chooses from.
    PlanReadPtr waiting_plan_;
    BackgroundJob* calendar_job_ = nullptr;
    bool calendar_cancel_asked_ = false;
    BackgroundJob* schedule_job_ = nullptr;
    bool schedule_cancel_asked_ = false;
    bool schedule_cancel_by_handover_ = false;
    // The stand-in that holds the roadmap tab once it is built.
    QWidget* schedule_holder_ = nullptr;
    bool schedule_built_ = false;
    // The newest choice lists, for a roadmap tab built after they arrived.
    std::shared_ptr<const planner_ui::ChoicesRead> choices_;
    ScheduleResultPtr schedule_result_;
    QDate schedule_night_;
    int schedule_year_ = 0;
    bool shut_down_ = false;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::ui::PlanReadPtr)
