#pragma once
// Statements over a list of frame ids of any length.
#include "db/engine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keldary::db {

// Runs the statement `sql_for(where)` once per chunk of `ids`, where `where`
// is "id IN (?,…)" with kMaxBoundIds marks. The text is the same whatever the
// count: the marks not needed are bound to NULL, which no id equals, since a
// statement per count would each stay prepared for the connection's life.
template <typename SqlFor>
void run_by_id_chunks(Session& db, const std::vector<int64_t>& ids, SqlFor&& sql_for)
{
    std::string marks;
    for (size_t i = 0; i < kMaxBoundIds; ++i) marks += i ? ",?" : "?";
    const std::string where = "id IN (" + marks + ")";
    for (size_t from = 0; from < ids.size(); from += kMaxBoundIds) {
        auto& st = db.prepare(sql_for(where));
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

}  // namespace keldary::db
