/*
 * Deletes stored verdict heads that no frame refers to, from a given id upwards.
 */
#include "db/verdict_context.h"

#include "db/engine.h"

namespace keldary::db::verdict_context {

int remove_unreferenced(Session& db, int64_t from_id)
{
    auto& st = db.prepare("DELETE FROM verdict_context WHERE id >= ? AND NOT EXISTS (SELECT 1 FROM frame WHERE "
                          "frame.analysis_context_id = verdict_context.id)");
    st.bind_all(from_id);
    st.run();
    st.reset();
    // Still the DELETE's count: a reset changes no rows.
    return db.conn().changes();
}

}  // namespace keldary::db::verdict_context
