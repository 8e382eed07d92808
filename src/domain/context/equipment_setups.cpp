// Named setups: listing, matching header rigs, saving, assigning, deleting,
// and the sensor facts recorded by each camera's frames.
#include "domain/context/equipment.h"

#include "base/errors.h"
#include "base/text.h"
#include "db/models.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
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

namespace {

// One distinct sensor setting of one camera spelling, as its frames recorded it.
struct CameraSetting {
    std::string camera;
    std::optional<int64_t> w, h, bx, by;
    std::optional<double> px;
    std::optional<std::string> bayer, mode;
};

// The columns of ix_frame_instrument, in its order.
constexpr std::array<const char*, 8> kSettingColumns{"instrument", "image_width", "image_height",  "pixel_size_um",
                                                     "binning_x",  "binning_y",   "bayer_pattern", "read_mode"};

// A column value kept across steps, with its storage class.
struct KeptValue {
    sqlite3_value* value = nullptr;
    KeptValue() = default;
    KeptValue(const KeptValue&) = delete;
    KeptValue& operator=(const KeptValue&) = delete;
    ~KeptValue() { sqlite3_value_free(value); }
    void take(sqlite3_stmt* st, int col)
    {
        sqlite3_value_free(value);
        value = sqlite3_value_dup(sqlite3_column_value(st, col));
        if (!value) throw std::bad_alloc();
    }
    bool null() const { return sqlite3_value_type(value) == SQLITE_NULL; }
};

// Every distinct (camera spelling, setting) of the frames with a camera
// name, as `GROUP BY` over the eight columns gives them, by a loose scan of
// ix_frame_instrument: at each column, the first value under the values fixed
// before it, then each next greater one (after NULL, the first that is not).
// The values are bound as read, storage class and all, so each seek compares
// as the index orders. Seeks grow with the distinct settings, not the frames.
template <class Visit>
void for_each_camera_setting(db::Session& db, Visit&& visit)
{
    constexpr size_t n = kSettingColumns.size();
    enum Step { First, AfterNull, After };
    static const auto sql = [] {
        std::array<std::array<std::string, 3>, n> texts;
        for (size_t level = 0; level < n; ++level) {
            std::string fixed;
            for (size_t i = 0; i < level; ++i)
                fixed += std::string(" AND ") + kSettingColumns[i] + " IS ?" + std::to_string(i + 1);
            const std::string column = kSettingColumns[level];
            const std::string head = "SELECT " + column + " FROM frame INDEXED BY ix_frame_instrument WHERE 1" + fixed;
            const std::string order = " ORDER BY " + column + " LIMIT 1";
            texts[level][First] = head + order;
            texts[level][AfterNull] = head + " AND " + column + " IS NOT NULL" + order;
            texts[level][After] = head + " AND " + column + " > ?" + std::to_string(level + 1) + order;
        }
        return texts;
    }();
    std::array<KeptValue, n> values;
    // Seeks the value at `level` after the one kept there (the first when
    // `first`); false when the values fixed before it have no more.
    auto seek = [&](size_t level, bool first) {
        const Step step = first ? First : values[level].null() ? AfterNull : After;
        auto& st = db.prepare(sql[level][step]);
        for (size_t i = 0; i < level; ++i) sqlite3_bind_value(st.handle(), int(i + 1), values[i].value);
        if (step == After) sqlite3_bind_value(st.handle(), int(level + 1), values[level].value);
        const bool found = st.step();
        if (found) values[level].take(st.handle(), 0);
        st.reset();
        return found;
    };
    // Read through a copy: a conversion may leave a second type on a value,
    // and the kept one is bound again as it came.
    auto read = [](const KeptValue& v, auto convert) {
        using T = decltype(convert(v.value));
        if (v.null()) return std::optional<T>();
        sqlite3_value* copy = sqlite3_value_dup(v.value);
        if (!copy) throw std::bad_alloc();
        std::optional<T> out = convert(copy);
        sqlite3_value_free(copy);
        return out;
    };
    auto opt_int = [&](const KeptValue& v) { return read(v, [](sqlite3_value* x) { return sqlite3_value_int64(x); }); };
    auto opt_double = [&](const KeptValue& v) {
        return read(v, [](sqlite3_value* x) { return sqlite3_value_double(x); });
    };
    auto opt_text = [&](const KeptValue& v) {
        return read(v, [](sqlite3_value* x) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(x));
            return text ? std::string(text, size_t(sqlite3_value_bytes(x))) : std::string();
        });
    };
    CameraSetting setting;
    // Depth-first: `fresh[level]` says the level is entered anew.
    size_t level = 0;
    bool fresh = true;
    while (true) {
        if (!seek(level, fresh)) {
            if (level == 0) break;
            --level;
            fresh = false;
            continue;
        }
        if (level == 0) {
            // Frames without a camera name have no camera to describe.
            if (values[0].null()) {
                fresh = false;
                continue;
            }
            setting.camera = *opt_text(values[0]);
            if (setting.camera.empty()) {
                fresh = false;
                continue;
            }
        }
        if (level + 1 < n) {
            ++level;
            fresh = true;
            continue;
        }
        setting.w = opt_int(values[1]);
        setting.h = opt_int(values[2]);
        setting.px = opt_double(values[3]);
        setting.bx = opt_int(values[4]);
        setting.by = opt_int(values[5]);
        setting.bayer = opt_text(values[6]);
        setting.mode = opt_text(values[7]);
        visit(setting);
        fresh = false;
    }
}

}  // namespace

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
    // Each distinct setting once, in the order of ix_frame_instrument, which
    // holds every column read: found by seeking from one setting to the next,
    // never by stepping over the frames that share one (at a million frames,
    // a walk of the whole index). Spellings outside the components are
    // skipped here.
    for_each_camera_setting(db, [&](const CameraSetting& row) {
        const auto camera = camera_of.find(row.camera);
        if (camera == camera_of.end()) return;
        Facts& f = facts[camera->second];
        if (row.w && row.h && *row.w > 0 && *row.h > 0) f.resolutions.insert({*row.w, *row.h});
        if (row.px && *row.px > 0) f.pixel_sizes.insert(*row.px);
        if (row.bx && row.by && *row.bx > 0 && *row.by > 0) f.binnings.insert({*row.bx, *row.by});
        for (const auto* text : {&row.bayer, &row.mode}) {
            if (!*text || is_blank(**text)) continue;
            (text == &row.bayer ? f.bayer : f.modes).insert(trim(**text));
        }
    });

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
