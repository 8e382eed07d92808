// The Assistant's run history over many recorded runs: the page draws the
// newest runs and offers the older ones on request, in the same order a full
// listing has, and what it needs of each manifest is read once per program.
#include "base/paths.h"
#include "domain/fileops/fileops_fixture.h"
#include "domain/fileops/manifest.h"
#include "domain/fileops/run_summary.h"
#include "support/event_wait.h"
#include "ui/fileops/organise_page.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace keldary;
using namespace keldary::ui;
namespace fs = std::filesystem;

namespace {

// A finished organise run numbered `sequence` that moved one file, under a
// name whose clock runs backwards (so names alone would order them wrongly).
fs::path write_run(int sequence, const std::string& kind = file_ops::ORGANISE)
{
    const std::string name = kind + "-20260101-" + std::to_string(900000 - sequence) + ".jsonl";
    const fs::path path = manifest_dir() / name;
    std::ofstream out(path);
    out << "{\"kind\": \"run\", \"run_kind\": \"" << kind
        << "\", \"started_at\": \"2026-01-01T00:00:00+00:00\", \"root\": \"/archive\", \"dry_run\": false, "
           "\"format_version\": 2, \"sequence\": "
        << sequence << "}\n"
        << "{\"kind\": \"move\", \"frame_id\": " << sequence << ", \"source\": \"/capture/L_" << sequence
        << ".fits\", \"target\": \"/archive/L_" << sequence
        << ".fits\", \"operation\": \"rename\", \"file_hash\": null, \"size_bytes\": 10, \"at\": "
           "\"2026-01-01T00:00:01+00:00\"}\n"
        << "{\"kind\": \"end\", \"finished_at\": \"2026-01-01T00:00:02+00:00\", \"moved\": 1, \"failed\": 0}\n";
    return path;
}

}  // namespace

TEST(AssistantHistory, ManyRunsDrawTheNewestAndOfferTheOlderOnRequest)
{
    test::TempDataHome home;
    file_ops::forget_kept_summaries();
    const int runs = 120;
    for (int i = 1; i <= runs; ++i) write_run(i);
    // An undo record among them: the run it names is listed as undone.
    {
        std::ofstream(manifest_dir() / "undo-20260101-000001.jsonl")
            << "{\"kind\": \"run\", \"run_kind\": \"undo\", \"started_at\": \"2026-01-01T00:00:00+00:00\", "
               "\"root\": \"/archive\", \"dry_run\": false, \"undoes\": \"organise-20260101-899880.jsonl\", "
               "\"restored\": 1, \"failed\": 0, \"format_version\": 2, \"sequence\": 121}\n";
    }
    const std::vector<HistoryRun> all = list_history_runs();
    ASSERT_EQ(all.size(), size_t(runs));

    OrganisePage page;
    page.resize(1200, 800);
    page.reload();
    ASSERT_TRUE(test::wait_for([&] { return !page.history_loading(); }));
    const size_t first = page.history_titles().size();
    EXPECT_LT(first, size_t(runs)) << "every run drawn at once";
    EXPECT_GE(first, 20u);
    ASSERT_NE(page.history_more(), nullptr);
    EXPECT_TRUE(page.history_more()->isVisibleTo(&page));
    for (size_t i = 0; i < first; ++i)
        EXPECT_TRUE(page.history_titles()[i]->text().contains(QString::fromStdString(all[i].path.filename())))
            << i << ": " << page.history_titles()[i]->text().toStdString();

    // Older runs on request, until none is left out.
    for (int clicks = 0; page.history_more()->isVisibleTo(&page) && clicks < runs; ++clicks) {
        const size_t before = page.history_titles().size();
        page.history_more()->click();
        ASSERT_TRUE(test::wait_for([&] { return !page.history_loading(); }));
        EXPECT_GT(page.history_titles().size(), before);
    }
    ASSERT_EQ(page.history_titles().size(), size_t(runs));
    EXPECT_FALSE(page.history_more()->isVisibleTo(&page));
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_TRUE(page.history_titles()[i]->text().contains(QString::fromStdString(all[i].path.filename())));
    // The newest (numbered 120) first; the undone one (numbered 120) is marked.
    EXPECT_TRUE(page.history_titles().front()->text().contains("organise-20260101-899880.jsonl"));
    EXPECT_TRUE(page.history_titles().front()->text().endsWith(", undone."));
    page.shutdown();
}

TEST(AssistantHistory, AListingLimitedToAFewSaysWhetherOlderRunsAreLeftOut)
{
    test::TempDataHome home;
    file_ops::forget_kept_summaries();
    for (int i = 1; i <= 5; ++i) write_run(i);
    // A run that moved nothing is never listed, so it does not count as left out.
    std::ofstream(manifest_dir() / "organise-20250101-000000.jsonl")
        << "{\"kind\": \"run\", \"run_kind\": \"organise\", \"started_at\": \"2025-01-01T00:00:00+00:00\", "
           "\"root\": \"/archive\", \"dry_run\": false, \"format_version\": 2, \"sequence\": 0}\n"
        << "{\"kind\": \"end\", \"finished_at\": \"2025-01-01T00:00:02+00:00\", \"moved\": 0, \"failed\": 0}\n";
    struct Case {
        const char* name;
        size_t limit;
        size_t listed;
        bool more;
    };
    for (const Case& c : {Case{"fewer_than_there_are", 3, 3, true}, Case{"exactly_as_many", 5, 5, false},
                          Case{"more_than_there_are", 9, 5, false}}) {
        SCOPED_TRACE(c.name);
        bool more = !c.more;
        const auto listed = list_history_runs(c.limit, &more);
        EXPECT_EQ(listed.size(), c.listed);
        EXPECT_EQ(more, c.more);
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed.front().path.filename().string(), "organise-20260101-899995.jsonl");
    }
}
