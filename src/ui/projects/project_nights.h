#pragma once
// A project's observing nights as the dossier shows them: one clickable card
// per night on the Nights tab, and the quiet strip of the newest nights under
// the overview's observing history. Neither reads the catalogue; the dossier
// hands them finished night records.
#include "domain/projects/projects.h"

#include <QFrame>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace keldary::ui {

class ElidedLabel;
class ExposureBar;

// A stored night date ("2024-03-09") as "09 Mär 2024" in the default locale;
// a text that is no ISO date as it is stored; "-" when there is none.
QString night_date_text(const std::optional<std::string>& night);

// "21:40–04:12 local time" in the night's zone, "… UTC" without a zone, or
// "No capture times" when the night has no first capture time.
QString capture_period_text(const projects::ProjectNight& night);

// One night of a project on the Nights tab. Wide, it is two lines across the
// tab; narrower than its wide layout needs, it stacks into five rows so that
// nothing is cut off at its right.
class ProjectNightCard : public QFrame {
    Q_OBJECT
public:
    // The card never asks for more width than this, whatever its shape, so the
    // page's width does not depend on the shape the card happens to have.
    static constexpr int MINIMUM_WIDTH_CAP = 360;
    // A compact card turns wide only this far above the wide minimum.
    static constexpr int SHAPE_HYSTERESIS = 24;

    enum class Shape { Unarranged, Wide, Compact };
    // The shape a card of `current` shape takes at `width`, with `wide_minimum`
    // the least width of the wide arrangement.
    static Shape next_shape(Shape current, int width, int wide_minimum);

    // `largest` is the longest recorded time of all the nights shown, the
    // scale of the bar; `filter_techniques` maps filter names to technique keys.
    ProjectNightCard(const projects::ProjectNight& record, double largest,
                     const std::map<std::string, std::string>& filter_techniques, bool orbel = true,
                     QWidget* parent = nullptr);

    // The night shown; the Nights tab reads its capture block from it.
    projects::ProjectNight record;

    // Shows `night` instead, changing only what differs: a reload that brings
    // the same night back costs next to nothing, and a changed one keeps its
    // widgets, its selection and its place.
    void refresh(const projects::ProjectNight& night, double largest,
                 const std::map<std::string, std::string>& filter_techniques, bool orbel);
    // Shows another night on a card that showed one before (a card kept from
    // another project): it looks as a card built for `night` would, unselected
    // and in the shape a new card of its width takes.
    void recycle(const projects::ProjectNight& night, double largest,
                 const std::map<std::string, std::string>& filter_techniques, bool orbel);
    // True when refresh with these values would change nothing.
    bool shows(const projects::ProjectNight& night, double largest,
               const std::map<std::string, std::string>& filter_techniques, bool orbel) const;

    void set_selected(bool selected);
    bool selected() const;

    Shape shape() const { return shape_; }
    int wide_minimum() const { return wide_minimum_; }
    QSize minimumSizeHint() const override;

    QLabel* title_label() const { return title_; }
    QLabel* context_label() const { return context_; }
    QWidget* filter_row() const { return filters_; }
    ExposureBar* exposure_bar() const { return bar_; }
    QLabel* counts_label() const { return counts_; }
    QLabel* integration_label() const { return integration_; }
    QToolButton* profile_button() const { return profile_; }

signals:
    void activated(qint64 session_id);
    void profile_requested(qint64 session_id, const QString& profile_key);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void arrange(Shape shape);
    void fill_filters(const QString& signature, const std::vector<std::pair<QString, QString>>& filters);
    void fill_menu(const std::vector<std::string>& lines);
    void measure();

    QGridLayout* grid_;
    QLabel* title_;
    QLabel* context_;
    QWidget* filters_;
    ExposureBar* bar_;
    QLabel* counts_;
    QLabel* integration_;
    QToolButton* profile_;
    Shape shape_ = Shape::Unarranged;
    int wide_minimum_ = 0;
    // The next measure picks the shape as for a card never arranged.
    bool fresh_shape_ = false;
    bool measure_when_shown_ = false;
    // ... and picks the shape afresh then (a kept card shown for another night).
    bool fresh_when_shown_ = false;
    double largest_ = 0.0;
    bool orbel_ = true;
    // What the filter row and the menu were built from.
    QString filter_signature_;
    std::optional<std::vector<std::string>> menu_lines_;
};

// The Nights tab's column of cards, kept in line with the project's nights
// (in their order). On a change a card whose night is still there is kept
// (refreshed in place where it changed), only nights without a card get a new
// one, and cards of nights that are gone leave the column and are handed to
// the event loop. Of the cards to build or refresh the first FIRST_CARDS are
// done at once, the rest in batches from the event loop: the tab shows its
// first screen without waiting for hundreds of cards, and the window stays
// responsive while the rest arrive in their places (a card costs a few
// milliseconds, and an assessment changes fifty nights at a time).
// Cards of nights that leave are kept hidden, up to SPARE_CARDS, and show
// the next new nights (another project's): refilling a card costs a fraction
// of building one, and nothing is deleted while the window switches. A kept
// card goes back to its own night first, so a project shown again finds its
// cards as it left them.
// Out of view (another tab shown) only the first screen is made ready; the
// cards below it wait until the column is shown: a project switch, which
// always opens the overview, then makes no card nobody looks at.
class NightCardColumn : public QObject {
    Q_OBJECT
public:
    static constexpr int FIRST_CARDS = 10;
    static constexpr int BATCH_CARDS = 6;
    static constexpr int SPARE_CARDS = 320;

    // Works on `column`, whose widget holds the cards and this object.
    explicit NightCardColumn(QVBoxLayout* column);

    // Called once for every new card, before it is placed.
    std::function<void(ProjectNightCard*)> prepare;
    // Called for a kept card before it shows another night.
    std::function<void(ProjectNightCard*)> reused;

    // What waits among the first `at_once` nights is built or refreshed now, the rest from the event
    // loop (none at once while the column is out of view).
    void set_nights(const std::vector<projects::ProjectNight>& nights,
                    const std::map<std::string, std::string>& filter_techniques, bool orbel, int at_once = FIRST_CARDS);
    // The cards built so far, in the nights' order.
    std::vector<ProjectNightCard*> cards() const;
    // True while cards are still waiting to be built or refreshed.
    bool pending() const;
    // Builds and refreshes the waiting cards now.
    void finish();
    // Builds and refreshes now what waits among the first `count` nights: the
    // column came into view.
    void finish_first(int count = FIRST_CARDS);
    // Cards kept hidden for the next new nights.
    const std::vector<ProjectNightCard*>& spares() const { return spares_; }
    // A rating or status is being stored: the waiting cards are not built
    // until its answer has been shown (resume_after_frame) or `ms` have
    // passed, so the click's answer does not wait behind a batch of cards.
    void hold(int ms);
    // The answer is shown: the cards go on after the frame that paints it.
    void resume_after_frame();
    bool held() const;

private:
    // Builds or refreshes up to `count` waiting cards among the first `within`.
    void build_waiting(int count, size_t within = size_t(-1));
    void place();
    // The column is on screen; out of view only the first screen is built.
    bool in_view() const;
    // The next batch is due: cards wait that may be built now.
    bool batch_due() const;
    void schedule();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVBoxLayout* column_;
    QTimer* batch_;
    QTimer* hold_;  // runs out when the cards may be built again
    std::vector<projects::ProjectNight> nights_;
    // One per night; null while its card waits.
    std::vector<ProjectNightCard*> slots_;
    // One per night: its card still shows an older reading of the night.
    std::vector<bool> stale_;
    std::vector<ProjectNightCard*> spares_;
    std::map<std::string, std::string> techniques_;
    double largest_ = 0.0;
    bool orbel_ = true;
};

// The newest eight nights, newest first, each a row that opens its night.
// Its rows are kept from list to list and shown with the next list's nights
// (the ones not needed are hidden): a switch of projects then styles no new
// widgets here.
class ProjectNightTimeline : public QWidget {
    Q_OBJECT
public:
    static constexpr int SHOWN_NIGHTS = 8;

    explicit ProjectNightTimeline(QWidget* parent = nullptr);

    // Takes effect at the next set_records.
    void set_orbel_enabled(bool flag);
    void set_records(const std::vector<projects::ProjectNight>& nights);

    // The rows in display order (newest first).
    const std::vector<QFrame*>& rows() const { return rows_; }
    QLabel* empty_label() const { return empty_; }

signals:
    void session_activated(qint64 session_id);

private:
    struct Row {
        QFrame* frame = nullptr;
        QPushButton* date = nullptr;
        QLabel* dot = nullptr;
        ElidedLabel* context = nullptr;
        ExposureBar* bar = nullptr;
        QLabel* figures = nullptr;
        int64_t session_id = 0;
    };
    Row make_row(size_t index);
    void fill_row(Row& row, const projects::ProjectNight& night, double largest);

    QVBoxLayout* layout_;
    QLabel* empty_;
    // Every row made so far, in their places; the first rows_.size() show.
    std::vector<Row> made_;
    std::vector<QFrame*> rows_;
    bool orbel_ = true;
};

}  // namespace keldary::ui
