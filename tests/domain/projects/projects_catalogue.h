/*
 * Seeds judged lights, filter definitions and capture goals for the project tests with plain SQL,
 * past the domain calls under test. Each helper runs in a session scope of its own, so its rows
 * are written before the test opens the scope it reads in. The JSON constants at the end serve as
 * line lists for the filter definitions.
 */
#pragma once
// The figure fixture with the verdict columns the dossier reads: frames are
// written through the stats fixture, then given a verdict source and reason.
#include "support/stats_fixture.h"

#include <optional>
#include <string>

namespace keldary::test {

class ProjectsCatalogue : public StatsCatalogue {
protected:
    // A light with a model verdict on the given lines ("Ha" usable, "OIII" not: {{"Ha", true}, {"OIII", false}}).
    int64_t judged(int64_t project_id, std::optional<int64_t> session_id, const std::string& filter, double exposure,
                   const std::string& status, const std::string& lines_json, const std::string& source = "orbel_window",
                   std::optional<std::string> reason = std::nullopt,
                   std::optional<std::string> captured_at = std::nullopt)
    {
        // The list is pasted in unparsed before the closing brace, so a caller may append further
        // keys after it, which then stand beside "lines" in the same object.
        const int64_t id = frame({.project_id = project_id,
                                  .session_id = session_id,
                                  .exposure = exposure,
                                  .status = status,
                                  .detail = "{\"lines\": " + lines_json + "}",
                                  .captured_at = captured_at,
                                  .filter = filter});
        db::session_scope([&](db::Session& s) {
            s.execute("UPDATE frame SET analysis_status_source = ?, analysis_status_reason = ? WHERE id = ?", source,
                      reason, id);
        });
        return id;
    }
    void describe(const std::string& raw_name, const std::string& kind, const std::string& lines_json)
    {
        db::session_scope([&](db::Session& s) {
            // An empty lines_json goes in as an absent value, not as empty text.
            s.execute("INSERT INTO filter_definition (raw_name, kind, lines) VALUES (?, ?, ?)", raw_name, kind,
                      lines_json.empty() ? std::optional<std::string>() : std::optional<std::string>(lines_json));
        });
    }
    void goal(int64_t project_id, const std::string& kind, const std::string& label, double seconds,
              std::optional<int64_t> frames = std::nullopt)
    {
        db::session_scope([&](db::Session& s) {
            // The label is bound twice, as written and for lower(), which in SQLite folds ASCII
            // letters only and leaves spaces alone, so pass labels that need no other normalizing.
            s.execute("INSERT INTO capture_goal (project_id, kind, label, normalized_label, target_seconds,"
                      " target_frames, created_at, updated_at) VALUES (?, ?, ?, lower(?), ?, ?, 'x', 'x')",
                      project_id, kind, label, label, seconds, frames);
        });
    }
};

inline const char* const HA_7 = R"([{"line": "Ha", "center_nm": 656.3, "bandwidth_nm": 7.0}])";
inline const char* const O3_7 = R"([{"line": "OIII", "center_nm": 500.7, "bandwidth_nm": 7.0}])";
inline const char* const DUO_7 =
    R"([{"line": "Ha", "center_nm": 656.3, "bandwidth_nm": 7.0}, {"line": "OIII", "center_nm": 500.7, "bandwidth_nm": 7.0}])";

}  // namespace keldary::test
