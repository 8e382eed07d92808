/*
 * Lets the user describe one optical filter: the name it is shown as, its kind, and either the
 * spectral lines it passes or one effective width. The constructor prefills the widgets from the
 * stored description, or from a proposal based on the raw name when nothing is assigned yet. The
 * chosen kind then decides which half of the form applies, both on screen and in the result.
 * Nothing is stored here; result_values() turns the widgets' current state into a description for
 * the caller, and accept() keeps the dialog open while a line kind has no line ticked.
 */
#include "ui/context/filter_dialog.h"

#include "base/text.h"
#include "domain/night/night.h"
#include "ui/kit/components.h"
#include "ui/kit/decimal_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace keldary::ui {

namespace {

QString tr_filter(const char* text) { return QCoreApplication::translate("FilterDialog", text); }

// These kinds are described by a list of lines, the others by one width. The strings must match
// the keys in kind_labels(), since the combo box hands those keys back.
bool is_line_kind(const std::string& kind) { return kind == "narrowband" || kind == "dual" || kind == "multi"; }

}  // namespace

// Pairs the untranslated key with the label shown for it. The order matters: the first entry is
// what the constructor falls back to when a kind is not in the list.
std::vector<std::pair<std::string, QString>> kind_labels()
{
    return {{"broadband", tr_filter("Broadband (L, RGB, no filter)")},
            {"narrowband", tr_filter("Narrowband, single line")},
            {"dual", tr_filter("Dual narrowband (two lines in one exposure)")},
            {"multi", tr_filter("Multi narrowband (three or more lines)")},
            {"blocking", tr_filter("Blocking only (UV/IR cut, light pollution)")}};
}

LineRow::LineRow(const std::string& line, QWidget* parent) : QWidget(parent), line_(line)
{
    auto* form = new FormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    const auto centre = filters::line_centre(line);
    check_ = new QCheckBox(
        to_q(line) + QStringLiteral("  (") + to_q(format_g(centre.value_or(0.0))) + QStringLiteral(" nm)"), this);
    bandwidth_ = new DecimalBox(this);
    bandwidth_->setRange(0.5, 120.0);
    bandwidth_->setDecimals(1);
    bandwidth_->setSingleStep(0.5);
    bandwidth_->setSuffix(QStringLiteral(" nm"));
    bandwidth_->setValue(6.0);
    bandwidth_->setEnabled(false);
    form->addRow(check_, bandwidth_);
    // The bandwidth can be edited only while its line is ticked.
    connect(check_, &QCheckBox::toggled, bandwidth_, &QWidget::setEnabled);
}

void LineRow::set_state(bool enabled, std::optional<double> bandwidth)
{
    // setChecked() emits toggled only on a change, so the bandwidth box is also set directly. A
    // missing or zero bandwidth leaves the box at its present value, 6 nm in a new row.
    check_->setChecked(enabled);
    bandwidth_->setEnabled(enabled);
    if (bandwidth && *bandwidth != 0.0) bandwidth_->setValue(*bandwidth);
}

std::optional<Json> LineRow::value() const
{
    // An unticked line yields nothing, whatever its bandwidth box still holds.
    if (!check_->isChecked()) return std::nullopt;
    return filters::line_entry(line_, bandwidth_->value());
}

FilterDialog::FilterDialog(const filters::FilterUsage& usage, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("filterDialog"));
    setWindowTitle(tr_filter("Filter: {name}").replace(QStringLiteral("{name}"), to_q(usage.label())));
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);

    // One translate call can inflect for one number only, so frames and nights are translated
    // separately and put into the sentence that carries the light count.
    auto* counts = new QLabel(
        QCoreApplication::translate("FilterDialog", "{frames}, %Ln of them light(s), in {nights}.", nullptr,
                                    int(usage.lights))
            .replace(QStringLiteral("{frames}"),
                     QCoreApplication::translate("FilterDialog", "%Ln frame(s)", nullptr, int(usage.frames)))
            .replace(QStringLiteral("{nights}"),
                     QCoreApplication::translate("FilterDialog", "%Ln session(s)", nullptr, int(usage.nights))),
        this);
    counts->setEnabled(false);
    layout->addWidget(counts);

    auto* form = new FormLayout();
    shown_as_ = new QLineEdit(to_q(usage.display_name.value_or(std::string())), this);
    shown_as_->setPlaceholderText(to_q(usage.raw_name));
    form->addRow(tr_filter("Shown as"), shown_as_);
    kind_ = new QComboBox(this);
    // The key travels as item data, so lookups do not depend on the translated label.
    for (const auto& [key, label] : kind_labels()) kind_->addItem(label, to_q(key));
    form->addRow(tr_filter("Kind"), kind_);
    width_ = new DecimalBox(this);
    width_->setRange(1.0, 400.0);
    width_->setDecimals(1);
    width_->setSuffix(QStringLiteral(" nm"));
    width_->setValue(night::V_WIDTH_NM);
    form->addRow(tr_filter("Effective width"), width_);
    layout->addLayout(form);
    form_ = form;

    lines_box_ = new QGroupBox(tr_filter("Lines passed"), this);
    auto* rows_layout = new QVBoxLayout(lines_box_);
    for (const auto& [line, centre] : night::LINE_WAVELENGTHS) {
        (void)centre;
        auto* row = new LineRow(line, lines_box_);
        // The group box owns the rows as their Qt parent; rows_ only points at them.
        rows_.push_back(row);
        rows_layout->addWidget(row);
    }
    layout->addWidget(lines_box_);

    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("filterHint"));
    hint_->setWordWrap(true);
    hint_->setEnabled(false);
    layout->addWidget(hint_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &FilterDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    std::string kind;
    std::optional<Json> lines;
    std::optional<double> width;
    if (usage.assigned()) {
        kind = usage.kind;
        lines = usage.lines;
        width = usage.effective_width_nm;
    } else {
        const auto proposal = filters::suggest(usage.raw_name);
        // A name that suggests no kind starts as narrowband, which shows the line rows for the
        // user to fill in.
        kind = proposal.kind == filters::UNASSIGNED ? std::string("narrowband") : proposal.kind;
        lines = proposal.lines;
        width = proposal.effective_width_nm;
        if (proposal.source == filters::FROM_SPECIFICATION)
            hint_->setText(tr_filter("Prefilled from the manufacturer's published passbands. Check it against the "
                                     "filter you actually own - product lines get revised, and two filters can "
                                     "share a name."));
        else if (proposal.kind != filters::UNASSIGNED)
            hint_->setText(tr_filter("Prefilled from the filter name. The name is a hint, not a specification - the "
                                     "bandwidth decides which subframes get discarded."));
        else
            hint_->setText(tr_filter("The name says nothing usable. Please describe the filter."));
    }
    const int index = kind_->findData(to_q(kind));
    // findData() gives -1 for an unknown kind, which then becomes the first entry, broadband.
    kind_->setCurrentIndex(index >= 0 ? index : 0);
    // Zero counts as not given and leaves the default V_WIDTH_NM in place.
    if (width && *width != 0.0) width_->setValue(*width);
    if (lines && lines->is_array()) {
        for (const auto& entry : *lines) {
            if (!entry.is_object()) continue;
            const auto line = entry.find("line");
            // The end check must come first, as the iterator may not be dereferenced there.
            // Malformed entries are skipped and the rest still prefill.
            if (line == entry.end() || !line->is_string()) continue;
            const auto bandwidth = entry.find("bandwidth_nm");
            std::optional<double> value;
            if (bandwidth != entry.end() && bandwidth->is_number()) value = bandwidth->get<double>();
            for (auto* row : rows_)
                if (row->line() == line->get<std::string>()) row->set_state(true, value);
        }
    }
    // Called once by hand because the signal is connected only afterwards, and choosing the index
    // already current would emit nothing anyway.
    kind_rule();
    connect(kind_, &QComboBox::currentIndexChanged, this, [this](int) { kind_rule(); });
}

bool FilterDialog::line_kind() const { return is_line_kind(to_std(kind_->currentData().toString())); }

void FilterDialog::kind_rule()
{
    const bool lines = line_kind();
    lines_box_->setVisible(lines);
    width_->setEnabled(!lines);
    // A line filter is judged by its lines' bandwidths: the broadband width
    // beside them would read as the filter's own (89 nm next to a 6 nm line).
    form_->setRowVisible(width_, !lines);
    // Fits the window to the rows just shown or hidden.
    adjustSize();
}

// Fills either lines or effective width, never both. With "dual" and two rows ticked, lines holds
// two entries and the width stays unset; rows left ticked before a switch to "broadband" are
// ignored.
filters::FilterDescription FilterDialog::result_values() const
{
    filters::FilterDescription out;
    out.kind = to_std(kind_->currentData().toString());
    if (line_kind()) {
        Json list = Json::array();
        for (auto* row : rows_)
            if (auto entry = row->value()) list.push_back(*entry);
        if (!list.empty()) out.lines = list;
    } else {
        out.effective_width_nm = width_->value();
    }
    // A name of blanks only counts as none and leaves display_name unset.
    const std::string shown = trim(to_std(shown_as_->text()));
    if (!shown.empty()) out.display_name = shown;
    return out;
}

void FilterDialog::accept()
{
    if (line_kind()) {
        bool any = false;
        for (auto* row : rows_) any = any || row->check()->isChecked();
        if (!any) {
            hint_->setText(tr_filter("Select at least one line for this kind."));
            // The hint is normally greyed out; enabling it makes the refusal stand out.
            hint_->setEnabled(true);
            return;
        }
    }
    QDialog::accept();
}

}  // namespace keldary::ui
