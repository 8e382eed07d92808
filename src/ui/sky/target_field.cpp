/*
 * Turns a project's framing into the words, tables and sky picture of one panel, and lets the user
 * state focal length and position angle by hand. The free functions are pure formatting: they take
 * a framing and return text or rows, with a dash where a figure is absent. The panel gets its
 * framing from a read of its own, from a caller that has already read it, or from a finished
 * write, and passes it on through show_framing, or clear when there is none. Ticks and stated
 * figures are both stored through one background job, whose result type tells the two apart. The
 * set of hidden object names is shared by the tick column, the preview and the stored preferences.
 */
#include "ui/sky/target_field.h"

#include "base/logs.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/sky/field_preferences.h"
#include "domain/sky/targets.h"
#include "ui/kit/components.h"
#include "ui/kit/decimal_box.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/sky/field_preview.h"
#include "ui/sky/object_types.h"
#include "ui/window/background_job.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace keldary::ui {
// A project's field read again after values were stated by hand.
struct StatedFraming {
    // Compared with the open project when the result arrives, since the user may have moved to
    // another project while the write ran.
    int64_t project_id = 0;
    // Absent when the read after the write found no framing; the panel is then cleared.
    std::optional<framing::Framing> framing;
};
}  // namespace keldary::ui

// Lets the write job hand its result to the finished handler inside a QVariant. The macro
// specialises a Qt template, so it has to stand outside the namespace, after the struct and before
// the first use.
Q_DECLARE_METATYPE(std::shared_ptr<const keldary::ui::StatedFraming>)

namespace keldary::ui {

namespace target_field {

namespace {

// The context is the panel's class name, so these free functions look up the same group of
// translations as the panel does.
QString tab_tr(const char* text) { return QCoreApplication::translate("TargetFieldPanel", text); }

QString tf_text(const std::string& s) { return QString::fromStdString(s); }
QString tf_g(double v) { return number_g(v); }
QString tf_fixed(double v, int decimals) { return number_fixed(v, decimals); }

// Fills "{name}" placeholders of a translated template.
QString tf_fill(QString text, std::initializer_list<std::pair<const char*, QString>> values)
{
    // Each name is replaced wherever it occurs, so one entry fills both places in
    // "{binning}×{binning}". Values go in one after another in the order listed. A "%Ln" count is
    // not handled here: translate() has already filled it in.
    for (const auto& [name, value] : values) text.replace(QLatin1Char('{') + QLatin1String(name) + '}', value);
    return text;
}

const QString kTfDash = QStringLiteral("-");

}  // namespace

// An absent or unknown source gives an empty string, which callers take as "no source to show"
// rather than as a label.
QString source_label(const std::optional<std::string>& source)
{
    if (!source) return {};
    if (*source == framing::SOURCE_HEADER) return tab_tr("FITS header");
    if (*source == framing::SOURCE_SETUP) return tab_tr("setup");
    if (*source == framing::SOURCE_MANUAL) return tab_tr("by hand");
    return {};
}

// Adds how many frames agree when a header value is not shared by them all: 40 frames of 50 read
// "FITS header · 40 of 50 light(s)". Values from the setup or stated by hand have no such count
// and get the bare label.
QString provenance(const framing::Value& v)
{
    QString label = source_label(v.source);
    if (label.isEmpty()) return {};
    if (v.source == framing::SOURCE_HEADER && v.of_frames > 0 && !v.unanimous())
        return tf_fill(QCoreApplication::translate("TargetFieldPanel", "{source} · {frames} of %Ln light(s)", nullptr,
                                                   int(v.of_frames)),
                       {{"source", label}, {"frames", count_text(v.frames)}});
    return label;
}

// For figures worked out from several inputs, such as field size and pixel scale. Sources without
// a label are dropped, and with none left the result is empty, so the sentence never ends after
// "computed from".
QString derived_from(const framing::Framing& f)
{
    QStringList labels;
    for (const auto& s : f.sources()) {
        QString label = source_label(s);
        if (!label.isEmpty()) labels << label;
    }
    if (labels.isEmpty()) return {};
    return tf_fill(tab_tr("computed from {sources}"), {{"sources", labels.join(", ")}});
}

// Takes arcminutes and changes to degrees from 60 upwards: 45 gives 45.0′, while 90 gives 90 / 60
// = 1.50°.
QString angle_text(double arcmin)
{
    if (arcmin >= 60.0) return tf_fixed(arcmin / 60.0, 2) + QStringLiteral("\u00b0");
    return tf_fixed(arcmin, 1) + QStringLiteral("\u2032");
}

QString right_ascension_text(double ra_deg) { return decimals_in_language(targets::format_right_ascension(ra_deg)); }

QString declination_text(double dec_deg)
{
    return decimals_in_language(targets::format_declination(dec_deg, "\u2212"));
}

// Returns seven rows whatever the framing holds. The order is a contract with the captions in the
// panel's constructor: show_framing pairs text and label by index alone, so a row added or moved
// here must be added or moved there too.
std::vector<FactText> fact_texts(const framing::Framing& f)
{
    // Rows start as a dash without a source, and the blocks below overwrite those whose figure is
    // known.
    std::vector<FactText> rows(7, FactText{kTfDash, {}});
    QString derived = derived_from(f);
    if (f.centre)
        rows[0] = {right_ascension_text(f.centre->ra_deg) + "   " + declination_text(f.centre->dec_deg),
                   QCoreApplication::translate("TargetFieldPanel", "FITS header · %Ln light(s)", nullptr,
                                               int(f.centre->frames))};
    if (f.has_field())
        rows[1] = {tf_fill(tab_tr("{width} × {height}   (diagonal {diagonal})"),
                           {{"width", angle_text(*f.width_arcmin)},
                            {"height", angle_text(*f.height_arcmin)},
                            {"diagonal", angle_text(*f.diagonal_arcmin())}}),
                   derived};
    if (f.pixel_scale_arcsec) rows[2] = {tf_fixed(*f.pixel_scale_arcsec, 2) + QStringLiteral(" \u2033/px"), derived};
    if (f.focal_length.known()) {
        // The product is spelled out when a reducer was applied to a recorded focal length. A
        // native length stated by hand is left out, because that figure already describes the
        // finished picture and takes no factor. With 1000 mm and a factor of 0.63 the row reads
        // "630 mm   (1000 mm × 0.63)". The effective length is taken from the framing, not
        // multiplied here, and rounded to one decimal so that floating-point remainders do not
        // show.
        bool reduced =
            f.reducer && f.native_focal_length.known() && f.native_focal_length.source != framing::SOURCE_MANUAL;
        if (reduced)
            rows[3] = {tf_fill(tab_tr("{effective} mm   ({native} mm × {factor})"),
                               {{"effective", tf_g(round_half_even(*f.focal_length.value, 1))},
                                {"native", tf_g(*f.native_focal_length.value)},
                                {"factor", tf_g(*f.reducer)}}),
                       tf_fill(tab_tr("{source} × setup"), {{"source", source_label(f.native_focal_length.source)}})};
        else
            rows[3] = {tf_g(*f.focal_length.value) + QStringLiteral(" mm"), provenance(f.focal_length)};
    }
    if (f.pixel_size.known())
        rows[4] = {tf_g(*f.pixel_size.value) + QStringLiteral(" \u00b5m"), provenance(f.pixel_size)};
    // Both sides are needed; one known side alone leaves the row at its dash.
    if (f.sensor_width.known() && f.sensor_height.known()) {
        QString sensor =
            tf_fill(tab_tr("{width} × {height} px"),
                    {{"width", tf_fixed(*f.sensor_width.value, 0)}, {"height", tf_fixed(*f.sensor_height.value, 0)}});
        // Binning of 1 is the plain case and is not mentioned. A value of 2 turns "4144 × 2822 px"
        // into "4144 × 2822 px, binned 2×2".
        if (f.binning.known() && *f.binning.value > 1) {
            QString b = tf_fixed(*f.binning.value, 0);
            sensor = tf_fill(tab_tr("{sensor}, binned {binning}×{binning}"), {{"sensor", sensor}, {"binning", b}});
        }
        // With one common source the width's provenance speaks for both sides, frame count
        // included. With two sources the labels are joined, width first, as in "FITS header /
        // setup", and the frame counts are left out.
        QString source = f.sensor_width.source == f.sensor_height.source
            ? provenance(f.sensor_width)
            : source_label(f.sensor_width.source) + " / " + source_label(f.sensor_height.source);
        rows[5] = {sensor, source};
    }
    if (f.rotation.known()) {
        QString source;
        // The hand-stated case is tested first, so a keyword cannot give a stated angle a header
        // source. The keyword then tells apart the ways a header can yield an angle; an unlisted
        // keyword falls back to the plain source label.
        if (f.rotation.source == framing::SOURCE_MANUAL)
            source = tab_tr("by hand");
        else if (f.rotation.keyword == framing::FROM_WCS)
            source = tab_tr("FITS header · plate solve");
        else if (f.rotation.keyword == framing::FROM_CROTA)
            source = tab_tr("FITS header · CROTA2");
        else if (f.rotation.keyword == framing::FROM_ROTATOR)
            source = tab_tr("FITS header · rotator reading");
        else
            source = source_label(f.rotation.source);
        rows[6] = {tf_fill(tab_tr("{angle}° east of north"), {{"angle", tf_fixed(*f.rotation.value, 1)}}), source};
    }
    return rows;
}

// Collects whole sentences and joins them with spaces; an empty result makes show_framing hide the
// label. The setup sentences exclude one another, as do the two on rotation and the two on
// pointing, so each subject is raised at most once, apart from conflicts, which get a sentence
// each.
QString notes_text(const framing::Framing& f)
{
    QStringList sentences;
    // Tested before the missing setup: with several setups none was used, and the sentence about
    // unassigned nights would be untrue.
    if (f.setup_names.size() > 1) {
        QStringList names;
        for (const auto& n : f.setup_names) names << tf_text(n);
        sentences << tf_fill(tab_tr("This project was shot with more than one setup ({names}), so no single sensor "
                                    "describes it and none was used."),
                             {{"names", names.join(", ")}});
    } else if (!f.setup) {
        // Reached with no more than one setup name. The next branch also asks for a missing
        // figure, so a setup without specifications goes unmentioned when nothing is lacking.
        sentences << tab_tr("No setup is assigned to these nights, so nothing but the header can contribute here.");
    } else if (!f.setup->specified() && !f.missing.empty()) {
        sentences << tf_fill(
            tab_tr("The setup “{name}” has no sensor specification yet. Sensor width, sensor height and "
                   "pixel size are entered where the setup is edited."),
            {{"name", tf_text(f.setup->name)}});
    }
    for (const auto& c : f.conflicts) {
        // Anything other than the two names tested is worded as sensor height, so a new kind of
        // conflict needs a branch of its own here.
        QString what = c.what == "pixel_size" ? tab_tr("pixel size")
            : c.what == "sensor_width"        ? tab_tr("sensor width")
                                              : tab_tr("sensor height");
        sentences << tf_fill(tab_tr("The header and the setup disagree about the {what}: {header} against {setup}. The "
                                    "header is used, because it describes the image that exists — a cropped readout "
                                    "looks exactly like this, and so does a setup assigned to the wrong nights."),
                             {{"what", what}, {"header", tf_g(c.header)}, {"setup", tf_g(c.setup)}});
    }
    if (f.rotation.varies())
        sentences << tf_fill(tab_tr("The camera was not at one angle for the whole project: the frames differ by "
                                    "{spread}°, and the figure above is their middle."),
                             {{"spread", tf_fixed(*f.rotation.spread_deg, 0)}});
    else if (!f.rotation.known() && f.has_field())
        sentences << tab_tr("No position angle is recorded, so the frame is drawn north up and objects near the "
                            "corners are marked as depending on the rotation.");
    // The count adds the panels left off the list: 12 listed and 3 omitted are announced as 15
    // fields. The remark on wandering pointing belongs to the single-field case, as separate
    // fields lie apart by nature.
    if (f.several_fields())
        sentences << QCoreApplication::translate("TargetFieldPanel",
                                                 "This project covers %Ln separate field(s) — listed on the right and "
                                                 "numbered in the picture. Everything above describes the field with "
                                                 "the most frames, not the project as a whole.",
                                                 nullptr, int(f.panels.size() + size_t(f.panels_omitted)));
    else if (f.centre && f.centre->scatter_arcmin > NOTABLE_SCATTER_ARCMIN)
        sentences << tf_fill(
            tab_tr("The pointing wanders up to {scatter}′ across this project, so the centre above is a "
                   "middle rather than one framing."),
            {{"scatter", tf_fixed(f.centre->scatter_arcmin, 0)}});
    return sentences.join(' ');
}

// A single night gives one date, a longer span gives both ends with an en dash. A missing last
// night is treated as equal to the first.
QString period_text(const framing::FieldPanel& p)
{
    if (!p.first_night) return kTfDash;
    if (!p.last_night || *p.last_night == *p.first_night) return tf_text(*p.first_night);
    return tf_text(*p.first_night) + QStringLiteral(" \u2013 ") + tf_text(*p.last_night);
}

// Explains an empty object table. The missing field or centre is tested first, because without
// them no search was possible and "no object falls inside" would mislead.
QString object_empty_text(const framing::Framing& f)
{
    if (!f.has_field() || !f.centre) return tab_tr("Without a field there is nothing to look inside.");
    if (f.several_fields()) return tab_tr("No catalogue object falls inside any of these fields.");
    return tab_tr("No catalogue object falls inside this field.");
}

// Each row carries both name and label: the label is what the table shows, the name is the key for
// hiding and highlighting. Changing how the name is formed here would break the match with names
// already stored as hidden.
std::vector<ObjectRow> object_rows(const framing::Framing& f)
{
    std::vector<ObjectRow> rows;
    for (const auto& o : f.objects) {
        ObjectRow r;
        r.name = tf_text(o.name);
        r.label = tf_text(o.label());
        r.type = o.type.empty() ? kTfDash : object_type_text(o.type);
        // A size of zero counts as unknown and shows a dash. Magnitude below is tested for
        // presence alone, since 0.0 is a real brightness.
        r.size = !o.size_arcmin || *o.size_arcmin == 0 ? kTfDash : tf_g(*o.size_arcmin) + QStringLiteral("\u2032");
        r.mag = o.mag ? tf_fixed(*o.mag, 1) : kTfDash;
        r.from_centre = tf_fixed(o.separation_arcmin, 0) + QStringLiteral("\u2032");
        rows.push_back(std::move(r));
    }
    return rows;
}

// Stays empty for a project with one field, whose figures already stand in the framing details.
// Panels counted as omitted have no row here.
std::vector<PanelRow> panel_rows(const framing::Framing& f)
{
    std::vector<PanelRow> rows;
    if (!f.several_fields()) return rows;
    for (const auto& p : f.panels) {
        PanelRow r;
        r.index = p.index;
        r.name = p.name ? tf_text(*p.name) : kTfDash;
        r.period = period_text(p);
        r.nights = p.sessions;
        r.lights = p.lights;
        r.size = p.has_field() ? angle_text(*p.width_arcmin) + QStringLiteral(" × ") + angle_text(*p.height_arcmin)
                               : kTfDash;
        r.from_centre = tf_fixed(p.separation_arcmin(), 0) + QStringLiteral("\u2032");
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace target_field


// ---- ManualFramingDialog

namespace {

QString dialog_tr(const char* text) { return QCoreApplication::translate("ManualFramingDialog", text); }

}  // namespace

// Takes the figures stated earlier, absent where none was. Each box uses its lowest value as the
// mark for "not stated", because a Qt spin box shows its special text exactly at the minimum;
// focal_length() and position_angle() turn that mark back into an absent value.
ManualFramingDialog::ManualFramingDialog(std::optional<double> focal_length_mm, std::optional<double> rotation_deg,
                                         QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(dialog_tr("State framing by hand"));
    setMinimumWidth(430);
    auto* layout = new QVBoxLayout(this);
    auto* intro =
        new WrappingLabel(dialog_tr("Anything entered here is shown as stated by hand and is never mixed in with "
                                    "what the header or the setup says. Clear a field to withdraw it and go back "
                                    "to the recorded value."),
                          this);
    // A disabled label is drawn in the muted colours of the palette; it takes no input, so nothing
    // else is lost.
    intro->setEnabled(false);
    layout->addWidget(intro);
    auto* form = new FormLayout();
    focal_ = new DecimalBox(this);
    focal_->setRange(0.0, 30000.0);
    focal_->setDecimals(1);
    focal_->setSuffix(dialog_tr(" mm"));
    focal_->setSpecialValueText(dialog_tr("not stated"));
    // Set after range and decimals, because a spin box clamps and rounds a value to the limits in
    // force at that moment. Qt's default maximum is 99.99, so 800 mm set before the range would be
    // cut.
    focal_->setValue(focal_length_mm.value_or(0.0));
    form->addRow(dialog_tr("Effective focal length"), focal_);
    angle_ = new DecimalBox(this);
    // The minimum lies below zero because 0° is a real angle, north up, and cannot double as the
    // mark for "not stated".
    angle_->setRange(-1.0, 359.9);
    angle_->setDecimals(1);
    angle_->setSuffix(dialog_tr(" °"));
    angle_->setSpecialValueText(dialog_tr("not stated"));
    angle_->setValue(rotation_deg.value_or(-1.0));
    form->addRow(dialog_tr("Position angle"), angle_);
    layout->addLayout(form);
    auto* note =
        new WrappingLabel(dialog_tr("The focal length is the one that produced the picture: a reducer or Barlow from "
                                    "the setup is not applied on top of it. The position angle is measured from "
                                    "north towards east."),
                          this);
    note->setEnabled(false);
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// The exact comparison with zero holds because the box's minimum is exactly 0.0, and an entry
// below 0.05 is rounded to it at one decimal.
std::optional<double> ManualFramingDialog::focal_length() const
{
    double v = focal_->value();
    return v == 0.0 ? std::nullopt : std::optional<double>(v);
}

// Anything negative means not stated, so -0.5 is absent just as -1 is, while 0 is returned as an
// angle.
std::optional<double> ManualFramingDialog::position_angle() const
{
    double v = angle_->value();
    return v < 0.0 ? std::nullopt : std::optional<double>(v);
}

// ---- TargetFieldPanel

TargetFieldPanel::TargetFieldPanel(QWidget* parent)
    : QWidget(parent), write_job_(new BackgroundJob(QStringLiteral("field-write"), this))
{
    // Serves both kinds of write. Storing ticks returns an empty QVariant, from which value()
    // yields a null pointer, so the branch is passed over; stated figures carry a framing and go
    // on to framing_stated.
    connect(write_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            if (const auto stated = v.value<std::shared_ptr<const StatedFraming>>()) framing_stated(*stated);
        });
    });
    // A failed write is logged and nothing on screen changes: ticks stay as clicked, and the
    // earlier framing stays in view.
    connect(write_job_, &BackgroundJob::failed, this, [](const QString& message) {
        log::get("keldary.ui.target_field").error("storing the field's choices failed: " + message.toStdString());
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(8);

    auto* heading_row = new QHBoxLayout();
    heading_row->addWidget(new SectionHeader(target_field::tab_tr("Target and image field"), this), 1);
    state_button_ = new QPushButton(target_field::tab_tr("State by hand…"), this);
    // The lambda drops the bool that clicked sends, as state_by_hand takes an optional dialog
    // pointer.
    connect(state_button_, &QPushButton::clicked, this, [this] { state_by_hand(); });
    heading_row->addWidget(state_button_, 0, Qt::AlignBottom);
    layout->addLayout(heading_row);

    auto* hint = new WrappingLabel(
        target_field::tab_tr("Values come only from the FITS header, the assigned setup or your manual "
                             "entries. Their source is shown beside them; unavailable information remains "
                             "blank."),
        this);
    hint->setEnabled(false);
    layout->addWidget(hint);

    auto* body = new QSplitter(Qt::Vertical, this);
    body->setChildrenCollapsible(false);
    layout->addWidget(body, 1);

    // Field page: the preview and its footer.
    auto* field_page = new QWidget(body);
    auto* field_layout = new QVBoxLayout(field_page);
    field_layout->setContentsMargins(0, 4, 0, 8);
    field_layout->setSpacing(8);
    preview_ = new FieldPreview(field_page);
    field_layout->addWidget(preview_, 1);
    auto* footer = new QHBoxLayout();
    footer->setSpacing(8);
    status_ = new WrappingLabel(target_field::tab_tr("Online sky survey · loaded when this tab opens"), field_page);
    status_->setEnabled(false);
    footer->addWidget(status_, 1);
    retry_button_ = new QPushButton(target_field::tab_tr("Try again"), field_page);
    retry_button_->hide();
    connect(retry_button_, &QPushButton::clicked, preview_, &FieldPreview::retry);
    footer->addWidget(retry_button_);
    link_ = new QLabel(field_page);
    link_->setOpenExternalLinks(true);
    link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    link_->setTextFormat(Qt::RichText);
    footer->addWidget(link_);
    field_layout->addLayout(footer);
    body->addWidget(field_page);

    auto* lower = new QSplitter(Qt::Horizontal, body);
    lower->setChildrenCollapsible(false);
    body->addWidget(lower);
    // Stretch factors share out space gained or lost on resizing; the sizes below set the first
    // division.
    body->setStretchFactor(0, 3);
    body->setStretchFactor(1, 2);
    body->setSizes({560, 440});

    // Figure pane.
    auto* facts_scroll = new QScrollArea(lower);
    facts_scroll->setObjectName(QStringLiteral("framingFactsScroll"));
    facts_scroll->setFrameShape(QFrame::NoFrame);
    facts_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    facts_scroll->setWidgetResizable(true);
    auto* facts_page = new QWidget(facts_scroll);
    auto* facts_layout = new QVBoxLayout(facts_page);
    facts_layout->setContentsMargins(0, 0, 0, 0);
    facts_layout->addWidget(new SectionHeader(target_field::tab_tr("Framing details"), facts_page));
    auto* grid_frame = new QFrame(facts_page);
    grid_frame->setObjectName(QStringLiteral("framingFacts"));
    auto* grid = new QGridLayout(grid_frame);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    // Same order as the rows of fact_texts, seven in both. QT_TR_NOOP merely marks the strings for
    // extraction; tab_tr translates them in the loop.
    const char* names[] = {QT_TR_NOOP("Field centre"),  QT_TR_NOOP("Field size"), QT_TR_NOOP("Pixel scale"),
                           QT_TR_NOOP("Focal length"),  QT_TR_NOOP("Pixel size"), QT_TR_NOOP("Sensor"),
                           QT_TR_NOOP("Position angle")};
    for (int i = 0; i < 7; ++i) {
        auto* name = new QLabel(target_field::tab_tr(names[i]), grid_frame);
        name->setProperty("tone", "muted");
        // The source sits under its value and wraps: beside it, in a pane that
        // cannot scroll sideways, a long source was cut to "computed from FITS-He".
        auto* cell = new QWidget(grid_frame);
        auto* stack = new QVBoxLayout(cell);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        auto* value = new WrappingLabel(QStringLiteral("-"), cell);
        value->setProperty("role", "strong");
        auto* source = new WrappingLabel(QString(), cell);
        source->setObjectName(QStringLiteral("framingFactSource"));
        stack->addWidget(value);
        stack->addWidget(source);
        grid->addWidget(name, i, 0, Qt::AlignTop);
        grid->addWidget(cell, i, 1);
        // The position in facts_ becomes the row number used by show_framing, fact_value and
        // fact_source.
        facts_.emplace_back(value, source);
    }
    facts_layout->addWidget(grid_frame);
    notes_ = new WrappingLabel(QString(), facts_page);
    notes_->setObjectName(QStringLiteral("framingNotes"));
    notes_->hide();
    facts_layout->addWidget(notes_);
    facts_layout->addStretch(1);
    facts_scroll->setWidget(facts_page);
    lower->addWidget(facts_scroll);

    // Objects pane.
    auto* objects_page = new QWidget(lower);
    auto* objects_layout = new QVBoxLayout(objects_page);
    objects_layout->setContentsMargins(8, 4, 0, 0);
    objects_layout->setSpacing(8);

    field_block_ = new QWidget(objects_page);
    auto* field_block_layout = new QVBoxLayout(field_block_);
    field_block_layout->setContentsMargins(0, 0, 0, 0);
    field_block_layout->addWidget(new SectionHeader(
        target_field::tab_tr("Image fields"), field_block_,
        target_field::tab_tr("This project covers more than one piece of sky. Each field is drawn and numbered in the "
                             "picture above; the framing figures beside this describe the one with the most frames."),
        QStringLiteral("sub")));
    auto pcol = columns_for<target_field::PanelRow>();
    field_model_ = new RecordTableModel(
        {
            pcol(target_field::tab_tr("Field"), &target_field::PanelRow::index).right(),
            pcol(target_field::tab_tr("Panel"), &target_field::PanelRow::name),
            pcol(target_field::tab_tr("Period"), &target_field::PanelRow::period),
            pcol(target_field::tab_tr("Nights"), &target_field::PanelRow::nights).counted(),
            pcol(target_field::tab_tr("Lights"), &target_field::PanelRow::lights).counted(),
            pcol(target_field::tab_tr("Field size"), &target_field::PanelRow::size).right(),
            pcol(target_field::tab_tr("From centre"), &target_field::PanelRow::from_centre).right(),
        },
        this);
    TableOptions field_options;
    field_options.selection_mode = QAbstractItemView::NoSelection;
    field_options.sortable = false;
    // show_framing hides the Panel column through the same constant, so it must follow that column
    // if the list above is reordered.
    field_options.flex_column = target_field::PANEL_COLUMN;
    field_options.empty_text = target_field::tab_tr("This project covers one field.");
    field_table_ = make_table(field_model_, field_options, field_block_);
    field_block_layout->addWidget(field_table_);
    field_block_->hide();
    objects_layout->addWidget(field_block_);

    objects_layout->addWidget(new SectionHeader(
        target_field::tab_tr("Objects in the field"), objects_page,
        target_field::tab_tr(
            "Clear a tick to leave that ring out of the picture, and select a row to find it in the sky.")));
    auto ocol = columns_for<target_field::ObjectRow>();
    // The tick is not stored in the row but worked out from hidden_ whenever the table asks for
    // it. Objects are thus ticked unless their name is in the set, and a change to the set needs a
    // repaint to become visible.
    object_model_ = new RecordTableModel(
        {
            ocol(target_field::tab_tr("Object"), &target_field::ObjectRow::label)
                .checked([this](const target_field::ObjectRow& r) { return !hidden_.count(r.name.toStdString()); }),
            ocol(target_field::tab_tr("Type"), &target_field::ObjectRow::type),
            ocol(target_field::tab_tr("Size"), &target_field::ObjectRow::size).right(),
            ocol(target_field::tab_tr("Mag"), &target_field::ObjectRow::mag).right(),
            ocol(target_field::tab_tr("From centre"), &target_field::ObjectRow::from_centre).right(),
        },
        this);
    TableOptions object_options;
    object_options.selection_mode = QAbstractItemView::SingleSelection;
    object_options.sortable = false;
    object_options.flex_column = 0;
    object_options.empty_text = target_field::tab_tr("No catalogue object falls inside this field.");
    object_table_ = make_table(object_model_, object_options, objects_page);
    // Room for the header, a minimum number of rows, both frame edges and a horizontal scroll bar.
    // The bar is counted even while hidden, so that it does not cover the last row when it
    // appears.
    object_table_->setMinimumHeight(
        object_table_->horizontalHeader()->sizeHint().height() +
        target_field::OBJECT_ROWS_MIN * object_table_->verticalHeader()->defaultSectionSize() +
        2 * object_table_->frameWidth() + object_table_->horizontalScrollBar()->sizeHint().height());
    objects_layout->addWidget(object_table_, 1);
    lower->addWidget(objects_page);
    lower->setStretchFactor(0, 3);
    lower->setStretchFactor(1, 5);
    lower->setSizes({460, 700});

    connect(object_model_, &RecordTableModel::check_toggled, this, [this](int, const Record& record, bool checked) {
        if (const auto* row = record.get<target_field::ObjectRow>()) set_object_shown(row->name, checked);
    });
    // Qt gives a view a new selection model when its model is replaced, so this connection lasts
    // as long as the table keeps object_model_. An invalid index, as after the rows are emptied,
    // removes the highlight.
    connect(object_table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                const auto* row =
                    current.isValid() ? object_model_->row_as<target_field::ObjectRow>(current.row()) : nullptr;
                preview_->set_highlighted(row ? std::optional<QString>(row->name) : std::nullopt);
            });
    connect(preview_, &FieldPreview::statusChanged, this, [this](const QString& text) {
        status_->setText(text);
        update_retry();
    });
    connect(preview_, &FieldPreview::viewChanged, this, &TargetFieldPanel::update_link);

    // Has to come last: it writes to the labels, models, preview and buttons made above.
    clear();
}

// at() throws std::out_of_range for a row outside the seven; a negative row becomes a huge index
// and throws as well.
QString TargetFieldPanel::fact_value(int row) const { return facts_.at(size_t(row)).first->text(); }

QString TargetFieldPanel::fact_source(int row) const { return facts_.at(size_t(row)).second->text(); }

QSet<QString> TargetFieldPanel::hidden_for_preview() const
{
    QSet<QString> out;
    for (const auto& n : hidden_) out.insert(QString::fromStdString(n));
    return out;
}

// Opens a project, or none, reading the database within the call. Hidden names are loaded when the
// project changes; for the same project the set in memory is kept, since it may be ahead of a tick
// still being written.
void TargetFieldPanel::show_project(std::optional<int64_t> project_id)
{
    if (project_id != project_id_) {
        hidden_.clear();
        if (project_id)
            hidden_ =
                db::session_scope([&](db::Session& s) { return field_preferences::hidden_objects(s, *project_id); });
        // Empties the previous project's choices from the preview. The new set reaches it in
        // show_framing, just before the field is drawn.
        preview_->set_hidden({});
        preview_->set_highlighted(std::nullopt);
    }
    project_id_ = project_id;
    reload();
}

// The counterpart of show_project for a caller that has already read the framing, so nothing is
// read here. For the project already open the `hidden` argument is ignored in favour of the set in
// memory, which holds the latest clicks.
void TargetFieldPanel::show_read(int64_t project_id, const std::optional<framing::Framing>& f,
                                 const std::set<std::string>& hidden)
{
    if (project_id_ != project_id) {
        hidden_ = hidden;
        preview_->set_hidden({});
        preview_->set_highlighted(std::nullopt);
    }
    project_id_ = project_id;
    framing_ = f;
    if (!f) {
        clear();
        return;
    }
    show_framing(*f);
}

// Reads the open project's framing afresh and keeps hidden_ as it is. An unset project and a
// project without a framing both end in clear, with framing_ empty.
void TargetFieldPanel::reload()
{
    if (!project_id_) {
        framing_.reset();
        clear();
        return;
    }
    int64_t id = *project_id_;
    auto f = db::session_scope([&](db::Session& s) {
        // The callback supplying panel ids is optional; without it the framing is asked for with
        // an empty list.
        std::vector<int64_t> panels = panel_ids_ ? panel_ids_(s, id) : std::vector<int64_t>{};
        return framing::framing(s, id, panels);
    });
    framing_ = f;
    if (!f) {
        clear();
        return;
    }
    show_framing(*f);
}

// Resets the widgets alone. project_id_, framing_ and hidden_ are left untouched, so callers put
// those right themselves before calling.
void TargetFieldPanel::clear()
{
    for (auto& [value, source] : facts_) {
        value->setText(QStringLiteral("-"));
        source->clear();
    }
    notes_->clear();
    notes_->hide();
    field_model_->set_records(std::vector<target_field::PanelRow>{});
    field_block_->hide();
    object_model_->set_records(std::vector<target_field::ObjectRow>{});
    object_table_->set_empty_text(target_field::tab_tr("No project is open."));
    preview_->set_highlighted(std::nullopt);
    preview_->show_field(std::nullopt, target_field::tab_tr("No project is open."));
    update_retry();
    // Comes after show_field, which may report a status of its own through statusChanged and would
    // otherwise overwrite this text.
    status_->setText(target_field::tab_tr("Online sky survey · loaded when this tab opens"));
    update_link();
    state_button_->setEnabled(false);
}

// The one way a framing reaches the widgets, whether read by the panel, handed in or returned by a
// write. It reads hidden_ as well, so that set must be up to date before the call.
void TargetFieldPanel::show_framing(const framing::Framing& f)
{
    state_button_->setEnabled(true);
    auto texts = target_field::fact_texts(f);
    for (size_t i = 0; i < facts_.size(); ++i) {
        facts_[i].first->setText(texts[i].value);
        facts_[i].second->setText(texts[i].source);
    }

    auto panels = target_field::panel_rows(f);
    field_model_->set_records(panels);
    // One named panel is enough to keep the column; with none it would hold nothing but dashes.
    bool named = std::any_of(f.panels.begin(), f.panels.end(), [](const auto& p) { return p.name.has_value(); });
    field_table_->setColumnHidden(target_field::PANEL_COLUMN, !named);
    field_block_->setVisible(f.several_fields());
    if (f.several_fields()) {
        // The table grows with its rows up to FIELD_ROWS_SHOWN and scrolls beyond that, leaving
        // the remaining height to the objects below.
        int rows = std::min<int>(int(panels.size()), target_field::FIELD_ROWS_SHOWN);
        field_table_->setFixedHeight(field_table_->horizontalHeader()->sizeHint().height() +
                                     rows * field_table_->verticalHeader()->defaultSectionSize() +
                                     2 * field_table_->frameWidth() +
                                     field_table_->horizontalScrollBar()->sizeHint().height());
    }

    QString notes = target_field::notes_text(f);
    notes_->setText(notes);
    notes_->setVisible(!notes.isEmpty());

    // set_records must stay on the left of the &&: once objects_sized_ is true, the other order
    // would skip the call and leave the old rows in the table. Columns are fitted a single time,
    // so widths the user has dragged survive later projects.
    if (object_model_->set_records(target_field::object_rows(f)) && !objects_sized_) {
        objects_sized_ = true;
        object_table_->resizeColumnsToContents();
    }
    object_table_->set_empty_text(target_field::object_empty_text(f));

    // Given before show_field, so the new field is not first drawn with rings the user has hidden.
    preview_->set_hidden(hidden_for_preview());
    preview_->show_field(f);
    update_retry();
    update_link();
}

// Expects the object's name, not its label. Set, preview and table change at once, ahead of the
// write; with no project open the change lives in memory only.
void TargetFieldPanel::set_object_shown(const QString& name, bool shown)
{
    std::string key = name.toStdString();
    if (shown)
        hidden_.erase(key);
    else
        hidden_.insert(key);
    // Ticks in quick succession store the last of them; what is shown
    // follows the click at once.
    if (project_id_)
        write_job_->request([id = *project_id_, hidden = hidden_](JobContext&) {
            // The job works on its own copies of id and set, so later clicks or a change of
            // project cannot alter what it stores. It saves the whole set, not the single change,
            // which is why storing the last of several requests is enough.
            db::session_scope([&](db::Session& s) { field_preferences::save_hidden_objects(s, id, hidden); });
            return QVariant();
        });
    preview_->set_hidden(hidden_for_preview());
    // The model's records are unchanged, so the view has to be told to draw the ticks again.
    object_table_->viewport()->update();
}

void TargetFieldPanel::update_retry() { retry_button_->setVisible(preview_->sky_image_failed()); }

void TargetFieldPanel::update_link()
{
    // The host is a setting now, so the whole address is escaped, not only "&".
    QString url = preview_->interactive_url().toString(QUrl::FullyEncoded).toHtmlEscaped();
    // Both values go into one arg() call, which fills the places in a single pass. Chained calls
    // would search the inserted address too, and take an escape such as "%2F" for the second
    // place.
    link_->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(url, target_field::tab_tr("Aladin / CDS · DSS2 colour").toHtmlEscaped()));
}

// A dialog passed in is borrowed and read as it stands, without being shown; with none, one is
// made, run and destroyed here. Does nothing unless a project with a framing is open.
void TargetFieldPanel::state_by_hand(ManualFramingDialog* dialog)
{
    if (!project_id_ || !framing_) return;
    int64_t id = *project_id_;
    // Read again so that the dialog starts from the figures stated by hand, not from those on
    // screen, which may come from the header or setup. A project no longer in the database ends
    // the call.
    auto row = db::session_scope([&](db::Session& s) { return db::get<db::Project>(s, id); });
    if (!row) return;
    // Declared outside the block because the dialog is still read after it.
    std::unique_ptr<ManualFramingDialog> owned;
    if (!dialog) {
        owned = std::make_unique<ManualFramingDialog>(row->framing_focal_length_mm, row->framing_rotation_deg, this);
        // exec() runs an event loop of its own, during which the panel may move to another
        // project. The id taken beforehand keeps the write with the project the dialog was opened
        // for.
        if (owned->exec() != QDialog::Accepted) return;
        dialog = owned.get();
    }
    // Read out here so that the job receives plain numbers and never touches a widget.
    auto focal = dialog->focal_length();
    auto angle = dialog->position_angle();
    // The field is read again with the write: every view of it then uses the
    // stated values.
    write_job_->request([id, focal, angle, panel_ids = panel_ids_](JobContext&) {
        auto f = db::session_scope([&](db::Session& s) {
            // Both figures are passed on each save; a box left at "not stated" goes in as an
            // absent value. Writing comes before reading within the session, so the framing
            // returned already reflects them.
            framing::set_manual(s, id, framing::ManualFigure::stated(focal), framing::ManualFigure::stated(angle));
            std::vector<int64_t> panels = panel_ids ? panel_ids(s, id) : std::vector<int64_t>{};
            return framing::framing(s, id, panels);
        });
        return QVariant::fromValue(std::make_shared<const StatedFraming>(StatedFraming{id, std::move(f)}));
    });
}

// True during either kind of write, ticks as well as stated figures.
bool TargetFieldPanel::writing() const { return write_job_->loading(); }

// A result for a project no longer open is dropped: its figures were stored by the job, but the
// view stays as it is and changed() is not sent.
void TargetFieldPanel::framing_stated(const StatedFraming& stated)
{
    if (project_id_ != stated.project_id) return;
    framing_ = stated.framing;
    if (framing_)
        show_framing(*framing_);
    else
        clear();
    // Sent after the panel has been brought up to date, so a listener that looks back at it finds
    // the new figures. It is also sent when the framing came back absent.
    emit changed();
}

}  // namespace keldary::ui
