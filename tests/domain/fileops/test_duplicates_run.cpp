// The duplicate clean-up on real files: plans with their folder claims and
// blocks, runs that park copies on one volume and across two while checking
// the copy that stays, and the undo that puts them back.
#include "domain/fileops/duplicates.h"

#include "base/text.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/move_engine.h"
#include "domain/ingest/volumes.h"
#include "fileops_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace keldary;
using namespace keldary::file_ops;
namespace dups = keldary::file_ops::duplicates;
namespace fs = std::filesystem;

namespace {

// Frames on one catalogued "disk" (a folder standing for its mount).
class DuplicateDisk : public ::testing::Test {
public:
    // The fields initialise in the order they are declared, and each path is built from the one
    // above, so home has to stay first. canonical also needs its folder to exist already.
    test::TempDataHome home;
    fs::path base = fs::canonical(home.root());
    fs::path disk = base / "Disk";
    fs::path parked = base / "Parked";
    int64_t location = 0;

    // The mount point of the real volume, not the disk folder. Catalogue paths are relative to
    // this, so they usually carry the folders leading to the disk as well.
    fs::path mount;

    // The disk is the real volume that holds the folder, labelled for the
    // test, so parked copies on it stay on its storage location.
    void SetUp() override
    {
        fs::create_directories(disk);
        db::session_scope([&](db::Session& s) {
            const auto loc = volumes::get_or_create_storage_location(s, volumes::volume_info(disk.string()));
            // The label becomes the name of the folder the copies are parked under, so it is fixed
            // here instead of depending on the machine that runs the test.
            s.execute("UPDATE storage_location SET label = 'Archive Disk' WHERE id = ?", loc.id);
            location = loc.id;
            mount = loc.last_known_mount.value();
        });
    }

    // Passing no mount stands for a volume that is not connected.
    int64_t add_location(const std::string& label, const std::string& volume_id, const std::optional<std::string>& at)
    {
        return db::session_scope([&](db::Session& s) {
            db::StorageLocation loc;
            loc.label = label;
            loc.volume_id = volume_id;
            loc.last_known_mount = at;
            db::insert(s, loc);
            return loc.id;
        });
    }

    // The catalogue's path of a file below the disk folder.
    std::string rel(const std::string& below_disk)
    {
        // With a volume mounted at /tmp and the disk at /tmp/h/Disk, n1/a.fits becomes
        // h/Disk/n1/a.fits.
        return volumes::relative_path((disk / below_disk).string(), mount);
    }

    // A file below the disk folder and its frame, with its checksum; on
    // another location only the row.
    int64_t add(const std::string& path, const std::string& content, std::optional<int64_t> loc = std::nullopt)
    {
        // Rows on another location share one fixed checksum whatever their content, so two of them
        // already form a group without any file behind them.
        std::string hash = std::string(64, '0');
        std::string stored = path;
        if (!loc) {
            test::write_file(disk / path, content);
            hash = checksums::file_hash(disk / path);
            stored = rel(path);
        }
        return db::session_scope([&](db::Session& s) {
            db::Frame f;
            f.storage_location_id = loc.value_or(location);
            f.relative_path = stored;
            f.file_name = fs::path(path).filename().string();
            f.file_size_bytes = int64_t(content.size());
            f.file_hash = hash;
            f.frame_type = "light";
            db::insert(s, f);
            return f.id;
        });
    }

    std::set<std::string> every_key()
    {
        std::set<std::string> out;
        for (const auto& g : db::session_scope([](db::Session& s) { return dups::groups(s); })) out.insert(g.key);
        return out;
    }
    // Without keys the plan covers each group the catalogue holds at this moment. A given set is
    // passed on unchanged, so a test can ask for a key that does not exist.
    dups::DuplicatePlan plan(const fs::path& root, std::optional<std::set<std::string>> keys = std::nullopt)
    {
        const std::set<std::string> chosen = keys ? *keys : every_key();
        return db::session_scope([&](db::Session& s) { return dups::build_plan(s, chosen, root); });
    }
    Manifest run(const dups::DuplicatePlan& p)
    {
        return db::session_scope([&](db::Session& s) { return dups::execute(s, p); });
    }
    // The first number counts the files restored, including those found back in place already.
    std::pair<int64_t, int64_t> undo(const Manifest& m)
    {
        return db::session_scope([&](db::Session& s) { return dups::undo(s, m); });
    }
    // The reference points into the plan's own items, so the plan has to outlive it. A missing
    // item throws, which ends the test with the frame's id in the message.
    const dups::DuplicateItem& item_of(const dups::DuplicatePlan& p, int64_t frame_id)
    {
        for (const auto& item : p.items)
            if (item.id == frame_id) return item;
        throw std::runtime_error("no item for frame " + std::to_string(frame_id));
    }
};

TEST_F(DuplicateDisk, PlanClaimsOneFolderPerGroupInLocationAndHashOrder)
{
    // The n1 copy of each content sorts first and stays, leaving one surplus copy of the first
    // content and two of the second.
    add("n1/a.fits", "first content");
    const int64_t a2 = add("n2/a.fits", "first content");
    add("n1/b.fits", "second");
    const int64_t b2 = add("n2/b.fits", "second");
    const int64_t b3 = add("n3/b.fits", "second");
    const dups::DuplicatePlan p = plan(parked);

    ASSERT_EQ(p.groups.size(), 2u);
    ASSERT_EQ(p.items.size(), 3u);
    // The group whose checksum sorts first claims the bare label.
    const std::string hash_a = checksums::file_hash(disk / "n1/a.fits");
    const std::string hash_b = checksums::file_hash(disk / "n1/b.fits");
    // Both groups come from the same label and each needs a folder of its own, so the second claim
    // gets the suffix -2. Which group is first depends on the checksums, so the test computes it.
    const std::string first = hash_a < hash_b ? "Archive Disk" : "Archive Disk-2";
    const std::string second = hash_a < hash_b ? "Archive Disk-2" : "Archive Disk";
    EXPECT_EQ(item_of(p, a2).relative_target, fs::path(first) / rel("n2/a.fits"));
    EXPECT_EQ(item_of(p, b2).relative_target, fs::path(second) / rel("n2/b.fits"));
    EXPECT_EQ(item_of(p, b3).target, parked / second / rel("n3/b.fits"));
    for (const auto& item : p.items) {
        EXPECT_EQ(item.status, READY) << item.source;
        // A group's key ends with its checksum, which tells the two groups apart here.
        EXPECT_EQ(item.kept, disk / (item.key.ends_with(hash_a) ? "n1/a.fits" : "n1/b.fits"));
    }
    EXPECT_TRUE(p.can_execute());
    EXPECT_FALSE(p.frees_archive);  // renames on one volume
    // Only surplus copies count: 13 bytes for the one "first content" and 6 for each of the two
    // "second" files, 25 in all.
    EXPECT_EQ(p.required_bytes(), 13 + 6 + 6);

    // An unknown key makes the whole plan fail; it is not skipped silently.
    EXPECT_THROW(plan(parked, std::set<std::string>{"99|nothing"}), dups::DuplicatesError);
}

TEST_F(DuplicateDisk, PlanBlocks)
{
    // arrange receives the fixture because a case may need to change more than files, such as the
    // destination folder.
    struct Case {
        std::string name;
        std::function<void(DuplicateDisk&)> arrange;
        std::string status;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"copies differing only in case claim one target",
         [](DuplicateDisk& d) {
             // A/f.fits sorts first and is kept. The other two would park at paths differing only
             // in case, which are one file on a case-insensitive file system, so the later claim
             // is blocked.
             d.add("A/f.fits", "same");
             d.add("b/F.fits", "same");
             d.add("b/f.fits", "same");
         },
         TARGET_CONFLICT, PARK_SAME_TARGET},
        {"an unmounted volume",
         [](DuplicateDisk& d) {
             // Both rows lie on a location without a mount, so there is no place on this machine
             // where the files could be looked for.
             const int64_t off = d.add_location("Offline", "vol-off", std::nullopt);
             d.add("x/1.fits", "same", off);
             d.add("x/2.fits", "same", off);
         },
         SOURCE_MISSING, PARK_NOT_MOUNTED},
        {"a surplus copy gone",
         [](DuplicateDisk& d) {
             d.add("x/1.fits", "same");
             d.add("x/2.fits", "same");
             fs::remove(d.disk / "x/2.fits");
         },
         SOURCE_MISSING, PARK_NOT_THERE},
        {"the kept copy gone",
         [](DuplicateDisk& d) {
             // x/1.fits sorts first and is the copy meant to stay. With it gone, x/2.fits may be
             // the last one left, so it must not be parked.
             d.add("x/1.fits", "same");
             d.add("x/2.fits", "same");
             fs::remove(d.disk / "x/1.fits");
         },
         SOURCE_MISSING, PARK_KEPT_NOT_THERE},
        {"the kept copy of another size",
         [](DuplicateDisk& d) {
             // The replacement is longer than the 4 bytes catalogued, so planning can tell from
             // the size alone, without reading the content.
             d.add("x/1.fits", "same");
             d.add("x/2.fits", "same");
             test::write_file(d.disk / "x/1.fits", "truncated? no, longer");
         },
         SOURCE_MISSING, PARK_KEPT_NOT_THERE},
        {"the kept copy inside the destination",
         [](DuplicateDisk& d) {
             // Upper-case P sorts before x, so the copy already inside the destination becomes the
             // kept one and the only copy outside it would be parked.
             d.add("Parked/x/1.fits", "same");
             d.add("x/2.fits", "same");
             d.parked = d.disk / "Parked";
         },
         TARGET_CONFLICT, PARK_KEPT_PARKED},
        {"a target already taken",
         [](DuplicateDisk& d) {
             d.add("x/1.fits", "same");
             d.add("x/2.fits", "same");
             // The single group claims the bare label, so this is exactly the path x/2.fits would
             // be parked at.
             test::write_file(d.parked / "Archive Disk" / d.rel("x/2.fits"), "other");
         },
         TARGET_CONFLICT, PARK_TARGET_TAKEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::session_scope([](db::Session& s) { s.execute("DELETE FROM frame"); });
        fs::remove_all(disk);
        fs::remove_all(parked);
        // One case points the destination inside the disk folder, so it is set back before the
        // next case arranges its files.
        parked = base / "Parked";
        fs::create_directories(disk);
        c.arrange(*this);
        const dups::DuplicatePlan p = plan(parked);
        ASSERT_FALSE(p.items.empty());
        // Where two copies claim one target, the blocked one comes later in the items, so the last
        // item is the one to check.
        const auto& last = p.items.back();
        EXPECT_EQ(last.status, c.status);
        EXPECT_EQ(last.reason.value_or(""), c.reason);
        // One blocked item is enough to stop the plan from running, even where an earlier item may
        // be ready.
        EXPECT_FALSE(p.can_execute());
    }
}

TEST_F(DuplicateDisk, OneVolumeRunParksVerifiesAndUndoes)
{
    // night/L_001.fits stays because upper-case L sorts before the c of copy and night sorts
    // before old.
    const int64_t kept = add("night/L_001.fits", "light one");
    const int64_t s1 = add("night/copy/L_001.fits", "light one");
    const int64_t s2 = add("old/L_001.fits", "light one");
    // The file tree and the rows are recorded separately, since an undo has to restore both and
    // either could be right without the other.
    const auto tree_before = test::tree_hashes(disk);
    const auto rows_before = test::frame_states();
    const dups::DuplicatePlan p = plan(parked);
    ASSERT_TRUE(p.can_execute());

    const Manifest m = run(p);
    EXPECT_EQ(m.run_kind(), DUPLICATES);
    // The run's header records the keys of the groups it handled, so the manifest tells on its own
    // which groups were cleaned up.
    EXPECT_EQ(m.run().at("groups"), Json::array({p.groups[0].key}));
    ASSERT_EQ(m.moves().size(), 2u);
    EXPECT_TRUE(m.failures().empty());
    const std::string hash = checksums::file_hash(disk / "night/L_001.fits");
    for (const MoveRecord& line : m.moves()) {
        EXPECT_EQ(line.operation, "duplicates");
        EXPECT_EQ(line.file_hash, hash);  // read from disk before the rename
        // "light one" is 9 bytes long.
        EXPECT_EQ(line.size_bytes, 9);
        EXPECT_EQ(checksums::file_hash(line.target), hash);
        EXPECT_FALSE(fs::exists(line.source));
    }
    const auto states = test::frame_states();
    EXPECT_EQ(states.at(kept).path, disk / "night/L_001.fits");
    EXPECT_EQ(states.at(s1).path, item_of(p, s1).target);
    EXPECT_EQ(states.at(s2).path, item_of(p, s2).target);
    EXPECT_EQ(states.at(s2).hash, hash);

    EXPECT_EQ(undo(m), std::make_pair(int64_t(2), int64_t(0)));
    EXPECT_EQ(test::tree_hashes(disk), tree_before);
    EXPECT_EQ(test::frame_states(), rows_before);
    // The undo marks the run by name, so later code can tell that its parked copies are back.
    EXPECT_EQ(undone_names().count(m.name()), 1u);
    // Again: every file is back already, which the shared undo counts as
    // restored (so a retry after a partial undo completes); nothing moves.
    EXPECT_EQ(undo(m), std::make_pair(int64_t(2), int64_t(0)));
    EXPECT_EQ(test::tree_hashes(disk), tree_before);
    EXPECT_EQ(test::frame_states(), rows_before);
}

// A catalogue another connection keeps locked past every wait at the run's
// end: the copies are parked and the run reports so, the rows keep their old
// places (nothing half written), and recovery points them at the copies.
TEST_F(DuplicateDisk, ACatalogueLockedAtTheRunsEndIsLeftToRecovery)
{
    add("night/L_001.fits", "light one");
    const int64_t s1 = add("night/copy/L_001.fits", "light one");
    const dups::DuplicatePlan p = plan(parked);
    ASSERT_TRUE(p.can_execute());
    const auto rows_before = test::catalogue_paths();
    std::optional<Manifest> m;
    {
        // The inner block releases the lock before recovery runs; recovery has to write the same
        // catalogue. at_commit uses the lock and is declared after it, so it is destroyed first.
        test::WriterLock lock;
        const test::LockAtCommit at_commit(lock, "parking-before-commit", 0);
        // The shortened wait lets the locked commit give up quickly. The run must not throw at
        // that point: the files have already moved, and the caller needs the manifest to learn
        // where they are.
        EXPECT_NO_THROW(m = db::session_scope([&](db::Session& s) {
                            test::short_busy_wait(s);
                            return dups::execute(s, p);
                        }));
        ASSERT_TRUE(m);
        EXPECT_GT(at_commit.found(), 1);
    }
    EXPECT_TRUE(catalogue_follows_later(*m));
    EXPECT_TRUE(fs::exists(item_of(p, s1).target));
    EXPECT_EQ(test::catalogue_paths(), rows_before);

    // Recovery finishes the rows from what the run recorded, after which the same manifest no
    // longer reports the catalogue as behind.
    db::session_scope([](db::Session& s) { recover_interrupted_runs(s); });
    EXPECT_FALSE(catalogue_follows_later(*m));
    EXPECT_EQ(test::frame_states().at(s1).path, item_of(p, s1).target);
}

TEST_F(DuplicateDisk, RunChecksTheKeptCopyAndEachCopyFromDisk)
{
    // moved counts how many of the two surplus copies still park after the damage; the others must
    // each leave a failure with this reason.
    struct Case {
        std::string name;
        std::function<void(DuplicateDisk&)> damage;  // after planning
        int moved;
        std::string reason;
    };
    // The changed contents "contenT" and "Content" keep the 7 bytes of "content", so a size check
    // would pass and only reading the file finds the difference. Damage to the kept copy holds
    // back both surplus copies, while damage to one surplus copy leaves the other free to move.
    const std::vector<Case> cases = {
        {"kept copy with one byte changed: its copies stay",
         [](DuplicateDisk& d) { test::write_file(d.disk / "k/a.fits", "contenT"); }, 0, PARK_KEPT_DIFFERS},
        {"kept copy gone since planning", [](DuplicateDisk& d) { fs::remove(d.disk / "k/a.fits"); }, 0,
         PARK_KEPT_NOT_THERE},
        {"a second row naming the kept file itself",
         [](DuplicateDisk& d) {
             // After this, s/b.fits is a second name of the kept file. Its checksum matches, yet
             // it is no separate copy, so only comparing the identity of the files can refuse it.
             fs::remove(d.disk / "s/b.fits");
             fs::create_hard_link(d.disk / "k/a.fits", d.disk / "s/b.fits");
         },
         1, PARK_SAME_FILE},
        {"a copy changed since its checksum",
         [](DuplicateDisk& d) { test::write_file(d.disk / "s/b.fits", "Content"); }, 1, PARK_COPY_DIFFERS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::session_scope([](db::Session& s) { s.execute("DELETE FROM frame"); });
        fs::remove_all(disk);
        fs::remove_all(parked);
        fs::create_directories(disk);
        add("k/a.fits", "content");
        add("s/b.fits", "content");
        add("s/c.fits", "content");
        const dups::DuplicatePlan p = plan(parked);
        ASSERT_TRUE(p.can_execute());
        const auto kept_before = checksums::file_hash(disk / "k/a.fits");
        c.damage(*this);
        // Taken after the damage, because the run must leave the kept file as it finds it, even
        // when it is already changed. An empty text means the file is gone.
        const auto kept_now = fs::exists(disk / "k/a.fits") ? checksums::file_hash(disk / "k/a.fits") : "";
        const Manifest m = run(p);
        EXPECT_EQ(int(m.moves().size()), c.moved);
        // Each of the two surplus copies either moves or fails, so none can drop out of the
        // manifest unnoticed.
        ASSERT_EQ(int(m.failures().size()), 2 - c.moved);
        EXPECT_NE(m.failures()[0].error.find(c.reason), std::string::npos) << m.failures()[0].error;
        // What failed is still where it was, and the kept file is untouched.
        for (const FailureRecord& f : m.failures()) EXPECT_TRUE(fs::exists(f.source)) << f.source;
        if (!kept_now.empty()) {
            EXPECT_EQ(checksums::file_hash(disk / "k/a.fits"), kept_now);
        }
        (void)kept_before;
    }
}

TEST_F(DuplicateDisk, AcrossVolumesTheCopiesAreCataloguedWhereTheyLie)
{
    test::SecondVolume second(home.root());
    if (!second.available()) GTEST_SKIP() << "no second file system (set KELDARY_TEST_SECOND_VOLUME)";
    const int64_t kept = add("night/a.fits", std::string(300000, 'a'));
    const int64_t s1 = add("night/copy/a.fits", std::string(300000, 'a'));
    const int64_t s2 = add("zz/a.fits", std::string(300000, 'a'));
    const auto before = test::frame_states();
    const dups::DuplicatePlan p = plan(second.path() / "Parked");
    ASSERT_TRUE(p.can_execute());
    // Parking on another volume copies the bytes away, so the archive gains space, unlike a rename
    // within one volume.
    EXPECT_TRUE(p.frees_archive);
    const Manifest m = run(p);
    ASSERT_EQ(m.moves().size(), 2u);
    const auto after = test::frame_states();
    EXPECT_EQ(after.at(kept), before.at(kept));
    for (int64_t id : {s1, s2}) {
        // The row has to follow the file to its new storage location with its checksum unchanged,
        // otherwise the undo could not match them again.
        EXPECT_EQ(after.at(id).path, item_of(p, id).target);
        EXPECT_EQ(after.at(id).hash, before.at(id).hash);
        EXPECT_FALSE(fs::exists(before.at(id).path));
    }
    // The two parked copies are one content on the destination's volume now.
    const auto found = db::session_scope([](db::Session& s) { return dups::groups(s); });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].location_id, location);
    EXPECT_EQ(undo(m), std::make_pair(int64_t(2), int64_t(0)));
    EXPECT_EQ(test::frame_states(), before);
}

TEST_F(DuplicateDisk, AParkedCopyThatSortsFirstIsNeverParkedAgain)
{
    // The destination on the archive disk, sorting before the original's folder.
    add("night/a.fits", "content");
    // night/a.fits sorts first and stays in this first run, so this is the copy that gets parked.
    add("night/b.fits", "content");
    const Manifest m = run(plan(disk / "Parked"));
    ASSERT_EQ(m.moves().size(), 1u);
    const auto found = db::session_scope([](db::Session& s) { return dups::groups(s); });
    ASSERT_EQ(found.size(), 1u);
    // The inner rel gives the catalogue path that parking keeps below the label folder; the outer
    // one turns the parked file's place on the disk into a catalogue path in turn. Upper-case P
    // sorts before n, so the parked copy is now the kept one.
    EXPECT_EQ(found[0].kept, rel("Parked/Archive Disk/" + rel("night/b.fits")));
    // A second clean-up into another folder would park the last original.
    const dups::DuplicatePlan again = plan(base / "Elsewhere");
    // The one surplus copy is now night/a.fits. The destination is a new folder, so the block has
    // to come from knowing that the kept copy lies in the folder of an earlier run.
    ASSERT_EQ(again.items.size(), 1u);
    EXPECT_EQ(again.items[0].reason.value_or(""), PARK_KEPT_PARKED);
    EXPECT_FALSE(again.can_execute());
    // Once the first run is undone its folder is no parking folder any more.
    EXPECT_EQ(undo(m).first, 1);
}

TEST_F(DuplicateDisk, UndoRefusesAnotherKindsRun)
{
    Manifest other = Manifest::create(parked, OFFLOAD);
    // The run is finished and read back from its path, so the refusal rests on the kind written in
    // the manifest, not on an unfinished run.
    other.finish(0, 0);
    EXPECT_THROW(undo(Manifest::open(other.path())), ValueError);
}

TEST_F(DuplicateDisk, AFullDestinationFailsEachCopyWithoutAPartial)
{
    test::SecondVolume second(home.root());
    if (!second.available()) GTEST_SKIP() << "no second file system (set KELDARY_TEST_SECOND_VOLUME)";
    // Three large files make one kept and two surplus copies, and the tiny pair adds one more
    // surplus copy that can succeed after or before the large ones fail.
    add("k/a.fits", std::string(200000, 'x'));
    add("s/a.fits", std::string(200000, 'x'));
    add("s/b.fits", std::string(200000, 'x'));
    add("t/small.fits", "tiny");
    add("u/small.fits", "tiny");
    const dups::DuplicatePlan p = plan(second.path() / "Parked");
    ASSERT_TRUE(p.can_execute());
    const auto before = test::frame_states();
    // An open database connection must not be carried across a fork, so the catalogue is let go
    // first.
    db::reset();
    // A file-size limit in a child stands for a destination that fills up.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default this signal ends the process. Ignored, it lets the oversized write fail with
        // an ordinary error that the run can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // The 200000-byte copies exceed this limit and the 4-byte one fits. The limit holds for
        // each file the child writes, not just the parked copies.
        struct rlimit limit {
            100000, 100000
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // A failed expectation in the child would not reach the parent's test result, so the
        // outcome travels as the exit code: 0 as expected, 2 for wrong counts, 3 for an exception.
        int code = 0;
        try {
            const Manifest m = db::session_scope([&](db::Session& s) { return dups::execute(s, p); });
            code = m.moves().size() == 1 && m.failures().size() == 2 ? 0 : 2;
        } catch (...) {
            code = 3;
        }
        // _exit does not flush buffered output, hence the flush by hand. It also skips the
        // fixture's destructors, which would otherwise clean up the folder the parent still needs.
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no valid exit code, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(test::partial_files(second.path()).empty());
    // The large copies stayed; the small one moved and is catalogued there.
    const auto after = test::frame_states();
    int moved = 0;
    for (const auto& [id, state] : after) {
        EXPECT_EQ(state.hash, before.at(id).hash);
        // The comparison adds 1 for each row whose path changed; of the five rows only
        // u/small.fits should.
        moved += state.path != before.at(id).path;
    }
    EXPECT_EQ(moved, 1);
}

}  // namespace
