#pragma once
// The one window of the application: navigation rail, a stack of lazily built
// pages, toolbar with search, menus and the status bar with the archive
// totals and the long-work display.
#include "db/change_notice.h"
#include "db/features.h"
#include "domain/figures/stats.h"
#include "ui/window/main_window_commands.h"
#include "ui/window/navigation.h"
#include "ui/window/page.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QSet>

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

class QAction;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSettings;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace keldary::scanner {
struct ScanResult;
struct SkippedEntry;
}  // namespace keldary::scanner
namespace keldary::checksums {
struct HashBackfillResult;
}  // namespace keldary::checksums

namespace keldary::ui {

class BackgroundJob;
class GuideController;
class HashBackfillController;
class ScanController;

// Builds the page of a section with the page stack as parent.
using PageFactory = std::function<Page*(Section, QWidget* parent)>;
// The standard pages of every section.
Page* make_page(Section section, QWidget* parent);

// Opens the "Database copies" window modally over the main window; true when
// the user restored a copy or reset the database (the window then restarts).
using DatabaseCopiesOpener = std::function<bool(QWidget* parent)>;
// Starts a fresh process of the application; true when one was started.
using Relauncher = std::function<bool()>;
// Asks for a folder (title, starting folder); empty when none was chosen.
using FolderChooser = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(PageFactory factory = make_page, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opens the getting-started tour when it was never offered; true when it opened.
    bool offer_guide_on_first_start();
    void start_guide();
    void start_orbel_guide();
    // Opens the ORBEL tour when it was never offered; true when it opened.
    bool offer_orbel_guide_once();
    // The tour controllers, absent until first used.
    GuideController* guide_controller() const { return guide_controller_; }
    GuideController* orbel_guide_controller() const { return orbel_guide_controller_; }
    // A guided tour is shown over the window (its shortcuts are held meanwhile).
    bool tour_covers_window() const;
    void refresh();
    void shutdown();

    // Section and rail (the render and the tests use these too).
    void _select_section(Section section);
    std::optional<Section> _current_section() const;
    bool is_on_offer(Section section) const;
    std::vector<Section> offered_sections() const;
    Page* built_page(Section section) const;
    const std::vector<std::pair<Section, Page*>>& pages() const { return pages_; }
    const std::set<Section>& dirty_sections() const { return dirty_sections_; }
    bool orbel_enabled() const { return features_.orbel; }
    QString breadcrumb_text() const;
    QString archive_text() const;
    QString storage_text() const;
    QTreeWidget* navigation_tree() const { return nav_tree_; }
    QTreeWidgetItem* nav_item(Section section) const;
    QTreeWidgetItem* extra_item(Extra extra) const;
    std::map<Section, QAction*> section_shortcuts() const { return section_shortcuts_; }
    std::optional<QRect> _navigation_rect(const QString& name) const;
    bool navigation_expanded() const { return nav_expanded_; }
    void _set_navigation_expanded(bool expanded);

    // Record openers: each ignores an unknown key and a section not on offer.
    void _navigate_to_value(const QString& key);
    void _open_record(const QString& key, qint64 record_id);
    void _open_section(const QString& key);
    void _plan_project(qint64 project_id);
    void _plan_catalog_scope(const QSet<qint64>& frame_ids, const QString& label);

    // The ORBEL switch, as the settings page reports it.
    void _set_orbel_enabled(bool enabled);

    // Search.
    void _update_search_results(const QString& text) { commands_->update_search_results(text); }
    void _activate_search_result() { commands_->activate_search_result(); }
    void _activate_archive_hit(const stats::ArchiveSearchHit& hit) { commands_->activate_archive_hit(hit); }
    const std::vector<stats::ArchiveSearchHit>& search_results() const { return commands_->search_results(); }
    QStringList search_entries() const { return commands_->search_entries(); }
    QLineEdit* search_field() const { return commands_->search_field(); }
    QMenu* search_menu() const { return commands_->search_menu(); }
    // An archive search or a totals read is still on its way (tests wait for it).
    bool search_pending() const { return commands_->search_pending(); }
    bool totals_pending() const;

    // Design and language.
    void _toggle_theme(bool light);
    void _set_interface_language(const QString& language) { commands_->set_interface_language(language); }
    QAction* theme_action() const { return commands_->theme_action(); }
    QList<QAction*> language_actions() const { return commands_->language_actions(); }

    // The long-work display, target of every page's work reporter.
    void _start_work(const QString& message, int total);
    void _update_work(int current, int total, const QString& name);
    void _finish_work(const QString& message);
    void _fail_work(const QString& title, const QString& message);
    void _refresh_totals();
    void _refresh_nav_counts();
    // A commit made anywhere (a page, a worker) that the pages have not read
    // since: every page reads again, the visible one at once.
    void _on_catalogue_changed(const db::ChangeNotice& notice);

    // Hooks of the flows that arrive with their own modules.
    void set_database_copies_opener(DatabaseCopiesOpener opener) { database_copies_ = std::move(opener); }
    void set_relauncher(Relauncher relauncher) { relaunch_ = std::move(relauncher); }
    void _on_backups();
    void _on_import();
    void _on_scan_path(const QString& root);
    void _on_hash_backfill_requested();

    // Import, rescans and checksum runs (main_window_import.cpp).
    void set_folder_chooser(FolderChooser chooser) { choose_folder_ = std::move(chooser); }
    void _start_scan(const QString& root, bool compute_hashes = false, bool skip_xisf = false);
    bool _confirm_volume_root(const QString& folder);
    // The two answers of the scan options, absent when cancelled.
    std::optional<std::pair<bool, bool>> _ask_scan_options();
    void _on_scan_finished(const scanner::ScanResult& result, qint64 hygiene_findings);
    void _on_scan_failed(const QString& message);
    void _on_cancel_scan();
    void _on_hash_backfill_finished(const checksums::HashBackfillResult& result);
    void _on_hash_backfill_failed(const QString& message);
    void _on_cancel_hash_backfill();
    static QString scan_result_message(const scanner::ScanResult& result, qint64 hygiene_findings);
    // Why the scan left an entry out, in the interface's language.
    static QString skipped_reason(const scanner::SkippedEntry& entry);
    // Every entry the scan left out, one line each: its path and why.
    static QString skipped_report(const scanner::ScanResult& result);
    static QString hash_backfill_message(const checksums::HashBackfillResult& result);
    ScanController* scan_controller() const { return scan_; }
    HashBackfillController* hash_backfill_controller() const { return hash_backfill_; }
    QPushButton* cancel_scan_button() const { return cancel_scan_; }
    QPushButton* cancel_hash_backfill_button() const { return cancel_hash_backfill_; }
    QProgressBar* work_progress() const { return progress_; }
    QAction* import_action() const { return commands_->import_action(); }

    // How often a page was reloaded by the window (tests and logs).
    int reload_count(Section section) const;

signals:
    // A close has begun and the window is hidden; its work stops next. Work
    // beside the window (the weekly database copy) gives way now, leaving
    // the catalogue's disk to the writes that must still finish.
    void closing();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    Page* _page(Section section);
    void _connect_page(Section section, Page* page);
    void _on_current_item_changed(QTreeWidgetItem* current);
    void _on_item_clicked(QTreeWidgetItem* item);
    void _reload_section(Section section);
    void _finish_startup();
    void _set_breadcrumb_detail(const QString& text);
    void _refresh_breadcrumb();
    void _navigate_for_orbel_guide(const QString& key);
    GuideController* _ensure_guide_controller();
    GuideController* _ensure_orbel_guide_controller();

    void _build_navigation();
    void _rebuild_navigation();
    void _apply_navigation_widths();
    void _update_navigation_toggle();
    void _build_section_shortcuts();
    void _build_status_bar();
    void _build_commands();
    void _show_work(const QString& text);
    void _report_slow_work();
    void _restore_window_state();
    void _save_window_state();
    void _build_run_controls();
    void _stop_runs();

    PageFactory factory_;
    QStackedWidget* stack_ = nullptr;
    std::vector<std::pair<Section, Page*>> pages_;
    std::set<Section> dirty_sections_;
    std::map<Section, int> reloads_;
    features::Features features_;
    QSettings* settings_ = nullptr;
    // The design in force ("dark" or "light"): what the window reads, while
    // the stored choice may still be on its way to the disk.
    QString design_;
    // The section to remember at close.
    std::optional<Section> section_shown_;
    QString breadcrumb_detail_;
    bool shutting_down_ = false;
    // The last commit whose effects every page was asked to read.
    uint64_t seen_change_ = 0;
    DatabaseCopiesOpener database_copies_;
    Relauncher relaunch_;
    GuideController* guide_controller_ = nullptr;
    GuideController* orbel_guide_controller_ = nullptr;

    // Rail.
    bool nav_expanded_ = true;
    QDockWidget* nav_dock_ = nullptr;
    QTreeWidget* nav_tree_ = nullptr;
    QWidget* nav_footer_ = nullptr;
    QLabel* nav_footer_label_ = nullptr;
    QToolButton* nav_toggle_ = nullptr;
    std::map<Section, QTreeWidgetItem*> nav_items_;
    std::map<Extra, QTreeWidgetItem*> extra_items_;
    std::map<Section, QString> nav_labels_;
    std::map<Section, QString> nav_contexts_;
    std::map<Section, QAction*> section_shortcuts_;

    // Menus, toolbar, search, design and language actions (main_window_commands.cpp).
    WindowCommands* commands_ = nullptr;
    // The status totals read the catalogue off the GUI thread; while one
    // runs, only the latest request waits for its turn.
    BackgroundJob* totals_job_ = nullptr;
    void _fit_status_message(const QString& message);
    void _show_totals(const stats::ArchiveTotals& totals);

    // Status bar and work display.
    QProgressBar* progress_ = nullptr;
    QLabel* status_archive_ = nullptr;
    QLabel* status_storage_ = nullptr;
    QString work_message_;
    QElapsedTimer work_since_;
    QTimer* work_timer_ = nullptr;

    // Import and checksum runs.
    QPushButton* cancel_scan_ = nullptr;
    QPushButton* cancel_hash_backfill_ = nullptr;
    ScanController* scan_ = nullptr;
    HashBackfillController* hash_backfill_ = nullptr;
    FolderChooser choose_folder_;
};

}  // namespace keldary::ui
