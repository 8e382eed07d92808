// The quarantine page over a real scanned archive, driven through its slots
// with the folder chooser and question boxes answered by the test.
#include "ui/safety/quarantine_page.h"

#include "db/selections.h"
#include "domain/fileops/fileops_fixture.h"
#include "domain/safety/quarantine.h"
#include "support/context_catalogue_support.h"
#include "support/event_wait.h"
#include "support/gui_statements.h"
#include "support/kit_test_util.h"
#include "ui/kit/components.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/window/settings_writes.h"
#include "ui/window/test_settings_file.h"

#include "signal_count.h"
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::ui;
namespace fs = std::filesystem;

namespace {

using test::wait_for;

const std::string REJECT = R"({"lines": [{"line": "Ha", "usable": false}]})";
const std::string DUAL = R"({"lines": [{"line": "Ha", "usable": true}, {"line": "OIII", "usable": false}]})";
const std::string KEEP = R"({"lines": [{"line": "Ha", "usable": true}, {"line": "OIII", "usable": true}]})";

class QuarantinePageTest : public ::testing::Test {
protected:
    test::ArchiveFixture archive{2};
    fs::path root = fs::canonical(archive.home.root()) / "Archive";
    QString chosen;
    int chooser_calls = 0;
    std::vector<QString> informed;

    void SetUp() override
    {
        fs::create_directories(root);
        chosen = QString::fromStdString(root.string());
    }
    std::unique_ptr<QuarantinePage> make_page()
    {
        auto page = std::make_unique<QuarantinePage>();
        page->choose_folder = [this](const QString&, const QString&) {
            ++chooser_calls;
            return chosen;
        };
        page->confirm = [](const QString&, const QString&) { return true; };
        page->inform = [this](const QString&, const QString& text) { informed.push_back(text); };
        return page;
    }
    // Waits until the page's read has landed: the page reads off the
    // window's thread and shows its old rows until then.
    static void settle(QuarantinePage& page)
    {
        ASSERT_TRUE(wait_for([&] { return !page.loading(); }));
    }
    // Plans a quarantine of the rejected lights, carries it out and waits
    // until its run has reported (the page's changes counted reach `runs`)
    // and the page's read after it has landed.
    static void quarantine_rejected(QuarantinePage& page, const test::SignalCount& changed, int runs)
    {
        page.plan_quarantine();
        ASSERT_TRUE(wait_for([&] { return !page.planning(); }));
        page.carry_out();
        ASSERT_TRUE(wait_for([&] { return changed.count() == runs; }));
        settle(page);
    }
    std::vector<int64_t> lights()
    {
        return db::session_scope([](db::Session& s) {
            std::vector<int64_t> out;
            auto& st = s.prepare("SELECT frame.id FROM frame JOIN session ON session.id = frame.session_id WHERE " +
                                 selections::raw_lights("frame") +
                                 " AND frame.project_id IS NOT NULL AND session.session_date IS NOT NULL "
                                 "ORDER BY frame.relative_path");
            while (st.step()) out.push_back(st.get_int(0));
            st.reset();
            return out;
        });
    }
    void verdict(int64_t id, const std::string& detail)
    {
        db::session_scope([&](db::Session& s) {
            s.execute("UPDATE frame SET analysis_status_source = 'orbel_window', analysis_detail = ? WHERE id = ?",
                      detail, id);
        });
    }
};

TEST_F(QuarantinePageTest, FourPotsAndNoSetsWithoutAssessment)
{
    auto page = make_page();
    page->reload();
    settle(*page);
    ASSERT_EQ(page->pots_model()->rowCount(), 4);
    EXPECT_EQ(page->pots_model()->data(page->pots_model()->index(2, 0)).toString(), "No line usable");
    EXPECT_EQ(page->pots_model()->data(page->pots_model()->index(2, 1)).toLongLong(), 0);
    EXPECT_EQ(page->_sets_model()->rowCount(), 0);
    EXPECT_EQ(page->rail_count(), 0);
    // Unknown frame: only a reload.
    page->show_frame(999999);
    settle(*page);
    EXPECT_EQ(page->tabs()->currentIndex(), 0);
}

// The note under the pots stands clear of the table, whole, at the window
// sizes a user has.
TEST_F(QuarantinePageTest, ThePotsNoteStandsClearOfTheTable)
{
    for (const QSize size : {QSize(1440 - theme::NAV_DOCK_MAX, 820), QSize(1024 - theme::NAV_DOCK_MAX, 620)}) {
        SCOPED_TRACE(size.width());
        auto page = make_page();
        page->resize(size);
        page->show();
        page->reload();
        settle(*page);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        auto* note = page->findChild<QLabel*>(QStringLiteral("quarantinePotsNote"));
        ASSERT_NE(note, nullptr);
        QTableView* pots = nullptr;
        for (auto* table : page->findChildren<QTableView*>())
            if (table->model() == page->pots_model()) pots = table;
        ASSERT_NE(pots, nullptr);
        const int table_bottom = pots->mapTo(page.get(), QPoint(0, pots->height())).y();
        const int note_top = note->mapTo(page.get(), QPoint(0, 0)).y();
        EXPECT_GE(note_top - table_bottom, theme::SPACE_XS) << "the note sits on the table's edge";
        EXPECT_GE(note->height(), note->heightForWidth(note->width())) << "the note is cut";
        page->hide();
    }
}

TEST_F(QuarantinePageTest, PartialFramesFeedSetsOnlyWhileTicked)
{
    const auto ids = lights();
    verdict(ids[0], DUAL);
    auto page = make_page();
    page->reload();
    settle(*page);
    EXPECT_EQ(page->_sets_model()->rowCount(), 1);
    page->include_partial()->setChecked(false);
    settle(*page);
    EXPECT_EQ(page->_sets_model()->rowCount(), 0);
    page->include_partial()->setChecked(true);
    settle(*page);
    page->tabs()->setCurrentIndex(2);
    page->show_frame(ids[0]);
    settle(*page);
    EXPECT_EQ(page->tabs()->currentIndex(), 0);
    EXPECT_EQ(page->pots_table()->currentIndex().row(), 1);
    EXPECT_EQ(page->sets_table()->currentIndex().row(), 0);
    page->show_frame(ids[1]);  // no verdict: not assessed, no set
    settle(*page);
    EXPECT_EQ(page->pots_table()->currentIndex().row(), 3);
    EXPECT_FALSE(page->sets_table()->selectionModel()->hasSelection());
}

// The archive root chosen for a plan is remembered without the window
// rewriting the settings file: while another writer (or a slow disk) holds
// the file, the window goes on turning, the next plan offers the folder just
// chosen, and the file gets it afterwards.
TEST_F(QuarantinePageTest, TheWindowNeverWaitsForTheSettingsFile)
{
    const auto ids = lights();
    verdict(ids[0], REJECT);
    auto page = make_page();
    page->reload();
    settle(*page);
    const QString file = QSettings("KELDARY", "KELDARY").fileName();
    fs::create_directories(QFileInfo(file).path().toStdString());
    {
        // Held far longer than any wait here: a window that waited for the
        // file would have planned only once it was let go.
        test::SettingsFileHeld held(file, 30'000);
        page->plan_quarantine();
        ASSERT_TRUE(wait_for([&] { return !page->planning(); }));
        EXPECT_TRUE(held.held()) << "the plan was made while the settings file was held";
        QString offered;
        page->choose_folder = [&](const QString&, const QString& start) {
            offered = start;
            return QString();
        };
        page->plan_quarantine();
        EXPECT_EQ(offered, chosen);
        // Still held: the second plan did not wait for the writer either.
        EXPECT_TRUE(held.held()) << "the second plan waited until the settings file was let go";
    }
    settings_writes::flush();
    EXPECT_EQ(test::settings_on_disk(file, QStringLiteral("organise/root")).toString(), chosen);
}

TEST_F(QuarantinePageTest, PlanRunUndo)
{
    const auto ids = lights();
    verdict(ids[0], REJECT);
    verdict(ids[1], REJECT);
    auto page = make_page();
    test::SignalCount changed(page.get(), &Page::changed);
    test::SignalCount finished(page->work(), &WorkReporter::finished);
    page->reload();
    settle(*page);
    EXPECT_FALSE(page->undo_button()->isEnabled());

    page->plan_quarantine();

    ASSERT_TRUE(wait_for([&] { return !page->planning(); }));
    EXPECT_TRUE(page->plan_label()->text().startsWith("The plan moves 2 subframes ("))
        << page->plan_label()->text().toStdString();
    EXPECT_TRUE(page->carry_out_button()->isEnabled());
    settings_writes::flush();
    EXPECT_EQ(QSettings("KELDARY", "KELDARY").value("organise/root").toString(), chosen);

    // Cancelling the chooser keeps the plan.
    chosen.clear();
    page->plan_return();
    ASSERT_TRUE(wait_for([&] { return !page->planning(); }));
    EXPECT_TRUE(page->carry_out_button()->isEnabled());
    EXPECT_TRUE(page->plan() && !page->plan()->moves.empty());
    chosen = QString::fromStdString(root.string());

    page->carry_out();
    EXPECT_FALSE(page->plan_quarantine_button()->isEnabled());
    EXPECT_FALSE(page->undo_button()->isEnabled());
    ASSERT_TRUE(wait_for([&] { return changed.count() == 1; }));
    settle(*page);
    EXPECT_TRUE(page->plan_label()->text().startsWith("Done. Recorded in quarantine-"))
        << page->plan_label()->text().toStdString();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(page->carry_out_button()->isEnabled());
    EXPECT_TRUE(page->undo_button()->isEnabled());
    EXPECT_EQ(page->pots_model()->data(page->pots_model()->index(2, 3)).toString(), "2");

    // Every reject is in quarantine now: nothing to do.
    page->plan_quarantine();
    ASSERT_TRUE(wait_for([&] { return !page->planning(); }));
    EXPECT_TRUE(page->plan_label()->text().startsWith("The plan moves 0 subframes ("));
    EXPECT_TRUE(page->plan_label()->text().endsWith("Nothing to do."));
    EXPECT_FALSE(page->carry_out_button()->isEnabled());

    page->undo_last_run();
    ASSERT_TRUE(wait_for([&] { return !page->running(); }));
    settle(*page);
    // The engine counts each frame and each companion that went back.
    const QString put_back = page->plan_label()->text();
    EXPECT_TRUE(put_back.endsWith(" put back, 0 could not be.")) << put_back.toStdString();
    // The Undo button is on another tab than the label: the answer is also shown in a box.
    ASSERT_FALSE(informed.empty());
    EXPECT_EQ(informed.back(), put_back);
    EXPECT_GE(put_back.section(' ', 0, 0).toInt(), 2);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(page->pots_model()->data(page->pots_model()->index(2, 3)).toString(), "");
    // Offered again; the engine counts what is already back as put back.
    EXPECT_TRUE(page->undo_button()->isEnabled());
    page->undo_last_run();
    ASSERT_TRUE(wait_for([&] { return !page->running(); }));
    EXPECT_EQ(page->plan_label()->text(), put_back);
    EXPECT_EQ(changed.count(), 3);
}

// Undo is offered from what the page's read found on disk, and the run it
// names is opened on the undo's own thread: a manifest gone since the read
// fails the undo as a reported error, and the next read stops offering it.
TEST_F(QuarantinePageTest, UndoFollowsTheReadAndReportsAVanishedRun)
{
    const auto ids = lights();
    verdict(ids[0], REJECT);
    auto page = make_page();
    test::SignalCount changed(page.get(), &Page::changed);
    test::SignalCount failed(page->work(), &WorkReporter::failed);
    page->reload();
    settle(*page);
    ASSERT_NO_FATAL_FAILURE(quarantine_rejected(*page, changed, 1));
    ASSERT_TRUE(page->undo_button()->isEnabled());

    const auto manifests = file_ops::list_manifests(file_ops::QUARANTINE);
    ASSERT_EQ(manifests.size(), 1u);
    std::filesystem::remove(manifests.front());
    page->undo_last_run();
    ASSERT_TRUE(wait_for([&] { return !page->running(); }));
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(changed.count(), 1);

    page->reload();
    settle(*page);
    EXPECT_FALSE(page->undo_button()->isEnabled());
}

TEST_F(QuarantinePageTest, UndoRightAfterARunUndoesThatRunBeforeTheReadLands)
{
    // A run's own record is the newest one: Undo offers it the moment the
    // run reports, not only once the page's read has listed the runs again,
    // and never an older run in the meantime.
    const auto ids = lights();
    verdict(ids[0], REJECT);
    auto page = make_page();
    test::SignalCount changed(page.get(), &Page::changed);
    page->reload();
    settle(*page);
    ASSERT_NO_FATAL_FAILURE(quarantine_rejected(*page, changed, 1));

    verdict(ids[1], REJECT);
    page->plan_quarantine();
    ASSERT_TRUE(wait_for([&] { return !page->planning(); }));
    bool offered = false;
    // Called from the run's report itself, before any queued answer of the
    // read it starts can reach the page.
    QObject::connect(page->work(), &WorkReporter::finished, page.get(), [&] {
        offered = page->undo_button()->isEnabled();
        page->undo_last_run();
    });
    page->carry_out();
    ASSERT_TRUE(wait_for([&] { return changed.count() == 3; }));
    ASSERT_TRUE(wait_for([&] { return !page->running(); }));
    EXPECT_TRUE(offered);
    const auto quarantined = [](int64_t id) {
        return db::session_scope([&](db::Session& s) {
            return s.scalar_int("SELECT quarantined_at IS NOT NULL FROM frame WHERE id = ?", id).value_or(-1);
        });
    };
    EXPECT_EQ(quarantined(ids[0]), 1);
    EXPECT_EQ(quarantined(ids[1]), 0);
}

TEST_F(QuarantinePageTest, PlansAreBuiltOffTheWindowsThreadAndTheNewestRequestWins)
{
    const auto ids = lights();
    verdict(ids[0], REJECT);
    verdict(ids[1], REJECT);
    auto page = make_page();
    test::SignalCount failed(page->work(), &WorkReporter::failed);
    {
        test::GuiStatements gui;
        page->plan_quarantine();
        EXPECT_EQ(gui.count(), 0) << gui.statements();
    }
    ASSERT_TRUE(wait_for([&] { return !page->planning(); }));
    ASSERT_TRUE(page->carry_out_button()->isEnabled());
    const QString quarantine_text = page->plan_label()->text();
    ASSERT_TRUE(quarantine_text.startsWith("The plan moves 2 subframes (")) << quarantine_text.toStdString();

    // While the next plan is built the earlier one stays on show but cannot
    // be carried out.
    page->plan_return();
    EXPECT_TRUE(page->planning());
    EXPECT_FALSE(page->carry_out_button()->isEnabled());
    EXPECT_EQ(page->plan_label()->text(), quarantine_text);
    page->carry_out();
    EXPECT_FALSE(page->running());

    // Asked again before either answer was taken: only the newest request's
    // plan is ever applied, however late the older one ends.
    page->plan_quarantine();
    page->plan_return();
    ASSERT_TRUE(wait_for([&] { return !page->planning(); }));
    test::settle_for(200);
    EXPECT_TRUE(page->plan_label()->text().startsWith("The plan brings 0 subframes ("))
        << page->plan_label()->text().toStdString();
    ASSERT_TRUE(page->plan());
    EXPECT_TRUE(page->plan()->moves.empty());
    EXPECT_FALSE(page->carry_out_button()->isEnabled());
    EXPECT_EQ(failed.count(), 0);

    // A page shut down while it plans hears nothing of that plan.
    page->plan_quarantine();
    page->shutdown();
    EXPECT_FALSE(page->planning());
    test::settle_for(100);
    EXPECT_TRUE(page->plan_label()->text().startsWith("The plan brings 0 subframes ("));
    EXPECT_FALSE(page->carry_out_button()->isEnabled());
}

TEST_F(QuarantinePageTest, ReloadsOffTheWindowsThreadAndTheNewestRequestWins)
{
    const auto ids = lights();
    verdict(ids[0], DUAL);
    auto page = make_page();
    test::SignalCount loaded(page.get(), &Page::loaded);
    // The off-screen render waits on this protocol for the page's rows.
    EXPECT_FALSE(page->has_report());
    {
        // Neither asking nor taking the answer reads on the window's thread,
        // for a reload as for a frame to show.
        test::GuiStatements gui;
        page->reload();
        settle(*page);
        page->show_frame(ids[0]);
        settle(*page);
        EXPECT_EQ(gui.count(), 0) << gui.statements();
    }
    ASSERT_EQ(loaded.count(), 2);
    EXPECT_TRUE(page->has_report());
    EXPECT_TRUE(page->error().isEmpty());
    ASSERT_EQ(page->_sets_model()->rowCount(), 1);
    EXPECT_EQ(page->rail_count(), 1);
    EXPECT_EQ(page->pots_table()->currentIndex().row(), 1);

    // Until the answer arrives the page shows what it showed, the rail count
    // with it.
    page->include_partial()->setChecked(false);
    EXPECT_TRUE(page->loading());
    EXPECT_TRUE(page->busy());
    EXPECT_EQ(page->_sets_model()->rowCount(), 1);
    EXPECT_EQ(page->rail_count(), 1);
    settle(*page);
    EXPECT_EQ(page->_sets_model()->rowCount(), 0);
    EXPECT_EQ(page->rail_count(), 0);
    ASSERT_EQ(loaded.count(), 3);

    // Asked three times before any answer was taken: only the newest is
    // shown, however late an older read ends.
    page->pots_table()->setCurrentIndex(QModelIndex());
    page->include_partial()->setChecked(true);
    page->show_frame(ids[0]);
    page->include_partial()->setChecked(false);
    settle(*page);
    test::settle_for(200);
    EXPECT_EQ(loaded.count(), 4);
    EXPECT_EQ(page->_sets_model()->rowCount(), 0);
    // The frame asked for is selected by the newest read, which looked it up.
    EXPECT_EQ(page->pots_table()->currentIndex().row(), 1);

    // A page shut down while it reads hears nothing of that read.
    page->include_partial()->setChecked(true);
    page->shutdown();
    EXPECT_FALSE(page->loading());
    test::settle_for(200);
    EXPECT_EQ(loaded.count(), 4);
    EXPECT_EQ(page->_sets_model()->rowCount(), 0);
    EXPECT_EQ(page->rail_count(), 0);
}

TEST_F(QuarantinePageTest, SkippedFramesAreCountedByReason)
{
    const auto ids = lights();
    verdict(ids[0], REJECT);
    verdict(ids[1], REJECT);
    const auto plan = db::session_scope([&](db::Session& s) { return safety::build_quarantine_plan(s, root); });
    for (const auto& m : plan.moves) test::write_file(m.target, "taken");
    auto page = make_page();
    page->plan_quarantine();
    ASSERT_TRUE(wait_for([&] { return !page->planning(); }));
    EXPECT_EQ(page->plan_label()->text().toStdString().substr(page->plan_label()->text().toStdString().find(" 2 left")),
              " 2 left alone (2× a file already sits at the target). Nothing to do.");
}

TEST_F(QuarantinePageTest, ExportReportsAndErrorsAreReported)
{
    const auto ids = lights();
    verdict(ids[0], KEEP);
    auto page = make_page();
    test::SignalCount failed(page->work(), &WorkReporter::failed);
    page->reload();
    chosen = QString::fromStdString((archive.home.root() / "sets").string());
    page->export_sets();
    ASSERT_TRUE(wait_for([&] { return !page->running(); }));
    ASSERT_EQ(informed.size(), 1u);
    EXPECT_EQ(informed[0], "2 working sets, 2 subframes, 2 hard linked.");
    EXPECT_EQ(page->plan_label()->text(), informed[0]);

    // An export folder that is a file: reported, label kept.
    test::write_file(archive.home.root() / "a-file", "x");
    chosen = QString::fromStdString((archive.home.root() / "a-file" / "sets").string());
    page->export_sets();
    ASSERT_TRUE(wait_for([&] { return !page->running(); }));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), "Export failed");
    EXPECT_EQ(page->plan_label()->text(), informed[0]);
}

}  // namespace

namespace {

// How one move run ends, as the page reports it on its own thread.
struct MoveRunCase {
    const char* name;
    bool archive_disk_gone;  // the archive's known mount is an empty folder when the run starts
    bool shut_down_at_once;  // the window closes while the run goes
    int quarantined;         // frames in quarantine afterwards
    int finished, failed, changed;
    const char* label_start;
};

class QuarantineMoveRun : public QuarantinePageTest, public ::testing::WithParamInterface<MoveRunCase> {};

}  // namespace

TEST_P(QuarantineMoveRun, EndsAsReported)
{
    const MoveRunCase& c = GetParam();
    const auto ids = lights();
    verdict(ids[0], REJECT);
    verdict(ids[1], REJECT);
    auto page = make_page();
    test::SignalCount changed(page.get(), &Page::changed);
    test::SignalCount finished(page->work(), &WorkReporter::finished);
    test::SignalCount failed(page->work(), &WorkReporter::failed);
    page->reload();
    page->plan_quarantine();
    ASSERT_TRUE(wait_for([&] { return !page->planning(); }));
    ASSERT_TRUE(page->carry_out_button()->isEnabled());
    const QString plan_text = page->plan_label()->text();
    if (c.archive_disk_gone)
        db::session_scope(
            [&](db::Session& s) { s.execute("UPDATE storage_location SET last_known_mount = ?", root.string()); });

    page->carry_out();
    ASSERT_TRUE(page->running());
    if (c.shut_down_at_once) {
        // A run is never cut short: the shutdown waits for it, and the page
        // hears nothing of it afterwards.
        page->shutdown();
        EXPECT_FALSE(page->running());
        wait_for([] { return false; }, 100);
    } else {
        ASSERT_TRUE(wait_for([&] { return !page->running(); }));
        QApplication::processEvents();
    }
    EXPECT_EQ(finished.count(), c.finished);
    EXPECT_EQ(failed.count(), c.failed);
    EXPECT_EQ(changed.count(), c.changed);
    EXPECT_TRUE(page->plan_label()->text().startsWith(QString::fromUtf8(c.label_start)))
        << page->plan_label()->text().toStdString();
    if (c.shut_down_at_once) EXPECT_EQ(page->plan_label()->text(), plan_text);
    const auto in_quarantine = db::session_scope([](db::Session& s) {
        return s.scalar_int("SELECT count(*) FROM frame WHERE quarantined_at IS NOT NULL").value_or(-1);
    });
    EXPECT_EQ(in_quarantine, c.quarantined);
    EXPECT_FALSE(page->carry_out_button()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Quarantine, QuarantineMoveRun,
    ::testing::Values(MoveRunCase{"completes", false, false, 2, 1, 0, 1, "Done. Recorded in quarantine-"},
                      MoveRunCase{"archive_disk_gone_fails_and_moves_nothing", true, false, 0, 0, 1, 0,
                                  "The run failed."},
                      MoveRunCase{"window_closed_mid_run_completes_and_reports_nothing", false, true, 2, 0, 0, 0,
                                  "The plan moves 2 subframes ("}),
    [](const ::testing::TestParamInfo<MoveRunCase>& info) { return std::string(info.param.name); });

namespace {

// Moving files is never the answer Return gives: the page's own question
// box offers No as its default, as every other question of the program does.
TEST_F(QuarantinePageTest, TheQuestionDefaultsToNo)
{
    QuarantinePage page;
    QMessageBox::StandardButton seen = QMessageBox::NoButton;
    bool asked = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        asked = true;
        seen = box->standardButton(box->defaultButton());
        box->reject();
    });
    EXPECT_FALSE(page.confirm(QStringLiteral("Move files"), QStringLiteral("Continue?")));
    EXPECT_TRUE(asked);
    EXPECT_EQ(seen, QMessageBox::No);
}

// The undo and the export as file runs of their own: started from the
// window's thread without a statement there, controls off while they run,
// and a window closed mid-run waits for the files and reports nothing.
struct FileRunCase {
    const char* name;
    bool undo;               // else the export
    bool shut_down_at_once;  // the window closes while the run goes
    const char* label_part;  // in the label once the run has reported
    size_t informed;
    int changed;
};

class QuarantineFileRun : public QuarantinePageTest, public ::testing::WithParamInterface<FileRunCase> {};

}  // namespace

TEST_P(QuarantineFileRun, RunsOffTheWindowsThread)
{
    const FileRunCase& c = GetParam();
    const auto ids = lights();
    verdict(ids[0], REJECT);
    verdict(ids[1], KEEP);
    auto page = make_page();
    page->reload();
    if (c.undo) {
        page->plan_quarantine();
        ASSERT_TRUE(wait_for([&] { return !page->planning(); }));
        page->carry_out();
        ASSERT_TRUE(wait_for([&] { return !page->running(); }));
        QApplication::processEvents();
    } else {
        chosen = QString::fromStdString((archive.home.root() / "sets").string());
    }
    test::SignalCount changed(page.get(), &Page::changed);
    test::SignalCount finished(page->work(), &WorkReporter::finished);
    test::SignalCount failed(page->work(), &WorkReporter::failed);
    const QString label = page->plan_label()->text();
    {
        test::StatementCounter window_statements(db::init()->connection());
        c.undo ? page->undo_last_run() : page->export_sets();
        EXPECT_EQ(window_statements.count(), 0);
    }
    ASSERT_TRUE(page->running());
    for (QPushButton* control : {page->plan_quarantine_button(), page->plan_return_button(), page->carry_out_button(),
                                 page->undo_button(), page->export_button()})
        EXPECT_FALSE(control->isEnabled()) << control->text().toStdString();
    // A second start while one runs does nothing.
    page->undo_last_run();
    page->export_sets();

    if (c.shut_down_at_once) {
        page->shutdown();
        EXPECT_FALSE(page->running());
        wait_for([] { return false; }, 100);
        EXPECT_EQ(page->plan_label()->text(), label);
    } else {
        ASSERT_TRUE(wait_for([&] { return !page->running(); }));
        QApplication::processEvents();
        EXPECT_TRUE(page->plan_label()->text().contains(QString::fromUtf8(c.label_part)))
            << page->plan_label()->text().toStdString();
        EXPECT_TRUE(page->export_button()->isEnabled());
        EXPECT_TRUE(page->plan_quarantine_button()->isEnabled());
    }
    EXPECT_EQ(informed.size(), c.informed);
    EXPECT_EQ(changed.count(), c.changed);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(failed.count(), 0);
    // Never cut short: the files are where the run puts them either way.
    if (c.undo) {
        const auto in_quarantine = db::session_scope([](db::Session& s) {
            return s.scalar_int("SELECT count(*) FROM frame WHERE quarantined_at IS NOT NULL").value_or(-1);
        });
        EXPECT_EQ(in_quarantine, 0);
    } else {
        EXPECT_TRUE(fs::is_directory(archive.home.root() / "sets"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Quarantine, QuarantineFileRun,
    ::testing::Values(FileRunCase{"undo_completes", true, false, " put back, 0 could not be.", 1, 1},
                      FileRunCase{"undo_window_closed_mid_run_reports_nothing", true, true, "", 0, 0},
                      FileRunCase{"export_completes", false, false, "2 working sets, 2 subframes, 2 hard linked.", 1,
                                  0},
                      FileRunCase{"export_window_closed_mid_run_reports_nothing", false, true, "", 0, 0}),
    [](const ::testing::TestParamInfo<FileRunCase>& info) { return std::string(info.param.name); });
