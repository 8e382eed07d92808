/*
 * Exercises the map canvas, the location picker dialog and their projection and decoding
 * functions, with a local HTTP server in place of the real map and search services. In the
 * fixture's tests the server address goes into the application settings before a canvas or dialog
 * is built, a handler decides the replies, and wait_for() runs the event loop until the replies
 * have been dealt with. Assertions then compare what the server was asked with what the widgets
 * show. The input tests send mouse and wheel events straight to a canvas and need no replies.
 */
#include "ui/context/location_picker.h"

#include "base/errors.h"
#include "base/paths.h"
#include "support/http_test_server.h"
#include "support/kit_test_util.h"
#include "support/sky_test_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QWheelEvent>

#include <cmath>
#include <set>

using namespace keldary;
using namespace keldary::ui;

namespace {

// Runs the event loop until the condition holds or the time is up. Replies and timers are
// delivered by that loop, so a plain sleep would hold them back. The limit costs nothing on
// success, and the final call lets a condition that came true at the last moment still count.
bool wait_for(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// For checks that something does not happen: there is no condition to wait for, so events are
// handled for a fixed time.
void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A square of exactly TILE_SIZE, since the canvas refuses pictures of another size.
QByteArray png_tile()
{
    QImage image(TILE_SIZE, TILE_SIZE, QImage::Format_RGB32);
    image.fill(QColor("#9fc5a8"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void send_mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    // Qt reports the buttons still down after the event, so a release holds none. A move names no
    // button as its cause but carries the held one, which makes it a drag.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(pos), w->mapToGlobal(QPointF(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

// Fills the angle delta and leaves the pixel delta empty. An angle delta of 120 is one notch of an
// ordinary wheel.
void send_wheel(QWidget* w, QPoint delta, QPoint pos)
{
    QWheelEvent event(QPointF(pos), w->mapToGlobal(QPointF(pos)), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &event);
}

// The tile squares a canvas of this size shows, as the painting visits them.
std::set<QString> visible_tiles(const MapCanvas& map)
{
    const auto [lat, lon] = map.centre();
    const QPointF centre = world_pixel(lat, lon, map.zoom());
    const double left = centre.x() - map.width() / 2.0, top = centre.y() - map.height() / 2.0;
    // The world is 2^zoom tiles wide and high, so 8 by 8 at zoom 3.
    const int n = 1 << map.zoom();
    std::set<QString> out;
    // Columns wrap round the world while rows beyond the poles are dropped. With n = 8, column -1
    // becomes 7 and column 8 becomes 0. The set merges a column that shows up twice on a wide
    // canvas.
    for (int row = int(std::floor(top / 256)); row <= int(std::floor((top + map.height()) / 256)); ++row)
        for (int col = int(std::floor(left / 256)); col <= int(std::floor((left + map.width()) / 256)); ++col)
            if (row >= 0 && row < n)
                out.insert(QStringLiteral("/%1/%2/%3.png").arg(map.zoom()).arg(((col % n) + n) % n).arg(row));
    return out;
}

// Expected whenever tiles arrive but are refused for their content; two tests compare against it.
const QString kNotMapImages =
    "No map: the map server 127.0.0.1 sent something other than map images. The position can still be typed "
    "into the site's fields.";

}  // namespace

// Gives each test a server of its own, with the map and search settings pointing at it. Handlers
// can be replaced at any time, so a test may change the replies between two dialogs.
class PickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // server.
        ASSERT_TRUE(server.listening());
        point_settings_at(server.base_url());
    }
    // The port belongs to this test's server; left in the settings, it would be picked up by later
    // tests.
    void TearDown() override { QSettings(ORG_NAME, APP_NAME).clear(); }
    // Tiles and searches share one address, so handlers tell them apart by the path "/search".
    // Tests that need another address call this again before they build the widget.
    static void point_settings_at(const QString& base)
    {
        QSettings settings(ORG_NAME, APP_NAME);
        settings.setValue("map/tile_server", base);
        settings.setValue("map/search_server", base);
    }
    // Serves tiles and, under /search, the given body.
    void serve(QByteArray search_body, int search_status = 200, QByteArray type = "application/json")
    {
        // The body, status and type are captured by value because the handler runs long after
        // serve() has returned.
        server.set_handler([this, search_body, search_status, type](const test::HttpRequest& r) {
            if (r.path == "/search") return test::HttpResponse::of(search_body, type, search_status);
            auto response = test::HttpResponse::of(tile_, "image/png");
            // Lets the tiles count as fresh for a day, so that a second dialog may take them from
            // the disk cache without asking the server.
            response.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=86400")));
            return response;
        });
    }
    // The server logs tile requests as well; these are filtered out so that searches can be
    // counted.
    std::vector<test::HttpRequest> searches() const
    {
        std::vector<test::HttpRequest> out;
        for (const auto& r : server.requests())
            if (r.path == "/search") out.push_back(r);
        return out;
    }
    static void search_for(LocationPickerDialog& d, const QString& text)
    {
        d.search_field()->setText(text);
        d.search();
        // An assertion failing here leaves only this helper, and the calling test continues with
        // its own checks.
        ASSERT_TRUE(wait_for([&] { return !d.searching(); }));
    }

    // Declared before the server, so it is set up first and destroyed last.
    test::TempDataHome home;
    test::HttpTestServer server;
    QByteArray tile_ = png_tile();
};

// At zoom z the world is 256 * 2^z pixels wide and high, with (0, 0) at the north-west corner.
// Zoom 2 gives 1024 pixels and puts the centre at 512. The projection runs to infinity at the
// poles, so latitudes are held at MAX_LATITUDE, which lands on the top edge.
TEST(MapProjection, WorldPixelsAndBack)
{
    struct Case {
        const char* name;
        double lat, lon;
        int zoom;
        double x, y;
    } cases[] = {
        {"centre of the world at zoom 2", 0, 0, 2, 512, 512},
        {"date line west", 0, -180, 3, 0, 1024},
        {"north limit", MAX_LATITUDE, 0, 0, 128, 0},
        {"north pole drawn at the limit", 90, 0, 0, 128, 0},
        {"south pole drawn at the limit", -90, 0, 0, 128, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF p = world_pixel(c.lat, c.lon, c.zoom);
        EXPECT_NEAR(p.x(), c.x, 1e-6);
        EXPECT_NEAR(p.y(), c.y, 1e-6);
    }
    const auto [lat, lon] = coordinates_at(QPointF(512, 512), 2);
    EXPECT_NEAR(lat, 0.0, 1e-12);
    EXPECT_NEAR(lon, 0.0, 1e-12);
    // West of the world wraps; beyond the poles stays at the limit.
    EXPECT_NEAR(coordinates_at(QPointF(-256, 512), 2).second, 90.0, 1e-9);
    // The map at zoom 2 covers y from 0 to 1024, so these two points lie far above and far below
    // it.
    EXPECT_NEAR(coordinates_at(QPointF(0, -5000), 2).first, MAX_LATITUDE, 1e-9);
    EXPECT_NEAR(coordinates_at(QPointF(0, 1e9), 2).first, -MAX_LATITUDE, 1e-9);
    // A pixel at zoom 14 is about 0.000086 degrees of longitude. The tolerance is far smaller, so
    // a projection that rounded to whole pixels would fail.
    const QPointF bonn = world_pixel(50.7374, 7.0982, 14);
    const auto back = coordinates_at(bonn, 14);
    EXPECT_NEAR(back.first, 50.7374, 1e-9);
    EXPECT_NEAR(back.second, 7.0982, 1e-9);
}

// An entry that cannot be used is skipped by itself and the rest of the list survives. A body that
// is not a UTF-8 JSON array is an error as a whole.
TEST(MapPlaces, DecodesOnlyUsablePlaces)
{
    // Coordinates may come as text or as numbers. "nan" and "inf" can parse as floating-point
    // values, so they need a check beyond the conversion.
    const auto places = decode_places(R"([
        {"display_name": " Bonn, Nordrhein-Westfalen, Deutschland ", "lat": "50.7374", "lon": "7.0982"},
        {"display_name": "Numbers", "lat": 10.5, "lon": -20},
        {"display_name": "No lon", "lat": "1"},
        {"lat": "1", "lon": "2"},
        {"display_name": "Not a number", "lat": "nan", "lon": "2"},
        {"display_name": "Infinite", "lat": "inf", "lon": "2"},
        {"display_name": "Off the world", "lat": "91", "lon": "2"},
        {"display_name": "Text", "lat": "north", "lon": "2"},
        {"display_name": "   ", "lat": "1", "lon": "2"},
        {"display_name": 5, "lat": "1", "lon": "2"},
        "a string", 7, null
    ])");
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0], (Place{"Bonn, Nordrhein-Westfalen, Deutschland", 50.7374, 7.0982}));
    EXPECT_EQ(places[1], (Place{"Numbers", 10.5, -20}));
    EXPECT_TRUE(decode_places("[]").empty());
    // The byte F6 is an umlaut in Latin-1 but cannot occur in UTF-8. An empty body is an error
    // too, unlike the empty array above.
    struct Bad {
        const char* name;
        QByteArray body;
    } bad[] = {{"an object", R"({"display_name": "x"})"},
               {"not JSON", "<html>busy</html>"},
               {"not UTF-8", QByteArray("[{\"display_name\": \"K\xf6ln\", \"lat\": 1, \"lon\": 2}]")},
               {"empty", ""}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_THROW(decode_places(b.body), ValueError);
    }
}

TEST(MapCanvasInput, PinDragClickPanAndWheel)
{
    test::TempDataHome home;
    // Nothing listens on a closed port, so tile requests find no server and the test depends on no
    // replies.
    QSettings(ORG_NAME, APP_NAME)
        .setValue("map/tile_server", QStringLiteral("http://127.0.0.1:%1").arg(test::HttpTestServer::closed_port()));
    MapCanvas map(50.0, 7.0, 10);
    // The canvas centres the view, so 640 x 400 puts the pin at (320, 200). The positions used
    // below all assume this size.
    map.resize(640, 400);
    std::vector<std::pair<double, double>> moves;
    QObject::connect(&map, &MapCanvas::locationChanged, [&](double lat, double lon) { moves.emplace_back(lat, lon); });
    const QPoint pin = map.pin_point().toPoint();
    EXPECT_EQ(pin, QPoint(320, 200));

    // A press within the pin's reach drags it.
    send_mouse(&map, QEvent::MouseButtonPress, pin + QPoint(17, 24));
    EXPECT_EQ(map.cursor().shape(), Qt::CrossCursor);
    // The press was 17 right of and 24 below the pin's point, and the drag ends 83 pixels further
    // right at the same height.
    send_mouse(&map, QEvent::MouseMove, pin + QPoint(100, 24));
    send_mouse(&map, QEvent::MouseButtonRelease, pin + QPoint(100, 24));
    // The whole drag reports one new location, not one for each event. The pin goes east while the
    // view stays.
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_GT(map.longitude(), 7.0);
    EXPECT_EQ(map.centre(), (std::pair<double, double>{50.0, 7.0}));
    EXPECT_EQ(map.cursor().shape(), Qt::OpenHandCursor);

    // Elsewhere, a press that moves less than 4 pixels sets the pin; the view stays.
    send_mouse(&map, QEvent::MouseButtonPress, QPoint(40, 40));
    EXPECT_EQ(map.cursor().shape(), Qt::ClosedHandCursor);
    // From (40, 40) to (42, 41) is about 2.2 pixels, so this is a click. The pin lands where the
    // button was released.
    send_mouse(&map, QEvent::MouseButtonRelease, QPoint(42, 41));
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_NEAR(map.pin_point().x(), 42, 0.5);
    EXPECT_EQ(map.centre(), (std::pair<double, double>{50.0, 7.0}));

    // A longer movement pans and leaves the pin where it is.
    const double pin_lon = map.longitude();
    // Dragging 100 pixels to the left pulls the map along and brings land further east to the
    // centre.
    send_mouse(&map, QEvent::MouseButtonPress, QPoint(500, 300));
    send_mouse(&map, QEvent::MouseMove, QPoint(400, 300));
    send_mouse(&map, QEvent::MouseButtonRelease, QPoint(400, 300));
    // Panning changes the view alone, so listeners hear nothing and the pin's longitude stays
    // exactly equal.
    EXPECT_EQ(moves.size(), 2u);
    EXPECT_EQ(map.longitude(), pin_lon);
    EXPECT_GT(map.centre().second, 7.0);
    // Other buttons are ignored.
    send_mouse(&map, QEvent::MouseButtonPress, QPoint(100, 100), Qt::RightButton);
    send_mouse(&map, QEvent::MouseButtonRelease, QPoint(100, 100), Qt::RightButton);
    EXPECT_EQ(moves.size(), 2u);

    // The wheel: a notch is a level, small deltas add up, sideways does nothing.
    struct Wheel {
        const char* name;
        std::vector<QPoint> deltas;
        int zoom_after;
    } wheels[] = {
        {"one notch in", {{0, 120}}, 11},
        {"touchpad deltas add up to a notch", {{0, 40}, {0, 40}, {0, 40}}, 12},
        {"sideways swipe", {{120, 0}, {-240, 0}}, 12},
        {"one notch out", {{0, -120}}, 11},
        {"less than a notch", {{0, -60}}, 11},
    };
    // The cases run on one canvas and build on each other, so their order matters. Starting at
    // zoom 10, one notch gives 11, three deltas of 40 make 120 and give 12, the sideways swipe
    // leaves 12, a notch back gives 11, and half a notch changes nothing.
    for (const auto& w : wheels) {
        SCOPED_TRACE(w.name);
        for (const auto& d : w.deltas) send_wheel(&map, d, QPoint(320, 200));
        EXPECT_EQ(map.zoom(), w.zoom_after);
    }
    // Two notches past either end of the range must leave the zoom at its limit.
    map.zoom_to(MAX_ZOOM, QPointF(320, 200));
    send_wheel(&map, {0, 240}, QPoint(10, 10));
    EXPECT_EQ(map.zoom(), MAX_ZOOM);
    map.zoom_to(MIN_ZOOM, QPointF(320, 200));
    send_wheel(&map, {0, -240}, QPoint(10, 10));
    EXPECT_EQ(map.zoom(), MIN_ZOOM);
    // Zooming about a point keeps the coordinates under it.
    map.zoom_to(8, QPointF(320, 200));
    // The wheel event comes at (120, 250), which is 200 left of and 50 below the middle of the
    // canvas. The same offset from the centre is converted at zoom 8 and again at zoom 9.
    const auto before = coordinates_at(world_pixel(map.centre().first, map.centre().second, 8) + QPointF(-200, 50), 8);
    send_wheel(&map, {0, 120}, QPoint(120, 250));
    const auto after = coordinates_at(world_pixel(map.centre().first, map.centre().second, 9) + QPointF(-200, 50), 9);
    // A pixel at zoom 9 is about 0.0027 degrees of longitude, so the point may drift by roughly a
    // third of a pixel.
    EXPECT_NEAR(before.first, after.first, 1e-3);
    EXPECT_NEAR(before.second, after.second, 1e-3);
}

TEST(MapCanvasInput, PanningPastTheDateLineWraps)
{
    test::TempDataHome home;
    MapCanvas map(0.0, 179.9, 3);
    map.resize(600, 400);
    // The drag goes 200 pixels left on a world 2048 pixels wide, which moves the centre 35.16
    // degrees east: 179.9 becomes 215.06, wrapped to -144.94.
    send_mouse(&map, QEvent::MouseButtonPress, QPoint(500, 200));
    send_mouse(&map, QEvent::MouseMove, QPoint(300, 200));
    send_mouse(&map, QEvent::MouseButtonRelease, QPoint(300, 200));
    // 200 px at zoom 3 are about 35°: east of 180° is the far west.
    EXPECT_NEAR(map.centre().second, 179.9 + 200.0 / 2048.0 * 360.0 - 360.0, 1e-6);
    // The pin is drawn on the copy of the world nearest to the view.
    EXPECT_NEAR(map.pin_point().x(), 300 - 200 + 0.0, 2.0);
    // A location set directly is clamped, not wrapped: longitude 200 becomes 180 and not -160.
    map.set_location(95, 200);
    EXPECT_DOUBLE_EQ(map.latitude(), MAX_LATITUDE);
    EXPECT_DOUBLE_EQ(map.longitude(), 180.0);
}

TEST_F(PickerTest, RequestsOnlyVisibleTilesOnceAndThenFromTheDiskCache)
{
    serve("[]");
    // Declared outside the block because the second dialog is compared with what the first one
    // showed.
    std::set<QString> expected;
    {
        LocationPickerDialog d(50.7374, 7.0982);
        EXPECT_EQ(d.map()->zoom(), SITE_ZOOM);
        EXPECT_EQ(d.readout()->text(), QString::fromUtf8("50.737400°, 7.098200°"));
        d.show();
        // Before the first paint nothing is pending either, so the count of loaded tiles has to be
        // part of the condition.
        ASSERT_TRUE(wait_for([&] { return d.map()->pending_tiles() == 0 && d.map()->tiles_in_memory() > 0; }));
        // Leaves time for a repeated request to reach the server before the log is compared.
        settle(100);
        // Computed after the dialog is shown, when the map has the size its layout gave it.
        expected = visible_tiles(*d.map());
        const auto paths = server.paths();
        EXPECT_EQ(std::set<QString>(paths.begin(), paths.end()), expected);
        // The set hides repeats; comparing the sizes of list and set brings them out.
        EXPECT_EQ(size_t(paths.size()), expected.size()) << "a square was asked for twice";
        EXPECT_EQ(d.map()->tiles_in_memory(), expected.size());
        for (const auto& r : server.requests()) {
            EXPECT_EQ(r.header("user-agent"), "KELDARY/0.9.31 (local desktop application)");
            EXPECT_EQ(r.header("accept"), "application/json, image/png;q=0.9, */*;q=0.1");
        }
    }
    EXPECT_TRUE(std::filesystem::exists(data_dir() / "map-cache"));
    // The first dialog is gone and the log is empty. The second dialog starts with no tiles in
    // memory, so filling up without a single request means they came from the disk cache.
    server.clear_requests();
    LocationPickerDialog again(50.7374, 7.0982);
    again.show();
    ASSERT_TRUE(wait_for([&] { return again.map()->tiles_in_memory() == expected.size(); }));
    EXPECT_TRUE(server.requests().empty()) << server.paths().join(", ").toStdString();
}

TEST_F(PickerTest, BrokenTilesAreNotKeptAndAskedForAgainLater)
{
    int asked = 0;
    // Replies take turns: the first is not an image, the second is over the size limit, the third
    // is a server error, and so on. None of the three may leave a tile in memory.
    server.set_handler([&](const test::HttpRequest&) {
        ++asked;
        if (asked % 3 == 0) return test::HttpResponse::of("", "image/png", 500);
        if (asked % 3 == 1) return test::HttpResponse::of("not an image", "image/png");
        auto big = test::HttpResponse::of(QByteArray(MAX_TILE_BYTES + 10, 'x'), "image/png");
        return big;
    });
    LocationPickerDialog d(10.0, 10.0);
    d.show();
    ASSERT_TRUE(wait_for([&] { return asked > 0 && d.map()->pending_tiles() == 0; }));
    settle(50);
    EXPECT_EQ(d.map()->tiles_in_memory(), 0u);
    const int first_round = asked;
    // A repaint looks for the visible tiles again. Those not kept are missing still, so at least
    // as many requests must follow as in the first round.
    d.map()->update();
    ASSERT_TRUE(wait_for([&] { return asked >= 2 * first_round && d.map()->pending_tiles() == 0; }));
    EXPECT_EQ(d.map()->tiles_in_memory(), 0u);
}

TEST_F(PickerTest, SearchSendsTheQueryInOrderAndPausesAfterAnAnswer)
{
    serve(R"([{"display_name": "Bonn, Nordrhein-Westfalen, Deutschland", "lat": "50.7374", "lon": "7.0982"},
              {"display_name": "Bonndorf, Baden", "lat": "47.81", "lon": "8.34"}])");
    LocationPickerDialog d;
    EXPECT_EQ(d.map()->zoom(), DEFAULT_ZOOM);
    EXPECT_EQ(d.latitude(), DEFAULT_LATITUDE);
    EXPECT_TRUE(d.results()->isHidden());
    // A query of spaces is empty once trimmed and must not be sent.
    d.search_field()->setText("   ");
    d.search();
    EXPECT_TRUE(searches().empty());

    search_for(d, QString::fromUtf8(" Bad Münstereifel "));
    ASSERT_EQ(searches().size(), 1u);
    const auto& r = searches()[0];
    // QLocale gives names such as de_DE, while the language parameter is expected with a hyphen,
    // as de-DE.
    const QString language = QLocale::system().name().replace('_', '-');
    EXPECT_EQ(r.query, "q=Bad%20M%C3%BCnstereifel&format=jsonv2&limit=5&accept-language=" + language);
    EXPECT_EQ(r.header("user-agent"), "KELDARY/0.9.31 (local desktop application)");
    EXPECT_EQ(r.header("accept"), "application/json, image/png;q=0.9, */*;q=0.1");

    EXPECT_FALSE(d.results()->isHidden());
    EXPECT_EQ(d.results()->count(), 2);
    // The short name is the part before the first comma. The first result is taken at once, so
    // pin, view and readout have already moved.
    EXPECT_EQ(d.place_name(), "Bonn");
    EXPECT_EQ(d.latitude(), 50.7374);
    EXPECT_EQ(d.map()->centre(), (std::pair<double, double>{50.7374, 7.0982}));
    EXPECT_EQ(d.status()->text(), "Choose a result, then move the marker to the exact observing position.");
    EXPECT_EQ(d.readout()->text(), QString::fromUtf8("50.737400°, 7.098200°"));

    // Within the second after the answer nothing is sent.
    EXPECT_FALSE(d.search_button()->isEnabled());
    // Return reaches the dialog without the button, so the disabled button alone would not stop
    // it; the pause has to hold for this way too.
    emit d.search_field()->returnPressed();
    d.search_button()->click();
    // Well inside the one-second pause, so a search let through by mistake would be in the log by
    // now.
    settle(300);
    EXPECT_EQ(searches().size(), 1u);
    ASSERT_TRUE(wait_for([&] { return d.search_button()->isEnabled(); }));

    // Choosing the second result moves the pin; moving the pin keeps the name.
    d.results()->setCurrentIndex(1);
    EXPECT_EQ(d.place_name(), "Bonndorf");
    d.map()->set_location(47.0, 8.0);
    EXPECT_EQ(d.place_name(), "Bonndorf");
    search_for(d, "Bonn");
    EXPECT_EQ(searches().size(), 2u);
}

TEST_F(PickerTest, UnreadableAndEmptyRepliesLeaveThePin)
{
    // The oversized body is a valid empty array padded with spaces, so its length is the one
    // reason to refuse it. The error case has a valid body as well, yet the status decides. A list
    // of unusable places reads like an empty one.
    struct Case {
        const char* name;
        QByteArray body;
        int status;
        QString message;
    } cases[] = {
        {"an object", R"({"error": "busy"})", 200, "The place search returned an unreadable response."},
        {"not JSON", "<html>", 200, "The place search returned an unreadable response."},
        {"not UTF-8", "[\"\xff\"]", 200, "The place search returned an unreadable response."},
        {"above 1 MiB", "[" + QByteArray(MAX_SEARCH_BYTES, ' ') + "]", 200,
         "The place search returned an unreadable response."},
        {"server error", "[]", 500,
         "Place search failed: the search server answered with an error (HTTP 500). Try again later."},
        {"no place", "[]", 200, "No matching place found."},
        {"only unusable places", R"([{"display_name": "x", "lat": "nan", "lon": "1"}])", 200,
         "No matching place found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.body, c.status);
        // A new dialog for each case, so the pause after the previous answer does not block the
        // next search.
        LocationPickerDialog d(48.0, 11.0);
        search_for(d, "Somewhere");
        EXPECT_EQ(d.status()->text(), c.message);
        EXPECT_EQ(d.latitude(), 48.0);
        EXPECT_EQ(d.longitude(), 11.0);
        EXPECT_EQ(d.place_name(), std::nullopt);
        EXPECT_TRUE(d.results()->isHidden());
    }
}

TEST_F(PickerTest, WithoutANetworkOkStillReturnsThePin)
{
    // Replaces the fixture's address before the dialog is built, so tiles and search both fail to
    // connect.
    point_settings_at(QStringLiteral("http://127.0.0.1:%1").arg(test::HttpTestServer::closed_port()));
    LocationPickerDialog d(-22.57, 17.08);
    d.show();
    search_for(d, "Windhoek");
    EXPECT_EQ(d.status()->text(), "Place search failed. Check the internet connection and try again.");
    ASSERT_TRUE(wait_for([&] { return d.map()->pending_tiles() == 0; }));
    EXPECT_EQ(d.map()->tiles_in_memory(), 0u);
    d.map()->set_location(-22.6, 17.1);
    // Closing with OK does not depend on the network: the pin moved by hand is what the dialog
    // returns.
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.latitude(), -22.6);
    EXPECT_EQ(d.longitude(), 17.1);
}

// Offline the map says why it stays empty instead of showing a blank area.
TEST_F(PickerTest, WithoutANetworkTheMapSaysWhy)
{
    point_settings_at(QStringLiteral("http://127.0.0.1:%1").arg(test::HttpTestServer::closed_port()));
    MapCanvas map(48.0, 11.0);
    map.resize(600, 400);
    map.show();
    EXPECT_TRUE(map.tile_problem().isEmpty());
    // Taken before any failure has been handled, so the later picture must differ by the message
    // painted on the map.
    const QImage blank = map.grab().toImage();
    int told = 0;
    // Connected before wait_for() starts to deliver replies, so the first failure is counted.
    QObject::connect(&map, &MapCanvas::tiles_unavailable, [&told] { ++told; });
    ASSERT_TRUE(wait_for([&] { return map.pending_tiles() == 0 && !map.tile_problem().isEmpty(); }));
    EXPECT_EQ(map.tile_problem(),
              "No map: the map server 127.0.0.1 cannot be reached. The map needs an internet "
              "connection; the position can still be typed into the site's fields.");
    EXPECT_EQ(told, 1);  // once, not once per tile
    EXPECT_NE(map.grab().toImage(), blank);
    // In the dialog the status line says it too.
    LocationPickerDialog d(48.0, 11.0);
    d.show();
    ASSERT_TRUE(wait_for([&] { return d.status()->text().startsWith("No map:"); }));
}

TEST_F(PickerTest, ARefusingServerIsNamedWithItsAnswer)
{
    server.set_handler([](const test::HttpRequest&) { return test::HttpResponse::of("busy", "text/plain", 503); });
    MapCanvas map(48.0, 11.0);
    map.resize(600, 400);
    map.show();
    ASSERT_TRUE(wait_for([&] { return !map.tile_problem().isEmpty(); }));
    // An answer of any kind proves the server is reachable, so the text names the status and not
    // the connection. Only the start of the text is fixed here.
    EXPECT_TRUE(map.tile_problem().startsWith("The map server 127.0.0.1 refused the map (HTTP 503)."))
        << map.tile_problem().toStdString();
}

TEST_F(PickerTest, NothingReachesAClosedDialog)
{
    // Replies are held for 300 ms so that tiles and the search are both under way when the dialog
    // closes.
    server.set_handler([this](const test::HttpRequest& r) {
        auto response = r.path == "/search" ? test::HttpResponse::of("[]", "application/json")
                                            : test::HttpResponse::of(tile_, "image/png");
        response.delay_ms = 300;
        return response;
    });
    LocationPickerDialog d(50.0, 7.0);
    d.show();
    ASSERT_TRUE(wait_for([&] { return d.map()->pending_tiles() > 0; }));
    d.search_field()->setText("Bonn");
    d.search();
    ASSERT_TRUE(d.searching());
    d.reject();
    // More than twice the delay, so any reply still being listened for would have arrived.
    settle(700);
    // The widgets stay as they were at the moment of closing: the text still says searching and
    // the button is still disabled. The tile requests, in contrast, are no longer pending.
    EXPECT_EQ(d.status()->text(), QString::fromUtf8("Searching…"));
    EXPECT_FALSE(d.search_button()->isEnabled());
    EXPECT_EQ(d.map()->tiles_in_memory(), 0u);
    EXPECT_EQ(d.map()->pending_tiles(), 0u);
}

// A tile is 256 x 256; anything else is refused from its header, before its
// pixels are decoded: a small file can hold a picture of gigabytes.
TEST_F(PickerTest, TilesOfAnotherSizeAreNeverDecoded)
{
    struct Case {
        const char* name;
        QByteArray body;
        bool kept;
    } cases[] = {
        {"4000 x 4000 JPEG", test::jpeg_bytes(4000, 4000), false},
        {"1200 x 1200 JPEG", test::jpeg_bytes(1200, 1200), false},
        {"512 x 512 PNG", test::png_bytes(512, 512), false},
        {"255 x 256 PNG", test::png_bytes(255, 256), false},
        {"256 x 256 JPEG", test::jpeg_bytes(256, 256), true},
        {"256 x 256 PNG", test::png_bytes(256, 256), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the case to its point: with a body under the byte limit, a refusal must come from
        // the picture's dimensions.
        ASSERT_LT(c.body.size(), MAX_TILE_BYTES);
        // JPEG bodies are labelled as PNG too. The 256 x 256 JPEG is kept all the same, so the
        // label does not decide.
        server.set_handler([&c](const test::HttpRequest&) { return test::HttpResponse::of(c.body, "image/png"); });
        server.clear_requests();
        MapCanvas map(48.0, 11.0);
        map.resize(300, 300);
        map.show();
        // The log must have an entry first, because nothing is pending before the first paint.
        ASSERT_TRUE(wait_for([&] { return !server.requests().empty() && map.pending_tiles() == 0; }, 20000));
        if (c.kept) {
            // Equal counts mean that every requested tile was kept.
            EXPECT_EQ(map.tiles_in_memory(), server.requests().size());
            EXPECT_TRUE(map.tile_problem().isEmpty()) << map.tile_problem().toStdString();
        } else {
            EXPECT_EQ(map.tiles_in_memory(), 0u);
            // A map left blank says why, as for an error or a timeout.
            EXPECT_EQ(map.tile_problem(), kNotMapImages);
        }
    }
}

// Tiles refused for what they are, whatever the reason, leave the same
// sentence on a blank map; one good tile later takes it away.
TEST_F(PickerTest, RefusedTilesSayWhyTheMapStaysBlank)
{
    struct Case {
        const char* name;
        std::function<test::HttpResponse()> reply;
    } cases[] = {
        {"larger than a tile may be",
         [] { return test::HttpResponse::of(QByteArray(int(MAX_TILE_BYTES) + 4096, 'x'), "image/png"); }},
        {"a web page", [] { return test::HttpResponse::of("<html>login</html>", "text/html"); }},
        {"a PNG header over broken pixels",
         [] {
             // The first third still has the header announcing 256 x 256, so the size check passes
             // and the failure comes while the pixels are decoded.
             QByteArray body = test::png_bytes(256, 256);
             return test::HttpResponse::of(body.left(body.size() / 3), "image/png");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.set_handler([&c](const test::HttpRequest&) { return c.reply(); });
        MapCanvas map(48.0, 11.0);
        map.resize(300, 300);
        map.show();
        ASSERT_TRUE(wait_for([&] { return !map.tile_problem().isEmpty(); }, 60000));
        EXPECT_EQ(map.tile_problem(), kNotMapImages);
        EXPECT_EQ(map.tiles_in_memory(), 0u);
    }
}

// A server that sends the request on to a local file or round in a loop is
// there and answering: that is not worded as a missing internet connection.
TEST_F(PickerTest, RedirectsThatCannotBeFollowedAreNamed)
{
    struct Case {
        const char* name;
        QByteArray location;  // empty: back to the same address
    } cases[] = {
        {"to a local file", "file:///etc/passwd"},
        {"in a loop", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.set_handler([&c](const test::HttpRequest& r) {
            test::HttpResponse response = test::HttpResponse::of("", "text/plain", 302);
            // An empty location sends the request back to its own path and query, so following it
            // leads to the same redirect again until the client gives up.
            const QByteArray to =
                c.location.isEmpty() ? (r.path + (r.query.isEmpty() ? "" : "?" + r.query)).toUtf8() : c.location;
            response.headers.append(qMakePair(QByteArray("Location"), to));
            return response;
        });
        MapCanvas map(48.0, 11.0);
        map.resize(300, 300);
        map.show();
        ASSERT_TRUE(wait_for([&] { return !map.tile_problem().isEmpty(); }, 60000));
        EXPECT_EQ(map.tile_problem(),
                  "No map: the map server 127.0.0.1 sent the map on to an address that cannot be followed. The "
                  "position can still be typed into the site's fields.");

        // The same handler answers the search, which must be worded as a redirect problem as well.
        LocationPickerDialog d(48.0, 11.0);
        d.search_field()->setText("Somewhere");
        d.search();
        ASSERT_TRUE(wait_for([&] { return !d.searching(); }, 60000));
        EXPECT_EQ(d.status()->text(),
                  "Place search failed: the search server sent the search on to an address that cannot be "
                  "followed. Try again later.");
    }
}

// Every map request has an overall deadline besides the transfer timeout,
// which a server sending a byte now and then never trips; a failure says
// what happened: no connection, an error answered, or no answer in time.
TEST_F(PickerTest, SearchFailuresSayWhatHappened)
{
    // Silence and a trickle both end at the deadline and share this text.
    const QString late = "Place search failed: the search server did not answer in time. Try again later.";
    struct Case {
        const char* name;
        // Left empty for the offline case, where no request reaches the handler that would call
        // it.
        std::function<test::HttpResponse()> reply;
        bool offline;
        QString message;
    } cases[] = {
        {"no connection", {}, true, "Place search failed. Check the internet connection and try again."},
        {"service unavailable", [] { return test::HttpResponse::of("busy", "text/plain", 503); }, false,
         "Place search failed: the search server answered with an error (HTTP 503). Try again later."},
        {"not found", [] { return test::HttpResponse::of("", "text/html", 404); }, false,
         "Place search failed: the search server answered with an error (HTTP 404). Try again later."},
        {"no answer",
         [] {
             test::HttpResponse r;
             // The server takes the request and sends nothing back.
             r.stall = true;
             return r;
         },
         false, late},
        {"a byte every 200 ms",
         [] {
             // 4002 bytes at 200 ms each take about 800 s. Spaces before "[]" are valid JSON, so
             // nothing but the time can make this search fail.
             auto r = test::HttpResponse::of(QByteArray(4000, ' ') + "[]", "application/json");
             r.trickle_ms = 200;
             return r;
         },
         false, late},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The address is written in each round, so the closed port of the first case does not
        // carry over to the next.
        if (c.offline)
            point_settings_at(QStringLiteral("http://127.0.0.1:%1").arg(test::HttpTestServer::closed_port()));
        else
            point_settings_at(server.base_url());
        // Tiles are answered normally, so the failure in the status line can come from the search
        // alone.
        server.set_handler([&c, this](const test::HttpRequest& r) {
            return r.path == "/search" ? c.reply() : test::HttpResponse::of(tile_, "image/png");
        });
        LocationPickerDialog d(48.0, 11.0);
        // The deadline is set on the map but holds for the dialog's searches too. It has to be in
        // place before search() is called.
        d.map()->set_reply_deadline_ms(1000);
        d.search_field()->setText("Somewhere");
        d.search();
        // Waits for the answer itself; the trickle would last 800 s.
        ASSERT_TRUE(wait_for([&] { return !d.searching(); }, 60000));
        EXPECT_EQ(d.status()->text(), c.message);
        EXPECT_EQ(d.latitude(), 48.0);
    }
}

TEST_F(PickerTest, TilesThatTakeTooLongSaySo)
{
    struct Case {
        const char* name;
        bool stall;
    } cases[] = {{"no answer", true}, {"a byte every 200 ms", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A stalled reply sends nothing. Otherwise the tile arrives byte by byte, and the 8-byte
        // PNG signature alone takes longer than the 1000 ms deadline.
        server.set_handler([&c, this](const test::HttpRequest&) {
            auto r = test::HttpResponse::of(tile_, "image/png");
            r.stall = c.stall;
            r.trickle_ms = 200;
            return r;
        });
        MapCanvas map(48.0, 11.0);
        // Set before show(), since painting is what starts the requests.
        map.set_reply_deadline_ms(1000);
        map.resize(300, 300);
        map.show();
        ASSERT_TRUE(wait_for([&] { return !map.tile_problem().isEmpty(); }, 60000));
        EXPECT_EQ(map.tile_problem(),
                  "No map: the map server 127.0.0.1 did not answer in time. The position can "
                  "still be typed into the site's fields.");
        EXPECT_EQ(map.tiles_in_memory(), 0u);
    }
    // In the dialog the status line says it.
    LocationPickerDialog d(48.0, 11.0);
    // The handler of the last case is still in place, so these tiles trickle in and run into the
    // deadline as well.
    d.map()->set_reply_deadline_ms(1000);
    d.show();
    ASSERT_TRUE(wait_for([&] { return d.status()->text().contains("did not answer in time"); }, 60000))
        << d.status()->text().toStdString();
}
