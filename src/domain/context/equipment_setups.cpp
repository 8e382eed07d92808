// Named setups: listing, matching header rigs, saving, assigning, deleting,
// and the sensor facts recorded by each camera's frames.
#include "domain/context/equipment.h"

#include "base/errors.h"
#include "base/text.h"
#include "db/models.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace keldary::equipment {

std::vector<SetupUsage> setups(db::Session& db)
{
    auto& st = db.prepare("SELECT " + db::column_list<db::EquipmentSetup>() +
                          ", COUNT(session.id), COUNT(DISTINCT session.project_id) FROM equipment_setup "
                          "LEFT JOIN session ON session.setup_id = equipment_setup.id "
                          "GROUP BY equipment_setup.id ORDER BY equipment_setup.name");
    std::vector<SetupUsage> out;
    while (st.step()) {
        const auto row = db::read_row<db::EquipmentSetup>(st);
        const int n = st.column_count();
        out.push_back({row.id, row.name, row.camera_name, row.telescope_name, row.color, row.sensor_width_px,
                       row.sensor_height_px, row.pixel_size_um, row.focal_reducer, st.get_int(n - 2),
                       st.get_int(n - 1)});
    }
    st.reset();
    return out;
}

SetupMatcher::SetupMatcher(db::Session& db) : aliases_(canonical_names(db))
{
    auto& st = db.prepare("SELECT id, camera_name, telescope_name FROM equipment_setup");
    while (st.step()) rigs_.emplace(std::make_pair(st.get_text(1), st.get_text(2)), st.get_int(0));
    st.reset();
}

std::optional<int64_t> SetupMatcher::match(const std::optional<std::string>& camera_name,
                                           const std::optional<std::string>& telescope_name) const
{
    const auto camera = canonical(aliases_, INSTRUMENT, camera_name);
    const auto telescope = canonical(aliases_, TELESCOPE, telescope_name);
    if (!camera || camera->empty() || !telescope || telescope->empty()) return std::nullopt;
    // Two setups sharing camera and telescope (say with and without a reducer)
    // cannot be told apart from a header: neither is taken.
    const auto [first, last] = rigs_.equal_range({*camera, *telescope});
    if (first == last || std::next(first) != last) return std::nullopt;
    return first->second;
}

std::optional<int64_t> matching_setup_id(db::Session& db, const std::optional<std::string>& camera_name,
                                         const std::optional<std::string>& telescope_name)
{
    if (!camera_name || camera_name->empty() || !telescope_name || telescope_name->empty()) return std::nullopt;
    return SetupMatcher(db).match(camera_name, telescope_name);
}

namespace {

std::optional<int64_t> whole_positive(const char* name, std::optional<double> value)
{
    if (!value) return std::nullopt;
    if (!std::isfinite(*value) || std::trunc(*value) <= 0)
        throw ValueError(std::string(name) + " must be positive when it is given");
    return int64_t(std::trunc(*value));
}

std::optional<double> real_positive(const char* name, std::optional<double> value)
{
    if (!value) return std::nullopt;
    if (!std::isfinite(*value) || *value <= 0)
        throw ValueError(std::string(name) + " must be positive when it is given");
    return value;
}

}  // namespace

db::EquipmentSetup save_setup(db::Session& db, const std::string& name, const std::string& camera_name,
                              const std::string& telescope_name, const std::string& color, const SetupOptics& optics,
                              std::optional<int64_t> setup_id)
{
    const std::string clean_name = trim(name);
    const std::string camera = trim(camera_name);
    const std::string telescope = trim(telescope_name);
    if (clean_name.empty() || camera.empty() || telescope.empty())
        throw ValueError("setup name, camera and telescope are required");
    const auto width = whole_positive("sensor_width_px", optics.sensor_width_px);
    const auto height = whole_positive("sensor_height_px", optics.sensor_height_px);
    const auto pixel = real_positive("pixel_size_um", optics.pixel_size_um);
    const auto reducer = real_positive("focal_reducer", optics.focal_reducer);

    std::optional<db::EquipmentSetup> row;
    if (setup_id) row = db::get<db::EquipmentSetup>(db, *setup_id);
    db::EquipmentSetup setup = row.value_or(db::EquipmentSetup{});
    setup.name = clean_name;
    setup.camera_name = camera;
    setup.telescope_name = telescope;
    setup.color = color;
    setup.sensor_width_px = width;
    setup.sensor_height_px = height;
    setup.pixel_size_um = pixel;
    setup.focal_reducer = reducer;
    if (row)
        db::update(db, setup);
    else
        db::insert(db, setup);
    db.flush();
    return setup;
}

void assign_setup(db::Session& db, int64_t session_id, std::optional<int64_t> setup_id)
{
    if (!db.scalar_int("SELECT id FROM session WHERE id = ?", session_id))
        throw ValueError("unknown session " + std::to_string(session_id));
    db.execute("UPDATE session SET setup_id = ? WHERE id = ?", setup_id, session_id);
    db.flush();
}

bool delete_setup(db::Session& db, int64_t setup_id)
{
    const auto setup = db::get<db::EquipmentSetup>(db, setup_id);
    if (!setup) return false;
    db.execute("UPDATE session SET setup_id = NULL WHERE setup_id = ?", setup_id);
    db::remove(db, *setup);
    db.flush();
    return true;
}

std::map<std::string, CameraHeaderValues> camera_header_inventory(db::Session& db,
                                                                  const std::vector<EquipmentUsage>& components)
{
    std::map<std::string, CameraHeaderValues> out;
    std::map<std::string, std::string> camera_of;  // spelling -> display name
    for (const auto& c : components) {
        if (c.kind != INSTRUMENT) continue;
        out.try_emplace(c.display_name());
        const std::vector<std::string> spellings =
            c.raw_names.empty() ? std::vector<std::string>{c.raw_name} : c.raw_names;
        for (const auto& s : spellings)
            if (!s.empty()) camera_of[s] = c.display_name();
    }
    if (camera_of.empty()) return out;

    struct Facts {
        std::set<std::pair<int64_t, int64_t>> resolutions;
        std::set<double> pixel_sizes;
        std::set<std::pair<int64_t, int64_t>> binnings;
        std::set<std::string> bayer, modes;
    };
    std::map<std::string, Facts> facts;
    // One read over every camera's frames, whatever the number of cameras and
    // spellings; spellings outside the components are skipped here. The
    // grouping follows ix_frame_instrument, which holds every column read, so
    // SQLite steps through that index in order and hands over each distinct
    // setting once, never reading the wide frame rows nor sorting.
    auto& st = db.prepare("SELECT instrument, image_width, image_height, pixel_size_um, binning_x, binning_y, "
                          "bayer_pattern, read_mode FROM frame WHERE instrument IS NOT NULL AND instrument <> '' "
                          "GROUP BY instrument, image_width, image_height, pixel_size_um, binning_x, binning_y, "
                          "bayer_pattern, read_mode");
    struct Row {
        std::string camera;
        std::optional<int64_t> w, h, bx, by;
        std::optional<double> px;
        std::optional<std::string> bayer, mode;
        bool operator==(const Row&) const = default;
    };
    std::optional<Row> previous;
    Row row;
    while (st.step()) {
        row.camera.assign(st.get_text_view(0));
        row.w = st.get_opt_int(1);
        row.h = st.get_opt_int(2);
        row.px = st.get_opt_double(3);
        row.bx = st.get_opt_int(4);
        row.by = st.get_opt_int(5);
        row.bayer = st.get_opt_text(6);
        row.mode = st.get_opt_text(7);
        if (previous && *previous == row) continue;
        previous = row;
        const auto camera = camera_of.find(row.camera);
        if (camera == camera_of.end()) continue;
        Facts& f = facts[camera->second];
        const auto w = st.get_opt_int(1), h = st.get_opt_int(2);
        if (w && h && *w > 0 && *h > 0) f.resolutions.insert({*w, *h});
        if (const auto px = st.get_opt_double(3); px && *px > 0) f.pixel_sizes.insert(*px);
        const auto bx = st.get_opt_int(4), by = st.get_opt_int(5);
        if (bx && by && *bx > 0 && *by > 0) f.binnings.insert({*bx, *by});
        for (int col : {6, 7}) {
            const auto text = st.get_opt_text(col);
            if (!text || is_blank(*text)) continue;
            (col == 6 ? f.bayer : f.modes).insert(trim(*text));
        }
    }
    st.reset();

    auto by_folded = [](const std::set<std::string>& texts) {
        std::vector<std::string> v(texts.begin(), texts.end());
        std::stable_sort(v.begin(), v.end(),
                         [](const std::string& a, const std::string& b) { return casefold(a) < casefold(b); });
        return v;
    };
    for (auto& [camera, f] : facts) {
        CameraHeaderValues& values = out[camera];
        values.resolutions.assign(f.resolutions.begin(), f.resolutions.end());
        std::sort(values.resolutions.begin(), values.resolutions.end(), [](const auto& a, const auto& b) {
            const int64_t area_a = a.first * a.second, area_b = b.first * b.second;
            if (area_a != area_b) return area_a > area_b;
            return a.first > b.first;
        });
        values.pixel_sizes_um.assign(f.pixel_sizes.begin(), f.pixel_sizes.end());
        values.binnings.assign(f.binnings.begin(), f.binnings.end());
        values.bayer_patterns = by_folded(f.bayer);
        values.read_modes = by_folded(f.modes);
    }
    return out;
}

}  // namespace keldary::equipment
