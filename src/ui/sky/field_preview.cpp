/*
 * Draws a project's field of view as a diagram, with an Aladin sky picture behind it when one is
 * at hand. A framing goes in through show_field, which derives the view (centre and span), and the
 * view with the widget's size gives the address that serves as both request and cache key.
 * Fetching is asynchronous, and a reply counts only while it is still the one in reply_. The
 * picture is kept together with the view it was taken for, and painting uses it only while the two
 * match, so the diagram never waits for the network.
 */
#include "ui/sky/field_preview.h"

#include "base/logs.h"
#include "base/text.h"
#include "ui/kit/theme.h"
#include "ui/sky/sky_cache.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace keldary::ui {

namespace field_preview {

namespace {

// The context is fixed to FieldPreview, so the free functions and the widget share one set of
// translations.
QString preview_tr(const char* text) { return QCoreApplication::translate("FieldPreview", text); }

// A key without wording of its own is shown as it is, so the message still names something.
QString missing_wording(const std::string& key)
{
    if (key == framing::NEEDS_CENTRE) return preview_tr("a field centre");
    if (key == framing::NEEDS_FOCAL_LENGTH) return preview_tr("a focal length");
    if (key == framing::NEEDS_PIXEL_SIZE) return preview_tr("a pixel size");
    if (key == framing::NEEDS_SENSOR) return preview_tr("the sensor dimensions");
    return QString::fromStdString(key);
}

}  // namespace

// Chooses the part of the sky to show. The result is empty without a field or a centre, and the
// preview then shows text instead of a drawing.
std::optional<SkyView> sky_view(const std::optional<framing::Framing>& f)
{
    if (!f || !f->has_field() || !f->centre) return std::nullopt;
    if (f->several_fields()) {
        if (auto box = f->panel_bounds()) {
            // The view is centred on the middle of the panels' box. With west -1, east 3, south
            // -0.5 and north 0.5, the offsets are 1 and 0 degrees and the span is 4 times PADDING.
            double east = (box->west + box->east) / 2.0, north = (box->south + box->north) / 2.0;
            double span = std::max(box->east - box->west, box->north - box->south) * PADDING;
            auto centre = framing::offset_position(f->centre->ra_deg, f->centre->dec_deg, east, north);
            // The offsets travel with the view because panels and objects are placed relative to
            // the framing's centre, not the view's; paintEvent uses them to shift the drawing.
            return SkyView{centre.ra_deg, centre.dec_deg, span, east, north};
        }
    }
    // Dividing by 120 turns a full side in arcminutes into half a side in degrees, so the span is
    // the frame's diagonal and the frame fits at any rotation. A 60 by 80 arcminute field gives 2
    // × hypot(0.5, 0.667), about 1.67 degrees, before padding. Panels without bounds also end up
    // here.
    double span = 2.0 * std::hypot(*f->width_arcmin / 120.0, *f->height_arcmin / 120.0) * PADDING;
    return SkyView{f->centre->ra_deg, f->centre->dec_deg, span, 0.0, 0.0};
}

// An empty result means there is nothing to explain, and show_field then uses its caller's text.
QString blank_reason(const std::optional<framing::Framing>& f)
{
    if (!f) return {};
    if (!f->centre)
        return preview_tr("No light frame in this project carries a position, so there is no field centre to draw "
                          "around.");
    QStringList words;
    // A missing rotation is no obstacle, as the frame can be drawn without it, so it is not
    // listed.
    for (const auto& key : f->missing)
        if (key != framing::NEEDS_ROTATION) words << missing_wording(key);
    if (words.isEmpty()) return {};
    // One item stands alone; three become "a focal length, a pixel size and the sensor
    // dimensions".
    QString missing = words.size() == 1
        ? words.front()
        : preview_tr("%1 and %2").arg(words.mid(0, words.size() - 1).join(", "), words.back());
    return preview_tr("The field cannot be drawn without {missing}. Nothing is drawn from an assumed sensor: a "
                      "rectangle of the wrong size looks exactly like one of the right size.")
        .replace(QStringLiteral("{missing}"), missing);
}

// Picks the longest round length that fits in 28% of the plot's width. At 600 pixels and 200
// pixels per degree that limit is 50.4 arcminutes, so the bar stands for 30 and is 100 pixels
// long. pixels_per_degree must be above zero.
ScaleBar scale_bar(double plot_width, double pixels_per_degree)
{
    ScaleBar bar;
    double rough = plot_width * 0.28 / pixels_per_degree * 60.0;
    // Used when even half an arcminute is too long; the bar may then take up more than its 28%.
    bar.arcmin = 0.2;
    for (double len : {600.0, 300.0, 120.0, 60.0, 30.0, 15.0, 10.0, 5.0, 2.0, 1.0, 0.5})
        if (len <= rough) {
            bar.arcmin = len;
            break;
        }
    bar.pixels = bar.arcmin / 60.0 * pixels_per_degree;
    // From one degree up the label changes unit, so 120 arcminutes read as 2°.
    if (bar.arcmin >= 60.0)
        bar.label = QString::fromStdString(format_g(bar.arcmin / 60.0)) + QStringLiteral("\u00b0");
    else
        bar.label = QString::fromStdString(format_g(bar.arcmin)) + QStringLiteral("\u2032");
    return bar;
}

// Gives the frame's corners in pixels, with centre_px as the point where both offsets are zero. A
// positive angle turns the frame's top towards east, which is left on screen: at 90 degrees the
// top edge lies on the east side.
QPolygonF frame_corners(const QPointF& centre_px, double scale, double east_deg, double north_deg, double half_width,
                        double half_height, std::optional<double> rotation_deg)
{
    // An unknown rotation is drawn as 0; the caller marks such a frame by its line style.
    double a = rotation_deg.value_or(0.0) * std::numbers::pi / 180.0;
    QPolygonF corners;
    // The signs walk around the frame, so the polygon's sides do not cross.
    const int signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& s : signs) {
        double e = east_deg + s[0] * half_width * -std::cos(a) + s[1] * half_height * std::sin(a);
        double n = north_deg + s[0] * half_width * std::sin(a) + s[1] * half_height * std::cos(a);
        // Both offsets are subtracted: east runs to the left, and pixel y grows downwards while
        // north points up.
        corners << QPointF(centre_px.x() - e * scale, centre_px.y() - n * scale);
    }
    return corners;
}

// Places a name beside its ring. The distance from the centre is capped, so the label of a very
// large object starts inside the ring and not far away from it.
QPointF label_origin(const QPointF& ring, double radius, double text_width, const QRectF& plot)
{
    double o = std::min(radius, 3.0 * LABEL_GAP) + LABEL_GAP;
    double x = ring.x() + o;
    // Too wide on the right, the name moves to the left: with a ring at 480, o at 15, a 60 pixel
    // name and an edge at 500, 555 is past the edge and x becomes 405.
    if (x + text_width > plot.right()) x = ring.x() - o - text_width;
    x = std::min(x, plot.right() - text_width);
    // The left edge is applied last, so a name wider than the plot keeps its beginning in view.
    x = std::max(x, plot.left());
    return {x, ring.y() - o / 2.0};
}

}  // namespace field_preview

namespace {

// A picture larger than the cutout asked for answers another request, and
// decoding it on the window's thread would hold the window: only its header
// is read.
bool within_shape(const QByteArray& body, const QSize& asked)
{
    QBuffer buffer;
    buffer.setData(body);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    // An unreadable header gives an invalid size, which is refused as well.
    const QSize size = QImageReader(&buffer).size();
    return size.isValid() && size.width() <= asked.width() && size.height() <= asked.height();
}

}  // namespace


// The timer is single-shot and restarted by each resize, so dragging the window's edge leads to
// one request after the size settles and not to a stream of them.
FieldPreview::FieldPreview(QWidget* parent, bool show_objects) : QWidget(parent), show_objects_(show_objects)
{
    setObjectName(QStringLiteral("fieldPreview"));
    setAttribute(Qt::WA_StyledBackground, true);
    setMinimumHeight(360);
    resize_timer_.setSingleShot(true);
    resize_timer_.setInterval(sky::RESIZE_DELAY_MS);
    connect(&resize_timer_, &QTimer::timeout, this, &FieldPreview::on_resize_settled);
    // A preview is made before it is given a field (the dossier makes its own
    // with the page): time enough to have the first request's set-up ready.
    sky::prepare_network_ahead(this);
}

// abort() emits finished, which must not reach a half-destroyed widget; the reply is therefore
// disconnected and removed from reply_ first.
FieldPreview::~FieldPreview()
{
    if (reply_) {
        QNetworkReply* r = reply_;
        reply_ = nullptr;
        disconnect(r, nullptr, this, nullptr);
        r->abort();
        delete r;
    }
}

void FieldPreview::ask_repaint()
{
    // Counts the requests for a repaint, not the paintings, as Qt may merge several update() calls
    // into one.
    ++update_requests_;
    update();
}

std::optional<SkyView> FieldPreview::view() const { return view_; }

// Rotation is not required. paintEvent dereferences the framing, its centre and its size on the
// strength of this test.
bool FieldPreview::drawable() const { return framing_ && framing_->has_field() && framing_->centre; }

// Replaces the field. The view has to be computed before the picture is asked for, because the
// request's key is built from it.
void FieldPreview::show_field(const std::optional<framing::Framing>& f, const QString& empty_text)
{
    std::optional<SkyView> old = view_;
    framing_ = f;
    view_ = field_preview::sky_view(framing_);
    QString reason = field_preview::blank_reason(framing_);
    empty_text_ = reason.isEmpty() ? empty_text : reason;
    // With an unchanged view the picture and a running request are kept, for instance when just
    // the objects differ; the repaint below still shows those.
    if (view_ != old) reset_sky();
    ensure_sky_image();
    ask_repaint();
}

void FieldPreview::set_hidden(const QSet<QString>& names)
{
    if (names == hidden_) return;
    hidden_ = names;
    ask_repaint();
}

void FieldPreview::set_highlighted(const std::optional<QString>& name)
{
    if (name == highlighted_) return;
    highlighted_ = name;
    ask_repaint();
}

// The full address is the identity of a picture. It includes the pixel size, so a resized widget
// can want a new one; it is empty without a field.
QString FieldPreview::wanted_key() const
{
    if (!framing_ || !view_) return {};
    QSize shape = sky::cutout_pixels(size());
    return sky::aladin_cutout_url(view_->ra_deg, view_->dec_deg, view_->span_deg, shape.width(), shape.height())
        .toString(QUrl::FullyEncoded);
}

QUrl FieldPreview::interactive_url() const
{
    if (!view_) return sky::aladin_page_url();
    QSize shape = sky::cutout_pixels(size());
    // The span is fitted to the shorter side, so it is widened by the ratio of the sides: at 800
    // by 400 pixels, 2 degrees become 4.
    double ratio = double(std::max(shape.width(), shape.height())) / double(std::min(shape.width(), shape.height()));
    return sky::aladin_view_url(view_->ra_deg, view_->dec_deg, view_->span_deg * ratio);
}

// Forgets the picture, the request and an earlier failure together, so a new view starts with a
// fresh attempt.
void FieldPreview::reset_sky()
{
    cancel_reply();
    image_ = QImage();
    held_key_.clear();
    held_view_.reset();
    held_east_west_ = held_north_south_ = 0;
    failed_ = false;
}

void FieldPreview::cancel_reply()
{
    if (!reply_) return;
    QNetworkReply* r = reply_;
    // Cleared before the reply is ended, so a finished signal raised by that no longer matches
    // reply_ and is discarded.
    reply_ = nullptr;
    wanted_.clear();
    online::end_reply(r, online::Outcome::Abandoned);
    r->deleteLater();
}

void FieldPreview::take_image(const QString& key, const QImage& img)
{
    if (!view_) return;
    image_ = img;
    held_key_ = key;
    // The picture is tied to the current view. That holds for a late answer too, since a change of
    // view cancels the running request.
    held_view_ = view_;
    std::tie(held_east_west_, held_north_south_) = sky::cutout_sky(img.size(), view_->span_deg);
    failed_ = false;
    emit statusChanged(field_preview::preview_tr("Aladin sky image loaded"));
}

// Makes sure the wanted picture is held, taken from the cache or on its way; repeated calls are
// cheap and start no second request for the same key.
void FieldPreview::ensure_sky_image()
{
    QString key = wanted_key();
    // A hidden preview asks for nothing; showEvent calls this again once it is visible.
    if (key.isEmpty() || !isVisible()) return;
    if (key == held_key_ && !image_.isNull()) return;
    if (reply_) {
        if (wanted_ == key) return;
        // The running request is for another size or view, so it gives way to the new one.
        cancel_reply();
    }
    if (auto cached = sky::image(key)) {
        take_image(key, *cached);
        ask_repaint();
        return;
    }
    QNetworkRequest request{QUrl(key, QUrl::StrictMode)};
    request.setRawHeader("User-Agent", sky::user_agent());
    request.setRawHeader("Accept", "image/jpeg, image/png;q=0.9, */*;q=0.1");
    request.setTransferTimeout(sky::transfer_timeout_ms());
    // Qt's network cache is bypassed for loading and saving, as sky::image and sky::store keep the
    // pictures.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply* r = sky::sky_network()->get(request);
    r->setParent(this);
    reply_ = r;
    wanted_ = key;
    // Noted now because the widget may be resized before the answer arrives, and the answer must
    // be measured against what was asked.
    wanted_shape_ = sky::cutout_pixels(size());
    failed_ = false;
    online::arm_deadline(r, reply_deadline_ms_);
    // An endless or oversized reply is cut off as soon as it passes the cap.
    connect(r, &QNetworkReply::downloadProgress, this, [r](qint64 received, qint64 total) {
        // The total is -1 when the server announces no length, so the bytes received are checked
        // too.
        if (received > sky::MAX_REPLY_BYTES || total > sky::MAX_REPLY_BYTES)
            online::end_reply(r, online::Outcome::TooLarge);
    });
    connect(r, &QNetworkReply::finished, this, [this, r] { on_reply_finished(r); });
    emit statusChanged(field_preview::preview_tr("Loading sky image from Aladin…"));
}

void FieldPreview::on_reply_finished(QNetworkReply* r)
{
    // A reply that has been replaced or cancelled is just disposed of; it must not touch the
    // current request.
    if (r != reply_) {
        r->deleteLater();
        return;
    }
    // The key is saved before the state is cleared, as the picture is filed under the address that
    // was asked for, even if the widget's size has changed since.
    QString key = wanted_;
    reply_ = nullptr;
    wanted_.clear();
    std::optional<QImage> decoded;
    QByteArray body;
    if (online::outcome(r) == online::Outcome::Answered) {
        body = r->readAll();
        // An answer without an announced length is accepted on its size check and decoding alone.
        QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        // A body cut short of what the server announced is not a whole cutout.
        if ((!length.isValid() || length.toLongLong() == body.size()) && within_shape(body, wanted_shape_))
            decoded = sky::decode_cutout(body);
    }
    r->deleteLater();
    if (!decoded) {
        failed_ = true;
        emit statusChanged(
            field_preview::preview_tr("Aladin sky image unavailable. The field diagram remains available."));
    } else {
        sky::store(key, body, *decoded);
        take_image(key, *decoded);
    }
    ask_repaint();
}

// ensure_sky_image does not look at failed_, so this asks again after a failure; a request still
// running is dropped first.
void FieldPreview::retry()
{
    cancel_reply();
    ensure_sky_image();
}

void FieldPreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ensure_sky_image();
}

void FieldPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (drawable()) resize_timer_.start();
}

void FieldPreview::on_resize_settled()
{
    // Emitted whether or not a new picture is needed, since interactive_url() also depends on the
    // widget's size.
    emit viewChanged();
    QString key = wanted_key();
    // After a failure a new size alone does not ask again: offline, the
    // failure's longer status can itself resize the preview, and each answer
    // would then start the next request. Retry or another field asks again.
    if (key.isEmpty() || key == held_key_ || failed_) return;
    ensure_sky_image();
}

// Paints from back to front: sky, frames, objects, panel numbers, then compass and scale bar, so
// the marks stay readable on top of the picture.
void FieldPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.fillRect(rect(), theme::SURFACE);
    p.setPen(QPen(theme::BORDER, 1));
    p.setBrush(Qt::NoBrush);
    // The half pixel puts the one-pixel line on pixel centres, where antialiasing does not blur
    // it.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));

    if (!drawable() || !view_) {
        p.setPen(theme::TEXT_MUTED);
        p.setFont(font());
        QString text = empty_text_.isEmpty() ? field_preview::preview_tr("Nothing to draw yet.") : empty_text_;
        p.drawText(QRectF(rect()).adjusted(28, 28, -28, -28), Qt::AlignCenter | Qt::TextWordWrap, text);
        return;
    }
    const framing::Framing& f = *framing_;
    const SkyView& v = *view_;
    QRectF plot = QRectF(rect()).adjusted(field_preview::MARGIN, field_preview::MARGIN, -field_preview::MARGIN,
                                          -field_preview::MARGIN);
    // Pixels per degree, taken from the shorter side so the whole span fits both ways.
    double scale = std::min(plot.width(), plot.height()) / v.span_deg;
    // This is where the framing's centre falls, not the plot's middle. At 100 pixels per degree
    // and a view 1 degree to the east, it lies 100 pixels right of the middle, and a point 1
    // degree east lands exactly in the middle.
    QPointF centre(plot.center().x() + v.east_deg * scale, plot.center().y() + v.north_deg * scale);
    auto map = [&](double east, double north) {
        return QPointF(centre.x() - east * scale, centre.y() - north * scale);
    };

    QFont label_font = font();
    label_font.setPixelSize(theme::FONT_LABEL);
    p.setFont(label_font);
    QFontMetricsF metrics(label_font);

    // A picture taken for another view would put the stars in the wrong places, so it is left out
    // until the right one arrives.
    bool sky = !image_.isNull() && held_view_ == view_ && held_east_west_ > 0 && held_north_south_ > 0;
    if (sky) {
        QRectF target(0, 0, held_east_west_ * scale, held_north_south_ * scale);
        // The picture is centred on the view and so on the plot's middle. Its size comes from its
        // extent on the sky, so one fetched for an older widget size still lines up.
        target.moveCenter(plot.center());
        p.save();
        p.setClipRect(plot);
        p.drawImage(target, image_);
        p.restore();
    }

    auto outline = [&](double east, double north, double hw, double hh, std::optional<double> angle, bool tick) {
        QPointF c = map(east, north);
        // With no known angle, a dotted circle through the corners shows the area the frame could
        // cover at any rotation, and the frame itself is dashed.
        if (!angle) {
            p.setPen(QPen(theme::BORDER, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            double r = std::hypot(hw, hh) * scale;
            p.drawEllipse(c, r, r);
        }
        QColor fill = theme::ACCENT;
        fill.setAlpha(field_preview::FRAME_FILL_ALPHA);
        p.setBrush(fill);
        p.setPen(QPen(theme::ACCENT, 1.6, angle ? Qt::SolidLine : Qt::DashLine));
        p.drawPolygon(field_preview::frame_corners(centre, scale, east, north, hw, hh, angle));
        p.setBrush(Qt::NoBrush);
        if (tick) {
            p.setPen(QPen(theme::ACCENT, 1));
            p.drawLine(QPointF(c.x() - 5, c.y()), QPointF(c.x() + 5, c.y()));
            p.drawLine(QPointF(c.x(), c.y() - 5), QPointF(c.x(), c.y() + 5));
        }
    };

    bool several = f.several_fields();
    if (several) {
        for (const auto& panel : f.panels) {
            auto hw = panel.half_width_deg(), hh = panel.half_height_deg();
            // A panel without a size cannot be outlined; the numbering loop below skips the same
            // ones.
            if (!hw || !hh) continue;
            outline(panel.east_deg, panel.north_deg, *hw, *hh, panel.rotation_known ? panel.rotation_deg : std::nullopt,
                    false);
        }
    } else {
        outline(0.0, 0.0, *f.width_arcmin / 120.0, *f.height_arcmin / 120.0, f.rotation.value, true);
    }

    if (show_objects_) {
        int labels = 0;
        for (const auto& obj : f.objects) {
            QString name = QString::fromStdString(obj.name);
            if (hidden_.contains(name)) continue;
            QPointF ring = map(obj.east_deg, obj.north_deg);
            double radius = field_preview::MIN_OBJECT_RADIUS;
            // Half the object's size in degrees, times the scale: 30 arcminutes at 200 pixels per
            // degree give a 50 pixel radius. Small or unsized objects keep the minimum.
            if (obj.size_arcmin) radius = std::max(radius, *obj.size_arcmin / 120.0 * scale);
            bool picked = highlighted_ && *highlighted_ == name;
            QColor colour;
            if (picked)
                colour = sky ? theme::DANGER.lighter(130) : theme::DANGER;
            else if (sky)
                colour = QColor(obj.certain ? "#f7f8ff" : "#b9becb");
            else
                colour = obj.certain ? theme::TEXT : theme::TEXT_MUTED;
            p.setPen(QPen(colour, picked ? 2.4 : 1.0, obj.certain ? Qt::SolidLine : Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(ring, radius, radius);
            // Past the limit, objects keep their ring but lose the name, except for the
            // highlighted one. Hidden objects were skipped earlier and use up no label.
            if (labels >= field_preview::MAX_LABELS && !picked) continue;
            QPointF at = field_preview::label_origin(ring, radius, metrics.horizontalAdvance(name), plot);
            p.setPen(colour);
            p.drawText(at, name);
            ++labels;
        }
    }

    if (several) {
        QColor number = sky ? theme::ACCENT.lighter(150) : theme::ACCENT;
        p.setPen(QPen(number, 1));
        for (const auto& panel : f.panels) {
            auto hw = panel.half_width_deg(), hh = panel.half_height_deg();
            if (!hw || !hh) continue;
            QPolygonF corners = field_preview::frame_corners(centre, scale, panel.east_deg, panel.north_deg, *hw, *hh,
                                                             panel.rotation_known ? panel.rotation_deg : std::nullopt);
            // The number goes near the corner closest to the top left on screen, the one with the
            // smallest x + y, so it stays upper left however the panel is turned.
            QPointF corner = corners.front();
            for (const QPointF& c : corners)
                if (c.x() + c.y() < corner.x() + corner.y()) corner = c;
            QPointF mid = map(panel.east_deg, panel.north_deg);
            double r = std::hypot(mid.x() - corner.x(), mid.y() - corner.y());
            // Avoids a division by zero when the corner and the panel's middle coincide.
            if (r == 0) r = 1;
            // Moves the number inwards by at most half the way to the middle, so it stays inside a
            // tiny panel.
            double inset = std::min<double>(field_preview::PANEL_NUMBER_INSET, r / 2.0);
            QPointF at = corner + (mid - corner) / r * inset;
            p.drawText(QRectF(at.x() - 12, at.y() - 9, 24, 18), Qt::AlignCenter, QString::number(panel.index));
        }
    }

    QColor marks = sky ? QColor("#eef0f7") : theme::TEXT_MUTED;
    p.setPen(QPen(marks, 1));
    // The compass is fixed with north up and east to the left, the same directions that map()
    // uses.
    QPointF origin(plot.right() - 34, plot.bottom() - 34);
    p.drawLine(origin, origin + QPointF(0, -18));
    p.drawLine(origin, origin + QPointF(-18, 0));
    p.drawText(QPointF(origin.x() - 3, origin.y() - 22), QStringLiteral("N"));
    p.drawText(QPointF(origin.x() - 30, origin.y() + 4), QStringLiteral("E"));

    // Uses the same scale as the drawing, so the bar measures the frames and the sky alike.
    field_preview::ScaleBar bar = field_preview::scale_bar(plot.width(), scale);
    QPointF start(plot.left() + 4, plot.bottom() - 10);
    QPointF stop = start + QPointF(bar.pixels, 0);
    p.drawLine(start, stop);
    p.drawLine(start + QPointF(0, -3), start + QPointF(0, 3));
    p.drawLine(stop + QPointF(0, -3), stop + QPointF(0, 3));
    p.drawText(QPointF(plot.left() + 4, plot.bottom() - 16), bar.label);
}

}  // namespace keldary::ui
