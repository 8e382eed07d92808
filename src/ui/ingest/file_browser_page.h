#pragma once
// "File browser" (section key "folders", class ScanRootsPage): what the catalogue records, and where, by
// current location (storage locations and their virtual folders) and by provenance (the import history).
// Nothing listed is read from the disk; everything comes from one catalogue snapshot per reload, filtered
// in memory.
#include "domain/ingest/import_history.h"
#include "ui/ingest/availability_check.h"
#include "ui/ingest/file_browser_dialogs.h"
#include "ui/ingest/file_browser_rows.h"
#include "ui/window/page.h"

#include <QPointer>
#include <QStyle>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace keldary::db {
struct ChangeNotice;
}

namespace keldary::ui {

class BackgroundJob;
struct ChangesSince;
struct BrowseReading;
struct BrowseTree;
struct TreeLook;
class MetricStrip;
class PageHeader;
class RecordTableModel;
class RecordTableView;
class Record;
class WorkReporter;

class ScanRootsPage : public LoadingPage {
    Q_OBJECT
public:
    explicit ScanRootsPage(QWidget* parent, BrowserPrompts prompts = BrowserPrompts::standard());
    ~ScanRootsPage() override;

    void reload() override;
    WorkReporter* work() override { return work_; }
    void shutdown() override;
    int rail_count() const override;

    // The snapshot is being read.
    bool loading() const;
    // A catalogue change an action asked for runs.
    bool changing() const;
    // An action's own read (a stored header, what a removal takes) runs.
    bool looking_up() const;
    // A long listing is being made off the window's thread; until it lands
    // the table shows what it showed.
    bool listing() const { return list_pending_; }
    // From how many items a listing walks it is made off the window's thread
    // (tests lower it to see a small catalogue take that way).
    void set_long_listing(size_t items) { long_listing_ = items; }
    // Called on the thread each long listing is made on, before it is made
    // (tests hold a listing there).
    void set_listing_probe(std::function<void()> probe) { listing_probe_ = std::move(probe); }
    bool busy() const override { return loading(); }
    bool has_report() const override { return has_report_; }
    QString error() const override { return error_; }

    // ---- what the window and tests read
    // What the page lists from now.
    const browser::BrowseIndex& index() const { return *index_; }
    RecordTableModel* model() const { return model_; }
    QTreeWidget* tree() const { return tree_; }
    RecordTableView* table() const { return table_; }
    QLineEdit* search() const { return search_; }
    QComboBox* scope() const { return scope_; }
    QToolButton* pill(unsigned pill) const;
    MetricStrip* figures() const { return figures_; }
    QLabel* status_line() const { return status_; }
    QLabel* result_line() const { return result_; }
    QLabel* context_eyebrow() const { return context_eyebrow_; }
    QLabel* context_title() const { return context_title_; }
    QLabel* tree_summary() const { return tree_summary_; }
    QToolButton* up_button() const { return up_; }
    QFrame* breadcrumb_host() const { return crumb_host_; }
    StoredHeaderDialog* header_dialog() const { return header_dialog_; }
    bool availability_running() const;

    // The actions of the toolbar and its menus.
    struct Actions {
        QPushButton* explorer = nullptr;
        QToolButton* copy_path = nullptr;
        QAction* copy_absolute = nullptr;
        QAction* copy_relative = nullptr;
        QPushButton* header = nullptr;
        QToolButton* manage = nullptr;
        QAction* rescan = nullptr;
        QAction* ignore = nullptr;
        QAction* auxiliary = nullptr;
        QAction* check = nullptr;
        QAction* missing_only = nullptr;
        QAction* relink = nullptr;
        QAction* remove = nullptr;
        QToolButton* continue_in = nullptr;
        QAction* to_project = nullptr;
        QAction* to_session = nullptr;
        QAction* to_assistant = nullptr;
        QAction* to_quarantine = nullptr;
        QAction* to_calibration = nullptr;
        QAction* delete_key = nullptr;  // "Remove selection from catalogue..." on Delete
    };
    const Actions& actions() const { return actions_; }

    // The node the tree has current, as the pipeline sees it.
    browser::Node current_node() const;
    // Makes the node with this key current; false when it does not exist.
    bool select_key(const browser::TreeKey& key);
    // The row the table has current.
    const browser::BrowserRow* current_row() const;

    // ---- actions, also reachable from the toolbar
    void open_in_file_manager();
    void copy_absolute_path();
    void copy_relative_path();
    void show_stored_header();
    void rescan();
    void toggle_ignore();
    void toggle_auxiliary();
    void check_availability();
    void relink_volume();
    void remove_selection();
    void go_to_path();
    void go_up();
    void continue_to_project();
    void continue_to_session();
    void continue_to_assistant();
    void continue_to_quarantine();
    void continue_to_calibration();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The name column takes the panel's width, or more when names need it.
    void fit_tree_columns();
    void build();
    QWidget* build_command_surface();
    QWidget* build_workspace();
    void build_menus();
    void give_menu_icons();

    void apply(BrowseReading& read);
    // Frees what a reload replaced (the catalogue, the tree's items) off the
    // window's thread.
    void retire(std::shared_ptr<void> replaced);
    void populate_tree(const std::optional<browser::TreeKey>& remembered, BrowseTree& tree);
    void patch_storage_nodes(BrowseTree& tree);
    void refresh_rows();
    // What the user has chosen to look at now.
    browser::ViewQuery current_query() const;
    browser::TableOrder table_order() const;
    bool is_long(const browser::ViewQuery& query) const;
    // Makes a long listing off the window's thread; the newest request wins.
    void list_in_background(const browser::ViewQuery& query);
    void show_listing(const browser::Node& node, browser::Listing& listing);
    void select_listed_row();
    void update_path_bar(const browser::Node& node);
    void update_status(const browser::Node& node, const browser::View& view);
    void update_actions();
    // Asks off the window's thread whether the place is a folder on disk now.
    void check_place(const std::optional<QString>& place);
    void say_path_not_available();
    // Rescans a folder found on disk, once the user agrees.
    void rescan_folder(const browser::Node& node, const QString& folder);
    void set_result(const QString& text);
    void select_item(QTreeWidgetItem* item);
    void row_activated(const QModelIndex& index);

    // Derived places of the selection.
    std::optional<QString> tree_path(const browser::Node& node) const;
    std::pair<std::optional<QString>, std::optional<QString>> selected_paths() const;
    std::optional<std::string> ignore_rule_for(const browser::Node& node) const;
    std::optional<std::string> auxiliary_rule_for(const browser::Node& node) const;
    const import_history::ScanRootSummary* summary_for(const browser::Node& node) const;
    QString display_rule_path(const std::string& path) const;

    QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton default_button = QMessageBox::NoButton);
    QString t(const char* text) const;

    void availability_finished(const import_history::AvailabilityResult& result);
    void availability_failed(const QString& message);

    // What a job started for an action does with its answer, on the window's
    // thread: the answer, or the error's text.
    struct Then {
        std::function<void(std::any&)> done;
        std::function<void(const QString&)> failed;
    };
    // Runs work on one of the action jobs: a read replaces the one running on
    // its job, a change starts only when no change runs (false otherwise).
    bool run_job(BackgroundJob* job, std::function<std::any()> work, Then then);
    BackgroundJob* make_action_job(const QString& name, bool read);
    void remove_previewed(const browser::Node& node, const import_history::RemovalPreview& preview);

    BrowserPrompts prompts_;
    WorkReporter* work_ = nullptr;

    // The catalogue's changes since the snapshot on show was read: a reload
    // after a change reads again only the rows they name. Gathered on the
    // committing threads; taken at each reload into what no reload has
    // shown yet.
    std::shared_ptr<ChangesSince> changes_;
    std::shared_ptr<void> listening_;
    std::unique_ptr<db::ChangeNotice> unshown_;

    // Page state, replaced as a whole on each reload.
    // Shared, never changed: a listing job reads it beside the window.
    std::shared_ptr<const browser::BrowseIndex> index_;
    std::map<int64_t, import_history::ScanRootSummary> summaries_;
    std::vector<int64_t> summary_order_;
    std::unordered_map<int64_t, std::vector<std::string>> ignore_rules_;
    std::unordered_map<int64_t, std::vector<std::string>> auxiliary_rules_;
    std::map<std::pair<int64_t, std::string>, QTreeWidgetItem*> place_nodes_;
    std::map<int64_t, QTreeWidgetItem*> import_nodes_;
    std::optional<browser::TreeKey> availability_scope_;
    std::set<browser::ItemKey> missing_keys_;
    std::shared_ptr<const browser::MissingMask> missing_mask_;

    AvailabilityCheck* checker_ = nullptr;
    BackgroundJob* read_job_ = nullptr;
    BackgroundJob* release_job_ = nullptr;
    // Replaced catalogues waiting for the release job.
    std::vector<std::shared_ptr<void>> retired_;
    // The tree's icons, colour and heading font, made once: the items made
    // off the window's thread share them, so none is ever freed there.
    std::shared_ptr<const TreeLook> look_;
    // The look the tree on show was made with: a reload after a change
    // patches that tree only while the look is still the page's.
    std::shared_ptr<const TreeLook> tree_look_;
    BackgroundJob* header_job_ = nullptr;
    BackgroundJob* preview_job_ = nullptr;
    BackgroundJob* change_job_ = nullptr;
    // The disk checks: whether the place on show can be rescanned, and the
    // ones "open in file manager" and a rescan wait for.
    BackgroundJob* place_job_ = nullptr;
    BackgroundJob* open_job_ = nullptr;
    BackgroundJob* rescan_job_ = nullptr;
    // The place the rescan action was last checked for, and whether it was a
    // folder then (false until the check answers).
    std::optional<std::optional<QString>> place_asked_;
    bool place_is_folder_ = false;
    // The answer each action job owes, by job: the newest request's.
    std::map<const BackgroundJob*, Then> pending_;
    bool has_report_ = false;
    QString error_;
    QPointer<StoredHeaderDialog> header_dialog_;
    bool refreshing_ = false;
    // Every file's position in the table's last sort (see make_listing).
    std::shared_ptr<const browser::Ranking> ranking_;
    // Long listings and the frames the assistant gets, off the window's thread.
    BackgroundJob* list_job_ = nullptr;
    BackgroundJob* scope_job_ = nullptr;
    // Requests are numbered: only the newest one's answer is shown.
    uint64_t list_request_ = 0;
    bool list_pending_ = false;
    size_t long_listing_ = 20000;
    // How many rows fitting the columns to their contents measures in a
    // list that is not long.
    int measured_rows_ = 1000;
    std::function<void()> listing_probe_;
    // The row "Go to path" asked for, selected once its listing lands.
    std::optional<Record> select_when_listed_;

    // Widgets.
    PageHeader* header_ = nullptr;
    QToolButton* up_ = nullptr;
    QFrame* crumb_host_ = nullptr;
    QHBoxLayout* crumbs_ = nullptr;
    QPushButton* go_to_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* scope_ = nullptr;
    QLabel* tree_summary_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QLabel* context_eyebrow_ = nullptr;
    QLabel* context_title_ = nullptr;
    QLabel* status_ = nullptr;
    MetricStrip* figures_ = nullptr;
    std::vector<std::pair<unsigned, QToolButton*>> pills_;
    RecordTableModel* model_ = nullptr;
    RecordTableView* table_ = nullptr;
    QLabel* result_ = nullptr;
    Actions actions_;
    // The menus' actions and the icons they take when a menu first opens.
    std::vector<std::pair<QAction*, QStyle::StandardPixmap>> menu_icons_;
};

}  // namespace keldary::ui
