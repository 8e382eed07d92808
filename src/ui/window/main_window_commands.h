#pragma once
// The window's commands: its menus and window-wide shortcuts, the toolbar with
// the archive search, and the design and language actions. They reach the
// window only through the CommandHost it hands them, so this file depends on
// nothing of the window's own.
#include "domain/figures/stats.h"
#include "ui/window/navigation.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QSettings;

namespace keldary::ui {

class BackgroundJob;

// What the commands ask of the window they belong to.
struct CommandHost {
    // Parent of the actions, the menus and the toolbar; asks the language question.
    QMainWindow* window = nullptr;
    // The window's settings object (read through settings_writes::value).
    QSettings* settings = nullptr;
    // A guided tour covers the window: its shortcuts do nothing meanwhile.
    std::function<bool()> tour_covers_window;
    std::function<void()> import_folder;
    std::function<void()> database_copies;
    std::function<void()> refresh;
    std::function<void()> start_guide;
    std::function<void(bool expanded)> set_navigation_expanded;
    std::function<void(bool light)> toggle_theme;
    // The sections on offer, their rail labels and what each one holds.
    std::function<bool(Section)> is_on_offer;
    std::function<QString(Section)> section_label;
    std::function<QString(Section)> section_context;
    // Record openers for the search's hits.
    std::function<void(const QString& key)> navigate_to_value;
    std::function<void(const QString& key, qint64 record_id)> open_record;
};

class WindowCommands : public QObject {
    Q_OBJECT
public:
    explicit WindowCommands(CommandHost host);

    // The menus and the window-only actions, the rail's state and the design as they are now.
    void build_menus(bool navigation_expanded, const QString& design);
    // The toolbar: product mark, the section shown, the search field, import.
    void build_toolbar();

    QAction* import_action() const { return action_import_; }
    QAction* theme_action() const { return action_theme_; }
    QAction* navigation_expanded_action() const { return action_nav_expanded_; }
    QList<QAction*> language_actions() const { return language_actions_; }
    // The toolbar's label of the section shown (the breadcrumb).
    QLabel* section_label() const { return toolbar_section_; }

    // The design switched: the theme action and the toolbar's icons follow it.
    void design_changed(const QString& design);
    // The product's spelled-out name shows only where the window is wide enough.
    void update_brand_meaning(int window_width);
    void show_about();

    // Search.
    void focus_search();
    void update_search_results(const QString& text);
    void activate_search_result();
    void activate_archive_hit(const stats::ArchiveSearchHit& hit);
    const std::vector<stats::ArchiveSearchHit>& search_results() const { return search_results_; }
    QStringList search_entries() const;
    QLineEdit* search_field() const { return search_; }
    QMenu* search_menu() const { return search_menu_; }
    // An archive search is still on its way (tests wait for it).
    bool search_pending() const { return search_running_ || search_again_.has_value(); }
    // The search's read ends at once (the window closes).
    void stop_search();

    // Language: stored for the next start, after a question.
    void set_interface_language(const QString& language);

private:
    void _sync_theme_action(const QString& design);
    void _sync_language_actions();
    void _start_archive_search(const QString& text);
    void _show_search_results(std::vector<stats::ArchiveSearchHit> archive);
    void _fill_search_menu();

    CommandHost host_;

    QAction* action_import_ = nullptr;
    QAction* action_backups_ = nullptr;
    QAction* action_quit_ = nullptr;
    QAction* action_nav_expanded_ = nullptr;
    QAction* action_refresh_ = nullptr;
    QAction* action_guide_ = nullptr;
    QAction* action_about_ = nullptr;
    QAction* action_theme_ = nullptr;
    QAction* action_search_ = nullptr;
    QActionGroup* language_group_ = nullptr;
    QList<QAction*> language_actions_;
    QLabel* toolbar_section_ = nullptr;
    QLabel* brand_mark_ = nullptr;
    QLabel* brand_meaning_ = nullptr;
    QLineEdit* search_ = nullptr;
    QMenu* search_menu_ = nullptr;
    std::vector<stats::ArchiveSearchHit> search_results_;
    // The archive search reads the catalogue off the GUI thread; while one
    // runs, only the latest request waits for its turn.
    BackgroundJob* search_job_ = nullptr;
    bool search_running_ = false;
    std::optional<QString> search_again_;
    QString search_text_;
    std::vector<stats::ArchiveSearchHit> section_hits_;
    bool activate_when_found_ = false;
};

}  // namespace keldary::ui
