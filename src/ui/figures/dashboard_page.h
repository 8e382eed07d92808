#pragma once
// "Overview" (section key "overview", class DashboardPage): the archive's size and when it was last read,
// its observing calendar with the figures of one year, and the open work, each task card leading to the
// section where that work is done. It writes nothing.
//
// Its figures are read on the thread "overview-figures" in a unit of work of
// their own (a million frames take seconds) and applied in one go on the GUI
// thread; nothing on the page changes before they arrive, so a failed read
// leaves the page as it was. One read at a time: a reload during a read is
// remembered once and run when the read returns.
#include "domain/figures/stats.h"
#include "domain/ingest/import_history.h"
#include "ui/window/page.h"

#include <QMetaType>

#include <map>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;

namespace keldary::ui {

class BackgroundJob;
class MetricStrip;
class PageHeader;
class YearHeatmap;

// Every figure one overview reload shows, as plain values.
struct OverviewFigures {
    stats::ArchiveTotals totals;
    stats::ArchiveScope scope;
    stats::ArchiveTasks tasks;
    std::vector<stats::AnnualActivity> years;
    std::vector<stats::SessionActivity> activity;
    import_history::ScanCoverage coverage;
};

// The six reads of one reload, in the caller's unit of work.
OverviewFigures read_overview_figures(db::Session& db);

class DashboardPage : public LoadingPage {
    Q_OBJECT
public:
    explicit DashboardPage(QWidget* parent = nullptr);
    ~DashboardPage() override;

    void reload() override;
    void set_orbel_enabled(bool enabled) override;
    void shutdown() override;
    bool busy() const override;
    bool has_report() const override { return has_report_; }
    QString error() const override { return error_; }

    // Shows a reload's figures; the worker's result arrives here.
    void apply(const OverviewFigures& figures);

    // The widgets, for the window's tests and the render.
    PageHeader* header() const { return header_; }
    QPushButton* import_button() const { return import_; }
    MetricStrip* glance() const { return glance_; }
    MetricStrip* annual() const { return annual_; }
    YearHeatmap* heatmap() const { return heatmap_; }
    QLabel* year_heading() const { return year_heading_; }
    QLabel* archive_state() const { return archive_state_; }
    QFrame* task_card(const QString& key) const;
    QLabel* task_count(const QString& key) const;
    QLabel* task_detail(const QString& key) const;
    QPushButton* task_button(const QString& key) const;
    bool orbel() const { return orbel_; }
    // Reads started since construction (tests).
    int reads_started() const { return reads_; }

private:
    struct Task {
        QString key;
        QString section;
        QFrame* card = nullptr;
        QLabel* count = nullptr;
        QLabel* detail = nullptr;
        QPushButton* button = nullptr;
    };
    void show_year_in_review(int year);
    const Task* task(const QString& key) const;

    PageHeader* header_ = nullptr;
    QPushButton* import_ = nullptr;
    MetricStrip* glance_ = nullptr;
    YearHeatmap* heatmap_ = nullptr;
    QLabel* year_heading_ = nullptr;
    MetricStrip* annual_ = nullptr;
    QLabel* archive_state_ = nullptr;
    std::vector<Task> tasks_;
    std::map<int, stats::AnnualActivity> years_;
    BackgroundJob* job_ = nullptr;
    bool orbel_ = false;
    bool has_report_ = false;
    bool shut_down_ = false;
    QString error_;
    int reads_ = 0;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::ui::OverviewFigures)
