#pragma once
// Small catalogues for the merge, separation and grouping tests: projects,
// capture blocks, frames, aliases, processing output, goals and stacking plans
// written row by row, a text dump of every table to compare a catalogue before
// and after, and a write trap that aborts the n-th row change.
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/stacking/stacking.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace keldary::test {

struct StructureBuilder {
    db::Session& s;
    int64_t location_id = 0;
    int serial = 0;

    explicit StructureBuilder(db::Session& session) : s(session)
    {
        if (auto id = s.scalar_int("SELECT id FROM storage_location ORDER BY id LIMIT 1")) {
            location_id = *id;
            serial = int(s.scalar_int("SELECT COUNT(*) FROM frame").value_or(0) +
                         s.scalar_int("SELECT COUNT(*) FROM pipeline_artifact").value_or(0));
            return;
        }
        db::StorageLocation loc;
        loc.label = "Archive";
        loc.volume_id = "vol-test";
        db::insert(s, loc);
        location_id = loc.id;
    }

    int64_t project(const std::string& name, std::optional<int64_t> mosaic = std::nullopt)
    {
        db::Project p;
        p.name = name;
        p.mosaic_id = mosaic;
        db::insert(s, p);
        return p.id;
    }

    int64_t block(std::optional<int64_t> project_id, std::optional<std::string> night = std::nullopt,
                  std::optional<std::string> filter = std::string("Ha"))
    {
        db::ObservingSession b;
        b.project_id = project_id;
        b.session_date = std::move(night);
        b.filter_name = std::move(filter);
        b.instrument = std::string("ASI2600MM");
        db::insert(s, b);
        return b.id;
    }

    struct FrameSpec {
        std::optional<int64_t> block;
        std::optional<int64_t> project;
        std::string type = "light";
        std::optional<std::string> object;
        std::optional<double> ra;
        std::optional<double> dec;
        double exposure = 300.0;
    };

    int64_t frame(const FrameSpec& f)
    {
        db::Frame row;
        row.session_id = f.block;
        row.project_id = f.project;
        row.storage_location_id = location_id;
        row.relative_path = "lights/f" + std::to_string(++serial) + ".fits";
        row.file_name = "f" + std::to_string(serial) + ".fits";
        row.frame_type = f.type;
        row.object = f.object;
        row.frame_ra_deg = f.ra;
        row.frame_dec_deg = f.dec;
        row.exposure_seconds = f.exposure;
        db::insert(s, row);
        return row.id;
    }

    void alias(const std::string& raw, int64_t project_id)
    {
        db::ObjectAlias a;
        a.raw_object = raw;
        a.project_id = project_id;
        db::insert(s, a);
    }

    int64_t artifact(std::optional<int64_t> project_id)
    {
        db::PipelineArtifact a;
        a.storage_location_id = location_id;
        a.project_id = project_id;
        a.relative_path = "out/a" + std::to_string(++serial) + ".xisf";
        db::insert(s, a);
        return a.id;
    }

    int64_t goal(int64_t project_id, const std::string& kind, const std::string& label, double seconds,
                 std::optional<int64_t> frames = std::nullopt)
    {
        db::CaptureGoal g;
        g.project_id = project_id;
        g.kind = kind;
        g.label = label;
        g.normalized_label = casefold(collapse_white_space(label));
        g.target_seconds = seconds;
        g.target_frames = frames;
        db::insert(s, g);
        return g.id;
    }

    int64_t plan(int64_t project_id, const std::string& name)
    {
        db::StackingPlan p;
        p.project_id = project_id;
        p.name = name;
        p.normalized_name = stacking::normalize_plan_name(name);
        db::insert(s, p);
        return p.id;
    }
};

// The record time stamps a row gets when it is written (a project written
// again by a take-back is "created now"); a dump that compares what a user
// sees leaves them out.
inline bool is_record_stamp(const std::string& column)
{
    static const std::vector<std::string> stamps{"created_at",       "updated_at",     "merged_at",
                                                 "confirmed_at",     "first_seen_at",  "last_seen_at",
                                                 "first_scanned_at", "last_scanned_at"};
    return std::find(stamps.begin(), stamps.end(), column) != stamps.end();
}

enum class Stamps { Kept, Left };

// Every row of every table of the catalogue, sorted, as text; with
// Stamps::Left, without the record time stamps.
inline std::string catalogue_dump(db::Session& s, const std::vector<std::string>& only = {},
                                  Stamps stamps = Stamps::Kept)
{
    std::vector<std::string> tables = only;
    if (tables.empty()) {
        // A contentless full-text table cannot be read back; its shadow tables are.
        auto& st = s.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
                             " AND name != 'alembic_version' AND sql NOT LIKE 'CREATE VIRTUAL TABLE%' ORDER BY name");
        while (st.step()) tables.push_back(st.get_text(0));
        st.reset();
    }
    std::string out;
    for (const auto& t : tables) {
        out += "== " + t + "\n";
        // Sorted rows: some tables (full-text shadow tables) have no rowid.
        std::vector<std::string> rows;
        auto st = s.conn().prepare("SELECT * FROM \"" + t + "\"");
        while (st->step()) {
            std::string row;
            for (int c = 0; c < st->column_count(); ++c) {
                if (stamps == Stamps::Left && is_record_stamp(st->column_name(c))) continue;
                row += (c ? "|" : "") + (st->is_null(c) ? std::string("NULL") : st->get_text(c));
            }
            rows.push_back(std::move(row));
        }
        std::sort(rows.begin(), rows.end());
        for (const auto& r : rows) out += r + "\n";
    }
    return out;
}

inline int64_t total_changes(db::Session& s) { return sqlite3_total_changes64(s.conn().handle()); }

// Temporary triggers on the tables the structure operations write: the n-th
// row inserted, updated or deleted aborts its statement. Lives on the
// connection until disarm() (or the connection closes).
inline void arm_write_trap(db::Session& s, int64_t n)
{
    s.exec("CREATE TEMP TABLE IF NOT EXISTS write_trap (seen INTEGER, fire_at INTEGER)");
    s.exec("DELETE FROM temp.write_trap");
    s.execute("INSERT INTO temp.write_trap VALUES (0, ?)", n);
    for (const char* table : {"project", "session", "frame", "object_alias", "pipeline_artifact", "stacking_plan",
                              "capture_goal", "project_merge", "app_setting"})
        for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
            const std::string name = std::string("trap_") + table + "_" + op;
            s.exec("CREATE TEMP TRIGGER IF NOT EXISTS " + name + " AFTER " + op + " ON main." + table +
                   " BEGIN UPDATE write_trap SET seen = seen + 1;"
                   " SELECT RAISE(ABORT, 'write trap') WHERE (SELECT seen >= fire_at FROM write_trap); END");
        }
}

inline void disarm_write_trap(db::Session& s) { s.exec("UPDATE temp.write_trap SET fire_at = 1000000000"); }

inline int64_t trapped_writes(db::Session& s) { return s.scalar_int("SELECT seen FROM temp.write_trap").value_or(0); }

}  // namespace keldary::test
