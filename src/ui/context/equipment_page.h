#pragma once
// The window's section "filters", shown as "Equipment": the grouped rail of
// setups, components and filters beside the dossier of the one picked, and
// the actions that build setups and confirm, merge and describe names. Each
// read and each write is its own short unit of work; the page keeps only the
// plain records of its last reload.
#include "domain/context/equipment.h"
#include "domain/context/filters.h"
#include "ui/window/page.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QSplitter;

namespace keldary::db {
class Session;
}

namespace keldary::ui {

class EquipmentBrowser;
class EquipmentDetail;

class EquipmentPage : public Page {
    Q_OBJECT
public:
    explicit EquipmentPage(QWidget* parent = nullptr);
    void reload() override;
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
    void show_entry(const QString& kind, const QString& key);
    // Runs one write in its own unit of work. A refusal or database error
    // rolls back, is shown in a warning box, and the page reloads; false then.
    bool write(const std::function<void(db::Session&)>& body);
    // Reload and tell the window.
    void inventory_changed();

    const equipment::SetupUsage* current_setup() const;
    const equipment::EquipmentUsage* current_component() const;
    const filters::FilterUsage* current_filter() const;

    EquipmentBrowser* browser_ = nullptr;
    EquipmentDetail* detail_ = nullptr;
    QSplitter* workspace_ = nullptr;
    QPushButton* add_setup_ = nullptr;
    QPushButton* add_component_ = nullptr;

    std::vector<equipment::SetupUsage> setups_;
    std::vector<equipment::EquipmentUsage> spellings_;
    std::vector<equipment::EquipmentUsage> components_;
    std::map<std::string, equipment::CameraHeaderValues> camera_facts_;
    std::vector<filters::FilterUsage> filter_spellings_;
    std::vector<filters::FilterUsage> filters_;
};

}  // namespace keldary::ui
