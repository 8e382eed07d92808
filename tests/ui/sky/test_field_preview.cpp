/*
 * Checks the field preview from its arithmetic up to its traffic with a picture service. The free
 * functions are held against numbers worked out by hand, then the widget is painted without a
 * picture, and last it fetches pictures from a test server. There show_field leads to a wanted
 * key, which is met from memory, from the cache folder or by a request, and a failed request
 * leaves the drawn diagram in place. The memory cache and the network set-up outlive a single
 * preview, so tests reset them before they count requests or set-ups.
 */
#include "ui/sky/field_preview.h"

#include "support/kit_test_util.h"
#include "support/sky_test_server.h"
#include "support/test_support.h"
#include "ui/sky/sky_cache.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>

using namespace keldary;
using namespace keldary::ui;
using namespace keldary::ui::field_preview;
namespace fs = std::filesystem;

namespace {

// A complete field that the tests then take pieces from. Width and height are set directly and not
// derived from the focal length and sensor values, so changing one does not move the other.
// Without an angle, "rotation" is listed as missing, as the default field has it.
framing::Framing field(double width = 60.0, double height = 40.0, std::optional<double> angle = std::nullopt,
                       double ra = 83.8, double dec = -5.4)
{
    framing::Framing f;
    f.project_id = 1;
    f.centre = framing::Centre{ra, dec, 10, 0.0};
    f.width_arcmin = width;
    f.height_arcmin = height;
    f.focal_length.value = 1000.0;
    f.pixel_size.value = 3.76;
    f.sensor_width.value = 6248;
    f.sensor_height.value = 4176;
    if (angle) {
        f.rotation.value = angle;
        f.rotation.source = "header";
    } else {
        f.missing = {"rotation"};
    }
    return f;
}

// Offsets are in degrees but sizes in arcminutes, so a half width in degrees is w / 120. A panel
// that lacks even one of its two sizes counts as undrawable in the tests below.
framing::FieldPanel panel(int index, double east, double north, std::optional<double> w = 30.0,
                          std::optional<double> h = 20.0)
{
    framing::FieldPanel p;
    p.index = index;
    p.east_deg = east;
    p.north_deg = north;
    p.width_arcmin = w;
    p.height_arcmin = h;
    return p;
}

}  // namespace

TEST(FieldPreviewFunctions, BlankReasons)
{
    // No field at all gives no reason: the words for that case come from the caller of show_field.
    EXPECT_EQ(blank_reason(std::nullopt), "");
    framing::Framing no_centre = field();
    no_centre.centre.reset();
    EXPECT_EQ(blank_reason(no_centre),
              "No light frame in this project carries a position, so there is no field centre to draw around.");
    // The expected words show the joining rule: two items take "and", three take a comma first. A
    // missing rotation is left out of the sentence, and a key without words of its own appears as
    // it is.
    struct Case {
        const char* name;
        std::vector<std::string> missing;
        QString words;
    } cases[] = {
        {"one", {"focal_length", "rotation"}, "a focal length"},
        {"two", {"focal_length", "pixel_size"}, "a focal length and a pixel size"},
        {"three",
         {"focal_length", "pixel_size", "sensor", "rotation"},
         "a focal length, a pixel size and the sensor dimensions"},
        {"unknown key", {"mystery"}, "mystery"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        framing::Framing f = field();
        f.missing = c.missing;
        EXPECT_EQ(blank_reason(f),
                  "The field cannot be drawn without " + c.words +
                      ". Nothing is drawn from an assumed sensor: a rectangle of the wrong size "
                      "looks exactly like one of the right size.");
    }
    EXPECT_EQ(blank_reason(field()), "");  // a missing angle alone draws
}

TEST(FieldPreviewFunctions, Views)
{
    EXPECT_FALSE(sky_view(std::nullopt));
    framing::Framing no_field = field();
    no_field.width_arcmin.reset();
    EXPECT_FALSE(sky_view(no_field));

    auto single = sky_view(field(60, 40));
    ASSERT_TRUE(single);
    // The span is the full diagonal, so the frame fits at any rotation: half sides of 60 / 120 =
    // 0.5° and 40 / 120 = 0.333° give a half diagonal of 0.601°, doubled to 1.202° before padding.
    EXPECT_DOUBLE_EQ(single->span_deg, 2.0 * std::hypot(0.5, 40.0 / 120.0) * PADDING);
    EXPECT_EQ(single->east_deg, 0.0);
    EXPECT_EQ(single->ra_deg, 83.8);

    framing::Framing three = field();
    three.panels = {panel(1, -0.5, 0.0), panel(2, 0.5, 0.2), panel(3, 3.0, 3.0, std::nullopt, std::nullopt)};
    auto v = sky_view(three);
    ASSERT_TRUE(v);
    // Half the diagonal of a 30 by 20 arcminute panel: 36.06 / 120 = 0.3005°. The centres lie 1.0°
    // apart in east and 0.2° in north, so the larger distance plus one reach at each end gives
    // 1.601° before padding.
    double reach = std::hypot(30.0, 20.0) / 120.0;
    EXPECT_NEAR(v->east_deg, 0.0, 1e-12);  // the undrawable third panel does not count
    EXPECT_NEAR(v->north_deg, 0.1, 1e-12);
    EXPECT_NEAR(v->span_deg, (1.0 + 2 * reach) * PADDING, 1e-12);
    // The view's own sky position must agree with its offsets: measured back from the field
    // centre, it lies the same 0.1° north.
    auto back = framing::tangent_offsets(v->ra_deg, v->dec_deg, 83.8, -5.4);
    EXPECT_NEAR(back.north_deg, 0.1, 1e-9);

    // With no drawable panel the view falls back to the whole field, centred and with the same
    // span as the single frame.
    framing::Framing none_drawable = field();
    none_drawable.panels = {panel(1, -0.5, 0, std::nullopt), panel(2, 0.5, 0, std::nullopt)};
    auto centred = sky_view(none_drawable);
    ASSERT_TRUE(centred);
    EXPECT_EQ(centred->east_deg, 0.0);
    EXPECT_DOUBLE_EQ(centred->span_deg, single->span_deg);
}

TEST(FieldPreviewFunctions, ScaleBars)
{
    // The bar's length is arcmin / 60 * px_per_deg, as in 15 / 60 * 500 = 125 pixels. From 60
    // arcminutes on the label is in degrees. In the "tiny" case 0.2 arcminutes is still the answer
    // although its 333 pixels exceed the width of 100.
    struct Case {
        const char* name;
        double width, px_per_deg, arcmin, pixels;
        QString label;
    } cases[] = {
        {"500 px per degree", 472, 500, 15, 125, "15\u2032"},
        {"wide sky", 1000, 20, 600, 200, "10\u00b0"},
        {"two degrees", 500, 200, 30, 100, "30\u2032"},
        {"tiny", 100, 100000, 0.2, 333.3333333333, "0.2\u2032"},
        {"half minute", 100, 2000, 0.5, 16.6666666667, "0.5\u2032"},
        {"one degree", 1000, 200, 60, 200, "1\u00b0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScaleBar bar = scale_bar(c.width, c.px_per_deg);
        EXPECT_DOUBLE_EQ(bar.arcmin, c.arcmin);
        // The expected lengths are written with ten decimals, so an exact comparison would fail on
        // 333.33 and 16.67.
        EXPECT_NEAR(bar.pixels, c.pixels, 1e-6);
        EXPECT_EQ(bar.label, c.label);
    }
}

TEST(FieldPreviewFunctions, FrameCornersAndLabels)
{
    // The arguments are the screen centre, pixels per degree, east and north offsets, half width
    // and half height in degrees, and the angle. A missing angle draws the frame with north up.
    QPolygonF north_up = frame_corners(QPointF(100, 100), 100, 0, 0, 0.5, 0.25, std::nullopt);
    ASSERT_EQ(north_up.size(), 4);
    // (-1,-1): east = +0.5 -> left of centre, north = -0.25 -> below.
    EXPECT_EQ(north_up[0], QPointF(50, 125));
    EXPECT_EQ(north_up[2], QPointF(150, 75));
    QPolygonF turned = frame_corners(QPointF(100, 100), 100, 0, 0, 0.5, 0.25, 90.0);
    // At 90° the frame's +Y points east (left on screen): the long side runs up and down.
    EXPECT_NEAR(turned.boundingRect().width(), 50, 1e-9);
    EXPECT_NEAR(turned.boundingRect().height(), 100, 1e-9);
    // East runs to the left on screen: 1.0° at 100 pixels per degree moves the centre from x = 100
    // to 0.
    QPolygonF shifted = frame_corners(QPointF(100, 100), 100, 1.0, 0.0, 0.5, 0.25, 0.0);
    EXPECT_NEAR(shifted.boundingRect().center().x(), 0, 1e-9);

    // The plot ends at x = 314. A label that starts at 300 + 8.5 and is 40 wide would reach 348.5,
    // so it goes to the left of its object, at 251.5. The label of width 500 fits on neither side
    // and is held at the left edge, 14.
    QRectF plot(14, 14, 300, 200);
    EXPECT_EQ(label_origin(QPointF(100, 100), 2.5, 40, plot), QPointF(108.5, 100 - 8.5 / 2));
    EXPECT_EQ(label_origin(QPointF(100, 100), 50, 40, plot), QPointF(124, 88));  // offset capped at 3 gaps
    EXPECT_EQ(label_origin(QPointF(300, 100), 2.5, 40, plot).x(), 300 - 8.5 - 40);
    EXPECT_EQ(label_origin(QPointF(20, 100), 2.5, 500, plot).x(), 14);  // wider than the plot: left edge wins
}

TEST(FieldPreviewWidget, RepaintsOnlyOnChange)
{
    FieldPreview preview;
    EXPECT_EQ(preview.objectName(), "fieldPreview");
    EXPECT_EQ(preview.sizeHint(), QSize(520, 340));
    preview.show_field(std::nullopt);
    EXPECT_EQ(preview.empty_text(), "");
    // Taken after show_field, so that only the four setter calls below count: each value is set
    // twice, and just the first time asks for a repaint.
    int before = preview.update_requests();
    preview.set_hidden({"M 42"});
    preview.set_hidden({"M 42"});
    preview.set_highlighted(QString("M 43"));
    preview.set_highlighted(QString("M 43"));
    EXPECT_EQ(preview.update_requests(), before + 2);

    preview.show_field(std::nullopt, "No project is open.");
    EXPECT_EQ(preview.empty_text(), "No project is open.");
    framing::Framing no_centre = field();
    no_centre.centre.reset();
    // A field with a reason of its own to stay blank wins over the caller's text.
    preview.show_field(no_centre, "ignored");
    EXPECT_TRUE(preview.empty_text().startsWith("No light frame"));
    EXPECT_FALSE(preview.drawable());
    preview.show_field(field());
    EXPECT_TRUE(preview.drawable());
    EXPECT_TRUE(preview.view());
}

TEST(FieldPreviewWidget, PaintsEveryCaseWithoutAnImage)
{
    framing::Framing objects = field(60, 40, 30.0);
    // Mixes the kinds of object: even ones have no size, and the last two are uncertain. The name
    // highlighted below, NGC 107, is the last one, which is both sized and uncertain; the other
    // cases highlight a name they do not contain.
    for (int i = 0; i < 8; ++i) {
        framing::FieldObject o;
        o.name = "NGC " + std::to_string(100 + i);
        o.east_deg = 0.05 * i - 0.2;
        o.north_deg = 0.03 * i - 0.1;
        o.size_arcmin = i % 2 ? std::optional<double>(4.0 * i) : std::nullopt;
        o.certain = i < 6;
        objects.objects.push_back(o);
    }
    framing::Framing three = field();
    three.panels = {panel(1, -0.5, 0.0), panel(2, 0.5, 0.2), panel(3, 0, 0, std::nullopt)};
    std::optional<framing::Framing> cases[] = {std::nullopt, field(), objects, three};
    for (const auto& f : cases) {
        FieldPreview preview;
        preview.resize(600, 400);
        preview.set_highlighted(QString("NGC 107"));
        preview.show_field(f);
        QImage out(preview.size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, which could pass for something drawn.
        out.fill(Qt::black);
        preview.render(&out);
        // Something besides the background was drawn.
        QColor corner = out.pixelColor(5, 5);
        // Samples every third pixel inside a margin of 20 and stops at the first that differs from
        // the corner. The absent field has to pass as well, so it may not paint a bare background.
        bool drawn = false;
        for (int y = 20; y < out.height() - 20 && !drawn; y += 3)
            for (int x = 20; x < out.width() - 20 && !drawn; x += 3) drawn = out.pixelColor(x, y) != corner;
        EXPECT_TRUE(drawn);
    }
}

namespace {

// Gives each test its own data folder and server, with the cutout address in the settings pointing
// at that server. The folder is declared first and so destroyed last, after TearDown has put the
// settings back.
class SkyPreviewNetwork : public ::testing::Test {
protected:
    test::TempDataHome home;
    test::SkyTestServer server;
    QByteArray jpeg = test::jpeg_bytes(240, 120);

    void SetUp() override
    {
        // Clears the pictures held in memory, which last as long as the process. One left from an
        // earlier test would be shown without a request and upset the counts.
        sky::reset_cache_for_tests();
        QSettings().setValue(sky::CUTOUT_URL_SETTING, server.base_url());
        server.set_reply({.body = jpeg});
    }
    void TearDown() override
    {
        sky::reset_cache_for_tests();
        // Some tests shorten this process-wide timeout; left short, it could fail slow but good
        // replies in later tests.
        sky::set_transfer_timeout_ms_for_tests(sky::TRANSFER_TIMEOUT_MS);
        QSettings().remove(sky::CUTOUT_URL_SETTING);
    }

    // Connects before the preview is shown, so the first status is caught too. The list is held by
    // pointer and must outlive the preview.
    std::unique_ptr<FieldPreview> shown(QStringList* statuses = nullptr, QSize size = QSize(728, 378))
    {
        auto p = std::make_unique<FieldPreview>();
        if (statuses)
            QObject::connect(p.get(), &FieldPreview::statusChanged, [statuses](const QString& s) { *statuses << s; });
        p->resize(size);
        p->show();
        return p;
    }
    // Also true when nothing was ever asked, so callers go on to check the picture, the failure or
    // the request count.
    bool settled(FieldPreview& p)
    {
        return test::wait_until([&] { return !p.request_in_flight(); }, 60000);
    }
    int cache_files()
    {
        int n = 0;
        std::error_code ec;
        // With the error code, a folder that does not exist yet counts as zero files and does not
        // throw.
        for (const auto& e : fs::directory_iterator(home.data_dir() / "aladin-cache", ec)) n += e.is_regular_file();
        return n;
    }
};

}  // namespace

TEST_F(SkyPreviewNetwork, FetchesOnceThenServesFromMemoryAndFolder)
{
    QStringList statuses;
    auto first = shown(&statuses);
    first->show_field(field());
    ASSERT_TRUE(settled(*first));
    EXPECT_TRUE(first->has_sky_image());
    EXPECT_FALSE(first->sky_image_failed());
    EXPECT_EQ(server.requests(), 1);
    EXPECT_TRUE(server.paths().front().contains("width=1200&height=600"));
    EXPECT_TRUE(server.last_user_agent().startsWith("KELDARY/"));
    EXPECT_EQ(statuses, QStringList({"Loading sky image from Aladin…", "Aladin sky image loaded"}));
    EXPECT_EQ(cache_files(), 1);

    // A second preview of the same field takes it from memory.
    QStringList second_statuses;
    auto second = shown(&second_statuses);
    second->show_field(field());
    // Checked without any wait: a picture from memory is in place when show_field returns, and the
    // loading status is never sent.
    EXPECT_TRUE(second->has_sky_image());
    EXPECT_EQ(second_statuses, QStringList({"Aladin sky image loaded"}));

    // A resize within the bucket sends nothing, after the quiet time.
    first->resize(700, 400);
    // Outlasts the delay that follows a resize, so a request put off by it would have shown up by
    // now.
    test::spin_events(sky::RESIZE_DELAY_MS + 150);
    EXPECT_FALSE(first->request_in_flight());

    // The same field shown again asks nothing either.
    first->show_field(field());

    // The next run of the program finds it in the folder.
    sky::reset_cache_for_tests();
    auto third = shown();
    third->show_field(field());
    EXPECT_TRUE(third->has_sky_image());
    EXPECT_EQ(server.requests(), 1) << server.paths().join("\n").toStdString();

    // A resize into another bucket (the height stays at its 360 px minimum) fetches the
    // wider shape, keeping the old picture meanwhile.
    third->resize(1228, 278);
    // Both conditions are needed: during the resize delay nothing is in flight yet, so that half
    // alone would hold too early.
    ASSERT_TRUE(test::wait_until([&] { return server.requests() == 2 && !third->request_in_flight(); }, 60000));
    EXPECT_TRUE(server.paths().back().contains("width=1280&height=320"))
        << server.paths().back().toStdString() << " " << third->width();
    EXPECT_TRUE(third->has_sky_image());
}

TEST_F(SkyPreviewNetwork, PngAccepted)
{
    server.set_reply({.content_type = "image/png", .body = test::png_bytes(100, 50)});
    auto p = shown();
    p->show_field(field());
    ASSERT_TRUE(settled(*p));
    EXPECT_TRUE(p->has_sky_image());
}

TEST_F(SkyPreviewNetwork, FailedRepliesLeaveTheDiagram)
{
    using D = test::SkyTestServer::Delivery;
    // The replies fail for different reasons: the wrong kind or status, a body that disagrees with
    // its announced length, one that never ends or never comes, and pictures with too many pixels.
    // The last is a valid JPEG, but at 2400 by 1200 it is twice the 1200 by 600 asked for in each
    // direction.
    struct Case {
        const char* name;
        test::SkyTestServer::Reply reply;
    } cases[] = {
        {"html with 200", {.content_type = "text/html", .body = "<html><body>Service busy</body></html>"}},
        {"404", {.status = 404, .content_type = "text/plain", .body = "not found"}},
        {"empty body", {.body = QByteArray()}},
        {"cut short", {.body = jpeg, .delivery = D::CutShort}},
        {"announced longer than sent", {.body = jpeg, .declared_length = jpeg.size() + 100}},
        {"too large announced", {.body = jpeg, .declared_length = 20 * 1024 * 1024}},
        {"endless", {.body = jpeg, .delivery = D::Endless}},
        {"stalled", {.body = jpeg, .delivery = D::Stall}},
        {"image too wide", {.content_type = "image/png", .body = test::png_bytes(sky::MAX_IMAGE_SIDE + 8, 2)}},
        {"larger than the cutout asked for", {.body = test::jpeg_bytes(2400, 1200)}},
    };
    // Keeps the stalled case short; TearDown restores the usual value.
    sky::set_transfer_timeout_ms_for_tests(600);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sky::reset_cache_for_tests();
        server.set_reply(c.reply);
        QStringList statuses;
        auto p = shown(&statuses);
        p->show_field(field());
        ASSERT_TRUE(settled(*p));
        EXPECT_FALSE(p->has_sky_image());
        EXPECT_TRUE(p->sky_image_failed());
        ASSERT_FALSE(statuses.isEmpty());
        EXPECT_EQ(statuses.back(), "Aladin sky image unavailable. The field diagram remains available.");
        EXPECT_TRUE(p->drawable());
        // Every case asks for the same field, so a bad reply kept in the folder would be served to
        // the next case, and to the next run.
        EXPECT_EQ(cache_files(), 0);
    }
}

// A reply that keeps moving, a byte at a time, never trips the transfer
// timeout; the overall deadline ends it with the usual failure.
TEST_F(SkyPreviewNetwork, ATricklingReplyEndsAtItsDeadline)
{
    using D = test::SkyTestServer::Delivery;
    struct Case {
        const char* name;
        test::SkyTestServer::Reply reply;
    } cases[] = {
        {"a byte every 200 ms", {.body = jpeg, .delivery = D::Trickle, .trickle_ms = 200}},
        {"headers, then silence", {.body = jpeg, .delivery = D::Stall}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sky::reset_cache_for_tests();
        server.set_reply(c.reply);
        QStringList statuses;
        auto p = std::make_unique<FieldPreview>();
        // Set before the field is shown, so it covers the first request. The transfer timeout
        // keeps its normal value here; each trickled byte would restart it in any case.
        p->set_reply_deadline_ms(1000);
        QObject::connect(p.get(), &FieldPreview::statusChanged, [&statuses](const QString& s) { statuses << s; });
        p->resize(728, 378);
        p->show();
        p->show_field(field());
        // The whole trickle would last some minutes; the wait ends with the status.
        ASSERT_TRUE(test::wait_until([&] { return statuses.size() >= 2; }, 60000))
            << statuses.join(" | ").toStdString();
        // The whole list is compared, so a failure reported twice would be caught as well.
        EXPECT_EQ(statuses,
                  QStringList({"Loading sky image from Aladin…",
                               "Aladin sky image unavailable. The field diagram remains available."}));
        EXPECT_TRUE(p->sky_image_failed());
        EXPECT_FALSE(p->request_in_flight());
        EXPECT_EQ(cache_files(), 0);
    }
}

TEST_F(SkyPreviewNetwork, RetrySendsTheSameAddressAgain)
{
    server.set_reply({.content_type = "text/html", .body = "<html></html>"});
    auto p = shown();
    p->show_field(field());
    ASSERT_TRUE(settled(*p));
    EXPECT_TRUE(p->sky_image_failed());
    // The server changes its answer between the two requests, so only a request really sent again
    // can bring the picture.
    server.set_reply({.body = jpeg});
    p->retry();
    ASSERT_TRUE(settled(*p));
    EXPECT_EQ(server.requests(), 2);
    EXPECT_EQ(server.paths()[0], server.paths()[1]);
    EXPECT_TRUE(p->has_sky_image());
    EXPECT_FALSE(p->sky_image_failed());
}

// Offline, the failure's status is longer than the loading one and can widen
// the preview's column; a resize must not start the next request by itself.
TEST_F(SkyPreviewNetwork, AResizeAfterAFailureDoesNotAskAgain)
{
    server.set_reply({.content_type = "text/html", .body = "<html></html>"});
    auto p = shown();
    p->show_field(field());
    ASSERT_TRUE(settled(*p));
    ASSERT_TRUE(p->sky_image_failed());
    p->resize(QSize(520, 300));
    // Time for a request delayed by the resize to go out, if there were one.
    test::spin_events(600);
    EXPECT_FALSE(p->request_in_flight());
    EXPECT_EQ(server.requests(), 1);
    // The failure holds back only automatic requests; one asked for by hand still goes out after
    // the resize.
    p->retry();
    ASSERT_TRUE(settled(*p));
    EXPECT_EQ(server.requests(), 2);
}

TEST_F(SkyPreviewNetwork, AReplyForAReplacedFieldIsIgnored)
{
    server.set_reply({.body = jpeg, .delivery = test::SkyTestServer::Delivery::Stall});
    auto p = shown();
    p->show_field(field());
    // Makes sure the first request has reached the server, so the next field replaces a running
    // request and not one that was never sent.
    ASSERT_TRUE(test::wait_until([&] { return server.requests() == 1; }));
    server.set_reply({.body = jpeg});
    p->show_field(field(30, 20, std::nullopt, 10.0, 41.0));
    ASSERT_TRUE(settled(*p));
    EXPECT_EQ(server.requests(), 2);
    EXPECT_TRUE(p->has_sky_image());
    // The picture held must belong to the second field; its right ascension of 10.0 is written
    // into the key with eight decimals.
    EXPECT_EQ(p->held_key(), p->wanted_key());
    EXPECT_TRUE(p->held_key().contains("ra=10.00000000"));
}

TEST_F(SkyPreviewNetwork, HiddenPreviewWaitsUntilShown)
{
    FieldPreview p;
    p.resize(728, 378);
    p.show_field(field());
    test::spin_events(50);
    EXPECT_EQ(server.requests(), 0);
    p.show();
    // Waits for the picture itself, since settled() could return before the request has begun.
    ASSERT_TRUE(test::wait_until([&] { return p.has_sky_image(); }));
    EXPECT_EQ(server.requests(), 1);
}

// The first request of a process found the TLS backend, OpenSSL and the proxy
// settings still to be set up, inside the call that sent it, on the window's
// thread: the first preview sets them up ahead on a thread of its own.
TEST_F(SkyPreviewNetwork, TheFirstRequestIsSetUpAheadOffTheWindowThread)
{
    // The set-up is done once per process, so without this reset an earlier test's preview would
    // already have done it.
    sky::reset_network_preparation_for_tests();
    auto first = shown();
    auto second = shown();
    ASSERT_TRUE(test::wait_until([] { return sky::network_prepared(); }));
    EXPECT_TRUE(sky::network_prepared_off_caller());
    // Two previews were made, yet the set-up ran once: they share it.
    EXPECT_EQ(sky::network_preparations(), 1);
    // Setting up asks the service nothing; a field does, and is answered.
    EXPECT_EQ(server.requests(), 0);
    first->show_field(field());
    ASSERT_TRUE(settled(*first));
    EXPECT_TRUE(first->has_sky_image());
    EXPECT_EQ(server.requests(), 1);
}

// A preview closed while its set-up runs takes nothing down with it: the
// set-up still ends, once, and a later preview starts no other.
TEST_F(SkyPreviewNetwork, APreviewGoneAtOnceLeavesItsSetUpToEnd)
{
    sky::reset_network_preparation_for_tests();
    // Made and destroyed in one statement and never shown, so building a preview is enough to
    // start the set-up.
    std::make_unique<FieldPreview>().reset();
    ASSERT_TRUE(test::wait_until([] { return sky::network_prepared(); }));
    auto later = shown();
    // Gives a second set-up, if the later preview started one, time to be counted.
    test::spin_events(50);
    EXPECT_EQ(sky::network_preparations(), 1);
    later->show_field(field());
    ASSERT_TRUE(settled(*later));
    EXPECT_TRUE(later->has_sky_image());
}
