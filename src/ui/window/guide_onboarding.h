#pragma once
// How far the first evening's groundwork has got: the getting-started tour
// marks a step "Already done" instead of asking for it again.
#include <QString>

#include <cstdint>
#include <set>

namespace keldary::db {
class Session;
}

namespace keldary::ui::onboarding {

inline constexpr const char* ARCHIVE = "archive";
inline constexpr const char* SETUP = "setup";
inline constexpr const char* SITE = "site";
inline constexpr const char* ASSIGN = "assign";
inline constexpr const char* PROJECTS = "projects";

struct Progress {
    int64_t frames = 0;
    int64_t setups = 0;
    int64_t sites = 0;
    int64_t outstanding_blocks = 0;
    int64_t projects = 0;

    // The requirement keys the archive satisfies.
    std::set<QString> completed() const;
    bool operator==(const Progress&) const = default;
};

// Five counts, one query each (the outstanding blocks are the ones bulk
// assignment counts); cheap enough to run whenever the tour opens.
Progress read(db::Session& s);

}  // namespace keldary::ui::onboarding
