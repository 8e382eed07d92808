/*
 * Runs a step-by-step tour that lays a spotlight overlay over the window, and supplies the
 * introduction's texts. A tour is a settings key plus two functions, one building the steps and
 * one naming the requirements already met; start() calls both and keeps the results until the next
 * start. The overlay's signals drive advance(), retreat() and stop(), which move an index or end
 * the tour. Each move goes through render(), which switches section before draw() looks up the
 * anchors, because a control in a hidden section cannot be found. A queued reposition() then
 * corrects the picture if the layout settled late.
 */
#include "ui/window/guide.h"

#include "base/logs.h"
#include "db/engine.h"
#include "ui/kit/spotlight.h"
#include "ui/window/guide_onboarding.h"
#include "ui/window/settings_writes.h"

#include <QCoreApplication>
#include <QLayout>
#include <QSettings>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace keldary::ui {

namespace guide {

namespace {

// The source text is the lookup key within the "Guide" context, so rewording a literal drops its
// translation until the catalogues follow.
QString tr_guide(const char* text) { return QCoreApplication::translate("Guide", text); }

// Each paragraph is looked up on its own, so a translation covers one paragraph and never contains
// the blank line between them.
QString paragraphs(const char* first, const char* second)
{
    return tr_guide(first) + QStringLiteral("\n\n") + tr_guide(second);
}

}  // namespace

// Builds the list afresh on each call, so the texts come out in the language installed at that
// moment. After title and body, a step gives the section to open, the anchors to light up and the
// requirement that marks it done. The welcome and finish steps have neither section nor
// requirement: they leave the current section showing and never count as done.
std::vector<Step> intro_steps()
{
    using onboarding::ARCHIVE;
    using onboarding::ASSIGN;
    using onboarding::PROJECTS;
    using onboarding::SETUP;
    using onboarding::SITE;
    return {
        {"welcome",
         tr_guide("Welcome to KELDARY"),
         paragraphs("KELDARY reads the FITS headers of your archive and turns capture folders into projects, "
                    "observing nights and capture blocks. Three things are in no header at all, and they are "
                    "what this guide is about: the rig you exposed with, the place you exposed from, and which "
                    "of your nights belong to which of the two.",
                    "It takes about a minute. Nothing is changed while it runs, and you can leave at any point."),
         std::nullopt,
         {},
         std::nullopt},
        {"import",
         tr_guide("Read in a capture folder"),
         paragraphs("Everything starts here. KELDARY reads the header of every FITS file below the folder you "
                    "choose and writes what it finds into its own catalogue.",
                    "Your files stay exactly where they are. A scan moves nothing, renames nothing and alters "
                    "nothing - it only reads."),
         QString("overview"),
         {"toolbar.import"},
         QString(ARCHIVE)},
        {"setup",
         tr_guide("Describe your setup"),
         paragraphs("A header names a camera and a telescope as two pieces of text. It does not say that they "
                    "were one rig, and it often gives neither pixel size nor focal length.",
                    "A setup is that missing statement: a name for the combination, plus focal length and "
                    "sensor. Without one KELDARY cannot work out a field of view, and cannot tell two rigs "
                    "apart within the same night."),
         QString("filters"),
         {"nav:filters", "equipment.setup"},
         QString(SETUP)},
        {"site",
         tr_guide("Describe your observing site"),
         paragraphs("Coordinates and sky quality turn a UTC timestamp into a real night: local time, twilight, "
                    "the altitude of the moon, and the sky background you were actually exposing against.",
                    "This is what the exposure planner and the night assessment work from. A site is described "
                    "once and then used by every session taken there."),
         QString("sites"),
         {"nav:sites", "sites.add"},
         QString(SITE)},
        {"assign",
         tr_guide("Assign sessions to a setup and a site"),
         paragraphs("A session is what comes out of a scan: one target, one night, one rig, one filter. Which "
                    "rig and which place is precisely what the header does not say, so it is assigned here.",
                    "Not block by block: one answer per rig and per place, applied to every block that carries "
                    "it. A night is complete once each of its blocks holds a target, a setup and a site - and "
                    "only then do local times, moon and sky background hold for it."),
         QString("nights"),
         {"nav:nights", "nights.assign"},
         QString(ASSIGN)},
        {"projects",
         tr_guide("What comes out of it"),
         paragraphs("A project gathers every night of one target: integration time per filter, the field that "
                    "was covered, which calibration frames fit, and what is still missing.",
                    "That is what the three steps above are for. Everything from here on is read off them."),
         QString("projects"),
         {"nav:projects"},
         QString(PROJECTS)},
        {"finish",
         tr_guide("You can come back to this"),
         paragraphs("The guide sits in the navigation above Settings, and in the Help menu. It can be reopened "
                    "as often as you like.",
                    "Nothing you have seen here has changed anything in your archive."),
         std::nullopt,
         {"nav:guide"},
         std::nullopt},
    };
}

// Reads the progress in a database session of its own. A standard exception is logged at debug
// level and yields an empty set, so a catalogue that cannot be read does not keep the tour from
// opening.
std::set<QString> intro_completed()
{
    try {
        return db::session_scope([](db::Session& s) { return onboarding::read(s).completed(); });
    } catch (const std::exception& e) {
        // A tour without "Already done" chips is still a tour.
        log::get("keldary.ui.guide").debug(std::string("onboarding progress unavailable: ") + e.what());
        return {};
    }
}

// Holds function pointers, not finished steps: this object is built during static initialisation,
// before an application or translator exists.
const Tour INTRO{INTRO_SETTING, &intro_steps, &intro_completed};

// Searches depth first and returns the first shown match, or null. The root's own property is not
// looked at, only those of the widgets below it.
QWidget* find_anchor(QWidget* root, const QString& name)
{
    if (!root) return nullptr;
    for (QObject* child : root->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isHidden()) continue;  // a hidden parent hides all below it
        const QVariant v = w->property(ANCHOR_PROPERTY);
        if (v.isValid() && v.toString() == name) {
            bool shown = true;
            // The descent has already skipped hidden widgets below the starting point; this climb
            // covers the root and its ancestors, so a match inside a hidden page or window is not
            // returned.
            for (QWidget* up = root; up; up = up->parentWidget())
                if (up->isHidden()) {
                    shown = false;
                    break;
                }
            if (shown) return w;
        }
        if (QWidget* found = find_anchor(w, name)) return found;
    }
    return nullptr;
}

}  // namespace guide

namespace {
QString tr_controller(const char* text) { return QCoreApplication::translate("GuideController", text); }
}  // namespace

// The window is also the QObject parent, so the controller is destroyed along with it.
GuideController::GuideController(QWidget* window, QSettings* settings, ShowSection show_section,
                                 NavigationRect navigation_rect, const guide::Tour& tour)
    : QObject(window), window_(window), settings_(settings), show_section_(std::move(show_section)),
      navigation_rect_(std::move(navigation_rect)), tour_(tour)
{}

SpotlightOverlay* GuideController::overlay() const { return overlay_.data(); }

// Without settings nothing can be remembered and the answer is always false, so offer_once() then
// starts the tour on every call.
bool GuideController::offered() const
{
    return settings_ && settings_writes::value(*settings_, tour_.setting, false).toBool();
}

bool GuideController::offer_once()
{
    if (offered()) return false;
    // Marked as it opens: a reader who closes it after one sentence was offered it.
    if (settings_) settings_writes::put(*settings_, tour_.setting, true);
    start();
    return true;
}

// Also serves as a restart: with the overlay already open it goes back to the first step and reads
// the completed requirements again.
void GuideController::start()
{
    steps_ = tour_.steps ? tour_.steps() : std::vector<guide::Step>{};
    index_ = 0;
    satisfied_.clear();
    if (tour_.completed) {
        try {
            satisfied_ = tour_.completed();
        } catch (...) {
            satisfied_.clear();
        }
    }
    // Created and connected only when none exists; connecting again on a restart would make one
    // click advance two steps.
    if (!overlay_) {
        overlay_ = new SpotlightOverlay(window_);
        connect(overlay_, &SpotlightOverlay::advanced, this, &GuideController::advance);
        connect(overlay_, &SpotlightOverlay::retreated, this, &GuideController::retreat);
        connect(overlay_, &SpotlightOverlay::closed, this, &GuideController::stop);
    }
    overlay_->setGeometry(window_->rect());
    overlay_->show();
    overlay_->raise();
    overlay_->setFocus(Qt::OtherFocusReason);
    render();
}

// Records the tour as offered even when it was started by hand, so closing it also prevents a
// later automatic offer.
void GuideController::stop()
{
    if (settings_) settings_writes::put(*settings_, tour_.setting, true);
    if (overlay_) {
        overlay_->hide();
        // Deletion is deferred because this slot can be running inside the overlay's own closed or
        // advanced signal.
        overlay_->deleteLater();
    }
    // Cleared at once, so a reposition() still queued finds no overlay, and a new start() builds a
    // fresh one.
    overlay_.clear();
}

std::optional<guide::Step> GuideController::step() const
{
    if (index_ < 0 || index_ >= int(steps_.size())) return std::nullopt;
    return steps_[size_t(index_)];
}

// Going forward from the last step ends the tour: with seven steps, index 6 stops and index 5
// moves to 6.
void GuideController::advance()
{
    if (steps_.empty() || index_ >= int(steps_.size()) - 1) {
        stop();
        return;
    }
    ++index_;
    render();
}

void GuideController::retreat()
{
    if (index_ <= 0) return;
    --index_;
    render();
}

void GuideController::render()
{
    const auto current = step();
    if (!current || !overlay_) return;
    if (current->section && show_section_) show_section_(*current->section);
    // Applies pending layout changes now, so that the anchors are measured where the new section
    // puts them.
    if (window_->layout()) window_->layout()->activate();
    draw();
    // Controls laid out only after pending events get a second look.
    QTimer::singleShot(0, this, [this] { reposition(); });
}

// Collects the anchors' rectangles in window coordinates, in the step's order. Anchors that are
// missing, hidden or empty are left out, so the result may be empty.
std::vector<QRect> GuideController::anchor_rects(const guide::Step& step) const
{
    std::vector<QRect> rects;
    const QString prefix = guide::NAVIGATION_PREFIX;
    for (const QString& anchor : step.anchors) {
        if (anchor.startsWith(prefix)) {
            if (!navigation_rect_) continue;
            // Navigation entries are located through the callback, by the name without its prefix:
            // "nav:filters" asks for "filters".
            const auto r = navigation_rect_(anchor.mid(prefix.size()));
            if (r && !r->isEmpty()) rects.push_back(*r);
            continue;
        }
        if (QWidget* w = guide::find_anchor(window_, anchor)) {
            const QRect r(w->mapTo(window_, QPoint(0, 0)), w->size());
            if (!r.isEmpty()) rects.push_back(r);
        }
    }
    return rects;
}

void GuideController::draw()
{
    const auto current = step();
    if (!current || !overlay_) return;
    overlay_->setGeometry(window_->rect());
    overlay_->capture_backdrop();
    // Placeholders are filled after translation, so a language may reorder them. The index counts
    // from zero: index 0 of seven steps reads "Step 1 of 7".
    const QString eyebrow = tr_controller("Step {position} of {total}")
                                .replace("{position}", QString::number(index_ + 1))
                                .replace("{total}", QString::number(steps_.size()));
    // A step without a requirement is never done. The set dates from start(), so work completed
    // during the tour shows only after a restart.
    const bool done = current->requirement && satisfied_.count(*current->requirement) > 0;
    overlay_->show_step(eyebrow, current->title, current->body, anchor_rects(*current), done, index_ == 0,
                        index_ == int(steps_.size()) - 1);
}

void GuideController::reposition()
{
    const auto current = step();
    if (!current || !overlay_ || overlay_->isHidden()) return;
    const auto rects = anchor_rects(*current);
    // Redraws only if an anchor moved, appeared or vanished, or the window's size no longer
    // matches the overlay's; otherwise the picture from render() stands.
    if (rects == overlay_->targets() && overlay_->size() == window_->size()) return;
    draw();
}

}  // namespace keldary::ui
