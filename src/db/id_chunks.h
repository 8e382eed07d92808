#pragma once
// Statements over a list of frame ids of any length.
#include "db/engine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keldary::db {

// "id IN (?,…)" with kMaxBoundIds marks, for a chunk of ids. The text is the
// same whatever the count: the marks not needed are bound to NULL, which no
// id equals, since a statement per count would each stay prepared for the
// connection's life.
inline const std::string& id_chunk_where()
{
    static const std::string where = [] {
        std::string marks;
        for (size_t i = 0; i < kMaxBoundIds; ++i) marks += i ? ",?" : "?";
        return "id IN (" + marks + ")";
    }();
    return where;
}

// Runs each of `statements` (texts holding id_chunk_where()) once per chunk
// of `ids`, all of them on one chunk before the next: statements reading the
// same rows then find their pages still in the connection's cache.
inline void run_by_id_chunks_together(Session& db, const std::vector<int64_t>& ids,
                                      const std::vector<std::string>& statements)
{
    for (size_t from = 0; from < ids.size(); from += kMaxBoundIds)
        for (const auto& sql : statements) {
            auto& st = db.prepare(sql);
            for (size_t i = 0; i < kMaxBoundIds; ++i) {
                if (from + i < ids.size())
                    st.bind(int(i + 1), ids[from + i]);
                else
                    st.bind(int(i + 1), nullptr);
            }
            st.run();
            st.reset();
        }
}

// Runs the statement `sql_for(id_chunk_where())` once per chunk of `ids`.
template <typename SqlFor>
void run_by_id_chunks(Session& db, const std::vector<int64_t>& ids, SqlFor&& sql_for)
{
    run_by_id_chunks_together(db, ids, {sql_for(id_chunk_where())});
}

}  // namespace keldary::db
