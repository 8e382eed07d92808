/*
 * Builds dossier values in memory, without a database, and catches the signals a sender emits.
 * tab_detail assembles a whole project from the night, goal and match builders, and tab_techniques
 * gives a map keyed by the same filter names. Each call returns a fresh value, so a test can alter
 * one field without affecting another test. The totals are written in by hand, not computed, so
 * changing a part leaves the sums as they were.
 */
#pragma once
// Hand-made dossier records for the project tabs' tests: a dual-band project
// of a few nights with goals, exclusions, capture settings and calibration
// groups, and the pieces to vary one field at a time.
#include "domain/projects/projects.h"

#include <QObject>

#include <tuple>
#include <type_traits>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace keldary::test {

// Records every emission of a signal with its arguments.
template <class... Args>
class Recorder {
public:
    template <class Sender, class Signal>
    Recorder(Sender* sender, Signal signal)
    {
        // With context_ as the receiver, the connection ends with the recorder and no later
        // emission reaches a dangling this.
        QObject::connect(sender, signal, &context_, [this](Args... args) { calls.emplace_back(args...); });
    }
    int count() const { return int(calls.size()); }
    // Decayed types store copies, so arguments passed by reference stay readable after the
    // emission.
    std::vector<std::tuple<std::decay_t<Args>...>> calls;

private:
    // Declared after calls, hence destroyed first: the connection is gone before the list it
    // writes to. A QObject member also makes the recorder uncopyable, which the captured this
    // relies on.
    QObject context_;
};

inline projects::ProjectNight tab_night(int64_t id, const std::string& night, double total, double usable,
                                        int64_t lights, int64_t assessed, int64_t kept)
{
    projects::ProjectNight n;
    n.session_id = id;
    n.night = night;
    n.site_name = "Home";
    n.site_color = "#4f8fda";
    n.setup_name = "RedCat 51";
    n.setup_color = "#c87584";
    n.instrument = "ZWO ASI2600MM Pro";
    n.lights = lights;
    n.assessed_lights = assessed;
    n.usable_lights = kept;
    // Lights not yet assessed are not excluded: 48 lights with 40 assessed and 34 kept give 6
    // excluded and 8 still open. Pass kept no larger than assessed, or this turns negative.
    n.excluded_lights = assessed - kept;
    n.seconds_total = total;
    n.seconds_usable = usable;
    n.filters = "Ha 7nm, L-eXtreme";
    n.analysis_lines = {"Ha", "OIII"};
    // The times are UTC while the zone is Berlin, so an August night starting here at 20:40 reads
    // 22:40 local time.
    n.first_captured_at = night + "T20:40:00+00:00";
    n.ended_at = night + "T23:55:00+00:00";
    n.last_captured_at = night + "T23:50:00+00:00";
    n.timezone = "Europe/Berlin";
    return n;
}

inline projects::CaptureGoalProgress tab_goal(int64_t id, const std::string& kind, const std::string& label,
                                              double target_h, double achieved_h,
                                              std::optional<int64_t> target_frames = std::nullopt,
                                              int64_t achieved_frames = 0)
{
    projects::CaptureGoalProgress g;
    g.goal_id = id;
    g.kind = kind;
    g.label = label;
    // Callers give hours and the record holds seconds: 4.2 h becomes 15120.
    g.target_seconds = target_h * 3600.0;
    g.achieved_seconds = achieved_h * 3600.0;
    g.target_frames = target_frames;
    g.achieved_frames = achieved_frames;
    return g;
}

inline calibration::Match tab_match(const std::string& kind, const std::string& status, int64_t frames)
{
    // Filled by position, with frames before status, unlike the parameter order.
    return {kind, frames, status, kind + " detail: " + status};
}

// A project of two filters over three nights, assessed in part.
inline projects::ProjectDetail tab_detail()
{
    projects::ProjectDetail d;
    d.project_id = 7;
    d.name = "NGC 7000";
    d.status = "active";

    projects::FilterAnalysis ha;
    ha.filter_name = "Ha 7nm";
    ha.frames = 120;
    ha.assessed_frames = 100;
    ha.usable_frames = 80;
    ha.excluded_frames = 20;
    ha.seconds_total = 36000;
    ha.seconds_usable = 24000;
    ha.nights = 3;
    projects::FilterAnalysis dual;
    dual.filter_name = "L-eXtreme";
    dual.frames = 60;
    dual.assessed_frames = 60;
    dual.usable_frames = 50;
    dual.excluded_frames = 10;
    dual.seconds_total = 18000;
    dual.seconds_usable = 15000;
    dual.nights = 2;
    d.filters = {ha, dual};

    assessment::LineSummary ha_line;
    ha_line.filter_name = "Ha 7nm";
    ha_line.line = "Ha";
    ha_line.frames = 100;
    ha_line.usable_frames = 80;
    ha_line.seconds_total = 30000;
    // Copied from ha_line, so the line stays "Ha" and only the filter and its numbers change.
    assessment::LineSummary dual_ha = ha_line;
    dual_ha.filter_name = "L-eXtreme";
    dual_ha.frames = 60;
    dual_ha.usable_frames = 55;
    dual_ha.seconds_total = 18000;
    // The same 60 frames appear once per line, so adding up the line rows counts dual-band frames
    // twice.
    assessment::LineSummary dual_o3 = dual_ha;
    dual_o3.line = "OIII";
    dual_o3.usable_frames = 41;
    d.lines = {ha_line, dual_ha, dual_o3};

    projects::Acquisition a1;
    a1.filter_name = "Ha 7nm";
    a1.exposure_seconds = 300.0;
    a1.gain = 100.0;
    a1.offset = 50.0;
    a1.set_temp_c = -10.0;
    a1.binning = 1;
    a1.read_mode = "High Gain";
    a1.instrument = "ZWO ASI2600MM Pro";
    a1.frames = 120;
    a1.seconds_total = 36000;
    a1.nights = 3;
    projects::Acquisition a2;
    a2.filter_name = "L-eXtreme";
    a2.exposure_seconds = 300.0;
    // Offset, set temperature and read mode stay at their defaults here, in contrast to the fully
    // filled a1.
    a2.gain = 0.0;
    a2.binning = 2;
    a2.instrument = "ZWO ASI2600MM Pro";
    a2.frames = 60;
    a2.seconds_total = 18000;
    a2.nights = 2;
    d.acquisitions = {a1, a2};

    calibration::Requirement g1;
    g1.filter = "Ha 7nm";
    g1.night = "2024-08-03";
    g1.instrument = "ZWO ASI2600MM Pro";
    g1.exposure_seconds = 300.0;
    g1.matches = {tab_match("dark", "ok", 25), tab_match("bias", "not needed", 0), tab_match("flat", "short", 7),
                  tab_match("dark_flat", "missing", 0)};
    // No matches are added, which gives the tests a group with an empty list.
    calibration::Requirement g2;
    g2.filter = "L-eXtreme";
    g2.night = "2024-08-05";
    g2.instrument = "ZWO ASI2600MM Pro";
    g2.exposure_seconds = 300.0;
    d.calibration_groups = {g1, g2};

    // The nights add up to the project totals below: 48 + 72 + 60 = 180 lights and 14400 + 21600 +
    // 18000 = 54000 seconds.
    d.project_nights = {tab_night(11, "2024-08-03", 14400, 10800, 48, 40, 34),
                        tab_night(12, "2024-08-04", 21600, 16200, 72, 60, 50),
                        tab_night(13, "2024-08-05", 18000, 12000, 60, 60, 46)};
    d.capture_goals = {tab_goal(1, "signal", "Ha", 20, 11), tab_goal(2, "filter", "L-eXtreme", 10, 4.2, 150, 50)};

    projects::ExclusionCause window;
    window.key = "outside_window";
    window.frames = 20;
    window.seconds = 6000;
    window.nights = 2;
    projects::ExclusionCause manual;
    manual.key = "manual";
    manual.frames = 10;
    manual.seconds = 3000;
    manual.nights = 1;
    // The causes cover the 30 excluded frames, 9000 s. With 39000 s usable and 20 unassessed
    // frames of 300 s, that makes the 54000 s total.
    d.exclusion_causes = {window, manual};
    d.lights = 180;
    d.nights = 3;
    d.seconds_total = 54000;
    d.seconds_usable = 39000;
    return d;
}

// The keys must equal the filter names used in tab_detail, so rename them together.
inline std::map<std::string, std::string> tab_techniques() { return {{"Ha 7nm", "ha"}, {"L-eXtreme", "ha_o3"}}; }

}  // namespace keldary::test
