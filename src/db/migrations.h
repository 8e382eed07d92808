#pragma once
// In-process schema migration. Every engine brings its file to the newest
// schema revision before any unit of work runs: a new file gets the schema
// from the declaration (db/schema.h) and the head revision recorded; a file
// from before revisions were recorded is stamped at the first revision and
// upgraded; any other file is upgraded from its recorded revision.
//
// The revision scripts lie in the "migrations" folder beside the program:
//   env.sql                 the environment, run at the start of every stamp or
//                           upgrade inside the opening's transaction
//   revision.sql.template   the template for a new revision script
//   versions/*.sql          one script per revision; its header names the
//                           revision and its predecessor:
//                             -- revision: 0002
//                             -- down_revision: 0001
//                             -- message: what changed
// A script's statements run in order; a line "-- downgrade" ends the upgrade
// and starts the down step (plain statements back to the predecessor). A table change is written as a batch
// block, carried out as a table rebuild (new table, rows copied, old dropped)
// within the one transaction, foreign-key checks deferred to its end:
//   -- batch: <table>
//   CREATE TABLE <table> (...new definition...);
//   CREATE INDEX ... ON <table> (...);          (optional: else the old indexes return)
//   -- set: <column> = <expression over the old columns>   (optional)
//   -- end batch
#include "base/errors.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace keldary::db {

class Engine;
class Connection;

KELDARY_DEFINE_ERROR(MigrationError, DatabaseError)
// The database records a revision that no script here names: a newer program
// wrote it. Raised before anything is copied or changed.
KELDARY_DEFINE_ERROR(NewerRevisionError, MigrationError)

inline constexpr const char* kRevisionTable = "keldary_revision";  // one row, column version_num
inline constexpr const char* kInitialRevision = "0001";
inline constexpr const char* kEnvironmentFile = "env.sql";
inline constexpr const char* kTemplateFile = "revision.sql.template";
inline constexpr const char* kVersionsFolder = "versions";

enum class SchemaAction { Created, Adopted, Upgraded };
// "created", "adopted" or "upgraded".
std::string to_string(SchemaAction action);

struct Revision {
    std::string id;
    std::optional<std::string> down_revision;
    std::string message;
    std::filesystem::path file;
};

// The shipped migration folder ("migrations" in the program's share folder).
std::filesystem::path migrations_dir();
// The folder every engine of the process migrates from: migrations_dir()
// unless another was set (tests); setting absent returns to the shipped one.
std::filesystem::path script_location();
void set_script_location(std::optional<std::filesystem::path> location);

// Every revision script in the folder's "versions", in file-name order. Throws
// MigrationError for a missing folder, a script without a revision header, or
// two scripts naming the same revision.
std::vector<Revision> read_revisions(const std::filesystem::path& script_location);
// The chain from the first revision to the head. Throws MigrationError when the
// scripts form several heads, a broken link or a loop.
std::vector<Revision> revision_chain(const std::filesystem::path& script_location);
// The head revision; absent when there are no revisions.
std::optional<std::string> head_revision(const std::filesystem::path& script_location);

// The revision recorded in the database; absent when the revision table is
// missing or empty.
std::optional<std::string> stored_revision(Connection& conn);
std::optional<std::string> stored_revision(Engine& engine);

// Runner operations, on the caller's connection and inside its transaction.
// stamp: records the revision (creating the revision table) without running anything.
void stamp(Connection& conn, const std::filesystem::path& script_location, const std::string& revision);
// upgrade: runs every revision after the recorded one up to the head, in chain
// order, recording each as it completes. Returns the ids it ran.
std::vector<std::string> upgrade(Connection& conn, const std::filesystem::path& script_location);
// downgrade: runs the down steps of the revisions after `target` back to it,
// newest first, recording each predecessor as it completes. Returns the ids it
// undid. Throws MigrationError for an unknown target, a target after the stored
// revision, or a revision on the way without a down step.
std::vector<std::string> downgrade(Connection& conn, const std::filesystem::path& script_location,
                                   const std::string& target);

// Creates, adopts or upgrades the schema of the engine's file from
// script_location(). Whether anything is pending is read in a read
// transaction; the writer lock is taken only when something is, so an
// up-to-date catalogue opens while another program writes to it. Errors roll
// the opening back and propagate; a revision no script names raises
// NewerRevisionError and leaves the file and the copies untouched.
SchemaAction ensure_current(Engine& engine);
SchemaAction ensure_current(Engine& engine, const std::filesystem::path& script_location);

// Replaces the "migration" copy taken before an upgrade (by default the database
// copies' take_migration_copy) with another action that returns the copy's path
// or throws; an empty hook restores the default. Called with no transaction open.
using PreUpgradeCopyHook = std::function<std::filesystem::path(Engine& engine)>;
void set_pre_upgrade_copy_hook(PreUpgradeCopyHook hook);

}  // namespace keldary::db
