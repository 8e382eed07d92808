#pragma once
// "Data hygiene" (section key "hygiene", class HygienePage): what the archive holds that is not capture
// material, with a metric strip and one read-only action, opening the folder a finding's file is in.
// Nothing on the page changes a file or a catalogue row. The findings are read off the window's thread
// (thread "hygiene-read"), the newest request winning; the page shows what it showed until the answer
// arrives. Where a finding's file lies is looked up off that thread too.
#include "domain/ingest/hygiene.h"
#include "ui/window/page.h"

class QAction;

namespace keldary::ui {

class BackgroundJob;
struct HygieneReading;
struct HygieneResolved;
class MetricStrip;
class RecordTableModel;
class RecordTableView;

// One row of the findings table.
struct HygieneRow {
    hygiene::Finding finding;
    bool operator==(const HygieneRow&) const = default;
};

class HygienePage : public LoadingPage {
    Q_OBJECT
public:
    explicit HygienePage(QWidget* parent = nullptr);
    ~HygienePage() override;

    void reload() override;
    void shutdown() override;
    int rail_count() const override;

    // The findings are being read.
    bool loading() const;
    // Where the current finding's file lies, or the folder to open, is being
    // looked up.
    bool resolving() const;
    bool busy() const override { return loading(); }
    bool has_report() const override { return has_report_; }
    QString error() const override { return error_; }

    // The label of a kind as the page shows it (an unknown kind as stored).
    static QString kind_label(const std::string& kind);
    // The "Why" text of a finding.
    static QString detail_text(const hygiene::Finding& finding);

    RecordTableModel* _model = nullptr;
    RecordTableView* table() const { return table_; }
    MetricStrip* metrics() const { return metrics_; }
    QAction* show_action() const { return show_action_; }

protected:
    // Opens a folder in the desktop's file manager.
    virtual void open_folder(const QString& path);

private:
    void apply(const HygieneReading& read);
    void update_action();
    void action_resolved(const HygieneResolved& resolved);
    void show_in_file_manager();
    void open_resolved(const HygieneResolved& resolved);
    const hygiene::Finding* current_finding() const;

    MetricStrip* metrics_ = nullptr;
    RecordTableView* table_ = nullptr;
    QAction* show_action_ = nullptr;
    BackgroundJob* read_job_ = nullptr;
    BackgroundJob* resolve_job_ = nullptr;
    BackgroundJob* open_job_ = nullptr;
    bool has_report_ = false;
    QString error_;
};

}  // namespace keldary::ui
