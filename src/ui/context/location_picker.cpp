/*
 * Draws a slippy map with one marker on it and wraps it in a dialog that returns the marker's
 * position. Positions are kept in degrees and turned into Web Mercator pixels at the current zoom
 * for painting and mouse work. Painting drives the tile traffic: a missing tile is requested,
 * checked when its reply ends, decoded in a background batch and stored, which triggers the next
 * paint. The dialog sends a place search through the map's network manager, lists the hits and
 * moves the marker to the chosen one. Closing drops the replies under way and raises a generation
 * number so that late decode results are ignored.
 */
#include "ui/context/location_picker.h"

#include "base/errors.h"
#include "base/logs.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/version.h"
#include "ui/kit/online_reply.h"
#include "ui/kit/theme.h"
#include "ui/window/background_job.h"

#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QStringDecoder>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

namespace keldary::ui {

namespace {

// Looks up every text under the dialog's name, so the canvas and the free functions share one
// translation context with it.
QString tr_picker(const char* text) { return QCoreApplication::translate("LocationPickerDialog", text); }

// Side of the square world map in pixels, doubling with each zoom level. Tiles of 256 pixels, for
// example, would give 2048 at zoom 3.
double world_size(int zoom) { return TILE_SIZE * std::ldexp(1.0, zoom); }

// x mod m in [0, m), also for negative x.
double wrap(double x, double m)
{
    // fmod keeps the sign of x: -30 with m = 100 gives -30, which the next line lifts to 70.
    const double r = std::fmod(x, m);
    return r < 0 ? r + m : r;
}

// Reads a server address from the user's settings, or the fallback if none is stored. Trailing
// slashes are cut because the callers append a path that begins with one.
QString setting(const char* key, const char* fallback)
{
    QString value =
        QSettings(ORG_NAME, APP_NAME).value(QString::fromLatin1(key), QString::fromLatin1(fallback)).toString();
    while (value.endsWith(QLatin1Char('/'))) value.chop(1);
    return value;
}

// The image of a tile's bytes, read only when its header gives the size of a
// tile: a server's 4000 x 4000 picture fits in far fewer bytes than the cap,
// yet decodes to 64 MB.
QImage decode_tile(const QByteArray& body)
{
    QBuffer buffer;
    buffer.setData(body);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    // size() takes the dimensions from the image header, so an oversized picture is turned away
    // before memory for its pixels is allocated.
    QImageReader reader(&buffer);
    if (reader.size() != QSize(TILE_SIZE, TILE_SIZE)) return {};
    QImage image = reader.read();
    // A read that fails midway gives a null image, whose size does not match, so callers get a
    // null QImage for every kind of bad input.
    return image.size() == QSize(TILE_SIZE, TILE_SIZE) ? image : QImage();
}

// The header test of decode_tile without the decoding, cheap enough for the interface thread.
// Passing it does not prove that the pixels can be read; decode_tile finds that out later.
bool tile_of_right_size(const QByteArray& body)
{
    QBuffer buffer;
    buffer.setData(body);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    return QImageReader(&buffer).size() == QSize(TILE_SIZE, TILE_SIZE);
}

// A JSON value read as a number; the service sends numbers as text.
std::optional<double> number_of(const QJsonValue& value)
{
    // Zero is a valid result, so callers must test whether the optional holds a value and not the
    // number itself. Types other than number and text give no value.
    if (value.isDouble()) return value.toDouble();
    if (value.isString()) return parse_double(to_std(value.toString().trimmed()));
    return std::nullopt;
}

}  // namespace

// The address with its placeholders still in place. request_tile fills them in, and tiles_decoded
// takes the host from it for its message.
QString tile_url_template()
{
    return setting("map/tile_server", "https://tile.openstreetmap.org") + QStringLiteral("/{z}/{x}/{y}.png");
}

QString search_url()
{
    return setting("map/search_server", "https://nominatim.openstreetmap.org") + QStringLiteral("/search");
}

// Read without setting(), since this is a complete page address to which nothing is appended; a
// trailing slash is kept.
QString attribution_url()
{
    return QSettings(ORG_NAME, APP_NAME)
        .value(QStringLiteral("map/attribution_page"), QStringLiteral("https://www.openstreetmap.org/copyright"))
        .toString();
}

// Names the application to the servers; the public OpenStreetMap services expect clients to
// identify themselves.
QString user_agent() { return QStringLiteral("KELDARY/%1 (local desktop application)").arg(QLatin1String(VERSION)); }

// Web Mercator projection to world pixels. x runs from 0 at longitude -180 to the full size at
// +180, and y grows southwards, so latitude 0, longitude 0 lands in the middle and longitude 90 at
// 0.75 of the width.
QPointF world_pixel(double latitude, double longitude, int zoom)
{
    const double size = world_size(zoom);
    // At a pole the sine would be 1 or -1 and the logarithm below would not be finite, so latitude
    // is held inside the Mercator limit.
    const double lat = std::clamp(latitude, -MAX_LATITUDE, MAX_LATITUDE);
    const double x = (longitude + 180.0) / 360.0 * size;
    const double s = std::sin(lat * std::numbers::pi / 180.0);
    const double y = (0.5 - std::log((1.0 + s) / (1.0 - s)) / (4.0 * std::numbers::pi)) * size;
    return {x, y};
}

// Inverse of world_pixel for the same zoom. A pixel beyond the left or right edge comes round the
// globe: x = -size/4 wraps to 0.75 of the size, which is longitude 90.
std::pair<double, double> coordinates_at(const QPointF& pixel, int zoom)
{
    const double size = world_size(zoom);
    const double longitude = wrap(pixel.x(), size) / size * 360.0 - 180.0;
    // Unlike x, y does not wrap: beyond the top or bottom edge the result stays at the northern or
    // southern limit.
    const double y = std::clamp(pixel.y(), 0.0, size);
    // The Mercator ordinate in radians, from pi at the top edge through 0 at the equator to -pi at
    // the bottom; atan(sinh(m)) turns it back into a latitude.
    const double m = std::numbers::pi - 2.0 * std::numbers::pi * y / size;
    const double latitude = std::clamp(std::atan(std::sinh(m)) * 180.0 / std::numbers::pi, -MAX_LATITUDE, MAX_LATITUDE);
    return {latitude, longitude};
}

// Reads the search reply. Throws ValueError if the reply as a whole is unusable, but passes over
// single entries that lack a name or valid coordinates, so an empty list can also mean that no
// entry was usable.
std::vector<Place> decode_places(const QByteArray& payload)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work when the result becomes a QString, so hasError() has a meaning only
    // after this line. The stateless flag makes a sequence cut off at the end count as an error
    // too.
    const QString text = utf8.decode(payload);
    if (utf8.hasError()) throw ValueError("search reply is not UTF-8 text");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) throw ValueError("search reply is not JSON");
    if (!doc.isArray()) throw ValueError("search reply is not a JSON array");
    std::vector<Place> places;
    for (const QJsonValue& element : doc.array()) {
        if (!element.isObject()) continue;
        const QJsonObject object = element.toObject();
        const QJsonValue name = object.value(QStringLiteral("display_name"));
        if (!name.isString()) continue;
        const auto lat = number_of(object.value(QStringLiteral("lat")));
        const auto lon = number_of(object.value(QStringLiteral("lon")));
        // Tests for presence, not value: a place at latitude 0 or longitude 0 is kept.
        if (!lat || !lon) continue;
        const QString label = trim(name.toString());
        // Written as range tests that NaN fails.
        if (label.isEmpty() || !(*lat >= -90.0 && *lat <= 90.0) || !(*lon >= -180.0 && *lon <= 180.0)) continue;
        places.push_back({label, *lat, *lon});
    }
    return places;
}

// ---------------------------------------------------------------------------
// MapCanvas
// ---------------------------------------------------------------------------

MapCanvas::MapCanvas(double latitude, double longitude, int zoom, QWidget* parent)
    : QWidget(parent), pin_lat_(std::clamp(latitude, -MAX_LATITUDE, MAX_LATITUDE)),
      pin_lon_(std::clamp(longitude, -180.0, 180.0)), centre_lat_(pin_lat_), centre_lon_(pin_lon_),
      zoom_(std::clamp(zoom, MIN_ZOOM, MAX_ZOOM))
{
    setObjectName(QStringLiteral("mapCanvas"));
    setCursor(Qt::OpenHandCursor);
    // Move events then arrive only while a button is held, which is all that dragging needs.
    setMouseTracking(false);
    network_ = new QNetworkAccessManager(this);
    try {
        // Parented to the manager, so the cache is freed with it even if the data folder lookup
        // below throws.
        auto* cache = new QNetworkDiskCache(network_);
        cache->setCacheDirectory(QString::fromStdString((data_dir() / "map-cache").string()));
        cache->setMaximumCacheSize(MAP_CACHE_BYTES);
        network_->setCache(cache);
    } catch (const std::exception& error) {
        // Without a data folder the map still works, only uncached.
        log::get("keldary.ui.map").warning(std::string("map cache unavailable: ") + error.what());
    }
    // Decodes tiles away from the interface thread, one batch at a time. Each way a batch can end
    // must lead back to decode_next_batch, or tiles that arrived meanwhile would stay in the
    // queue.
    decoder_ = new BackgroundJob(QStringLiteral("map-tiles"), this);
    connect(decoder_, &BackgroundJob::finished, this, &MapCanvas::tiles_decoded);
    // A batch that failed leaves its tiles to be asked for again.
    const auto forget_batch = [this] {
        // Which tiles the failed batch held is not recorded, so all marks are cleared and those of
        // the tiles still queued are set again. The lost ones are thus free for request_tile at a
        // later paint, while the queued ones are not fetched twice.
        decoding_.clear();
        for (const auto& [key, body] : to_decode_) decoding_.insert(key);
        decode_next_batch();
    };
    connect(decoder_, &BackgroundJob::failed, this, forget_batch);
    connect(decoder_, &BackgroundJob::cancelled, this, forget_batch);
}

// Cuts the replies loose while the members their handlers use still exist.
MapCanvas::~MapCanvas() { abandon_requests(); }

// Headers and timeout common to tile and search requests. The transfer timeout measures time in
// which no data moves, so a slow trickle does not trip it; both callers arm a separate deadline on
// the reply.
void MapCanvas::prepare(QNetworkRequest& request)
{
    request.setHeader(QNetworkRequest::UserAgentHeader, user_agent());
    request.setRawHeader("Accept", "application/json, image/png;q=0.9, */*;q=0.1");
    request.setTransferTimeout(TRANSFER_TIMEOUT_MS);
}

// The centre is stored in degrees, so it stays valid when the zoom changes; a pixel position
// belongs to one zoom level.
QPointF MapCanvas::centre_pixel() const { return world_pixel(centre_lat_, centre_lon_, zoom_); }

void MapCanvas::set_centre_pixel(const QPointF& pixel)
{
    // The conversion wraps longitude and clamps latitude, so panning runs on across the date line
    // but stops at the northern and southern edges.
    std::tie(centre_lat_, centre_lon_) = coordinates_at(pixel, zoom_);
}

// Where the marker sits on the widget, which may be outside the visible area.
QPointF MapCanvas::pin_point() const
{
    const double size = world_size(zoom_);
    const QPointF centre = centre_pixel();
    const QPointF pin = world_pixel(pin_lat_, pin_lon_, zoom_);
    // Takes the shorter way round the globe. With size 1024, the centre at 1000 and the pin at 10,
    // the plain difference is -990; adding 512, wrapping and subtracting 512 gives 34, so the
    // marker appears just right of the middle, across the date line.
    const double dx = wrap(pin.x() - centre.x() + size / 2, size) - size / 2;
    return {width() / 2.0 + dx, height() / 2.0 + (pin.y() - centre.y())};
}

// Moves the marker; the view follows only if centre is set. The dialog's readout hangs on
// locationChanged, so a call without the signal leaves it showing the old position.
void MapCanvas::set_location(double latitude, double longitude, bool centre, bool emit_signal)
{
    pin_lat_ = std::clamp(latitude, -MAX_LATITUDE, MAX_LATITUDE);
    pin_lon_ = std::clamp(longitude, -180.0, 180.0);
    if (centre) {
        centre_lat_ = pin_lat_;
        centre_lon_ = pin_lon_;
    }
    update();
    if (emit_signal) emit locationChanged(pin_lat_, pin_lon_);
}

void MapCanvas::zoom_in() { zoom_to(zoom_ + 1, QPointF(width() / 2.0, height() / 2.0)); }
void MapCanvas::zoom_out() { zoom_to(zoom_ - 1, QPointF(width() / 2.0, height() / 2.0)); }

// Changes the zoom while keeping the place under the anchor where it is on screen. With the centre
// at x = 1000 and the anchor 100 pixels right of the middle, the place is at 1100; one level up it
// is at 2200, so the new centre becomes 2100.
void MapCanvas::zoom_to(int level, const QPointF& anchor)
{
    level = std::clamp(level, MIN_ZOOM, MAX_ZOOM);
    if (level == zoom_) return;
    const QPointF half(width() / 2.0, height() / 2.0);
    // Must be worked out before zoom_ changes, because centre_pixel() uses the current level.
    const auto [lat, lon] = coordinates_at(centre_pixel() + anchor - half, zoom_);
    zoom_ = level;
    // Needs zoom_ to hold the new level already: set_centre_pixel converts back to degrees with
    // it.
    set_centre_pixel(world_pixel(lat, lon, zoom_) - anchor + half);
    update();
}

// Paints the visible tiles and asks for those not in memory, so only tiles that come into view are
// fetched. Every later update() tries again for tiles whose request failed.
void MapCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), theme::SURFACE_ALT);
    const QPointF centre = centre_pixel();
    const double left = centre.x() - width() / 2.0;
    const double top = centre.y() - height() / 2.0;
    const int tiles = 1 << zoom_;
    // floor and not a plain cast, because left is negative when the view reaches past the date
    // line: -10 must give column -1, where a cast would give 0 and leave a gap at the edge.
    const int first_col = int(std::floor(left / TILE_SIZE));
    const int last_col = int(std::floor((left + width()) / TILE_SIZE));
    const int first_row = int(std::floor(top / TILE_SIZE));
    const int last_row = int(std::floor((top + height()) / TILE_SIZE));
    for (int row = first_row; row <= last_row; ++row) {
        // The map does not repeat vertically, so rows above and below the world keep the
        // background.
        if (row < 0 || row >= tiles) continue;
        for (int col = first_col; col <= last_col; ++col) {
            // Columns repeat around the globe: at zoom 3, with 8 tiles, column -1 becomes 7. The
            // square below keeps the unwrapped column for its place on screen, so a small world
            // can show the same tile several times.
            const int wrapped = ((col % tiles) + tiles) % tiles;
            const QRectF square(col * double(TILE_SIZE) - left, row * double(TILE_SIZE) - top, TILE_SIZE, TILE_SIZE);
            const TileKey key{zoom_, wrapped, row};
            const auto found = tiles_.find(key);
            if (found != tiles_.end()) {
                painter.drawImage(square, found->second);
            } else {
                painter.fillRect(square, theme::SURFACE);
                request_tile(key);
            }
        }
    }
    if (tiles_.empty() && !tile_problem_.isEmpty()) {
        // Without a word a blank map reads as a hang or a fault.
        painter.setPen(theme::TEXT_MUTED);
        // Above the middle, where the pin stands until the user moves it.
        painter.drawText(QRectF(rect()).adjusted(24, 24, -24, -24), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         tile_problem_);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF pin = pin_point();
    painter.setPen(QPen(theme::ACCENT, 3));
    // The stem starts inside the head's radius of 9 and is drawn first, so the head covers the
    // joint. The centre of the head, not the foot of the stem, marks the position.
    painter.drawLine(pin + QPointF(0, 8), pin + QPointF(0, 19));
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(theme::ACCENT);
    painter.drawEllipse(pin, 9.0, 9.0);
}

// Starts the download of a tile unless it is already on its way. A key moves from pending_ to
// decoding_ to tiles_; the two checks cover the first two stages, since each repaint asks again
// for every visible tile not yet stored.
void MapCanvas::request_tile(const TileKey& key)
{
    if (decoding_.count(key)) return;
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it)
        if (it.value() == key) return;
    const auto [z, x, y] = key;
    QString url = tile_url_template();
    url.replace(QStringLiteral("{z}"), QString::number(z))
        .replace(QStringLiteral("{x}"), QString::number(x))
        .replace(QStringLiteral("{y}"), QString::number(y));
    QNetworkRequest request{QUrl(url)};
    prepare(request);
    // A copy in the disk cache is used in preference to the network, which spares the tile server
    // repeated requests.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    QNetworkReply* reply = network_->get(request);
    pending_.insert(reply, key);
    online::arm_deadline(reply, reply_deadline_ms_);
    // Stops an oversized download while it is running instead of holding all of it in memory
    // first. The connection has the canvas as its context, so abandon_requests can cut it.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        if (received > MAX_TILE_BYTES) online::end_reply(reply, online::Outcome::TooLarge);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { tile_finished(reply); });
}

void MapCanvas::tile_finished(QNetworkReply* reply)
{
    const auto found = pending_.find(reply);
    // A reply no longer listed has been given up already, so there is nothing left to handle or
    // report.
    if (found == pending_.end()) return;
    const TileKey key = found.value();
    // Taken out before the outcome is examined, so that each early return below leaves the tile
    // free to be requested at a later paint.
    pending_.erase(found);
    reply->deleteLater();
    const QString host = reply->url().host();
    switch (online::outcome(reply)) {
    case online::Outcome::Answered: break;
    // The canvas ended this request itself, so it is no problem to report to the user.
    case online::Outcome::Abandoned: return;
    case online::Outcome::TooLarge: report_tile_refused(host); return;
    case online::Outcome::BadRedirect:
        report_tile_problem(tr_picker("No map: the map server {host} sent the map on to an address that cannot be "
                                      "followed. The position can still be typed into the site's fields.")
                                .replace(QStringLiteral("{host}"), host));
        return;
    case online::Outcome::TimedOut:
        report_tile_problem(tr_picker("No map: the map server {host} did not answer in time. The position can still "
                                      "be typed into the site's fields.")
                                .replace(QStringLiteral("{host}"), host));
        return;
    case online::Outcome::ServerError:
        report_tile_problem(tr_picker("The map server {host} refused the map (HTTP {status}). The position can still "
                                      "be typed into the site's fields.")
                                .replace(QStringLiteral("{host}"), host)
                                .replace(QStringLiteral("{status}"), QString::number(online::http_status(reply))));
        return;
    case online::Outcome::NoConnection:
        report_tile_problem(tr_picker("No map: the map server {host} cannot be reached. The map needs an internet "
                                      "connection; the position can still be typed into the site's fields.")
                                .replace(QStringLiteral("{host}"), host));
        return;
    }
    QByteArray body = reply->readAll();
    // Only the header is read here; the pixels are decoded off this thread.
    if (body.size() > MAX_TILE_BYTES || !tile_of_right_size(body)) {
        report_tile_refused(host);
        return;
    }
    // Takes over from the pending_ entry removed above, so repaints do not fetch the tile again
    // while it waits for decoding.
    decoding_.insert(key);
    to_decode_.emplace_back(key, std::move(body));
    decode_next_batch();
}

void MapCanvas::report_tile_refused(const QString& host)
{
    // The server answers, but with no map: left without a word the map
    // would stay blank as if it were still loading.
    report_tile_problem(tr_picker("No map: the map server {host} sent something other than map images. The position "
                                  "can still be typed into the site's fields.")
                            .replace(QStringLiteral("{host}"), host));
}

void MapCanvas::report_tile_problem(const QString& why)
{
    // Said once; the canvas draws it at its next paint (a repaint now would
    // only ask for the failed tiles again at once).
    if (why == tile_problem_) return;
    // Kept for paintEvent and for the comparison above. tiles_decoded clears it after a good tile,
    // so the same problem is announced again if it returns.
    tile_problem_ = why;
    emit tiles_unavailable(why);
}

// Hands all waiting tiles to the decoder. Does nothing while a batch is running; tiles arriving
// then collect in to_decode_ and go out together when that batch ends.
void MapCanvas::decode_next_batch()
{
    if (to_decode_.empty() || decoder_->busy()) return;
    auto batch = std::exchange(to_decode_, {});
    // Copied into the job so that the worker touches no canvas member. tiles_decoded compares it
    // to tell whether requests were abandoned in the meantime.
    const int generation = decode_generation_;
    decoder_->start([batch = std::move(batch), generation](JobContext& context) {
        QVariantList decoded;
        for (const auto& [key, body] : batch) {
            context.check_stop();
            const auto [z, x, y] = key;
            // tiles_decoded reads these five fields by position, so both places must change
            // together. A tile that cannot be decoded is sent as a null image, which lets its key
            // be released there.
            decoded.append(QVariant(QVariantList{z, x, y, generation, decode_tile(body)}));
        }
        return QVariant(decoded);
    });
}

void MapCanvas::tiles_decoded(const QVariant& result)
{
    bool stored = false;
    for (const QVariant& entry : result.toList()) {
        const QVariantList fields = entry.toList();
        // Results from before an abandon_requests are dropped without touching decoding_, where
        // the same key may by now belong to a newer request.
        if (fields.size() != 5 || fields[3].toInt() != decode_generation_) continue;
        const TileKey key{fields[0].toInt(), fields[1].toInt(), fields[2].toInt()};
        // Released before the image is examined, so a tile that could not be decoded can be asked
        // for again.
        decoding_.erase(key);
        const QImage image = fields[4].value<QImage>();
        if (image.isNull()) {
            report_tile_refused(QUrl(tile_url_template()).host());
            continue;
        }
        tile_problem_.clear();
        stored = true;
        // Only a new key joins the order. Replacing an image must not list its key twice, or the
        // queue and the map would fall out of step.
        if (tiles_.insert_or_assign(key, image).second) tile_order_.push_back(key);
        // Drops the tiles that were stored first, regardless of when they were last drawn. One
        // that is still visible is requested again at the next paint.
        while (tiles_.size() > size_t(MAX_TILES_IN_MEMORY)) {
            tiles_.erase(tile_order_.front());
            tile_order_.pop_front();
        }
    }
    // One repaint for the whole batch, not one for each tile.
    if (stored) update();
    decode_next_batch();
}

// Gives up all tile work, on closing and on destruction. The canvas itself stays usable: a later
// paint would request the missing tiles anew.
void MapCanvas::abandon_requests()
{
    // Works on a copy with pending_ already empty, so ending a reply cannot disturb the loop or
    // find its entry again.
    const auto replies = pending_.keys();
    pending_.clear();
    for (QNetworkReply* reply : replies) {
        // Before the reply is ended, so that neither the progress handler nor tile_finished runs
        // for it.
        disconnect(reply, nullptr, this, nullptr);
        online::end_reply(reply, online::Outcome::Abandoned);
        reply->deleteLater();
    }
    // A batch under way finishes on its own; what it brings is dropped.
    ++decode_generation_;
    to_decode_.clear();
    decoding_.clear();
}

void MapCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    press_pos_ = last_pos_ = pos;
    const QPointF pin = pin_point();
    // The grab area reaches beyond the drawn marker, whose head has a radius of 9 and whose stem
    // ends 19 below the position. The press decides once whether the whole drag moves the marker
    // or the map.
    dragging_pin_ = std::abs(pos.x() - pin.x()) <= 18 && std::abs(pos.y() - pin.y()) <= 25;
    setCursor(dragging_pin_ ? Qt::CrossCursor : Qt::ClosedHandCursor);
    event->accept();
}

void MapCanvas::mouseMoveEvent(QMouseEvent* event)
{
    // Without a recorded press there is no starting point to measure the movement from.
    if (!last_pos_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint pos = event->position().toPoint();
    const QPointF half(width() / 2.0, height() / 2.0);
    if (dragging_pin_) {
        // The pointer's offset from the middle of the widget, added to the centre, gives the world
        // pixel under the pointer.
        const auto [lat, lon] = coordinates_at(centre_pixel() + QPointF(pos) - half, zoom_);
        set_location(lat, lon);
    } else {
        // The centre moves against the pointer, so the map follows the hand: dragging 10 pixels
        // right shifts the centre 10 pixels left.
        set_centre_pixel(centre_pixel() - QPointF(pos - *last_pos_));
        update();
    }
    // Panning adds up steps between events, so the reference point must advance with each one.
    last_pos_ = pos;
    event->accept();
}

// Ends a drag or places the marker on a click. A dragged marker needs nothing more here, as the
// move events have already set its position.
void MapCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !press_pos_) return;
    const QPoint pos = event->position().toPoint();
    // A shaky click still counts: 2 pixels across and 1 down add up to 3 and place the marker,
    // while 2 and 2 add up to 4 and do not.
    if (!dragging_pin_ && (pos - *press_pos_).manhattanLength() < 4) {
        const QPointF half(width() / 2.0, height() / 2.0);
        const auto [lat, lon] = coordinates_at(centre_pixel() + QPointF(pos) - half, zoom_);
        set_location(lat, lon);
    }
    press_pos_.reset();
    last_pos_.reset();
    dragging_pin_ = false;
    setCursor(Qt::OpenHandCursor);
    event->accept();
}

void MapCanvas::wheelEvent(QWheelEvent* event)
{
    // A touchpad reports many small deltas and sideways swipes; only whole
    // notches of vertical movement (120 units) change the level.
    const int dy = event->angleDelta().y();
    if (dy != 0) {
        // A change of direction discards the unfinished notch: after 90 units up, 30 down leave
        // -30 and not 60, so the user need not first undo the old remainder.
        if ((dy > 0) != (wheel_rest_ > 0) && wheel_rest_ != 0) wheel_rest_ = 0;
        wheel_rest_ += dy;
        // A fast turn can bring several notches in one event: 240 units give two levels. Each step
        // is anchored at the pointer, so the place beneath it stays put.
        while (wheel_rest_ >= 120) {
            zoom_to(zoom_ + 1, event->position());
            wheel_rest_ -= 120;
        }
        while (wheel_rest_ <= -120) {
            zoom_to(zoom_ - 1, event->position());
            wheel_rest_ += 120;
        }
    }
    // Accepted even if the level did not change, so that the wheel does not act on a surrounding
    // widget.
    event->accept();
}

// ---------------------------------------------------------------------------
// LocationPickerDialog
// ---------------------------------------------------------------------------

LocationPickerDialog::LocationPickerDialog(std::optional<double> latitude, std::optional<double> longitude,
                                           QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("locationPicker"));
    setWindowTitle(tr_picker("Choose location on map"));
    resize(850, 650);
    // The closer zoom needs both coordinates.
    const bool given = latitude && longitude;
    map_ = new MapCanvas(latitude.value_or(DEFAULT_LATITUDE), longitude.value_or(DEFAULT_LONGITUDE),
                         given ? SITE_ZOOM : DEFAULT_ZOOM, this);
    map_->setMinimumSize(640, 390);

    auto* layout = new QVBoxLayout(this);
    auto* search_row = new QHBoxLayout();
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(tr_picker("Town, address or place"));
    search_button_ = new QPushButton(tr_picker("Search"), this);
    search_button_->setAutoDefault(false);
    search_row->addWidget(search_, 1);
    search_row->addWidget(search_button_);
    layout->addLayout(search_row);
    results_ = new QComboBox(this);
    // Stays hidden until show_places has something to offer.
    results_->hide();
    layout->addWidget(results_);
    layout->addWidget(map_, 1);

    auto* tools = new QHBoxLayout();
    auto* zoom_out = new QToolButton(this);
    zoom_out->setText(QStringLiteral("\u2212"));
    zoom_out->setToolTip(tr_picker("Zoom out"));
    auto* zoom_in = new QToolButton(this);
    zoom_in->setText(QStringLiteral("+"));
    zoom_in->setToolTip(tr_picker("Zoom in"));
    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("mapReadout"));
    // The label is rich text, so both the address and the translated words are escaped before they
    // go into the link.
    auto* attribution = new QLabel(
        QStringLiteral("<a href=\"%1\">%2</a>")
            .arg(attribution_url().toHtmlEscaped(), tr_picker("© OpenStreetMap contributors").toHtmlEscaped()),
        this);
    attribution->setObjectName(QStringLiteral("mapAttribution"));
    attribution->setOpenExternalLinks(true);
    tools->addWidget(zoom_out);
    tools->addWidget(zoom_in);
    tools->addWidget(readout_);
    tools->addStretch(1);
    tools->addWidget(attribution);
    layout->addLayout(tools);

    status_ = new QLabel(tr_picker("Search and map tiles use OpenStreetMap online. Click the map or drag the marker "
                                   "to refine the position."),
                         this);
    status_->setObjectName(QStringLiteral("mapStatus"));
    status_->setWordWrap(true);
    status_->setEnabled(false);
    layout->addWidget(status_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    // Spaces out searches. search() disables the button, search_finished starts this timer, and
    // its timeout enables the button again.
    pause_.setSingleShot(true);
    pause_.setInterval(SEARCH_PAUSE_MS);
    connect(&pause_, &QTimer::timeout, search_button_, [this] { search_button_->setEnabled(true); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(search_, &QLineEdit::returnPressed, this, &LocationPickerDialog::search);
    connect(search_button_, &QPushButton::clicked, this, &LocationPickerDialog::search);
    connect(results_, &QComboBox::currentIndexChanged, this, &LocationPickerDialog::select_place);
    connect(zoom_in, &QToolButton::clicked, map_, &MapCanvas::zoom_in);
    connect(zoom_out, &QToolButton::clicked, map_, &MapCanvas::zoom_out);
    connect(map_, &MapCanvas::locationChanged, this, &LocationPickerDialog::update_readout);
    // The status line says why the map stays empty, unless it already reports
    // a search, which is the newer news.
    connect(map_, &MapCanvas::tiles_unavailable, this, [this, hint = status_->text()](const QString& why) {
        if (status_->text() == hint) status_->setText(why);
    });
    // The canvas took its starting position without a signal, so the first readout has to be
    // written here.
    update_readout();
}

LocationPickerDialog::~LocationPickerDialog()
{
    pause_.stop();
    if (reply_) {
        // Cut before the reply is ended, so that search_finished does not run on a dialog being
        // destroyed.
        disconnect(reply_, nullptr, this, nullptr);
        online::end_reply(reply_, online::Outcome::Abandoned);
    }
}

double LocationPickerDialog::latitude() const { return map_->latitude(); }
double LocationPickerDialog::longitude() const { return map_->longitude(); }

void LocationPickerDialog::update_readout()
{
    // Six decimals are about 0.1 m on the ground in latitude.
    readout_->setText(to_q(format_fixed(map_->latitude(), 6)) + QStringLiteral("°, ") +
                      to_q(format_fixed(map_->longitude(), 6)) + QStringLiteral("°"));
}

void LocationPickerDialog::search()
{
    const QString text = trim(search_->text());
    // The disabled button also serves as the lock for the Enter key, which reaches this slot
    // directly: a search is refused while one is running or the pause after it lasts.
    if (text.isEmpty() || reply_ || !search_button_->isEnabled()) return;
    QUrl url(search_url());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("q"), text);
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("5"));
    // The system locale uses an underscore where the service takes a language tag with a hyphen:
    // de_DE becomes de-DE.
    query.addQueryItem(QStringLiteral("accept-language"),
                       QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-')));
    url.setQuery(query);
    QNetworkRequest request(url);
    MapCanvas::prepare(request);
    search_button_->setEnabled(false);
    status_->setText(tr_picker("Searching…"));
    reply_ = map_->network()->get(request);
    // The progress handler keeps this local pointer, because reply_ is cleared when the search
    // ends.
    QNetworkReply* reply = reply_;
    online::arm_deadline(reply, map_->reply_deadline_ms());
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        if (received > MAX_SEARCH_BYTES) online::end_reply(reply, online::Outcome::TooLarge);
    });
    connect(reply, &QNetworkReply::finished, this, &LocationPickerDialog::search_finished);
}

void LocationPickerDialog::search_finished()
{
    QNetworkReply* reply = reply_;
    // Cleared before any return below, since search() refuses to start while it is set.
    reply_ = nullptr;
    if (!reply) return;
    reply->deleteLater();
    // Started whatever the outcome: nothing else enables the search button again, so a failed
    // search could otherwise not be repeated.
    pause_.start();
    switch (online::outcome(reply)) {
    case online::Outcome::Answered: break;
    case online::Outcome::TooLarge:
        status_->setText(tr_picker("The place search returned an unreadable response."));
        return;
    case online::Outcome::Abandoned: return;
    case online::Outcome::NoConnection:
        status_->setText(tr_picker("Place search failed. Check the internet connection and try again."));
        return;
    case online::Outcome::BadRedirect:
        status_->setText(tr_picker("Place search failed: the search server sent the search on to an address that "
                                   "cannot be followed. Try again later."));
        return;
    case online::Outcome::ServerError:
        status_->setText(tr_picker("Place search failed: the search server answered with an error (HTTP {status}). "
                                   "Try again later.")
                             .replace(QStringLiteral("{status}"), QString::number(online::http_status(reply))));
        return;
    case online::Outcome::TimedOut:
        status_->setText(tr_picker("Place search failed: the search server did not answer in time. Try again later."));
        return;
    }
    std::vector<Place> places;
    try {
        const QByteArray body = reply->readAll();
        // Thrown inside the try so that an oversized body ends in the same message as an
        // unreadable one.
        if (body.size() > MAX_SEARCH_BYTES) throw ValueError("search reply too large");
        places = decode_places(body);
    } catch (const ValueError&) {
        status_->setText(tr_picker("The place search returned an unreadable response."));
        return;
    }
    show_places(places);
}

void LocationPickerDialog::show_places(const std::vector<Place>& places)
{
    places_ = places;
    {
        // Clearing and filling the box changes its current index, and each change would otherwise
        // call select_place and move the marker.
        const QSignalBlocker quiet(results_);
        results_->clear();
        for (const auto& place : places_) results_->addItem(place.label);
    }
    results_->setVisible(!places_.empty());
    // With no hits the marker and the earlier place name stay as they were.
    if (places_.empty()) {
        status_->setText(tr_picker("No matching place found."));
        return;
    }
    status_->setText(tr_picker("Choose a result, then move the marker to the exact observing position."));
    {
        const QSignalBlocker quiet(results_);
        results_->setCurrentIndex(0);
    }
    // Called directly because the signal is blocked above, and index 0 is usually current already
    // after filling, so no change would be reported.
    select_place(0);
}

void LocationPickerDialog::select_place(int index)
{
    // The box reports -1 when it has no current entry.
    if (index < 0 || size_t(index) >= places_.size()) return;
    const Place& place = places_[size_t(index)];
    // The part before the first comma becomes the short name: "Potsdam, Brandenburg, Germany"
    // gives "Potsdam". A label that starts with a comma gives no name.
    const QString name = trim(place.label.section(QLatin1Char(','), 0, 0));
    place_name_ = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    map_->set_location(place.latitude, place.longitude, true);
}

// Accepting and rejecting both pass through here, so the network work ends on either path. The map
// stays alive, and the chosen position can still be read after closing.
void LocationPickerDialog::done(int result)
{
    // Nothing that is still on its way may reach a dialog that has closed.
    pause_.stop();
    if (reply_) {
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        online::end_reply(reply, online::Outcome::Abandoned);
        reply->deleteLater();
    }
    map_->abandon_requests();
    QDialog::done(result);
}

}  // namespace keldary::ui
