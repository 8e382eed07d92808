#pragma once
// Moving frames in place to another project (a merge, its take-back, a
// separation) fires the rollups' per-row update triggers for every frame
// moved: a handful of statements and checksum look-ups each, which for a
// project of twenty thousand frames costs a large share of the move. A writer
// moving that many holds those triggers instead and moves the frames'
// contributions itself: what the rollups count of a frame does not depend on
// its project, only the row it is counted under does. So the moved frames are
// read once, grouped as the rollups group them, taken away under their old
// project and added under the new one, and the groups the move left empty are
// dropped. The counts are those the triggers would have left.
//
// Small moves keep the triggers: holding changes the schema, and every
// connection then prepares its statements again.
#include "db/bulk_write_hold.h"
#include "db/capture_rollup.h"
#include "db/engine.h"
#include "db/id_chunks.h"
#include "db/light_group_rollup.h"
#include "db/page_cache_hold.h"
#include "db/sqlite.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db {

class RollupMoveFold {
public:
    // Below this many frames the triggers do the work.
    static constexpr size_t kFoldFromFrames = 1000;

    // Holds the triggers when `frames` (how many the move takes in all)
    // reaches `fold_from`; another `fold_from` is for tests, which fold small
    // moves too.
    RollupMoveFold(Session& db, size_t frames, size_t fold_from = kFoldFromFrames) : db_(db)
    {
        if (frames == 0 || frames < fold_from) return;
        hold_.emplace(db_, std::vector<std::string>{rollup::kUpdateTrigger, light_group_rollup::kUpdateTrigger});
        // A catalogue at an older revision may lack a rollup: only a rollup
        // whose trigger was there is kept here.
        const auto held = hold_->held();
        const auto holds = [&](const char* name) { return std::find(held.begin(), held.end(), name) != held.end(); };
        capture_ = holds(rollup::kUpdateTrigger);
        light_groups_ = holds(light_group_rollup::kUpdateTrigger);
    }
    RollupMoveFold(const RollupMoveFold&) = delete;
    RollupMoveFold& operator=(const RollupMoveFold&) = delete;

    // Before the move: `ids` are exactly the frames it gives the project `to`
    // (absent: no project), and it changes nothing else of them. Each frame
    // is named in one call at most.
    void move(std::vector<int64_t> ids, std::optional<int64_t> to)
    {
        if (!hold_) return;
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        if (ids.empty()) return;
        std::vector<std::string> reads;
        if (capture_) reads.push_back(capture_read());
        if (light_groups_) reads.push_back(light_group_read());
        {
            // Both views read a chunk's frames before the next chunk: the
            // second finds the rows' pages in a cache that holds a chunk.
            std::optional<PageCacheHold> cache;
            if (PageCacheHold::size_kib(db_) < kChunkCacheKib) cache.emplace(db_, kChunkCacheKib);
            run_by_id_chunks_together(db_, ids, reads);
        }
        if (capture_) move_capture(to.value_or(0));
        if (light_groups_) move_light_groups(to.value_or(0));
    }

    // After the move: the triggers created again. Without it (an error on the
    // way) the transaction rolls back, and the hold with it.
    void finish()
    {
        if (!hold_) return;
        hold_->finish();
        hold_.reset();
    }

    bool folding() const { return hold_.has_value(); }

private:
    // A chunk's rows for both views, a first overflow page each and the
    // indexes' paths, with room to spare: at most a few pages per frame.
    static constexpr int64_t kChunkCacheKib = int64_t(kMaxBoundIds) * 16;

    // The moved frames' groups, summed as the rollup sums them, into a
    // scratch table of the connection's own; the statement reading them.
    std::string capture_read()
    {
        using namespace rollup;
        const std::string keys = detail::kKeys;
        std::string sums;
        for (const auto& c : sum_columns()) sums += std::string(sums.empty() ? "" : ", ") + "sum(" + c + ")";
        db_.exec("CREATE TEMP TABLE IF NOT EXISTS moved_capture_parts AS SELECT " + keys + ", " +
                 detail::joined(sum_columns()) + " FROM capture_rollup WHERE 0");
        db_.exec("DELETE FROM temp.moved_capture_parts");
        return "INSERT INTO temp.moved_capture_parts SELECT " + keys + ", " + sums + " FROM frame_rollup_part WHERE " +
            id_chunk_where() + " GROUP BY " + keys;
    }

    // Taken away under their project and added under the new one.
    void move_capture(int64_t to)
    {
        using namespace rollup;
        const std::string keys = detail::kKeys, columns = detail::joined(sum_columns());
        std::string sums, negated, updates;
        for (const auto& c : sum_columns()) {
            sums += std::string(sums.empty() ? "" : ", ") + "sum(" + c + ")";
            negated += std::string(negated.empty() ? "" : ", ") + "-" + c;
            updates += std::string(updates.empty() ? "" : ", ") + c + " = " + c + " + excluded." + c;
        }
        const std::string tail = " ON CONFLICT (" + keys + ") DO UPDATE SET " + updates;
        db_.exec("INSERT INTO capture_rollup (" + keys + ", " + columns + ") SELECT " + keys + ", " + negated +
                 " FROM temp.moved_capture_parts WHERE 1" + tail);
        db_.execute("INSERT INTO capture_rollup (" + keys + ", " + columns + ") SELECT session_key, ?, location_id, " +
                        sums + " FROM temp.moved_capture_parts GROUP BY session_key, location_id" + tail,
                    to);
        db_.exec("DELETE FROM capture_rollup WHERE stored_frames = 0");
        db_.exec("DELETE FROM temp.moved_capture_parts");
    }

    // The same for the light groups.
    std::string light_group_read()
    {
        using namespace light_group_rollup;
        const std::string keys = detail::plain_keys();
        db_.exec("CREATE TEMP TABLE IF NOT EXISTS moved_light_group_parts AS SELECT " + keys +
                 ", lights, usable_lights, 0 AS first_id FROM light_group_rollup WHERE 0");
        db_.exec("DELETE FROM temp.moved_light_group_parts");
        return "INSERT INTO temp.moved_light_group_parts SELECT " + keys +
            ", count(*), sum(usable), min(id) FROM light_group_part WHERE " + id_chunk_where() + " GROUP BY " + keys;
    }

    // Groups the move makes anew take their rows in the order of their first
    // light, as the rollup's own folds do.
    void move_light_groups(int64_t to)
    {
        using namespace light_group_rollup;
        const std::string keys = detail::plain_keys();
        std::string others;
        for (const auto& [column, source] : detail::key_sources()) others += ", " + column;
        db_.exec("INSERT INTO light_group_rollup (" + keys + ", lights, usable_lights) SELECT " + keys +
                 ", -lights, -usable_lights FROM temp.moved_light_group_parts WHERE 1" + detail::upsert_tail());
        db_.execute("INSERT INTO light_group_rollup (" + keys + ", lights, usable_lights) SELECT session_key, ?" +
                        others + ", sum(lights), sum(usable_lights) FROM temp.moved_light_group_parts GROUP BY " +
                        "session_key" + others + " ORDER BY min(first_id)" + detail::upsert_tail(),
                    to);
        db_.exec(detail::drop_empty_sql());
        db_.exec("DELETE FROM temp.moved_light_group_parts");
    }

    Session& db_;
    std::optional<BulkWriteHold> hold_;
    bool capture_ = false;
    bool light_groups_ = false;
};

}  // namespace keldary::db
