/*
 * Builds the request addresses for sky cutouts and keeps the pictures in two layers: a short list
 * of decoded images in memory and a folder of files named by a digest of their key. image() looks
 * in memory first, then in the folder, and puts a file it could decode back into memory; store()
 * fills both layers and then trims the folder to its size cap. The state behind cache_state() has
 * no lock, so these calls belong on one thread. The network preparation may run on a worker and
 * therefore keeps its own atomic flags.
 */
#include "ui/sky/sky_cache.h"

#include "base/logs.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/version.h"
#include "domain/ingest/checksums.h"
#include "ui/window/background_job.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <list>
#include <system_error>

namespace keldary::ui::sky {

namespace fs = std::filesystem;

namespace {

const log::Logger& sky_logger() { return log::get("keldary.ui.sky_cache"); }

struct CacheState {
    std::list<std::pair<QString, QImage>> memory;  // most recent first
    bool swept = false;
    // Keeps the warning to one per process, since cache_folder() tries the folder again at each
    // call and could fail each time.
    bool folder_failure_logged = false;
    int64_t disk_cap = DISK_BYTES;
    int timeout_ms = TRANSFER_TIMEOUT_MS;
};

CacheState& cache_state()
{
    static CacheState state;
    return state;
}

QString host_setting(const char* key, const char* fallback)
{
    QSettings settings;
    QString host = settings.value(QString::fromLatin1(key)).toString().trimmed();
    if (host.isEmpty()) host = QString::fromLatin1(fallback);
    while (host.endsWith('/')) host.chop(1);
    return host;
}

// The path replaces whatever path the setting carries, and any query or fragment in it is dropped,
// so a setting can change the host but not the page asked for.
QUrl endpoint(const char* setting, const char* fallback, const char* path)
{
    QUrl url(host_setting(setting, fallback));
    url.setPath(QString::fromLatin1(path));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// A fixed number of decimals gives equal coordinates equal text, so the same view yields the same
// URL.
QString fixed8(double v) { return QString::fromStdString(format_fixed(v, 8)); }

// An older entry of the same key goes first, so a key is held once; the list is then cut from its
// back, where the least recently used images are.
void remember(const QString& key, const QImage& img)
{
    auto& memory = cache_state().memory;
    memory.remove_if([&](const auto& e) { return e.first == key; });
    memory.emplace_front(key, img);
    while (int(memory.size()) > MEMORY_ENTRIES) memory.pop_back();
}

// Old layouts kept entries in subdirectories, and a crash may leave a
// temporary file of a write behind; both go at the first use in a process.
// A link is unlinked, never followed, so nothing outside the folder goes.
void sweep_once(const fs::path& folder)
{
    auto& state = cache_state();
    if (state.swept) return;
    // Set before the work, so a sweep that stops on an error is not repeated at the next call.
    state.swept = true;
    // Matches a 64-digit digest followed by ".part", or by ".jpg." and something more. A finished
    // entry that ends in ".jpg" does not match and survives the sweep.
    static const QRegularExpression partial(QStringLiteral("^[0-9a-f]{64}(\\.part|\\.jpg\\..+)$"));
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    auto now = fs::file_time_type::clock::now();
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        const fs::path& path = it->path();
        // symlink_status() describes the link itself; status() would report its target, and
        // remove_all() below could then be reached for a linked folder.
        fs::file_status st = it->symlink_status(ignored);
        if (fs::is_symlink(st)) {
            // A link that leads to a folder is removed as a link, its target untouched; a link to
            // a file stays where it is.
            if (fs::is_directory(fs::status(path, ignored))) fs::remove(path, ignored);
            continue;
        }
        if (fs::is_directory(st)) {
            fs::remove_all(path, ignored);
            continue;
        }
        if (!fs::is_regular_file(st)) continue;
        if (!partial.match(QString::fromStdString(path.filename().string())).hasMatch()) continue;
        // A minute's grace keeps a write of another running instance alive.
        auto written = fs::last_write_time(path, ignored);
        if (!ignored && now - written > std::chrono::minutes(1)) fs::remove(path, ignored);
    }
}

// Deletes the oldest files until the rest fit the cap. With a cap of 100 and three files of 40,
// the total is 120; removing the oldest leaves 80 and the loop stops.
void trim(const fs::path& folder)
{
    struct Entry {
        fs::file_time_type mtime;
        uintmax_t size;
        std::string name;
        fs::path path;
    };
    std::vector<Entry> entries;
    uintmax_t total = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        if (ec) return;
        const fs::path& path = it->path();
        if (path.extension() != SUFFIX) continue;
        std::error_code e1, e2, e3;
        if (!fs::is_regular_file(it->symlink_status(e1))) continue;
        auto size = fs::file_size(path, e2);
        auto mtime = fs::last_write_time(path, e3);
        // Without every size and time the total and the order would be unreliable, so nothing is
        // deleted this time; the next store() tries again.
        if (e1 || e2 || e3) return;
        entries.push_back({mtime, size, path.filename().string(), path});
        total += size;
    }
    if (total <= uintmax_t(cache_state().disk_cap)) return;
    // The modification time stands for the last use, because image() renews it on a disk hit. Size
    // and name settle ties, so the order does not depend on how the folder was listed.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.mtime != b.mtime) return a.mtime < b.mtime;
        if (a.size != b.size) return a.size < b.size;
        return a.name < b.name;
    });
    for (const auto& e : entries) {
        std::error_code rm;
        // A file that could not be removed still counts towards the total, so the next one in
        // order goes instead.
        if (!fs::remove(e.path, rm) || rm) continue;
        total -= e.size;
        if (total <= uintmax_t(cache_state().disk_cap)) return;
    }
}

}  // namespace

QByteArray user_agent() { return QByteArray("KELDARY/") + VERSION + " (Aladin sky preview)"; }

// Rounds the viewport's aspect to a listed step, so that windows of nearly the same shape ask for
// the same cutout size. Sizes of zero or less count as 1, which keeps the divisions valid.
QSize cutout_shape(int viewport_width, int viewport_height)
{
    int w = std::max(1, viewport_width), h = std::max(1, viewport_height);
    double aspect = double(std::max(w, h)) / double(std::min(w, h));
    // An aspect beyond the listed steps keeps its own value.
    double step = aspect;
    for (double s : ASPECT_STEPS)
        if (s >= aspect - 1e-9) {
            step = s;
            break;
        }
    int short_edge = std::max(CUTOUT_SHORT_MIN, int(std::lround(ALADIN_PIXELS / step)));
    // The small subtraction stops a rounding error from adding a pixel: a short edge of 400 at
    // step 1.5 gives 600, even if the product comes out a hair above it.
    double long_exact = std::ceil(short_edge * step - 1e-9);
    int long_edge = int(std::min<double>(long_exact, MAX_IMAGE_SIDE));
    return w >= h ? QSize(long_edge, short_edge) : QSize(short_edge, long_edge);
}

// The margin is taken off both sides; a widget smaller than its margins gives a negative size,
// which cutout_shape() raises to 1.
QSize cutout_pixels(const QSize& widget_size)
{
    return cutout_shape(widget_size.width() - 2 * PLOT_MARGIN, widget_size.height() - 2 * PLOT_MARGIN);
}

QUrl aladin_cutout_url(double ra_deg, double dec_deg, double short_fov_deg, int width, int height)
{
    width = std::max(1, width);
    height = std::max(1, height);
    // The caller gives the sky on the shorter edge, while the request carries the field of the
    // longer one: 2 degrees at 600 by 400 pixels becomes 3.
    double fov = short_fov_deg * double(std::max(width, height)) / double(std::min(width, height));
    QUrl url = endpoint(CUTOUT_URL_SETTING, DEFAULT_CUTOUT_HOST, CUTOUT_PATH);
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("hips"), QString::fromLatin1(ALADIN_SURVEY));
    q.addQueryItem(QStringLiteral("width"), QString::number(width));
    q.addQueryItem(QStringLiteral("height"), QString::number(height));
    q.addQueryItem(QStringLiteral("projection"), QStringLiteral("TAN"));
    q.addQueryItem(QStringLiteral("fov"), fixed8(fov));
    q.addQueryItem(QStringLiteral("ra"), fixed8(ra_deg));
    q.addQueryItem(QStringLiteral("dec"), fixed8(dec_deg));
    q.addQueryItem(QStringLiteral("coordsys"), QStringLiteral("icrs"));
    q.addQueryItem(QStringLiteral("rotation_angle"), QStringLiteral("0"));
    q.addQueryItem(QStringLiteral("format"), QStringLiteral("jpg"));
    url.setQuery(q);
    return url;
}

QUrl aladin_page_url() { return endpoint(ATLAS_URL_SETTING, DEFAULT_ATLAS_HOST, ATLAS_PATH); }

QUrl aladin_view_url(double ra_deg, double dec_deg, double fov_deg)
{
    QUrl url = aladin_page_url();
    QUrlQuery q;
    // A literal "+" in a query reads as a blank to most servers.
    QString dec = (dec_deg >= 0 ? QStringLiteral("%2B") : QString()) + fixed8(dec_deg);
    // The blank and the plus sign are written already percent-encoded: a declination of 41.5
    // becomes "%2B41.50000000", while a negative one brings its own minus sign.
    q.addQueryItem(QStringLiteral("target"), fixed8(ra_deg) + QStringLiteral("%20") + dec);
    q.addQueryItem(QStringLiteral("fov"), fixed8(fov_deg));
    q.addQueryItem(QStringLiteral("survey"), QString::fromLatin1(ATLAS_SURVEY));
    url.setQuery(q);
    return url;
}

// The counterpart of the field computed in aladin_cutout_url(): returns the sky across the width
// and the height, in that order. An image of 600 by 400 with a span of 2 covers 3 by 2 degrees.
std::pair<double, double> cutout_sky(const QSize& image_size, double span_deg)
{
    int w = std::max(1, image_size.width()), h = std::max(1, image_size.height());
    double ratio = double(std::max(w, h)) / double(std::min(w, h));
    if (w >= h) return {span_deg * ratio, span_deg};
    return {span_deg, span_deg * ratio};
}

// Created at the first call and shared from then on. A QNetworkAccessManager belongs to the thread
// that creates it, so that first call must come from the thread that will send the requests.
QNetworkAccessManager* sky_network()
{
    static QNetworkAccessManager* manager = [] {
        auto* m = new QNetworkAccessManager();
        // No toolkit disk cache: the folder below is the cache.
        m->setCache(nullptr);
        return m;
    }();
    return manager;
}

namespace {

// Shared with the preparation's thread, hence atomic; apart from cache_state,
// which is the GUI thread's alone.
struct Preparation {
    std::atomic<bool> asked{false};
    std::atomic<bool> done{false};
    std::atomic<bool> off_caller{false};
    std::atomic<int> runs{0};
};

Preparation& preparation()
{
    static Preparation state;
    return state;
}

}  // namespace

// The results are thrown away; the calls matter for the one-time start-up work they trigger. It
// may run on a worker, so nothing called here may touch cache_state().
void prepare_network()
{
    // The name's digest is the first SHA-256 of the process (OpenSSL's own start).
    const QUrl cutout = aladin_cutout_url(0.0, 0.0, 1.0);
    cache_file_name(cutout.toString(QUrl::FullyEncoded));
    if (QSslSocket::supportsSsl()) QSslConfiguration::defaultConfiguration();
    QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(cutout));
    // Counted after the work, so a run that throws leaves both the count and the done flag as they
    // were.
    preparation().runs.fetch_add(1);
    preparation().done.store(true);
}

void prepare_network_ahead(QObject* owner)
{
    // The exchange lets one caller through even if several arrive together. The flag stays set
    // after a failure, so the preparation is not started again.
    if (preparation().asked.exchange(true)) return;
    auto* job = new BackgroundJob(QStringLiteral("sky-prepare"), owner);
    // A proxy set up to be discovered on the network can keep the lookup
    // waiting for seconds: a window closing meanwhile does not wait with it.
    job->set_left_running_when_hung(true);
    const Qt::HANDLE asker = QThread::currentThreadId();
    job->start([asker](JobContext&) {
        preparation().off_caller.store(QThread::currentThreadId() != asker);
        try {
            prepare_network();
        } catch (const std::exception& e) {
            // Only a head start: the first request makes whatever is missing.
            sky_logger().warning(std::string("the sky preview's network could not be prepared: ") + e.what());
        }
        return QVariant();
    });
}

bool network_prepared() { return preparation().done.load(); }

bool network_prepared_off_caller() { return preparation().off_caller.load(); }

int network_preparations() { return preparation().runs.load(); }

// Call this with no preparation still running, because a job that finishes later would set the
// flags again.
void reset_network_preparation_for_tests()
{
    preparation().asked.store(false);
    preparation().done.store(false);
    preparation().off_caller.store(false);
    preparation().runs.store(0);
}

int transfer_timeout_ms() { return cache_state().timeout_ms; }

void set_transfer_timeout_ms_for_tests(int ms) { cache_state().timeout_ms = ms; }

// Tells a whole JPEG or PNG from one cut off in transfer, which an image reader may still accept
// with part of the picture missing. A JPEG ending in FF D9 and a line break passes, since the
// padding is skipped first; any other format is refused.
bool complete_image_bytes(const QByteArray& data)
{
    qsizetype end = data.size();
    // Trailing padding some writers add after the last marker.
    while (end > 0 && (data[end - 1] == '\0' || data[end - 1] == '\n' || data[end - 1] == '\r' || data[end - 1] == ' '))
        --end;
    if (data.startsWith("\xFF\xD8")) return end >= 4 && uchar(data[end - 2]) == 0xFF && uchar(data[end - 1]) == 0xD9;
    static const QByteArray png_signature("\x89PNG\r\n\x1a\n", 8);
    static const QByteArray iend("IEND\xAE\x42\x60\x82", 8);
    // Twenty bytes are the 8-byte signature plus the 12-byte closing chunk, of which the last 8,
    // its type and checksum, are compared.
    if (data.startsWith(png_signature)) return end >= 20 && data.mid(end - 8, 8) == iend;
    return false;
}

std::optional<QImage> decode_cutout(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > MAX_REPLY_BYTES || !complete_image_bytes(data)) return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the header, so an oversized picture is refused before its pixels are
    // decoded. The check after read() covers a decoded image that differs from its header.
    QSize size = reader.size();
    if (!size.isValid() || size.width() > MAX_IMAGE_SIDE || size.height() > MAX_IMAGE_SIDE) return std::nullopt;
    QImage img = reader.read();
    if (img.isNull() || img.width() > MAX_IMAGE_SIDE || img.height() > MAX_IMAGE_SIDE) return std::nullopt;
    return img;
}

// A digest gives any key, however long, a valid file name of fixed length. sweep_once() relies on
// the 64 hex digits, so a change of digest must change its pattern too.
QString cache_file_name(const QString& key)
{
    QByteArray utf8 = key.toUtf8();
    return QString::fromStdString(checksums::sha256_hex(std::string_view(utf8.constData(), size_t(utf8.size())))) +
        QString::fromLatin1(SUFFIX);
}

std::optional<fs::path> cache_folder()
{
    try {
        fs::path folder = data_dir() / DIRECTORY;
        fs::create_directories(folder);
        if (!fs::is_directory(folder)) throw fs::filesystem_error("not a folder", folder, std::error_code());
        sweep_once(folder);
        return folder;
    } catch (const std::exception& e) {
        auto& state = cache_state();
        if (!state.folder_failure_logged) {
            state.folder_failure_logged = true;
            sky_logger().warning(std::string("sky cutouts are kept in memory only: ") + e.what());
        }
        return std::nullopt;
    }
}

std::optional<QImage> image(const QString& key)
{
    auto& memory = cache_state().memory;
    for (auto it = memory.begin(); it != memory.end(); ++it) {
        if (it->first != key) continue;
        // Moves the entry to the front without copying it, which keeps it furthest from being
        // dropped by remember().
        memory.splice(memory.begin(), memory, it);
        return memory.front().second;
    }
    auto folder = cache_folder();
    if (!folder) return std::nullopt;
    fs::path path = *folder / cache_file_name(key).toStdString();
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    if (file.size() > MAX_REPLY_BYTES) {
        file.close();
        file.remove();
        return std::nullopt;
    }
    QByteArray data = file.readAll();
    file.close();
    auto img = decode_cutout(data);
    // A damaged file is deleted, so that it is not read and refused again at each lookup and a
    // later store() can replace it.
    if (!img) {
        std::error_code ignored;
        fs::remove(path, ignored);
        return std::nullopt;
    }
    remember(key, *img);
    std::error_code ignored;  // a failed touch only weakens the trimming order
    fs::last_write_time(path, fs::file_time_type::clock::now(), ignored);
    return img;
}

// Memory comes first, so the picture is available even when the folder or the write fails. The
// bytes are written as received and must satisfy decode_cutout(), or image() will delete the file
// when it reads it back.
void store(const QString& key, const QByteArray& data, const QImage& img)
{
    remember(key, img);
    auto folder = cache_folder();
    if (!folder) return;
    // QSaveFile writes a temporary file of its own name beside the target and
    // renames it over the key's file, so two instances never share a partial.
    QSaveFile file(QString::fromStdString((*folder / cache_file_name(key).toStdString()).string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        file.cancelWriting();
        sky_logger().warning("a sky cutout could not be written to the cache: " + file.errorString().toStdString());
        return;
    }
    // Runs after the commit, so the new file counts towards the cap. Being the newest it is
    // normally last in line, and goes only if it exceeds the cap by itself.
    trim(*folder);
}

// Files on disk and the transfer timeout are left as they are; a test that changed the timeout has
// to restore it itself.
void reset_cache_for_tests()
{
    auto& state = cache_state();
    state.memory.clear();
    state.swept = false;
    state.folder_failure_logged = false;
    state.disk_cap = DISK_BYTES;
}

// Deletes nothing by itself; the new cap applies at the next store() that writes a file.
void set_disk_cap_for_tests(int64_t bytes) { cache_state().disk_cap = bytes; }

}  // namespace keldary::ui::sky
