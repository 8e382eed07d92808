#pragma once
// The sky cutouts behind the field preview: which cutout a preview asks for,
// the two addresses (cutout service and interactive atlas), the one network
// manager every preview shares, and the process-wide cache of cutouts in
// memory and in the "aladin-cache" folder of the data folder.
//
// A cutout is known everywhere by its request address in full text form (the
// key). Shapes are bucketed by aspect so that resizes and the two surfaces
// that show a field ask for addresses already held. The service's replies
// carry no freshness information; cached files are never expired by time.
//
// A reply or file counts as a cutout only when it is a whole JPEG or PNG (the
// decoder happily returns a picture from a truncated file), within the size
// caps below. GUI thread only.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

class QNetworkAccessManager;
class QObject;

namespace keldary::ui::sky {

inline constexpr const char* ALADIN_SURVEY = "CDS/P/DSS2/color";
inline constexpr const char* ATLAS_SURVEY = "P/DSS2/color";
inline constexpr const char* CUTOUT_PATH = "/hips-image-services/hips2fits";
inline constexpr const char* ATLAS_PATH = "/AladinLite/";
// Qt settings naming the hosts (scheme, host and port); paths and queries are fixed.
inline constexpr const char* CUTOUT_URL_SETTING = "sky/cutout_url";
inline constexpr const char* ATLAS_URL_SETTING = "sky/atlas_url";
inline constexpr const char* DEFAULT_CUTOUT_HOST = "https://alasky.cds.unistra.fr";
inline constexpr const char* DEFAULT_ATLAS_HOST = "https://aladin.cds.unistra.fr";

inline constexpr int ALADIN_PIXELS = 1200;
inline constexpr std::array<double, 10> ASPECT_STEPS{1.0, 1.25, 1.6, 2.0, 2.5, 3.2, 4.0, 5.0, 6.5, 8.0};
inline constexpr int CUTOUT_SHORT_MIN = 320;
// The longest edge any cutout may have, asked for or received.
inline constexpr int MAX_IMAGE_SIDE = 8192;
inline constexpr int RESIZE_DELAY_MS = 280;
inline constexpr int TRANSFER_TIMEOUT_MS = 20000;
inline constexpr int MEMORY_ENTRIES = 6;
inline constexpr int64_t DISK_BYTES = 78'643'200;
// A reply or cache file beyond this is refused (a 2560 x 320 cutout is far below).
inline constexpr int64_t MAX_REPLY_BYTES = 16 * 1024 * 1024;
inline constexpr const char* DIRECTORY = "aladin-cache";
inline constexpr const char* SUFFIX = ".jpg";
// Inset of the plot from the preview's edges, on every side.
inline constexpr int PLOT_MARGIN = 14;

// "KELDARY/<version> (Aladin sky preview)".
QByteArray user_agent();

// The cutout shape for a plot (the widget less its margins): the first aspect
// step at or beyond the plot's aspect, long edge across the longer side.
QSize cutout_shape(int viewport_width, int viewport_height);
// The same for a preview widget's size.
QSize cutout_pixels(const QSize& widget_size);

// The cutout address: centre, sky on the image's shorter edge, shape.
QUrl aladin_cutout_url(double ra_deg, double dec_deg, double short_fov_deg, int width = ALADIN_PIXELS,
                       int height = ALADIN_PIXELS);
// The interactive atlas at a centre and field width; the bare page without a centre.
QUrl aladin_view_url(double ra_deg, double dec_deg, double fov_deg);
QUrl aladin_page_url();

// Degrees of sky an image of this size covers east-west and north-south when
// its shorter edge holds `span_deg`.
std::pair<double, double> cutout_sky(const QSize& image_size, double span_deg);

// The network manager all previews share, made at first use.
QNetworkAccessManager* sky_network();

// A process's first request pays, inside the call that sends it, for set-ups
// the toolkit makes once: the TLS backend loaded and OpenSSL started with its
// default configuration, the system proxy settings read, the digests behind
// the cache's file names fetched: a good part of the window's longest turn
// the first time a dossier showed a field. This makes them on the calling
// thread, sending nothing; the toolkit guards each against other threads, so
// a request made meanwhile only waits for the part under way.
void prepare_network();
// Runs prepare_network once per process on a thread of its own, the first
// time it is asked; the job belongs to `owner`, whose end waits a moment for
// a preparation still under way, then leaves it to end on its own (a proxy
// lookup may wait on the network, and cannot be cut short).
void prepare_network_ahead(QObject* owner);
// Test hooks: whether a preparation has ended, whether it ran off the thread
// that asked for it, how many ran; and forgetting that one was asked for.
bool network_prepared();
bool network_prepared_off_caller();
int network_preparations();
void reset_network_preparation_for_tests();
// The transfer timeout replies are sent with (tests shorten it).
int transfer_timeout_ms();
void set_transfer_timeout_ms_for_tests(int ms);

// True when the bytes end the way a whole JPEG (end-of-image marker, padding
// allowed) or PNG (IEND chunk) ends.
bool complete_image_bytes(const QByteArray& data);
// The image of a whole JPEG or PNG within the size caps; absent otherwise.
std::optional<QImage> decode_cutout(const QByteArray& data);

// The cache file name of a key: its SHA-256 in hexadecimal and SUFFIX.
QString cache_file_name(const QString& key);
// The cache folder, created with its parents; absent when it cannot be
// (then the cache works in memory only, logged once per process).
std::optional<std::filesystem::path> cache_folder();

// The decoded cutout held under a key, from memory or the folder; a file that
// is not a whole cutout is deleted.
std::optional<QImage> image(const QString& key);
// Keeps a reply: decoded in memory, its bytes in the folder (then trimmed).
void store(const QString& key, const QByteArray& data, const QImage& image);

// Test hooks: forget memory and the first-use mark; lower the folder cap.
void reset_cache_for_tests();
void set_disk_cap_for_tests(int64_t bytes);

}  // namespace keldary::ui::sky
