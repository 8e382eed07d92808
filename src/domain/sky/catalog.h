#pragma once
// The deep-sky catalogue shipped beside the program: loaded once per process,
// held as parallel numeric arrays and searched by brute force.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldary::catalog {

inline const char* const CATALOG_FILE = "catalog.tsv.gz";
constexpr double DEFAULT_RADIUS_DEG = 1.5;
constexpr int DEFAULT_CONE_LIMIT = 8;
constexpr int DEFAULT_SEARCH_LIMIT = 25;

struct CatalogObject {
    std::string name;
    std::string common;
    std::string type;
    double ra_deg = 0;
    double dec_deg = 0;
    std::optional<double> mag;
    std::optional<double> size_arcmin;
    std::string catalog;
    int rank = 0;
    // "M 31 (Andromeda Galaxy)", or the name alone without a common name.
    std::string label() const;
};

struct Match {
    CatalogObject obj;
    double separation_deg = 0;
    double separation_arcmin() const { return separation_deg * 60.0; }
};

// Great-circle distance in degrees (haversine), 0 to 180, between two
// positions given in degrees.
double angular_separation_deg(double ra1_deg, double dec1_deg, double ra2_deg, double dec2_deg);

class Catalog {
public:
    explicit Catalog(std::vector<CatalogObject> objects);
    size_t size() const { return objects_.size(); }
    const std::vector<CatalogObject>& objects() const { return objects_; }

    // Angular distance in degrees (haversine) to every object, in file order.
    std::vector<double> separations_deg(double ra_deg, double dec_deg) const;
    // Objects within the radius, best first: rank, larger size, brighter
    // magnitude, nearer; ties keep file order.
    std::vector<Match> cone_search(double ra_deg, double dec_deg, double radius_deg = DEFAULT_RADIUS_DEG,
                                   int limit = DEFAULT_CONE_LIMIT) const;
    // Objects whose designation or common name, reduced to lower-case letters
    // and digits, contains the reduced text; an exact designation first.
    std::vector<CatalogObject> search(const std::string& text, int limit = DEFAULT_SEARCH_LIMIT) const;

private:
    std::vector<CatalogObject> objects_;
    std::vector<double> ra_rad_, dec_rad_, cos_dec_, rank_, size_, mag_;
    std::vector<std::string> reduced_name_, reduced_common_;
};

// Reads a catalogue file (gzip-compressed, tab-separated with a header line).
// Throws OSError when it cannot be read and ValueError for a malformed row.
std::shared_ptr<const Catalog> read_catalog(const std::filesystem::path& path);
// The shipped catalogue file's path.
std::filesystem::path catalog_path();
// The shipped catalogue, read on first use and kept for the process; a failed
// load keeps nothing, so the next call tries again. Safe from any thread.
std::shared_ptr<const Catalog> load();

// Cone search on the shipped catalogue; empty when a coordinate is absent.
std::vector<Match> identify(std::optional<double> ra_deg, std::optional<double> dec_deg,
                            double radius_deg = DEFAULT_RADIUS_DEG, int limit = DEFAULT_CONE_LIMIT);
std::vector<CatalogObject> search(const std::string& text, int limit = DEFAULT_SEARCH_LIMIT);

// The search needle form: lower-case letters and digits only.
std::string reduce(const std::string& text);

}  // namespace keldary::catalog
