#pragma once
// The catalogue's marks around each commit of this process, for readers that
// keep what they read across commits that could not change it.
//
// While a CommitMarks is alive, each commit of this process takes the mark
// just before it (while it holds the writer lock, so no other commit can come
// between) and the mark just after it, which it gives only when no other
// commit of this process began in between. A mark counts the sightings of
// change, not the commits: a commit of another process landing in the instant
// between the writer lock's release and the mark after is not told apart. The change listeners, called on the
// committing thread, find both in commit_marks(): a reader holding something
// read under the mark before, that the commit's kinds cannot have changed,
// may keep it under the mark after. Only such a commit carries it over: when
// the mark before is not the one it holds, something else came in between.
#include "db/catalogue_version.h"

#include <optional>

namespace keldary::db {

class CommitMarks {
public:
    CommitMarks();
    ~CommitMarks();
    CommitMarks(const CommitMarks&) = delete;
    CommitMarks& operator=(const CommitMarks&) = delete;
};

struct MarksAround {
    std::optional<CatalogueMark> before;
    std::optional<CatalogueMark> after;
};

// The marks of the commit whose change notice the calling thread's listeners
// are being told; both absent outside that call, when no CommitMarks lives,
// or when a mark could not be had.
MarksAround commit_marks();

// For the commit hooks: the mark the calling thread's commit took before it
// (handed over once), and the mark now.
std::optional<CatalogueMark> take_mark_before_commit();
std::optional<CatalogueMark> mark_after_commit();
// Set by the commit hook around telling the listeners.
void set_commit_marks(MarksAround marks);

}  // namespace keldary::db
