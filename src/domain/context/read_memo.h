#pragma once
// The last answer of one read over the frames, kept for the next asker on the
// same thread's connection while nothing was written since. The Equipment
// page asks, in one unit of work, for the spellings and then for the folded
// components, one walk of every frame each; the second is answered here.
//
// The key is the catalogue version (commits of this process and of others)
// and the rows this connection changed, so a write in the asker's own open
// unit of work, committed or not, is never answered from before it.
#include "db/catalogue_version.h"

#include <cstdint>
#include <optional>

namespace keldary::db {
class Session;
}

namespace keldary::context {

// Rows inserted, changed or removed on the session's connection since it was
// opened, triggers included.
int64_t rows_changed(db::Session& db);

template <class T>
class ReadMemo {
public:
    template <class Read>
    T get(db::Session& db, Read&& read)
    {
        const Key now{db::catalogue_version(db), rows_changed(db)};
        if (key_ && *key_ == now) return value_;
        key_.reset();
        value_ = read();
        key_ = now;
        return value_;
    }

private:
    struct Key {
        db::CatalogueVersion version;
        int64_t changes = 0;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> key_;
    T value_{};
};

}  // namespace keldary::context
