#pragma once
// The field preview: one project's field of view drawn to scale, north up and
// east left, over a sky cutout when one is held, with the catalogue objects,
// a compass and a scale bar. The geometry alone shows whether the object fits
// the frame; the cutout is context, never the source of a figure, and the same
// drawing is made without it. Where the field cannot be drawn, the preview
// draws only a sentence naming what is missing, never a rectangle of an
// assumed size.
//
// Interface text uses the context "FieldPreview".
#include "domain/sky/framing.h"
#include "ui/kit/online_reply.h"

#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QNetworkReply;

namespace keldary::ui {

// The piece of sky a preview draws.
struct SkyView {
    double ra_deg = 0;
    double dec_deg = 0;
    double span_deg = 0;  // sky on the plot's shorter edge
    double east_deg = 0;  // offset of the view centre from the project centre
    double north_deg = 0;
    bool operator==(const SkyView&) const = default;
};

namespace field_preview {

inline constexpr int MARGIN = 14;
inline constexpr double PADDING = 1.16;
inline constexpr int LABEL_GAP = 6;
inline constexpr int MAX_LABELS = 6;
inline constexpr double MIN_OBJECT_RADIUS = 2.5;
inline constexpr int PANEL_NUMBER_INSET = 16;
inline constexpr int FRAME_FILL_ALPHA = 38;

// The view of a framing: around the panels' box when it covers several
// fields, else around the project centre; absent without a field or centre.
std::optional<SkyView> sky_view(const std::optional<framing::Framing>& framing);
// The sentence explaining why a framing cannot be drawn; empty where it can.
QString blank_reason(const std::optional<framing::Framing>& framing);

// A scale bar for a plot width and scale: its length in arcminutes, in
// pixels, and its label ("15′", "2°").
struct ScaleBar {
    double arcmin = 0;
    double pixels = 0;
    QString label;
};
ScaleBar scale_bar(double plot_width, double pixels_per_degree);

// The four screen corners of a frame at an offset (degrees) from the project
// centre, turned by the position angle (north up when absent).
QPolygonF frame_corners(const QPointF& centre_px, double pixels_per_degree, double east_deg, double north_deg,
                        double half_width_deg, double half_height_deg, std::optional<double> rotation_deg);

// Where an object's label starts (baseline left end) beside a ring, kept
// within the plot.
QPointF label_origin(const QPointF& ring, double radius, double text_width, const QRectF& plot);

}  // namespace field_preview

class FieldPreview : public QWidget {
    Q_OBJECT
public:
    explicit FieldPreview(QWidget* parent = nullptr, bool show_objects = true);
    ~FieldPreview() override;

    // Shows a framing (or none); `empty_text` is the sentence without any framing.
    void show_field(const std::optional<framing::Framing>& framing, const QString& empty_text = {});
    void set_hidden(const QSet<QString>& names);
    void set_highlighted(const std::optional<QString>& name);

    std::optional<SkyView> view() const;
    bool drawable() const;
    QString empty_text() const { return empty_text_; }
    const QSet<QString>& hidden() const { return hidden_; }
    std::optional<QString> highlighted() const { return highlighted_; }

    // Sky image.
    void retry();
    bool has_sky_image() const { return !image_.isNull(); }
    bool sky_image_failed() const { return failed_; }
    QUrl interactive_url() const;
    // The key of the cutout this preview wants now (empty when none).
    QString wanted_key() const;
    bool request_in_flight() const { return reply_ != nullptr; }
    QString held_key() const { return held_key_; }
    // The overall deadline of a cutout request, from its sending to its last
    // byte (tests shorten it); the transfer timeout alone lets a server that
    // trickles keep the preview loading for ever.
    int reply_deadline_ms() const { return reply_deadline_ms_; }
    void set_reply_deadline_ms(int ms) { reply_deadline_ms_ = ms; }

    // How many repaints the preview asked for (tests check that a repeat of
    // the same hidden set or highlight asks for none).
    int update_requests() const { return update_requests_; }

    QSize sizeHint() const override { return {520, 340}; }

signals:
    void statusChanged(const QString& text);
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ask_repaint();
    void ensure_sky_image();
    void take_image(const QString& key, const QImage& image);
    void cancel_reply();
    void reset_sky();
    void on_reply_finished(QNetworkReply* reply);
    void on_resize_settled();

    std::optional<framing::Framing> framing_;
    std::optional<SkyView> view_;
    QString empty_text_;
    QSet<QString> hidden_;
    std::optional<QString> highlighted_;
    bool show_objects_;

    QImage image_;
    QString held_key_;
    std::optional<SkyView> held_view_;
    double held_east_west_ = 0, held_north_south_ = 0;
    QString wanted_;
    QSize wanted_shape_;  // the cutout shape of the request in flight
    QNetworkReply* reply_ = nullptr;
    bool failed_ = false;
    int reply_deadline_ms_ = online::REPLY_DEADLINE_MS;
    QTimer resize_timer_;
    int update_requests_ = 0;
};

}  // namespace keldary::ui
