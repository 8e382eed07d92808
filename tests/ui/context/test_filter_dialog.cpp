/*
 * Checks how the filter dialog prefills its widgets from a filter's usage record and which values
 * it hands back. The tests build a record, construct a dialog on it and read the widgets through
 * their accessors. Some then change the kind or check a line row before they compare
 * result_values() or call accept() and look at the dialog's result. No dialog is shown on screen,
 * so visibility is judged with isHidden() and isVisibleTo(), which work without an open window.
 */
#include "ui/context/filter_dialog.h"

#include "base/text.h"
#include "support/kit_test_util.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

using namespace keldary;
using namespace keldary::ui;

namespace {

// With the default kind the filter counts as undescribed and the dialog has to work from the raw
// name. Tests that need lines, a width or a display name set them on the returned record.
filters::FilterUsage usage(const std::string& raw, const std::string& kind = filters::UNASSIGNED)
{
    filters::FilterUsage u;
    u.raw_name = raw;
    u.kind = kind;
    u.frames = 40;
    u.lights = 36;
    u.nights = 5;
    return u;
}

QStringList checked(const FilterDialog& d)
{
    QStringList out;
    // Rows are listed in the dialog's own order, which the comparisons depend on. QString::number
    // drops trailing zeros, so a checked Ha row at 6.0 nm reads "Ha=6".
    for (auto* row : d.rows())
        if (row->check()->isChecked()) out << to_q(row->line()) + "=" + QString::number(row->bandwidth()->value());
    return out;
}

}  // namespace

TEST(FilterDialog, DescribedBroadbandOpensOnItsValues)
{
    auto u = usage("L", "broadband");
    u.effective_width_nm = 120.0;
    u.display_name = "Luminance";
    FilterDialog d(u);
    EXPECT_EQ(d.windowTitle(), "Filter: L");
    EXPECT_EQ(d.kind_box()->currentText(), "Broadband (L, RGB, no filter)");
    EXPECT_DOUBLE_EQ(d.width_box()->value(), 120.0);
    EXPECT_TRUE(d.width_box()->isEnabled());
    EXPECT_TRUE(d.lines_box()->isHidden());
    EXPECT_TRUE(d.hint()->text().isEmpty());
    const auto r = d.result_values();
    EXPECT_EQ(r.kind, "broadband");
    EXPECT_FALSE(r.lines);
    EXPECT_EQ(r.effective_width_nm, 120.0);
    EXPECT_EQ(r.display_name, "Luminance");

    // The same filter without a recorded width falls back to 89 nm, and the raw name stands in as
    // the placeholder.
    FilterDialog without_width(usage("L", "broadband"));
    EXPECT_DOUBLE_EQ(without_width.width_box()->value(), 89.0);
    EXPECT_EQ(without_width.shown_as()->placeholderText(), "L");
}

TEST(FilterDialog, UnusableNameAsksForLines)
{
    FilterDialog d(usage("Filter7"));
    EXPECT_EQ(d.kind_box()->currentData().toString(), "narrowband");
    EXPECT_TRUE(checked(d).isEmpty());
    EXPECT_EQ(d.hint()->text(), "The name says nothing usable. Please describe the filter.");
    EXPECT_FALSE(d.hint()->isEnabled());
    EXPECT_FALSE(d.width_box()->isEnabled());
    // With no line checked, accept() must not go through. A QDialog's result stays Rejected until
    // something sets it, so that value shows the dialog was not accepted.
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(d.hint()->text(), "Select at least one line for this kind.");
    EXPECT_TRUE(d.hint()->isEnabled());
    d.rows()[2]->check()->setChecked(true);  // SII
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const auto r = d.result_values();
    ASSERT_TRUE(r.lines);
    // The row was checked but its width not touched, so the 6.0 nm it started with is saved.
    // Comparing the text also fixes the order of the keys.
    EXPECT_EQ(json_dumps(*r.lines), R"([{"line": "SII", "center_nm": 671.6, "bandwidth_nm": 6.0}])");
    EXPECT_FALSE(r.effective_width_nm);
    EXPECT_FALSE(r.display_name);
}

TEST(FilterDialog, SuggestionsFillKindLinesAndHint)
{
    struct Case {
        const char* raw;
        QString kind;
        QStringList lines;
        QString hint_start;
    } cases[] = {
        {"Duo Ha/OIII", "dual", {"Ha=6", "OIII=6"}, "Prefilled from the filter name."},
        {"Ha 3nm", "narrowband", {"Ha=3"}, "Prefilled from the filter name."},
        {"SII", "narrowband", {"SII=6"}, "Prefilled from the filter name."},
        {"AskarC2", "dual", {"OIII=35", "SII=15"}, "Prefilled from the manufacturer's published passbands."},
    };
    // A width in the name is taken over, as "Ha 3nm" gives Ha=3; "SII" names none and gets 6.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        // Serves the failure message alone: it shows which kind suggest() proposed when the box
        // holds another.
        const auto proposal = filters::suggest(c.raw);
        FilterDialog d(usage(c.raw));
        EXPECT_EQ(d.kind_box()->currentData().toString(), c.kind) << proposal.kind;
        EXPECT_EQ(checked(d), c.lines);
        EXPECT_TRUE(d.hint()->text().startsWith(c.hint_start)) << d.hint()->text().toStdString();
    }
}

TEST(FilterDialog, SwitchingToBlockingSavesTheWidthOnly)
{
    auto u = usage("Duo", "dual");
    u.lines = Json::array(
        {filters::line_entry("Ha", 7.0), filters::line_entry("OIII", std::nullopt), filters::line_entry("NII", 3.0)});
    FilterDialog d(u);
    EXPECT_EQ(checked(d), (QStringList{"Ha=7", "OIII=6"}));  // no width keeps 6.0; unknown lines are ignored
    d.kind_box()->setCurrentIndex(d.kind_box()->findData("blocking"));
    EXPECT_TRUE(d.lines_box()->isHidden());
    EXPECT_TRUE(d.width_box()->isEnabled());
    // U+3000 is the ideographic space. It counts as white space like the plain ones, so the text
    // trims to nothing and no display name is saved.
    d.shown_as()->setText(QString::fromUtf8(" \u3000 "));
    const auto r = d.result_values();
    EXPECT_EQ(r.kind, "blocking");
    EXPECT_FALSE(r.lines);
    // The record had no width of its own, hence the 89 nm default. The lines checked before the
    // switch are not part of the result.
    EXPECT_EQ(r.effective_width_nm, 89.0);
    EXPECT_FALSE(r.display_name);
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST(FilterDialog, KindLabelsAndLineRows)
{
    const auto labels = kind_labels();
    ASSERT_EQ(labels.size(), 5u);
    EXPECT_EQ(labels[4].first, "blocking");
    EXPECT_EQ(labels[3].second, "Multi narrowband (three or more lines)");
    LineRow row("Ha");
    EXPECT_EQ(row.check()->text(), "Ha  (656.3 nm)");
    EXPECT_FALSE(row.bandwidth()->isEnabled());
    EXPECT_FALSE(row.value());
    // A width of 0 stands for "not known": the row is checked and keeps its 6.0 nm.
    row.set_state(true, 0.0);
    EXPECT_TRUE(row.bandwidth()->isEnabled());
    EXPECT_DOUBLE_EQ(row.bandwidth()->value(), 6.0);
    row.set_state(true, 12.5);
    EXPECT_EQ(json_dumps(*row.value()), R"({"line": "Ha", "center_nm": 656.3, "bandwidth_nm": 12.5})");
}

// A line filter is judged by its lines' bandwidths: the broadband width box,
// with its 89 nm, is not shown beside a 6 nm line row, and comes back with
// its label when the kind goes back to a band.
TEST(FilterDialog, TheBroadbandWidthShowsOnlyForBandKinds)
{
    struct Case {
        const char* name;
        filters::FilterUsage usage;
        bool width_shown;
    };
    auto broadband = usage("L", "broadband");
    broadband.effective_width_nm = 120.0;
    const Case cases[] = {
        {"single line suggested", usage("OIII"), false},
        {"name says nothing", usage("Filter7"), false},
        {"dual suggested", usage("Duo Ha/OIII"), false},
        {"described broadband", broadband, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterDialog d(c.usage);
        // Asks whether the box would be seen if the dialog were open; isVisible() would be false
        // for both kinds here.
        EXPECT_EQ(d.width_box()->isVisibleTo(&d), c.width_shown);
        const auto labels = d.findChildren<QLabel*>();
        // The label is looked up by its text; the assertion below guards the dereference if the
        // wording changes.
        const auto label = std::find_if(labels.begin(), labels.end(),
                                        [](QLabel* l) { return l->text() == QStringLiteral("Effective width"); });
        ASSERT_NE(label, labels.end());
        EXPECT_EQ((*label)->isVisibleTo(&d), c.width_shown);
        // Each case crosses to the other group: a shown width must vanish for narrowband, a hidden
        // one must appear for blocking.
        d.kind_box()->setCurrentIndex(d.kind_box()->findData(c.width_shown ? "narrowband" : "blocking"));
        EXPECT_EQ(d.width_box()->isVisibleTo(&d), !c.width_shown);
        EXPECT_EQ((*label)->isVisibleTo(&d), !c.width_shown);
    }
}
