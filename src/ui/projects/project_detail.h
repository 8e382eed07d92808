#pragma once
// One project as one continuous dossier: a header with its name, techniques,
// rating, status and structural actions, and below it the tabs from the
// overview (sky preview, observing history, context) to the subframe table.
// The page reads the whole dossier off the GUI thread (a large project in a
// large archive takes seconds) and hands the answer to the header, the hero
// and the tabs; its actions write in short units of work of their own off the
// GUI thread, in the order asked for, and say what they did through `work`.
#include "domain/projects/capture_goals.h"
#include "domain/projects/mosaic.h"
#include "domain/projects/projects.h"
#include "domain/sky/framing.h"
#include "ui/projects/dossier_read.h"

#include <QFrame>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace keldary::ui {

class BackgroundJob;

class CaptureGoalsEditor;
class FieldPreview;
class FixedAnalysisProfileSelector;
class NightAssessmentRun;
class NightCardColumn;
class NightReviewPanel;
class PageHeader;
class ProjectAnalysisPanel;
class ProjectCapturePanel;
class ProjectFramesPanel;
class PageWrites;
class ProjectNightCard;
class ProjectNightTimeline;
class ProjectPanels;
class ProjectStatusSelector;
class StackingPlanPanel;
class StarRating;
class TurnSpacer;
class TargetFieldPanel;
class WorkReporter;

// A tab's panel: never lower than its floor, never capped by it. The floor is
// its minimum size hint, not its minimum height, so a Nights tab of fourteen
// cards grows past 760 px instead of being pressed into it.
class DossierTabPanel : public QFrame {
    Q_OBJECT
public:
    DossierTabPanel(int floor, QWidget* parent = nullptr);
    int floor() const { return floor_; }
    QSize minimumSizeHint() const override;

private:
    int floor_;
};

class ProjectDetailPage : public QWidget {
    Q_OBJECT
public:
    // Tab keys in their fixed order.
    static const std::vector<QString>& tab_keys();

    explicit ProjectDetailPage(QWidget* parent = nullptr);
    ~ProjectDetailPage() override;

    WorkReporter* work() const { return work_; }
    void set_orbel_enabled(bool enabled);
    bool orbel_enabled() const { return orbel_; }
    // Opens a project; the one already open, or on its way, stays as it is.
    // The dossier is read off the GUI thread: the page shows what it showed
    // until the answer arrives (`loaded`).
    void show_project(int64_t project_id);
    // Reads the asked-for project again; nothing when none is. Asked for
    // while the page's own write is on its way, it waits for the write's end.
    void reload();
    // For the section around the page: while the page's own write is on its
    // way, `reload` waits for the write's end and runs then only when another
    // commit came meanwhile (true); false, and nothing held, when no write is.
    bool hold_reload(std::function<void()> reload);
    // How long the night cards still being built wait for a rating's or
    // status's answer at most.
    static constexpr int SUMMARY_EDIT_HOLD_MS = 1000;
    // Another part of the window has just taken a turn: the first tab, not
    // built yet, waits its frame again once that turn is painted.
    void rest_before_first_tab();
    // The section's spacer: the dossier's answers, its first tab and the
    // fills of its other tabs each wait their turn in it.
    void set_spacer(TurnSpacer* spacer);
    void shutdown();
    // A read of the dossier, or a write the page makes, runs or waits.
    bool loading() const;
    // Tests and benchmarks read through this (counted, slowed down).
    DossierReadController* reader() const { return reader_; }

    // The project shown; another one asked for shows when its read arrives.
    std::optional<int64_t> project_id() const { return project_id_; }
    // The project last asked for, shown or on its way.
    std::optional<int64_t> requested_project() const { return requested_; }
    const std::optional<projects::ProjectDetail>& dossier() const { return detail_; }
    // The name the header shows, as last rendered.
    QString title() const;
    // The title of the current tab.
    QString current_tab_title() const;
    void set_browser_toggle_visible(bool visible);

    // Selects the tab when it is offered; nothing otherwise.
    void show_tab(const QString& key);
    QString current_tab() const;
    // Keys of the offered tabs, in bar order.
    std::vector<QString> offered_tabs() const;
    QTabWidget* tab_widget() const { return tabs_; }
    // A tab's content, built when asked for (as when first shown).
    QWidget* tab_page(const QString& key) const;
    QScrollArea* tab_scroll(const QString& key) const;
    // Whether the tab has been built: the tabs past the overview are built
    // the first time they are shown or asked for.
    bool tab_built(const QString& key) const;
    // The frames tab's night: absent before the first choice, "" for all nights.
    const std::optional<std::string>& frames_choice() const { return frames_choice_; }

    // Header and hero parts, for the section, tests and the screenshots.
    QToolButton* browser_toggle() const { return toggle_; }
    QPushButton* rename_button() const { return rename_; }
    QPushButton* merge_button() const { return merge_; }
    QPushButton* separate_button() const { return separate_; }
    QPushButton* mosaic_button() const { return mosaic_button_; }
    ProjectStatusSelector* status_selector() const { return status_; }
    StarRating* stars() const { return stars_; }
    QWidget* technique_strip() const { return techniques_; }
    PageHeader* header() const { return header_; }
    // The overview's parts build the overview when it has not been built yet.
    QLabel* hero_value() const;
    QLabel* hero_detail() const;
    QLabel* hero_eyebrow() const;
    QProgressBar* hero_progress() const;
    QLabel* hero_fact(const QString& key) const;
    QLabel* context_value(const QString& key) const;
    QLabel* goal_line() const;
    // The hero's breakdown as shown: one entry per line, its texts left to right.
    std::vector<QStringList> breakdown_texts() const;
    QLabel* identity_line() const { return identity_; }
    QPushButton* open_analysis_button() const;
    QSplitter* hero_split() const;
    QSplitter* lower_split() const;
    // The parts of the tabs past the overview: each builds its tab when it
    // has not been built yet.
    QWidget* night_review_shell() const;
    QVBoxLayout* night_card_list() const;
    QLabel* nights_empty_label() const;
    StackingPlanPanel* stacking_panel() const;
    TargetFieldPanel* target_field() const;
    ProjectFramesPanel* frames_panel() const;
    ProjectPanels* panels_panel() const;

    // The actions, as the header's buttons run them (tests call them directly).
    void set_status(const QString& status);
    void set_rating(int rating);
    void save_goals(const std::vector<capture_goals::GoalDraft>& drafts);
    void request_parameter(const QString& key);
    void toggle_mosaic();
    // What the rename, merge and separate dialogs carry out once accepted:
    // each a unit of work of its own off the window's thread, reported
    // through `work` when it has ended.
    void rename_to(const std::string& name);
    void merge_projects(int64_t source, int64_t target, const std::optional<std::vector<int64_t>>& session_ids,
                        const std::string& mode, const std::optional<std::string>& mosaic_name);
    void separate_project(const std::string& mode, std::optional<int64_t> record_id,
                          const std::vector<int64_t>& session_ids, const std::string& name);
    // While a night assessment runs, the header's writes wait for it.
    void set_writes_blocked(bool blocked);

    // The Nights tab at work (project_detail_nights.cpp): the chosen night in
    // the review, the fixed profiles and the one assessment run of the page.
    // Puts the profile selector and the night review into the review block (once).
    void build_night_review();
    // After a reload: the remembered night while the project still has it, else the newest.
    void restore_night();
    // The same with the review the dossier's read brought along.
    void restore_night(const DossierRead& read);
    void select_night(int64_t session_id);
    // Selects the night, then shows the Nights tab.
    void open_night(int64_t session_id);
    // scope "night" or "project"; writes the profile's options, then assesses.
    void apply_fixed_profile(int64_t session_id, const QString& key, const QString& scope);
    // Starts one assessment of the blocks; dropped while one runs.
    bool assess_blocks(const std::vector<int64_t>& session_ids);
    // Waits for a running assessment.
    void stop_assessment();
    bool assessment_running() const;
    const std::optional<int64_t>& chosen_night() const { return chosen_night_; }
    NightReviewPanel* night_review() const { return review_; }
    FixedAnalysisProfileSelector* profile_selector() const { return selector_; }
    NightAssessmentRun* assessment_run();

signals:
    void changed();
    // The rating of the project shown was stored (the dossier shows it
    // already); sent before changed(), so whoever lists the project can
    // update its row alone.
    void summary_edited(qint64 project_id, const QString& status, qint64 rating);
    // A rating or status of the project shown is on its way to the catalogue;
    // summary_edited follows once it is stored.
    void summary_edit_started(qint64 project_id);
    void browser_toggle_requested();
    void planning_requested(qint64 project_id);
    void section_requested(const QString& section);
    void merged(qint64 project_id);
    // The current tab moved (also when a rebuild of the bar moved it).
    void current_tab_changed();
    // Another project is shown, or none (the one shown is gone).
    void shown_project_changed();
    // A read of the dossier started.
    void read_started(qint64 project_id);
    // A read's answer was handled: shown, found gone, or failed.
    void loaded();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Tab {
        QString key;
        QString title;
        QWidget* page = nullptr;                  // in the tab bar's stack from the start
        QScrollArea* scroll = nullptr;            // in the page once the tab is built
        std::function<QWidget*(QWidget*)> build;  // makes the content in the parent given
        const char* scroll_name = nullptr;
        bool needs_orbel = false;
        bool needs_mosaic = false;
        bool never_mosaic = false;
    };

    void build_header();
    // Registers the tabs in their fixed order; each is built the first time
    // it is shown or asked for.
    void add_tabs();
    QWidget* build_overview(QWidget* parent);
    QWidget* build_nights_tab(QWidget* parent);
    void add_tab(const QString& key, const QString& title, std::function<QWidget*(QWidget*)> build,
                 const char* scroll_name, bool needs_orbel = false, bool needs_mosaic = false,
                 bool never_mosaic = false);
    // Builds the tab when it has not been built, then gives it the part of
    // the dossier it missed.
    QScrollArea* ensure_tab(const QString& key);
    QTimer* first_tab_wait_ = nullptr;
    void show_answer(const DossierAnswer& read);
    TurnSpacer* spacer_ = nullptr;
    int answers_waiting_ = 0;
    uint64_t answer_serial_ = 0;  // answers waiting from before a stop are dropped
    // The Analysis tab's rows, below the fold, in a turn after the tab's own.
    void make_analysis_rows_in_turn();
    bool analysis_rows_waiting_ = false;
    QWidget* tab_holder(const QString& key) const;
    void apply_orbel();
    void learn_orbel(bool enabled);
    void rebuild_tabs();
    void render_overview(const projects::ProjectDetail& detail, const std::optional<framing::Framing>& field);
    void render_header(const projects::ProjectDetail& detail, const std::vector<std::string>& techniques);
    void render_hero(const projects::ProjectDetail& detail, const std::optional<framing::Framing>& field);
    void render_breakdown(const QString& caption, const std::vector<std::vector<QString>>& rows);
    void render_context(const projects::ProjectDetail& detail);
    void render_nights(const projects::ProjectDetail& detail);
    static std::vector<projects::ProjectNight> nights_in_order(const projects::ProjectDetail& detail);
    void apply_orbel_to_nights();
    void apply_orbel_to_overview();
    void apply_read(const DossierAnswer& answer);
    // Runs the tab's part of the fill under way now, if it has not run.
    void fill_tab(const QString& key);
    void fill_next(uint64_t serial);
    void read_failed(qint64 project_id, const QString& message);
    // A rating or status of the project is on its way to the catalogue.
    void start_summary_edit(int64_t project_id);
    void apply_role();
    // Another night for the Frames tab, read without the rest of the dossier.
    void show_frames_night(const QString& night);
    void apply_frames_night(const FramesNightAnswer& answer);
    void rename();
    void merge();
    void separate();
    void set_orientation(bool vertical);
    void set_orientation_now(bool vertical);
    void place_header_actions();
    void header_changed_size();
    bool writes_allowed() const;
    void show_night(std::optional<int64_t> session_id);
    // Reads the asked-for project again for the page itself, never held back.
    void read_again();
    std::function<void(const QVariant&)> reported_write(const QString& refused_title, const QString& refused_detail);
    void show_night_read(int64_t session_id, const DossierNight& shown);
    BackgroundJob* night_reader();
    void assessment_running_changed(bool running);
    // The card's profile menu as the assessment's run allows it.
    void block_card_writes(ProjectNightCard* card);

    WorkReporter* work_;
    DossierReadController* reader_;
    PageWrites* writes_;
    std::optional<int64_t> requested_;
    DossierRole role_;
    bool orbel_ = false;
    // Told by the window, or read from the catalogue (switch_read_ or a
    // dossier read), whichever came first.
    bool orbel_known_ = false;
    // The answer being filled into the tabs, one tab per turn, and the tabs'
    // parts still to run; the serial drops the turns of a replaced fill.
    struct FillStep {
        QString tab;
        std::function<void()> run;
    };
    DossierAnswer filling_;
    std::vector<FillStep> fill_steps_;
    // Parts of the shown dossier for tabs not built yet, by tab.
    std::map<QString, std::function<void()>> waiting_fills_;
    bool shut_down_ = false;
    uint64_t fill_serial_ = 0;
    BackgroundJob* switch_read_ = nullptr;
    BackgroundJob* night_read_ = nullptr;  // made when a night is first picked
    // The Frames tab's night, read when one is picked there; the newest pick wins.
    BackgroundJob* frames_night_read_ = nullptr;
    // Moves with each pick and each dossier answer that fills the tab: an
    // older pick's answer is then dropped.
    uint64_t frames_night_serial_ = 0;
    bool frames_night_waiting_ = false;  // a pick's read runs or its answer is on its way
    bool writes_blocked_ = false;
    std::optional<int64_t> project_id_;
    std::optional<projects::ProjectDetail> detail_;
    std::optional<mosaic::MosaicSummary> mosaic_;
    bool is_panel_ = false;
    std::optional<std::string> frames_choice_;
    std::optional<bool> vertical_;
    std::optional<int64_t> chosen_night_;
    NightReviewPanel* review_ = nullptr;
    FixedAnalysisProfileSelector* selector_ = nullptr;
    NightAssessmentRun* run_ = nullptr;

    std::vector<Tab> tab_list_;
    std::vector<QWidget*> offered_;
    bool offered_once_ = false;

    QGridLayout* header_grid_ = nullptr;
    QWidget* header_actions_ = nullptr;
    QGridLayout* actions_grid_ = nullptr;
    QWidget* header_edits_ = nullptr;  // rename, merge, separate, mosaic
    QWidget* header_marks_ = nullptr;  // rating and status
    int header_place_ = -1;            // how place_header_actions last arranged them
    QToolButton* toggle_ = nullptr;
    PageHeader* header_ = nullptr;
    QWidget* techniques_ = nullptr;
    QPushButton* rename_ = nullptr;
    QPushButton* merge_ = nullptr;
    QPushButton* separate_ = nullptr;
    QPushButton* mosaic_button_ = nullptr;
    StarRating* stars_ = nullptr;
    ProjectStatusSelector* status_ = nullptr;
    QTabWidget* tabs_ = nullptr;

    FieldPreview* preview_ = nullptr;
    QLabel* preview_status_ = nullptr;
    QLabel* hero_eyebrow_ = nullptr;
    QLabel* hero_value_ = nullptr;
    QLabel* hero_detail_ = nullptr;
    QProgressBar* hero_progress_ = nullptr;
    std::map<QString, QLabel*> facts_;
    QLabel* identity_ = nullptr;
    QLabel* breakdown_caption_ = nullptr;
    QGridLayout* breakdown_ = nullptr;
    // The breakdown's lines, kept from dossier to dossier and refilled; those
    // past the shown rows are hidden.
    struct BreakdownLine {
        QLabel* name = nullptr;
        QLabel* total = nullptr;
        QLabel* usable = nullptr;
    };
    std::vector<BreakdownLine> breakdown_lines_;
    QLabel* breakdown_none_ = nullptr;
    QLabel* goal_line_ = nullptr;
    QPushButton* open_analysis_ = nullptr;
    QSplitter* hero_split_ = nullptr;
    QSplitter* lower_split_ = nullptr;
    QLabel* history_hint_ = nullptr;
    std::map<QString, QLabel*> context_;

    TargetFieldPanel* field_tab_ = nullptr;
    PageHeader* nights_header_ = nullptr;
    QLabel* nights_description_ = nullptr;
    QVBoxLayout* night_cards_ = nullptr;
    NightCardColumn* night_column_ = nullptr;
    QLabel* nights_empty_ = nullptr;
    QWidget* review_shell_ = nullptr;
    StackingPlanPanel* stacking_ = nullptr;
    ProjectFramesPanel* frames_ = nullptr;
    ProjectAnalysisPanel* analysis_ = nullptr;
    ProjectCapturePanel* capture_ = nullptr;
    ProjectNightTimeline* timeline_ = nullptr;
    std::map<std::string, std::string> filter_techniques_;
    ProjectPanels* panels_ = nullptr;
};

}  // namespace keldary::ui
