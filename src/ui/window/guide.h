#pragma once
// Guided tours over the main window. A tour is its steps and the settings key
// that remembers it was offered; one controller walks any tour step by step
// through the spotlight overlay, pointing at controls by anchor name.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class QSettings;
class QWidget;

namespace keldary::ui {

class SpotlightOverlay;

namespace guide {

// A page marks the control a step talks about with this dynamic property.
inline constexpr const char* ANCHOR_PROPERTY = "guideAnchor";
// Anchors with this prefix name entries of the navigation rail.
inline constexpr const char* NAVIGATION_PREFIX = "nav:";
inline constexpr const char* INTRO_SETTING = "guide/introShown";

struct Step {
    QString key;
    QString title;  // translated
    QString body;   // translated; paragraphs separated by one empty line
    std::optional<QString> section;
    QStringList anchors;
    std::optional<QString> requirement;
};

struct Tour {
    QString setting;
    // Built when the tour opens, so the texts follow the catalogue installed then.
    std::function<std::vector<Step>()> steps;
    // Requirement keys the archive already satisfies; empty for a tour that
    // explains a feature rather than asking for groundwork.
    std::function<std::set<QString>()> completed;
};

// The getting-started tour.
std::vector<Step> intro_steps();
// Requirements satisfied by the catalogue, read in a unit of work of its own;
// empty when the catalogue cannot be asked.
std::set<QString> intro_completed();
extern const Tour INTRO;

// The first visible descendant (depth-first, in child order) whose anchor
// property equals `name`; hidden or unbuilt controls are never found.
QWidget* find_anchor(QWidget* root, const QString& name);

}  // namespace guide

class GuideController : public QObject {
    Q_OBJECT
public:
    using ShowSection = std::function<void(const QString&)>;
    using NavigationRect = std::function<std::optional<QRect>(const QString&)>;

    GuideController(QWidget* window, QSettings* settings, ShowSection show_section, NavigationRect navigation_rect,
                    const guide::Tour& tour = guide::INTRO);

    bool offered() const;
    // Opens the tour unless it was offered before; the mark is set as it opens.
    bool offer_once();
    void start();
    void stop();
    std::optional<guide::Step> step() const;

    int index() const { return index_; }
    int step_count() const { return int(steps_.size()); }
    const std::set<QString>& satisfied() const { return satisfied_; }
    SpotlightOverlay* overlay() const;
    const guide::Tour& tour() const { return tour_; }

public slots:
    void advance();
    void retreat();

private:
    void render();
    void draw();
    void reposition();
    std::vector<QRect> anchor_rects(const guide::Step& step) const;

    QWidget* window_;
    QSettings* settings_;
    ShowSection show_section_;
    NavigationRect navigation_rect_;
    guide::Tour tour_;
    QPointer<SpotlightOverlay> overlay_;
    std::vector<guide::Step> steps_;
    int index_ = 0;
    std::set<QString> satisfied_;
};

}  // namespace keldary::ui
