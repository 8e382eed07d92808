#pragma once
// The "Data hygiene" page: what the archive holds that is not capture material,
// with a metric strip and one read-only action, opening the folder a finding's
// file is in. Nothing on the page changes a file or a catalogue row.
#include "domain/ingest/hygiene.h"
#include "ui/window/page.h"

class QAction;

namespace keldary::ui {

class MetricStrip;
class RecordTableModel;
class RecordTableView;

// One row of the findings table.
struct HygieneRow {
    hygiene::Finding finding;
    bool operator==(const HygieneRow&) const = default;
};

class HygienePage : public Page {
    Q_OBJECT
public:
    explicit HygienePage(QWidget* parent = nullptr);

    void reload() override;
    int rail_count() const override;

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
    void update_action();
    void show_in_file_manager();
    const hygiene::Finding* current_finding() const;

    MetricStrip* metrics_ = nullptr;
    RecordTableView* table_ = nullptr;
    QAction* show_action_ = nullptr;
};

}  // namespace keldary::ui
