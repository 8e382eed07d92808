#pragma once
// Moving frames in place to another project (a merge, its take-back, a
// separation) fires the rollups' per-row update triggers for every frame
// moved: a handful of statements and checksum look-ups each, which for a
// project of twenty thousand frames costs a large share of the move. A writer
// moving that many holds those triggers instead and folds the moved frames by
// the chunk: their contributions taken out of the rollups as the frames stand
// before the move, added back as they stand after it, and the groups the move
// left empty dropped. The counts are those the triggers would have left.
//
// Only for moves that leave the frames' checksums and locations alone, as the
// rollups' own fold_frames require. Small moves keep the triggers: holding
// changes the schema, and every connection then prepares its statements again.
#include "db/bulk_write_hold.h"
#include "db/capture_rollup.h"
#include "db/engine.h"
#include "db/light_group_rollup.h"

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

    // `ids`: every frame the move may change (a frame that stays as it was
    // is taken out and added back unchanged). `fold_from` other than the
    // default is for tests, which fold small moves too.
    RollupMoveFold(Session& db, std::vector<int64_t> ids, size_t fold_from = kFoldFromFrames)
        : db_(db), ids_(std::move(ids))
    {
        if (ids_.empty() || ids_.size() < fold_from) return;
        hold_.emplace(db_, std::vector<std::string>{rollup::kUpdateTrigger, light_group_rollup::kUpdateTrigger});
        // A catalogue at an older revision may lack a rollup: only a rollup
        // whose trigger was there is folded.
        const auto held = hold_->held();
        capture_ = std::find(held.begin(), held.end(), rollup::kUpdateTrigger) != held.end();
        light_groups_ = std::find(held.begin(), held.end(), light_group_rollup::kUpdateTrigger) != held.end();
        fold(false);
    }
    RollupMoveFold(const RollupMoveFold&) = delete;
    RollupMoveFold& operator=(const RollupMoveFold&) = delete;

    // After the move: the frames added back as they now stand, the emptied
    // groups dropped, the triggers created again. Without it (an error on the
    // way) the transaction rolls back, and the hold with it.
    void finish()
    {
        if (!hold_) return;
        fold(true);
        if (capture_) db_.execute("DELETE FROM capture_rollup WHERE stored_frames = 0");
        if (light_groups_) db_.execute(light_group_rollup::detail::drop_empty_sql());
        hold_->finish();
        hold_.reset();
    }

    bool folding() const { return hold_.has_value(); }

private:
    void fold(bool add)
    {
        if (capture_) rollup::fold_frames(db_, ids_, add);
        if (light_groups_) light_group_rollup::fold_frames(db_, ids_, add);
    }

    Session& db_;
    std::vector<int64_t> ids_;
    std::optional<BulkWriteHold> hold_;
    bool capture_ = false;
    bool light_groups_ = false;
};

}  // namespace keldary::db
