#pragma once
// "Choose location on map": a street map painted from 256-pixel tiles of a
// standard tile server and a place search, both online and both optional; the
// dialog returns the pin's position in every case. Tiles are asked for only
// for the squares the view shows, and a search only on request, one at a
// time, never sooner than a second after the previous answer.
#include "ui/kit/online_reply.h"

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QNetworkReply>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkRequest;
class QPushButton;
class QToolButton;

namespace keldary::ui {

class BackgroundJob;

inline constexpr int TILE_SIZE = 256;
inline constexpr int MIN_ZOOM = 2;
inline constexpr int MAX_ZOOM = 19;
inline constexpr double MAX_LATITUDE = 85.05112878;
inline constexpr double DEFAULT_LATITUDE = 50.0;
inline constexpr double DEFAULT_LONGITUDE = 10.0;
inline constexpr int DEFAULT_ZOOM = 6;
inline constexpr int SITE_ZOOM = 14;
inline constexpr int MAX_TILES_IN_MEMORY = 256;
inline constexpr qint64 MAP_CACHE_BYTES = 104857600;
// Larger bodies are no tile and no search answer; they are dropped unread.
inline constexpr qint64 MAX_TILE_BYTES = 2 * 1024 * 1024;
inline constexpr qint64 MAX_SEARCH_BYTES = 1024 * 1024;
inline constexpr int SEARCH_PAUSE_MS = 1000;
inline constexpr int TRANSFER_TIMEOUT_MS = 15000;

// Where the services are (Qt settings "map/tile_server", "map/search_server",
// "map/attribution_page"); the defaults are the public OpenStreetMap services.
QString tile_url_template();  // server + "/{z}/{x}/{y}.png"
QString search_url();         // server + "/search"
QString attribution_url();
QString user_agent();

struct Place {
    QString label;
    double latitude = 0.0;
    double longitude = 0.0;
    bool operator==(const Place&) const = default;
};

// The Web Mercator world at a zoom level, 256 × 2^zoom pixels a side.
QPointF world_pixel(double latitude, double longitude, int zoom);
std::pair<double, double> coordinates_at(const QPointF& pixel, int zoom);
// The places of a search reply, in its order; ValueError for a body that is
// not UTF-8, not JSON or not a JSON array.
std::vector<Place> decode_places(const QByteArray& payload);

class MapCanvas : public QWidget {
    Q_OBJECT
public:
    using TileKey = std::tuple<int, int, int>;  // zoom, column, row

    MapCanvas(double latitude, double longitude, int zoom = SITE_ZOOM, QWidget* parent = nullptr);
    ~MapCanvas() override;

    double latitude() const { return pin_lat_; }
    double longitude() const { return pin_lon_; }
    int zoom() const { return zoom_; }
    std::pair<double, double> centre() const { return {centre_lat_, centre_lon_}; }
    QNetworkAccessManager* network() const { return network_; }
    // Sets the common headers and timeout of every map request.
    static void prepare(QNetworkRequest& request);

    void set_location(double latitude, double longitude, bool centre = false, bool emit_signal = true);
    void zoom_in();
    void zoom_out();
    void zoom_to(int level, const QPointF& anchor);
    // Drops every reply in flight, and every tile still being decoded, without
    // anything answering it.
    void abandon_requests();
    // The overall deadline of every map request, tiles and searches alike
    // (tests shorten it).
    int reply_deadline_ms() const { return reply_deadline_ms_; }
    void set_reply_deadline_ms(int ms) { reply_deadline_ms_ = ms; }

    // The pin's point in the widget.
    QPointF pin_point() const;
    size_t tiles_in_memory() const { return tiles_.size(); }
    // Tiles asked for and not yet stored or given up: on the network or
    // being decoded.
    size_t pending_tiles() const { return pending_.size() + decoding_.size(); }
    // Why the map shows no tiles: empty while tiles arrive or none was asked
    // for yet, else a sentence the canvas draws in place of the map.
    QString tile_problem() const { return tile_problem_; }

signals:
    void locationChanged(double latitude, double longitude);
    // A tile could not be fetched; `why` is the sentence of tile_problem().
    void tiles_unavailable(const QString& why);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QPointF centre_pixel() const;
    void set_centre_pixel(const QPointF& pixel);
    void request_tile(const TileKey& key);
    void tile_finished(QNetworkReply* reply);
    void report_tile_refused(const QString& host);
    void report_tile_problem(const QString& why);
    void decode_next_batch();
    void tiles_decoded(const QVariant& result);

    double pin_lat_, pin_lon_;
    double centre_lat_, centre_lon_;
    int zoom_;
    std::optional<QPoint> last_pos_, press_pos_;
    bool dragging_pin_ = false;
    int wheel_rest_ = 0;  // vertical wheel units not yet turned into a level
    std::map<TileKey, QImage> tiles_;
    std::deque<TileKey> tile_order_;
    QHash<QNetworkReply*, TileKey> pending_;
    QNetworkAccessManager* network_ = nullptr;
    QString tile_problem_;
    int reply_deadline_ms_ = online::REPLY_DEADLINE_MS;
    // Decoding is left to a thread of its own: even a tile of the right size
    // costs the window a few milliseconds each, and a screenful arrives at once.
    BackgroundJob* decoder_ = nullptr;
    std::vector<std::pair<TileKey, QByteArray>> to_decode_;
    std::set<TileKey> decoding_;  // queued or in the running batch
    int decode_generation_ = 0;   // a batch of an older one is no longer wanted
};

class LocationPickerDialog : public QDialog {
    Q_OBJECT
public:
    LocationPickerDialog(std::optional<double> latitude = std::nullopt, std::optional<double> longitude = std::nullopt,
                         QWidget* parent = nullptr);
    ~LocationPickerDialog() override;

    double latitude() const;
    double longitude() const;
    std::optional<QString> place_name() const { return place_name_; }

    MapCanvas* map() const { return map_; }
    QLineEdit* search_field() const { return search_; }
    QPushButton* search_button() const { return search_button_; }
    QComboBox* results() const { return results_; }
    QLabel* status() const { return status_; }
    QLabel* readout() const { return readout_; }
    bool searching() const { return reply_ != nullptr; }

    void search();
    void done(int result) override;

private:
    void search_finished();
    void show_places(const std::vector<Place>& places);
    void select_place(int index);
    void update_readout();

    MapCanvas* map_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* search_button_ = nullptr;
    QComboBox* results_ = nullptr;
    QLabel* readout_ = nullptr;
    QLabel* status_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QTimer pause_;
    std::vector<Place> places_;
    std::optional<QString> place_name_;
};

}  // namespace keldary::ui
