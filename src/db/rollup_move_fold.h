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
// Most moves take every frame a rollup row counts (a merge takes a whole
// project's blocks): such a row is moved itself, from the rollup, and its
// frames are not read at all. Only the frames of a block and project that the
// move splits (a separation leaving darks behind, a partial merge) are read.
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
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db {

// A frame a move takes, with the block and project (0 for none) it is
// counted under before the move.
struct MovedFrame {
    int64_t id = 0;
    int64_t session_key = 0;
    int64_t project_key = 0;
};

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

    // Before the move: `frames` are exactly the frames it gives the project
    // `to` (absent: no project), and it changes nothing else of them. Each
    // frame is named in one call at most. The keys must be the frames' own:
    // a block and project whose frames all appear here are moved by their
    // rollup rows alone.
    void move(std::vector<MovedFrame> frames, std::optional<int64_t> to)
    {
        if (!hold_) return;
        std::sort(frames.begin(), frames.end(), [](const MovedFrame& a, const MovedFrame& b) { return a.id < b.id; });
        frames.erase(std::unique(frames.begin(), frames.end(),
                                 [](const MovedFrame& a, const MovedFrame& b) { return a.id == b.id; }),
                     frames.end());
        if (frames.empty()) return;
        const int64_t target = to.value_or(0);
        const std::set<Key> whole = whole_groups(frames);
        std::vector<int64_t> ids;
        for (const auto& f : frames)
            if (!whole.count(Key{f.session_key, f.project_key})) ids.push_back(f.id);

        std::vector<std::string> reads;
        if (capture_) reads.push_back(capture_read());
        if (light_groups_) reads.push_back(light_group_read());
        if (!ids.empty()) {
            // Both views read a chunk's frames before the next chunk: the
            // second finds the rows' pages in a cache that holds a chunk.
            std::optional<PageCacheHold> cache;
            if (PageCacheHold::size_kib(db_) < kChunkCacheKib) cache.emplace(db_, kChunkCacheKib);
            run_by_id_chunks_together(db_, ids, reads);
        }
        for (const auto& [session, project] : whole) {
            // Frames staying under their own project change no row.
            if (project == target) continue;
            if (capture_) take_whole_capture_rows(session, project);
            if (light_groups_) take_whole_light_group_rows(session, project, target);
        }
        if (capture_) move_capture(target);
        if (light_groups_) move_light_groups(target);
    }

    // The frames with these ids with the keys they are counted under now, for
    // a mover that did not read them with its frames: one look-up per frame.
    std::vector<MovedFrame> where_they_stand(const std::vector<int64_t>& ids)
    {
        std::vector<MovedFrame> out;
        if (!hold_) return out;
        out.reserve(ids.size());
        for (size_t from = 0; from < ids.size(); from += kMaxBoundIds) {
            auto& st = db_.prepare("SELECT id, ifnull(session_id, 0), ifnull(project_id, 0) FROM frame WHERE " +
                                   id_chunk_where());
            for (size_t i = 0; i < kMaxBoundIds; ++i) {
                if (from + i < ids.size())
                    st.bind(int(i + 1), ids[from + i]);
                else
                    st.bind(int(i + 1), nullptr);
            }
            while (st.step()) out.push_back({st.get_int(0), st.get_int(1), st.get_int(2)});
            st.reset();
        }
        return out;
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
    using Key = std::pair<int64_t, int64_t>;  // block, project

    // The blocks and projects every frame of which the move takes: the
    // capture rollup counts every frame row, copies included, so a group
    // holds no other frame when its rows count as many as move. Without the
    // capture rollup every frame is read.
    std::set<Key> whole_groups(const std::vector<MovedFrame>& frames)
    {
        std::set<Key> whole;
        if (!capture_) return whole;
        std::map<Key, int64_t> moving;
        for (const auto& f : frames) ++moving[Key{f.session_key, f.project_key}];
        auto& st =
            db_.prepare("SELECT sum(stored_frames) FROM capture_rollup WHERE session_key = ? AND project_key = ?");
        for (const auto& [key, count] : moving) {
            st.bind_all(key.first, key.second);
            if (st.step() && !st.is_null(0) && st.get_int(0) == count) whole.insert(key);
            st.reset();
        }
        return whole;
    }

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

    // A group's rows join the moved parts as they stand.
    void take_whole_capture_rows(int64_t session, int64_t project)
    {
        const std::string keys = rollup::detail::kKeys, columns = rollup::detail::joined(rollup::sum_columns());
        db_.execute("INSERT INTO temp.moved_capture_parts SELECT " + keys + ", " + columns +
                        " FROM capture_rollup WHERE session_key = ? AND project_key = ?",
                    session, project);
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

    // A group's rows take the new project in place, keeping their places
    // among the rows; a row whose key the new project holds already joins the
    // moved parts and is added to that row.
    void take_whole_light_group_rows(int64_t session, int64_t project, int64_t to)
    {
        db_.execute("UPDATE OR IGNORE light_group_rollup SET project_key = ? WHERE session_key = ? AND project_key = ?",
                    to, session, project);
        db_.execute(
            "INSERT INTO temp.moved_light_group_parts SELECT " + light_group_rollup::detail::plain_keys() +
                ", lights, usable_lights, NULL FROM light_group_rollup WHERE session_key = ? AND project_key = ?",
            session, project);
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
