#pragma once
// "Sessions" (section key "nights", class NightsPage): the archive's observing nights as a year calendar
// coloured by how completely their capture blocks are assigned, and for one selected night its capture
// timeline and one card per block, on which target, capture purpose, setup and site are assigned block by
// block.
//
// A change on one card costs one night, not the archive: that night's rows,
// dossiers, calendar day and the outstanding count are read again, the
// calendar day is patched and the cards are refilled in place. The page
// reloads fully only when the night's shape changed, after a bulk assignment,
// and when the window asks; the window's reload answering the page's own
// `changed` does nothing, since the page already shows the change.
// moc cannot read <compare>, which the assignment keys pull in; it needs none of it.
#ifndef Q_MOC_RUN
#include "domain/context/assignments.h"
#endif
#include "domain/figures/stats.h"
#include "domain/sky/targets.h"
#include "ui/figures/session_blocks.h"
#include "ui/window/page.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace keldary::ui {

class BackgroundJob;
class PageHeader;
class WorkReporter;
struct NightsReading;
struct NightRefresh;
struct NightCards;
class PageWrites;
class YearHeatmap;

class NightsPage : public LoadingPage {
    Q_OBJECT
public:
    // Asks for a block's target; the chosen name, or none when cancelled.
    using TargetChooser =
        std::function<std::optional<std::string>(const targets::SessionCandidate& candidate, QWidget* parent)>;
    // The bulk workspace; its setup and site choices, or none when not accepted.
    using BulkChooser =
        std::function<std::optional<std::pair<assignments::SetupChoices, assignments::SiteChoices>>(QWidget* parent)>;

    explicit NightsPage(QWidget* parent = nullptr);

    // Reads off the window's thread; the page shows what it showed until the
    // answer arrives, then emits loaded(). Asked again while a read runs, it
    // reads once more after it. A night's cards are read off it too.
    void reload() override;
    void shutdown() override;
    // A read is on its way (the page's, a write's, or a night's cards).
    bool loading() const;
    // Also while the shown night's cards are still being made.
    bool busy() const override { return loading() || !pending_cards_.empty(); }
    bool has_report() const override { return has_report_; }
    QString error() const override { return error_; }
    WorkReporter* work() override { return work_; }
    void set_orbel_enabled(bool enabled) override { orbel_ = enabled; }
    void show_session(qint64 session_id) override;
    int rail_count() const override { return int(rows_.size()); }

    void set_target_chooser(TargetChooser chooser) { choose_target_ = std::move(chooser); }
    void set_bulk_chooser(BulkChooser chooser) { choose_bulk_ = std::move(chooser); }

    // The card handlers, also reached by tests.
    void select_block(int64_t session_id);
    void activate_day(const QString& date, const stats::SessionActivity& record);
    void toggle_purpose(int64_t session_id);
    void assign_target(int64_t session_id);
    void assign_setup(int64_t session_id, std::optional<int64_t> setup_id);
    void assign_site(int64_t session_id, std::optional<int64_t> site_id);
    void assign_in_bulk();

    // What is on show.
    std::optional<int64_t> selected_block() const { return selected_; }
    std::optional<std::string> shown_night() const { return shown_night_; }
    // The shown night's cards; those not made yet are made now.
    const std::map<int64_t, SessionBlock*>& cards();
    const std::vector<stats::NightSummary>& rows() const { return rows_; }
    YearHeatmap* heatmap() const { return heatmap_; }
    NightCaptureTimeline* timeline() const { return timeline_; }
    QLabel* night_title() const { return night_title_; }
    QLabel* night_summary() const { return night_summary_; }
    QLabel* outstanding_caption() const { return outstanding_; }
    QPushButton* bulk_button() const { return bulk_; }
    int full_reloads() const { return full_reloads_; }

private:
    using Write = std::function<void(db::Session&)>;
    void load();
    void apply(NightsReading&& r);
    // Shows the night's cards: at once when its dossiers are at hand, else
    // once they are read, keeping what is shown until then.
    void show_night(const std::string& night, std::optional<int64_t> preferred, bool scroll = false);
    void cards_arrived(const NightCards& r);
    void build_night(const std::string& night, std::optional<int64_t> preferred, bool scroll);
    // A night's cards are made after the night has painted, a few per turn
    // of the event loop, or all at once where they are needed now.
    struct PendingCard {
        int number = 0;
        stats::NightSummary row;
        stats::SessionDossier dossier;
        bool orbel = true;
    };
    void make_card(const PendingCard& pending);
    void make_some_cards();
    void finish_cards();
    void show_empty_selection();
    void clear_cards();
    void set_heading(const std::string& night);
    void show_offer(int64_t outstanding);
    // Writes one block's change in its own unit of work off the window's
    // thread, then refreshes its night from a read made after the commit.
    void change_block(int64_t session_id, Write write);
    void after_change(const std::string& night, const NightRefresh& r);
    void emit_changed();
    std::vector<stats::NightSummary> night_rows(const std::string& night) const;
    const stats::NightSummary* listed(int64_t session_id) const;

    WorkReporter* work_ = nullptr;
    BackgroundJob* read_job_ = nullptr;
    BackgroundJob* card_job_ = nullptr;
    PageWrites* writes_ = nullptr;
    // A night picked whose cards are on their way.
    struct Wanted {
        std::string night;
        std::optional<int64_t> preferred;
        bool scroll = false;
    };
    std::optional<Wanted> wanted_;
    bool has_report_ = false;
    QString error_;
    // A block asked for before the page had read it: shown when it has.
    std::optional<int64_t> pending_show_;
    PageHeader* header_ = nullptr;
    QLabel* outstanding_ = nullptr;
    QPushButton* bulk_ = nullptr;
    YearHeatmap* heatmap_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* night_title_ = nullptr;
    QLabel* night_summary_ = nullptr;
    NightCaptureTimeline* timeline_ = nullptr;
    // The frame the cards live in.
    QWidget* night_frame_ = nullptr;
    QVBoxLayout* cards_layout_ = nullptr;

    std::vector<stats::NightSummary> rows_;  // page order
    std::map<int64_t, SessionBlock*> cards_;
    std::vector<PendingCard> pending_cards_;  // in card order
    QTimer* card_pause_ = nullptr;
    QTimer* card_turn_ = nullptr;
    std::map<int64_t, stats::SessionDossier> dossiers_;
    // The night dossiers_ was read for.
    std::optional<std::string> dossiers_night_;
    Choices setup_choices_;
    Choices site_choices_;
    std::optional<int64_t> selected_;
    std::optional<std::string> shown_night_;
    bool orbel_ = true;
    bool emitting_changed_ = false;
    int full_reloads_ = 0;
    TargetChooser choose_target_;
    BulkChooser choose_bulk_;
};

}  // namespace keldary::ui
