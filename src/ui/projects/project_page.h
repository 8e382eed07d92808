#pragma once
// "Projects" (section key "projects", class ProjectsSection): the rail of every visible project beside one
// project's dossier. It decides how much room each half gets, which project the dossier shows, how a merge
// is followed and what the breadcrumb says; it reads nothing itself (the rail and the dossier read off the
// GUI thread).
#include "ui/window/page.h"

#include <QString>

#include <optional>

class QSplitter;

namespace keldary::ui {

class ProjectBrowser;
class ProjectDetailPage;
class RecordTableModel;
class TurnSpacer;

class ProjectsSection : public Page {
    Q_OBJECT
public:
    // Narrower than this the rail steps aside for the dossier.
    static constexpr int COMPACT_WIDTH = 1120;

    explicit ProjectsSection(QWidget* parent = nullptr);

    void reload() override;
    void show_project(qint64 project_id) override;
    void set_orbel_enabled(bool enabled) override;
    void shutdown() override;
    WorkReporter* work() override;
    int rail_count() const override;

    ProjectBrowser* rail() const { return rail_; }
    ProjectDetailPage* dossier() const { return dossier_; }
    RecordTableModel* model() const;
    QSplitter* workspace() const { return workspace_; }
    // A list has arrived (or failed) and the dossier shows what it will show:
    // what the off-screen render waits for.
    bool settled() const;
    // The breadcrumb last announced.
    const QString& breadcrumb() const { return breadcrumb_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void announce_breadcrumb();
    void follow_merge(qint64 target_id);
    void set_rail_shown(bool shown);
    void decide_compact(int width);
    void rail_activated(qint64 project_id);

    ProjectBrowser* rail_;
    ProjectDetailPage* dossier_;
    TurnSpacer* spacer_;
    QSplitter* workspace_;
    std::optional<bool> compact_;
    QString breadcrumb_;
    QString announced_title_;
    // Set while the rail rebuilds from a list that changed.
    bool rail_rebuilding_ = false;
    bool shut_down_ = false;
    bool list_answered_ = false;
    // Set while the window answers a rating or status the rail and dossier
    // already show: nothing needs reading for it.
    bool shown_in_place_ = false;
};

}  // namespace keldary::ui
