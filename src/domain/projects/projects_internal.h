#pragma once
// What the dossier's reads share across their files: the conditions and sums
// their statements are built of, the binding of id lists, the reading of
// optional columns, and the goal progress the dossier and goal_progress()
// both make from the same figures.
#include "db/engine.h"
#include "domain/night/line_tally.h"
#include "domain/projects/capture_goals.h"
#include "domain/projects/projects.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldary::projects::internal {

// A raw light that is its capture's first catalogued copy: figures count
// each subframe once, however many storage locations hold it.
extern const std::string CAPTURED_LIGHT;

extern const std::string SECONDS;

std::string usable_seconds_sum();
std::string count_if(const std::string& condition);

// Id lists reach SQL as one bound JSON array, so any number of panels or
// blocks is one statement and never runs into the parameter limit.
extern const char* const IDS;

std::string json_ids(const std::vector<int64_t>& ids);

double opt_seconds(const db::Statement& st, int col);

// A column's text equals an optional text (absent meaning NULL).
bool same_text(const std::optional<std::string>& a, const db::Statement& st, int col);

// The line entries of one frame's decided verdict into the tally, from the
// frame's filter, exposure, verdict status, source and stored detail.
void count_line_entries(db::Session& db, assessment::LineTally& tally, const db::Statement& st, int filter_col,
                        int exposure_col, int status_col, int source_col, int detail_col);

// The goals with their progress from the usable time of the filters and lines.
std::vector<CaptureGoalProgress> progress_of(const std::vector<capture_goals::StoredGoal>& goals,
                                             const std::vector<FilterAnalysis>& filters,
                                             const std::vector<assessment::LineSummary>& lines);

// A column's text, absent when it is NULL or empty.
std::optional<std::string> opt_text_nonempty(const db::Statement& st, int col);

}  // namespace keldary::projects::internal
