#pragma once
// The two halves of the Equipment page: the grouped rail of every setup,
// component and filter, and the dossier of the one picked. Neither touches
// the catalogue; the page hands them records and performs every action.
#include "domain/context/equipment.h"
#include "domain/context/filters.h"

#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <utility>
#include <vector>

class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace keldary::ui {

// (kind, key): "setup" and the id, a component kind and its representative
// raw name, "filter" and its representative raw name.
using EntryKey = std::pair<QString, QString>;

class EquipmentBrowser : public QWidget {
    Q_OBJECT
public:
    explicit EquipmentBrowser(QWidget* parent = nullptr);

    std::optional<EntryKey> current() const { return current_; }
    // Shows the records: the rows of entries shown already stay when every
    // entry is still there in its place, else the rail is built anew. The
    // current entry stays current when it survives, else the first entry
    // becomes current. Either way `entry_activated` fires.
    void set_records(const std::vector<equipment::SetupUsage>& setups,
                     const std::vector<equipment::EquipmentUsage>& components,
                     const std::vector<filters::FilterUsage>& filters);
    bool select(const QString& kind, const QString& key);
    QTreeWidget* tree() const { return tree_; }
    // Gives every row its widget now (tests; the rail does it over idle turns).
    void finish_rows();

    // One entry of the rail, whatever its kind, as its row shows it.
    struct Entry {
        EntryKey key;
        QString name;
        QString detail;
        bool described = false;
        bool mount_like = false;
        bool operator==(const Entry&) const = default;
    };
    // A group heading's text and its entries, in rail order.
    using Group = std::pair<QString, std::vector<Entry>>;

signals:
    void entry_activated(const QString& kind, const QString& key);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A row still without its widget: its item and its place in `shown_`.
    struct PendingRow {
        QTreeWidgetItem* item = nullptr;
        size_t group = 0;
        size_t entry = 0;
    };
    void dress(const PendingRow& row);
    void dress_rows_in_view();
    void dress_some();
    void on_current(QTreeWidgetItem* item);
    QTreeWidgetItem* find(const EntryKey& key) const;
    void rebuild(const std::vector<Group>& groups);
    // Only the rows whose text changed, when the groups and keys are the ones
    // shown; it then takes the groups, leaving the ones shown before.
    bool refresh_rows(std::vector<Group>& groups);
    void label_row(QTreeWidgetItem* item, const Entry& entry, const QString& group_label);

    QTreeWidget* tree_ = nullptr;
    QTimer* idle_ = nullptr;
    std::optional<EntryKey> current_;
    std::vector<Group> shown_;
    std::vector<PendingRow> pending_;
    // The height of a row of each shape (with the mount tag or without).
    std::map<bool, QSize> hints_;
};

class EquipmentDetail : public QScrollArea {
    Q_OBJECT
public:
    explicit EquipmentDetail(QWidget* parent = nullptr);

    void clear();
    void show_setup(const equipment::SetupUsage& setup);
    void show_component(const equipment::EquipmentUsage& usage, const std::vector<equipment::EquipmentUsage>& spellings,
                        const std::vector<equipment::SetupUsage>& setups, const equipment::Suggestion& suggestion,
                        const std::optional<equipment::CameraHeaderValues>& camera_header);
    void show_filter(const filters::FilterUsage& usage, const std::vector<filters::FilterUsage>& spellings);
    bool showing_empty() const { return empty_; }

signals:
    void edit_setup();
    void delete_setup();
    void confirm_name();
    void forget_name();
    void describe_filter();
    void merge_component();
    void merge_filter();

private:
    // Starts a fresh content column; the old one is deleted after the current
    // event, since the button that triggered the rebuild may live in it.
    QVBoxLayout* fresh();
    void heading(const QString& name, const QString& group, const QString& state, bool described);
    void actions(const std::vector<std::pair<QString, void (EquipmentDetail::*)()>>& list);
    void note(const QString& text, const QString& tone);
    void section(const QString& title, QWidget* body, const QString& description = {});
    QWidget* figures(const std::vector<std::pair<QString, int64_t>>& figures);
    QWidget* rows(const std::vector<std::pair<QString, QString>>& rows);
    QWidget* listing(const std::vector<std::pair<QString, QString>>& lines, const QString& empty_text,
                     const std::optional<QString>& strong = std::nullopt);

    QVBoxLayout* column_ = nullptr;
    bool empty_ = false;
};

}  // namespace keldary::ui
