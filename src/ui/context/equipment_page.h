#pragma once
// "Equipment" (section key "filters", class EquipmentPage): the grouped rail of setups, components and
// filters beside the dossier of the one picked, and the actions that build setups and confirm, merge and
// describe names. Each read and each write is its own short unit of work; the page keeps only the plain
// records of its last reload. Reads and writes run off the window's thread; the page shows what it showed
// until a read's answer arrives.
#include "domain/context/equipment.h"
#include "domain/context/filters.h"
#include "ui/window/page.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QSplitter;

namespace keldary::db {
class Session;
}

namespace keldary::ui {

class BackgroundJob;
class EquipmentBrowser;
class EquipmentDetail;
class PageWrites;
struct EquipmentReading;
struct FilterReading;

class EquipmentPage : public LoadingPage {
    Q_OBJECT
public:
    explicit EquipmentPage(QWidget* parent = nullptr);
    // Reads in the background and emits loaded() once the rail shows the
    // answer; asked again while a read runs, it reads once more after it.
    void reload() override;
    void shutdown() override;
    // A read or a write is on its way.
    bool loading() const;
    bool busy() const override { return loading(); }
    bool has_report() const override { return has_report_; }
    QString error() const override { return error_; }
    // "filter": the filter group, at its first filter still to be described
    // (else its first filter), as "Describe filters" elsewhere asks for it.
    void show_category(const QString& key) override;

    EquipmentBrowser* browser() const { return browser_; }
    EquipmentDetail* detail() const { return detail_; }
    QPushButton* add_setup_button() const { return add_setup_; }
    QPushButton* add_component_button() const { return add_component_; }

    // The actions, as the dossier's buttons and the page's own start them.
    void edit_setup(bool new_setup);
    void delete_setup();
    void confirm_name();
    void add_component();
    void forget_name();
    void describe_filter();
    void merge_component();
    void merge_filter();

private:
    // Reads again for the page itself (after its own write), never held back.
    void read_again();
    // One half of a round of reads has arrived (or failed: `message`).
    void half_arrived(std::optional<QString> message);
    void apply(const EquipmentReading& read, const FilterReading& filters);
    void show_entry(const QString& kind, const QString& key);
    // Runs one write in its own unit of work, off the window's thread. Once
    // it is stored, `after` runs; a refusal or database error rolls back, is
    // shown in a warning box, and the page reloads.
    void write(const std::function<void(db::Session&)>& body, std::function<void()> after);
    // Reload and tell the window.
    void inventory_changed();
    equipment::Suggestion suggestion_for(const equipment::EquipmentUsage& usage) const;

    const equipment::SetupUsage* current_setup() const;
    const equipment::EquipmentUsage* current_component() const;
    const filters::FilterUsage* current_filter() const;

    EquipmentBrowser* browser_ = nullptr;
    EquipmentDetail* detail_ = nullptr;
    QSplitter* workspace_ = nullptr;
    QPushButton* add_setup_ = nullptr;
    QPushButton* add_component_ = nullptr;
    // A round of reads runs the equipment and the filter half side by side,
    // each a walk of its own index; the page shows a round once both halves
    // are in. A reload asked for during a round starts one more after it.
    BackgroundJob* read_job_ = nullptr;
    BackgroundJob* filter_job_ = nullptr;
    bool round_running_ = false;
    bool round_again_ = false;
    int halves_in_ = 0;
    std::optional<QString> round_failure_;
    std::shared_ptr<const EquipmentReading> equipment_half_;
    std::shared_ptr<const FilterReading> filter_half_;
    PageWrites* writes_ = nullptr;
    bool has_report_ = false;
    QString error_;
    // An entry a write asked the rail to show once the read after it arrives.
    std::optional<std::pair<QString, QString>> select_after_read_;
    // A part asked for (show_category) while a read was on its way.
    std::optional<QString> asked_category_;
    bool emitting_changed_ = false;

    std::vector<equipment::SetupUsage> setups_;
    std::vector<equipment::EquipmentUsage> spellings_;
    std::vector<equipment::EquipmentUsage> components_;
    std::map<std::string, equipment::CameraHeaderValues> camera_facts_;
    std::vector<filters::FilterUsage> filter_spellings_;
    std::vector<filters::FilterUsage> filters_;
    equipment::AliasMap aliases_;
    // Confirmed names by kind, as the name proposals compare against them.
    std::map<std::string, std::vector<std::string>> confirmed_names_;
};

}  // namespace keldary::ui
