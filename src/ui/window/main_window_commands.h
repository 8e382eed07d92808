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

    QAction* import_action() const { return _action_import; }
    QAction* theme_action() const { return _action_theme; }
    QAction* navigation_expanded_action() const { return _action_nav_expanded; }
    QList<QAction*> language_actions() const { return _language_actions; }
    // The toolbar's label of the section shown (the breadcrumb).
    QLabel* section_label() const { return _toolbar_section; }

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
    const std::vector<stats::ArchiveSearchHit>& search_results() const { return _search_results; }
    QStringList search_entries() const;
    QLineEdit* search_field() const { return _search; }
    QMenu* search_menu() const { return _search_menu; }
    // An archive search is still on its way (tests wait for it).
    bool search_pending() const { return _search_running || _search_again.has_value(); }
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

    CommandHost _host;

    QAction* _action_import = nullptr;
    QAction* _action_backups = nullptr;
    QAction* _action_quit = nullptr;
    QAction* _action_nav_expanded = nullptr;
    QAction* _action_refresh = nullptr;
    QAction* _action_guide = nullptr;
    QAction* _action_about = nullptr;
    QAction* _action_theme = nullptr;
    QAction* _action_search = nullptr;
    QActionGroup* _language_group = nullptr;
    QList<QAction*> _language_actions;
    QLabel* _toolbar_section = nullptr;
    QLabel* _brand_mark = nullptr;
    QLabel* _brand_meaning = nullptr;
    QLineEdit* _search = nullptr;
    QMenu* _search_menu = nullptr;
    std::vector<stats::ArchiveSearchHit> _search_results;
    // The archive search reads the catalogue off the GUI thread; while one
    // runs, only the latest request waits for its turn.
    BackgroundJob* _search_job = nullptr;
    bool _search_running = false;
    std::optional<QString> _search_again;
    QString _search_text;
    std::vector<stats::ArchiveSearchHit> _section_hits;
    bool _activate_when_found = false;
};

}  // namespace keldary::ui
