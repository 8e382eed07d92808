// The ORBEL category of the settings page: the switch, the five thresholds of
// the form with their note, and the preview of what each site will be judged
// with under the form's values.
#include "ui/settings/settings_page.h"

#include "base/logs.h"
#include "base/text.h"
#include "db/engine.h"
#include "domain/context/sites.h"
#include "ui/kit/components.h"
#include "ui/kit/decimal_box.h"
#include "ui/settings/settings_page_internal.h"
#include "ui/window/guide.h"
#include "ui/window/page_writes.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace keldary::ui {

namespace {

QString fixed2(double value) { return to_q(format_fixed(value, 2)); }

QFrame* divider()
{
    auto* line = new QFrame;
    line->setObjectName("sectionRule");
    line->setFrameShape(QFrame::HLine);
    return line;
}

// Makes a box for one threshold in steps of 0.05. The range also limits what is shown: setValue
// clamps, so a stored 26 in a box from 10 to 25 appears as 25, and form_value then reads 25.
QDoubleSpinBox* threshold_box(double low, double high)
{
    auto* box = new DecimalBox;
    box->setRange(low, high);
    box->setDecimals(2);
    box->setSingleStep(0.05);
    box->setMaximumWidth(132);
    // Its height is measured once it sits in its field on the page (see
    // keep_readable): measured here, alone, the box would be a window of its
    // own and take the whole style sheet for itself.
    return box;
}

// A spin box holds two decimals; the saved record takes exactly what it shows.
double two_decimals(const QDoubleSpinBox* box) { return round_half_even(box->value(), 2); }

}  // namespace

// ---------------------------------------------------------------------------
// Threshold preview

std::vector<PreviewSite> preview_sites(db::Session& db)
{
    // Reads the sites in name order, which is also the row order of the preview. The column
    // numbers below follow the SELECT list, so a change to one needs the same change to the other.
    std::vector<PreviewSite> sites;
    auto& st = db.prepare(
        "SELECT name, sqm, bortle, threshold_broadband, threshold_narrowband FROM observing_site ORDER BY name");
    while (st.step()) {
        PreviewSite site;
        site.name = st.get_text(0);
        // The sky is worked out from the sqm and bortle columns together and may come out empty;
        // threshold_preview then shows the site as unjudged.
        site.sky = sites::sky_brightness(st.get_opt_double(1), st.get_opt_double(2));
        // An empty value means that the site has no override of its own, which is different from
        // an override of 0.
        site.threshold_broadband = st.get_opt_double(3);
        site.threshold_narrowband = st.get_opt_double(4);
        sites.push_back(std::move(site));
    }
    // The statement is held by reference and not owned here; resetting it ends this read and
    // leaves it ready for the next one.
    st.reset();
    return sites;
}

// The replacement has to come second: done first, the ampersand of the inserted entity would be
// escaped by toHtmlEscaped and the entity would appear as plain text.
QString escape_html(const QString& text)
{
    // toHtmlEscaped leaves the single quote, which would end a quoted attribute.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

// Builds the preview as an HTML table from the form's values, saved or not, and the sites already
// read; it does no database work. With no sites it returns a sentence instead of an empty table.
QString threshold_preview(const settings::AssessmentSettings& form, const std::vector<PreviewSite>& sites)
{
    if (sites.empty()) return settings_tr("No sites described yet. A site needs a sky before it can be judged.");
    const QString mark = settings_tr(" (site)");
    QString html = QStringLiteral("<table cellpadding='4' cellspacing='0'>");
    html += QStringLiteral("<tr><th align='left'>%1</th><th align='left'>%2</th><th align='left'>%3</th>"
                           "<th align='left'>%4</th></tr>")
                .arg(settings_tr("Site"), settings_tr("Sky"), settings_tr("Broadband"), settings_tr("Narrowband"));
    for (const auto& site : sites) {
        // Site names are free text that goes into rich text, so they are escaped before they enter
        // the table.
        const QString name = escape_html(to_q(site.name));
        // Such a row has the name and one cell across the other three columns, which keeps the
        // table at four. The continue also keeps the code below from dereferencing an empty sky.
        if (!site.sky) {
            html += QStringLiteral("<tr><td>%1</td><td colspan='3'>%2</td></tr>")
                        .arg(name, settings_tr("no sky brightness - nights stay unjudged"));
            continue;
        }
        // The form's values and the site's optional overrides are resolved together here, so the
        // table shows resulting limits and not the raw offsets.
        const auto at_site = form.for_site(*site.sky, site.threshold_broadband, site.threshold_narrowband);
        // The values go in with a single arg call, so a site name containing "%2" is not expanded
        // a second time. The mark is set for each filter kind separately: with an override for
        // broadband only, the broadband cell ends in " (site)" and the narrowband cell does not.
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3%4</td><td>%5%6</td></tr>")
                    .arg(name, fixed2(*site.sky), fixed2(at_site.threshold_broadband()),
                         site.threshold_broadband ? mark : QString(), fixed2(at_site.threshold_narrowband()),
                         site.threshold_narrowband ? mark : QString());
    }
    html += QStringLiteral("</table>");
    return html;
}

// ---------------------------------------------------------------------------
// The category

QWidget* SettingsPage::build_orbel()
{
    QVBoxLayout* column = nullptr;
    QWidget* area = scroll_page(column);
    column->addWidget(
        new SectionHeader(settings_tr("ORBEL exposure assessment"), column->parentWidget(),
                          settings_tr("ORBEL compares the predicted sky brightness during an exposure with a "
                                      "limit for its filter. It does not evaluate clouds, tracking or focus.")));
    Card* switch_card = settings_card();
    // Members such as this box stay null until the category is built; fill_stored, form_value and
    // describe test for that before they touch the form.
    orbel_box_ = new QCheckBox(settings_tr("Assess exposures against the ORBEL window"));
    orbel_box_->setProperty(guide::ANCHOR_PROPERTY, QStringLiteral("settings.orbel"));
    switch_card->add(orbel_box_);
    auto* explanation = new ReadableWrappedLabel(settings_tr(
        "Off by default. Switched on, KELDARY judges every subframe against the exposure window of its own filter "
        "line, and brings the planner, the night review, quarantine and the stacking plan with it. Switched off "
        "it stays an archive: import, sessions, calibration, organising. Stored verdicts are kept either way."));
    explanation->setProperty("tone", "muted");
    switch_card->add(explanation);
    column->addWidget(switch_card);

    thresholds_header_ =
        new SectionHeader(settings_tr("Thresholds"), column->parentWidget(),
                          settings_tr("Higher values require a darker sky and therefore accept fewer exposures."));
    thresholds_header_->setProperty(guide::ANCHOR_PROPERTY, QStringLiteral("settings.thresholds"));
    column->addWidget(thresholds_header_);

    // Header and block are separate widgets in the column. The block holds the card and the
    // preview, so enabling or disabling it covers the whole form at once.
    thresholds_block_ = new QWidget(column->parentWidget());
    auto* block = new QVBoxLayout(thresholds_block_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(theme::SPACE_LG);
    Card* card = settings_card();
    card->add(
        role_label(settings_tr("A threshold is the faintest acceptable sky background in mag/arcsec². Because the "
                               "magnitude scale runs backwards, a higher number means a darker sky and a stricter "
                               "assessment."),
                   "muted", true));
    stored_warning_ = role_label(QString(), "blocker", true);
    stored_warning_->setProperty("tone", "warning");
    // Hidden until fill_stored finds a reason why the stored thresholds could not be used.
    stored_warning_->hide();
    card->add(stored_warning_);
    relative_box_ = new QCheckBox(settings_tr("Derive the thresholds from each site"));
    relative_box_->setToolTip(
        settings_tr("Recommended when the archive contains exposures from sites with different sky brightness."));
    card->add(relative_box_);

    // Offsets may be negative, since they are relative to a site's sky; the absolute boxes hold a
    // sky brightness and start at 10.
    relative_bb_ = threshold_box(-6.0, 6.0);
    relative_nb_ = threshold_box(-6.0, 6.0);
    absolute_bb_ = threshold_box(10.0, 25.0);
    absolute_nb_ = threshold_box(10.0, 25.0);
    // Puts two fields with a rule between them into one holder, so apply_mode_rule can show or
    // hide a whole pair with one call.
    auto pair = [&](ThresholdField* first, ThresholdField* second) {
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(first);
        layout->addWidget(divider());
        layout->addWidget(second);
        return holder;
    };
    const QString offset_unit = settings_tr("mag relative to site sky");
    const QString absolute_unit = settings_tr("mag/arcsec²");
    relative_pair_ = pair(new ThresholdField(settings_tr("Broadband offset"),
                                             settings_tr("Added to the site's SQM value for broadband and RGB filters. "
                                                         "Increasing it rejects more moonlit or twilight exposures."),
                                             relative_bb_, offset_unit),
                          new ThresholdField(settings_tr("Narrowband offset"),
                                             settings_tr("Added to the site's SQM value for emission-line filters. The "
                                                         "positive default accounts for their much narrower passband."),
                                             relative_nb_, offset_unit));
    absolute_pair_ =
        pair(new ThresholdField(settings_tr("Broadband threshold"),
                                settings_tr("One fixed limit for broadband and RGB exposures at every site. Use "
                                            "this only when site-specific sky brightness should be ignored."),
                                absolute_bb_, absolute_unit),
             new ThresholdField(settings_tr("Narrowband threshold"),
                                settings_tr("One fixed in-band limit for all emission-line filters and sites. "
                                            "Increasing it shortens the accepted ORBEL window."),
                                absolute_nb_, absolute_unit));
    // Both pairs are in the card for good and apply_mode_rule shows one at a time. The hidden pair
    // keeps its values, and form_value still reads and saves them.
    card->add(relative_pair_);
    card->add(absolute_pair_);
    note_ = role_label(QString(), "muted", true);
    card->add(note_);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    save_thresholds_ = new QPushButton(settings_tr("Save thresholds"));
    save_thresholds_->setProperty("component", "primary-action");
    actions->addWidget(save_thresholds_);
    card->body->addLayout(actions);
    block->addWidget(card);
    block->addWidget(
        new SectionHeader(settings_tr("Effective values by site"), thresholds_block_,
                          settings_tr("This preview includes a site's own override, which always takes priority."),
                          QStringLiteral("subsection")));
    preview_ = new QLabel;
    preview_->setWordWrap(true);
    // The preview is an HTML table, so the format is fixed instead of left to Qt's detection.
    preview_->setTextFormat(Qt::RichText);
    preview_->setMaximumWidth(CARD_WIDTH);
    block->addWidget(preview_);
    column->addWidget(thresholds_block_);
    column->addStretch(1);

    // The switch and the thresholds arrive with the page's first read; until
    // then they can be neither changed nor saved.
    orbel_box_->setEnabled(false);
    thresholds_block_->setEnabled(false);
    // The signals are connected after the widgets exist. threshold_box already changes a value
    // when it sets a range from 10 to 25, as the box starts at 0, and describe writes to preview_,
    // which is created after note_.
    connect(orbel_box_, &QCheckBox::toggled, this, [this](bool on) { on_orbel_toggled(on); });
    // The mode rule ends in describe, so switching the mode refreshes the note and the preview
    // too.
    connect(relative_box_, &QCheckBox::toggled, this, [this] { apply_mode_rule(); });
    for (auto* box : {relative_bb_, relative_nb_, absolute_bb_, absolute_nb_})
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { describe(); });
    connect(save_thresholds_, &QPushButton::clicked, this, [this] { save_thresholds(); });
    apply_visibility();
    // Fills the form at once if show_stored came before the category was built; otherwise it
    // returns and the controls stay disabled until the values arrive.
    fill_stored();
    return area;
}

// Takes over the stored switch, the thresholds and, if they could not be used, the reason. It may
// come before or after build_orbel: the values are kept in members, and whichever call comes
// second fills the form.
void SettingsPage::show_stored(const features::Features& features, const settings::AssessmentSettings& stored,
                               const std::optional<std::string>& broken)
{
    features_ = features;
    stored_ = stored;
    broken_ = broken;
    stored_shown_ = true;
    apply_visibility();
    fill_stored();
}

void SettingsPage::fill_stored()
{
    // Both conditions are needed: without the box there is nothing to fill, and without a first
    // read the members hold no stored values that could be shown.
    if (!orbel_box_ || !stored_shown_) return;
    // The stored switch goes into the box without announcing it, so showing
    // the page never stores anything.
    {
        const QSignalBlocker quiet(orbel_box_);
        orbel_box_->setChecked(features_.orbel);
    }
    // Enabled only after the stored state is in the box, so the first click starts from what is
    // stored.
    orbel_box_->setEnabled(true);
    if (const auto& broken = broken_) {
        stored_warning_->setText(
            settings_tr(
                "The stored thresholds cannot be used (%1). The defaults are shown; \"Save thresholds\" replaces them.")
                .arg(to_q(*broken)));
        stored_warning_->show();
    } else {
        stored_warning_->hide();
    }
    // Without the blockers each setter would run describe and build a preview from a half-filled
    // form, mixing new and old values. They last to the end of the method, so the refresh is done
    // by the direct call to apply_mode_rule.
    const QSignalBlocker b1(relative_box_), b2(relative_bb_), b3(relative_nb_), b4(absolute_bb_), b5(absolute_nb_);
    relative_box_->setChecked(stored_.relative_thresholds());
    relative_bb_->setValue(stored_.relative_broadband());
    relative_nb_->setValue(stored_.relative_narrowband());
    absolute_bb_->setValue(stored_.threshold_broadband());
    absolute_nb_->setValue(stored_.threshold_narrowband());
    thresholds_block_->setEnabled(true);
    apply_mode_rule();
}

settings::AssessmentSettings SettingsPage::form_value() const
{
    // Nobody has edited a form that was never built.
    if (!relative_box_) return stored_;
    // Starting from the stored fields carries over settings that the form does not show; a record
    // built from the five inputs alone would lose them on saving.
    settings::AssessmentFields fields = stored_.fields();
    fields.relative_thresholds = relative_box_->isChecked();
    fields.relative_broadband = two_decimals(relative_bb_);
    fields.relative_narrowband = two_decimals(relative_nb_);
    fields.threshold_broadband = two_decimals(absolute_bb_);
    fields.threshold_narrowband = two_decimals(absolute_nb_);
    return settings::AssessmentSettings(fields);
}

// Shows the pair of fields that fits the chosen mode and hides the other. It is called directly
// from fill_stored as well, because the box's signal is blocked there and would not fire for an
// unchanged state anyway.
void SettingsPage::apply_mode_rule()
{
    const bool relative = relative_box_->isChecked();
    relative_pair_->setVisible(relative);
    absolute_pair_->setVisible(!relative);
    describe();
}

void SettingsPage::describe()
{
    // Returns early while the category is not built, so callers need not check for it.
    if (!note_) return;
    if (relative_box_->isChecked())
        note_->setText(
            settings_tr("The offsets are added to each site's zenith brightness. Narrowband usually sits above it "
                        "because brightness inside a narrow passband is not the same quantity as visual SQM. At SQM "
                        "%1, the defaults produce the calibrated absolute values.")
                .arg(fixed2(settings::RELATIVE_REFERENCE_SQM)));
    else
        note_->setText(
            settings_tr("The same two limits now apply at every site. Site-specific overrides still take priority. "
                        "Increase a limit to require a darker sky; decrease it to accept more exposures."));
    // The preview is rebuilt on each change of the form, before anything is saved, so the effect
    // of a value can be seen first.
    preview_->setText(threshold_preview(form_value(), sites_));
}

// Submits the form's values and adopts them as stored only once the write has succeeded.
void SettingsPage::save_thresholds()
{
    // The value is fixed here and copied into the callbacks. If the form is edited while the write
    // is pending, the edit is neither written nor mistaken for the stored state.
    const auto value = form_value();
    writes_->submit(
        [value](db::Session& s) {
            settings::save(s, value);
            return QVariant();
        },
        [this, value](const QVariant&) {
            // The warning goes away with the successful write, as the stored thresholds are now
            // the ones from the form. After a failure both it and stored_ stay as they were.
            stored_ = value;
            stored_warning_->hide();
            describe();
        },
        [this](const QString& message) {
            log::get("keldary.ui.settings").error("saving the thresholds failed: " + message.toStdString());
            describe();
        });
}

void SettingsPage::on_orbel_toggled(bool on)
{
    // A copy of the whole record with one switch changed, so the other features are saved as they
    // were. features_ itself changes only when the write has succeeded.
    auto wanted = features_;
    wanted.orbel = on;
    writes_->submit(
        [wanted](db::Session& s) { return QVariant::fromValue(features::save(s, wanted)); },
        [this, on](const QVariant& answer) {
            // The record returned by the save is taken over before the visibility is updated and
            // orbel_changed is emitted, so a slot that asks the page sees the new state.
            features_ = answer.value<features::Features>();
            apply_visibility();
            emit orbel_changed(on);
        },
        [this](const QString& message) {
            // The box would show a state that was never stored: put it back and say so.
            log::get("keldary.ui.settings").error("storing the ORBEL switch failed: " + message.toStdString());
            // Unblocked, putting the box back would emit toggled and submit another write. With
            // ORBEL stored as off, a failed switch-on unticks the box and ends there.
            const QSignalBlocker blocker(orbel_box_);
            orbel_box_->setChecked(features_.orbel);
            QMessageBox::warning(this, settings_tr("ORBEL assessment"),
                                 settings_tr("The ORBEL switch could not be stored. Nothing was changed."));
        });
}

}  // namespace keldary::ui
