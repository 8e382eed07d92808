// Lays out a representative set of kit widgets in both designs offscreen and
// saves them as PNGs in the build folder ("kit-snapshots"), for a look by eye.
// The test itself checks only that both pictures were written and differ.
#include "support/test_support.h"
#include "ui/kit/components.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>

using namespace keldary::ui;

namespace {

// Builds one page that holds many kit widgets in typical states, renders it in the dark and the
// light design and saves both pictures. The sample rows here feed the page's table, whose columns
// read their fields through member pointers and small functions. For each design the theme is
// applied first, then a new page is built, shown, grabbed and deleted, so nothing carries over but
// the set of picked ids.
struct FrameRow {
    int id;
    QString name;
    QString filter;
    double exposure;
    std::optional<double> share;
    QString verdict;
    QString tone;
    bool muted;
    bool operator==(const FrameRow&) const = default;
};

// The caller owns the returned page, which has no parent. The set is captured by reference in the
// table model, so it must outlive the page. Widgets created here without a parent get one when
// they or their layout are added.
QWidget* build_page(std::set<int>& picked)
{
    auto* page = new QWidget();
    page->setObjectName("snapshotPage");
    page->setAttribute(Qt::WA_StyledBackground);
    page->setAutoFillBackground(true);
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(24);

    auto* left = new QVBoxLayout();
    left->setSpacing(12);
    auto* header = new PageHeader("Frames of M 31", "Every light, dark and flat of the project, with its verdict.",
                                  nullptr, "Projects · Andromeda");
    header->add_title_widget(new StatusChip("active", "good"));
    header->add_title_widget(new HelpDot("ORBEL"));
    left->addWidget(header);

    auto* strip = new MetricStrip();
    strip->set_metrics({{"Lights", "1,204"}, {"Integration", "33 h 20 min"}, {"Nights", "14"}, {"Kept", "92 %"}});
    left->addWidget(strip);
    left->addWidget(
        new WorkflowRail(1, {{"Choose", "a capture folder"}, {"Check", "the plan"}, {"Apply", "and verify"}}));

    left->addWidget(new SectionHeader("Frames", nullptr, "Sorted by capture time; muted rows are auxiliary."));
    auto col = columns_for<FrameRow>();
    // A row is checked when its id is in the set, so {1} ticks the first row; row 3 offers no
    // check. The share appears twice, as text and as a ratio: 0.35 reads "35 %", and a missing
    // share reads as a dash.
    auto* model = new RecordTableModel(
        {col("File", &FrameRow::name)
             .checked([&picked](const FrameRow& r) { return picked.count(r.id) > 0; })
             .checkable([](const FrameRow& r) { return r.id != 3; }),
         col("Filter", &FrameRow::filter), col("Exposure", &FrameRow::exposure).right(),
         col("Share",
             [](const FrameRow& r) { return r.share ? QString::number(*r.share * 100, 'f', 0) + " %" : QString("–"); })
             .right()
             .ratio(&FrameRow::share),
         col("Verdict", &FrameRow::verdict).tone(&FrameRow::tone),
         col("Calibration", &FrameRow::id).chips([](const FrameRow& r) {
             // The count is made up from the id, so row 2 shows "darks 6". Each row gets one good
             // and one danger chip.
             return std::vector<Chip>{{"darks " + QString::number(r.id * 3), "good"}, {"flats 0", "danger"}};
         })},
        page);
    model->set_muted(record_fn<FrameRow>(&FrameRow::muted));
    // The rows differ on purpose in what they show: row 3 has no share, row 4 is the only muted
    // one, and each has its own tone.
    model->set_records(std::vector<FrameRow>{
        {1, "M31_Ha_300s_0001.fits", "Ha", 300, 0.8, "kept", "good", false},
        {2, "M31_Ha_300s_0002.fits", "Ha", 300, 0.35, "excluded", "danger", false},
        {3, "M31_OIII_300s_0001.fits", "OIII", 300, std::nullopt, "moonlit", "warning", false},
        {4, "snapshot_focus.fits", "L", 2.5, 0.05, "auxiliary", "neutral", true},
    });
    TableOptions options;
    options.flex_column = 0;
    auto* table = make_table(model, options);
    // Delegates are tied to positions counted from zero: 3 is Share, 4 is Verdict, 5 is
    // Calibration. A column inserted earlier in the list above shifts them, and these numbers have
    // to move with it.
    table->setItemDelegateForColumn(3, new BarDelegate("ACCENT", table));
    table->setItemDelegateForColumn(4, new ChipDelegate(table));
    table->setItemDelegateForColumn(5, new ChipDelegate(table));
    // Selects the second record, so the selected row and the ticked first row can be told apart in
    // the picture.
    table->selectRow(1);
    table->setMinimumHeight(170);
    left->addWidget(table);

    // This model is never given records, so its stack is there for the empty state and not for a
    // table.
    auto* empty_model = new RecordTableModel({col("File", &FrameRow::name)}, page);
    auto* stack = new TableStack(make_table(empty_model),
                                 new EmptyState("No frames yet", "Import a capture folder to see its frames here.",
                                                nullptr, QString::fromUtf8("✦")));
    // The action needs a callback to go with its label; nothing presses it here, so it does
    // nothing.
    stack->empty->set_action("Import folder…", [] {});
    stack->setMinimumHeight(190);
    left->addWidget(stack);
    outer->addLayout(left, 3);

    auto* right = new QVBoxLayout();
    right->setSpacing(12);
    auto* card = new Card();
    card->add(new SectionHeader("Capture settings", nullptr, {}, "sub"));
    auto* form_host = new QWidget();
    auto* form = new FormLayout(form_host);
    form->setContentsMargins(0, 0, 0, 0);
    auto* gain = new QDoubleSpinBox();
    gain->setValue(100);
    form->addRow("Gain", gain);
    form->addRow("Target", new QLineEdit("M 31"));
    auto* combo = new QComboBox();
    combo->addItems({"Ha 7 nm", "OIII 7 nm"});
    form->addRow("Filter", combo);
    form->addRow("Colour", new ColorButton("#C87584"));
    // The lambda is called on the spot, so the rating already has its three stars when the row
    // receives it.
    form->addRow("Rating", [] {
        auto* r = new StarRating();
        r->set_value(3);
        return r;
    }());
    card->add(form_host);
    auto* checks = new QHBoxLayout();
    auto* c1 = new QCheckBox("Checksums");
    c1->setChecked(true);
    auto* c2 = new QCheckBox("Skip XISF");
    auto* c3 = new QCheckBox("Locked");
    // Checked and disabled together, a combination the other boxes do not show.
    c3->setChecked(true);
    c3->setEnabled(false);
    auto* r1 = new QRadioButton("Tiles");
    r1->setChecked(true);
    checks->addWidget(c1);
    checks->addWidget(c2);
    checks->addWidget(c3);
    checks->addWidget(r1);
    card->body->addLayout(checks);
    auto* apply = new QPushButton("Apply plan");
    apply->setProperty("component", "primary-action");
    auto* blocked = new BlockedAction(apply);
    // Giving a reason disables the button and shows the text, so the picture has a blocked primary
    // action next to the enabled one below.
    blocked->set_blocked("Select at least one project first.");
    card->add(blocked);
    auto* actions = new QHBoxLayout();
    auto* primary = new QPushButton("Start scan");
    primary->setProperty("component", "primary-action");
    auto* quiet = new QPushButton("Details");
    quiet->setProperty("component", "quiet-action");
    actions->addWidget(primary);
    actions->addWidget(quiet);
    actions->addWidget(new QPushButton("Cancel"));
    actions->addStretch();
    card->body->addLayout(actions);
    right->addWidget(card);

    auto* chips = new Card("quiet");
    auto* chip_row = new QHBoxLayout();
    // The same word serves as the chip's text and its tone, so each colour in the picture is
    // labelled with its name.
    for (const char* tone : {"neutral", "good", "warning", "danger", "accent"})
        chip_row->addWidget(new StatusChip(tone, tone));
    chip_row->addStretch();
    chips->body->addLayout(chip_row);
    auto* roles = new QLabel("Eyebrow");
    roles->setProperty("role", "eyebrow");
    chips->add(roles);
    auto* lead = new QLabel("Lead line in good tone");
    lead->setProperty("role", "lead");
    lead->setProperty("tone", "good");
    chips->add(lead);
    auto* elided = new ElidedLabel("/media/archive/astro/2026/M31/lights/very/long/path/to/a/capture/folder");
    // Caps the label's width so that the long path has to be shortened.
    elided->setMaximumWidth(260);
    chips->add(elided);
    chips->add(
        new WrappingLabel("A wrapping caption that takes as many lines as it needs and never overlaps the row below."));
    right->addWidget(chips);

    auto* icons = new Card("plain");
    auto* grid = new QGridLayout();
    // Runs on through both loops below, so the second one continues where the navigation icons
    // end.
    int i = 0;
    for (const QString& kind : navigation_kinds()) {
        auto* b = new QToolButton();
        b->setIcon(navigation_icon(kind));
        b->setIconSize(QSize(18, 18));
        b->setAutoRaise(true);
        // Eight icons to a row: number 9 lands in row 1, column 1. Fifteen kinds fill row 0 and
        // all but one place of row 1.
        grid->addWidget(b, i / 8, i % 8);
        ++i;
    }
    for (const QString& kind : preference_kinds()) {
        auto* b = new QToolButton();
        b->setIcon(preference_icon(kind));
        b->setIconSize(QSize(28, 28));
        b->setProperty("component", "preference-choice");
        b->setCheckable(true);
        b->setChecked(kind == "dark");
        // The 15 is the number of navigation kinds, so the first preference icon lands in row 2,
        // column 0, and a sixth would start row 3. If the navigation list changes length, this
        // offset and perhaps the starting row have to change too; with fewer kinds the column
        // would turn negative.
        grid->addWidget(b, 2 + (i - 15) / 5, (i - 15) % 5);
        ++i;
    }
    icons->body->addLayout(grid);
    right->addWidget(icons);
    right->addStretch();
    // With the 3 given to the left column, the width is shared 3 to 2. At 1400 pixels, less 48 of
    // margins and 24 between the columns, 1328 remain: about 797 and 531, as far as the minimum
    // widths allow.
    outer->addLayout(right, 2);
    return page;
}

QString snapshot_dir()
{
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();  // the build folder
    // Succeeds when the folder already exists, so it can run once per design. The result is not
    // looked at here; a folder that could not be made shows up when the image is saved.
    dir.mkpath("kit-snapshots");
    return dir.filePath("kit-snapshots");
}

}  // namespace

TEST(KitSnapshots, BothDesignsRenderForALook)
{
    keldary::test::TempDataHome home;
    // Declared outside the loop so that it outlives each page, whose table model refers to it.
    std::set<int> picked = {1};
    QImage images[2];
    int n = 0;
    for (const char* mode : {"dark", "light"}) {
        // Applied before the page is built, because icons take their colours from the design
        // active when they are requested.
        theme::apply(*qApp, mode);
        // Deletes the page with its children at the end of each pass, before the next design is
        // applied.
        std::unique_ptr<QWidget> page(build_page(picked));
        page->resize(1400, 900);
        page->show();
        // Lets pending layout and paint events run, so the grab shows the page in its final
        // arrangement.
        QApplication::processEvents();
        images[n] = page->grab().toImage();
        const QString path = snapshot_dir() + "/kit-" + mode + ".png";
        ASSERT_TRUE(images[n].save(path)) << path.toStdString();
        ++n;
    }
    // Equal pictures would mean that the change of design had no visible effect.
    EXPECT_NE(images[0], images[1]);
    // The theme belongs to the application, so dark is put back for tests that run later in the
    // same process.
    theme::apply(*qApp, "dark");
}
