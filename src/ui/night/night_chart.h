#pragma once
// One night on a linear time axis: legend, twilight and moonlight shading with
// the target's and the Moon's altitude, a time axis in the site's local time,
// the modelled sky brightness towards the target and one lane per filter line
// with its window bars and, for a night that is over, the recorded subframes
// coloured by their stored verdicts.
//
// Two users: the night review looks back (lanes with exposures and frames,
// clicks on subframes), the planner looks forward (windows only, a cursor
// moved from its slider). Everything is painted from the given records and
// the design tokens at every paint; nothing is cached, so a design switch
// shows at the next repaint.
#include "domain/night/night.h"
#include "domain/night/retrospect.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace keldary::ui {

namespace chart {
inline constexpr int MARGIN = 12;
inline constexpr int LABEL_WIDTH = 176;
inline constexpr int AXIS_VALUE_WIDTH = 54;
inline constexpr int LEGEND_HEIGHT = 82;
inline constexpr int ALTITUDE_HEIGHT = 144;
inline constexpr int AXIS_HEIGHT = 22;
inline constexpr int SKY_HEIGHT = 104;
inline constexpr double SKY_MAGNITUDE_MIN = 16.0;
inline constexpr double SKY_MAGNITUDE_MAX = 22.0;
inline constexpr int BAR_HEIGHT = 38;
inline constexpr int BAR_GAP = 8;
inline constexpr int WINDOW_TOP = 3;
inline constexpr int WINDOW_HEIGHT = 13;
inline constexpr int EXPOSED_TOP = 24;
inline constexpr int EXPOSED_HEIGHT = 9;
// Minimum height before the first night is shown.
inline constexpr int INITIAL_MIN_HEIGHT = 360;
inline constexpr int HINT_WIDTH = 640;
}  // namespace chart

// One lane of the chart. A lane without `exposed_minutes` looks forward (the
// planner's), one with it looks back at a recorded night.
struct ChartBand {
    QString key;  // "RGB", "SII", "Ha", "OIII", "Hb": lane colour and verdict key
    QString label;
    night::Intervals segments;
    double minutes = 0.0;
    night::Intervals exposed;
    std::optional<double> exposed_minutes;
    std::optional<double> usable_minutes;
    std::optional<double> inside_minutes;  // carried for the caller, not drawn
    std::optional<double> assessed_minutes;
    std::vector<retrospect::FrameRetrospect> frames;
    night::Intervals model_segments;
    bool active = true;
};

// Whether a frame counts as usable on a line, for display: absent when its
// stored verdict has no entry for the line. A hand verdict keeps the model's
// per-line entries, so for a frame decided by hand its status decides every
// line it has an entry for (the rule the night's tallies count by), and a frame
// kept by hand is never drawn as excluded.
std::optional<bool> usable_on_line(const retrospect::FrameRetrospect& frame, const std::string& line);

// The text under a lane's name and the sentence its tooltip shows.
QString lane_detail(const ChartBand& band);
QString lane_sentence(const ChartBand& band);

class NightChart : public QWidget {
    Q_OBJECT
public:
    // A subframe's clickable area as recorded by the last paint.
    struct FrameHit {
        QRectF rect;
        int lane = 0;   // index into the lanes
        int frame = 0;  // index into that lane's frames
        QString key;
        bool active = true;
    };
    struct LaneRegion {
        QRectF rect;
        QString sentence;
    };
    // What the last paint placed, for tests and tools: value labels of the two
    // panels and the event boxes.
    struct PlacedText {
        QRectF rect;
        QString text;
    };

    explicit NightChart(QWidget* parent = nullptr);

    // Replaces everything shown; an absent night empties the chart. The cursor
    // goes to astronomical midnight; hover and selection are forgotten.
    void show_night(std::optional<night::NightResult> night, std::optional<night::TargetResult> target,
                    std::optional<night::SkyResult> sky, std::vector<ChartBand> bands, double min_altitude = 20.0,
                    std::optional<QString> timezone = std::nullopt);
    // Moves (or with absent, hides) the cursor and repaints; nothing else.
    void set_cursor(std::optional<double> moment_ms);

    std::optional<double> cursor() const { return cursor_; }
    int content_height() const;
    QSize sizeHint() const override;
    // The x of a moment in the current width; linear, not clamped.
    double x_for(double moment_ms) const;
    const std::vector<ChartBand>& bands() const { return bands_; }
    const std::vector<FrameHit>& frame_hits() const { return hits_; }
    const std::vector<LaneRegion>& lane_regions() const { return lane_regions_; }
    const std::vector<PlacedText>& value_labels() const { return value_labels_; }
    const std::vector<PlacedText>& event_boxes() const { return event_boxes_; }
    // The frame under a point: the narrowest region, the first recorded among equals.
    const FrameHit* hit_at(const QPointF& pos) const;
    std::optional<long long> selected_frame_id() const { return selected_; }
    std::optional<long long> hovered_frame_id() const { return hovered_; }
    // The four-line tooltip of a frame in a lane.
    QString frame_tooltip(const retrospect::FrameRetrospect& frame, const QString& key, bool active) const;

signals:
    void frame_activated(const keldary::retrospect::FrameRetrospect& frame, const QString& key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Plot;
    void paint_legend(QPainter& p, double top);
    void paint_shading(QPainter& p, const Plot& plot, double top);
    void paint_altitude(QPainter& p, const Plot& plot, double top);
    void paint_events(QPainter& p, const Plot& plot, double top);
    void paint_axis(QPainter& p, const Plot& plot, double top);
    void paint_sky(QPainter& p, const Plot& plot, double top);
    void paint_lanes(QPainter& p, const Plot& plot, double top);
    void paint_value_label(QPainter& p, double y, double panel_top, double panel_height, const QString& text,
                           const QColor& colour);
    QString local_time(double moment_ms, const char* format) const;

    std::optional<night::NightResult> night_;
    std::optional<night::TargetResult> target_;
    std::optional<night::SkyResult> sky_;
    std::vector<ChartBand> bands_;
    double min_altitude_ = 20.0;
    std::optional<QString> timezone_;
    std::optional<double> cursor_;
    std::optional<long long> hovered_;
    std::optional<long long> selected_;
    std::vector<FrameHit> hits_;
    std::vector<LaneRegion> lane_regions_;
    std::vector<PlacedText> value_labels_;
    std::vector<PlacedText> event_boxes_;
};

}  // namespace keldary::ui
