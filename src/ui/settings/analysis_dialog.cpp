/*
 * Lets the user edit a reusable analysis profile: a name, an overall verdict rule, a required
 * coverage and one card of rules per spectral line. The constructor fills the widgets from the
 * stored record, and from then on the widgets hold the state; options() reads them back into a
 * NightAnalysisOptions. Each card embeds a TimeWindowEditor, whose rows are shown or hidden by the
 * card's window mode. Saving goes through try_accept(), which closes the dialog only after
 * refusal() finds nothing wrong and the name is not taken.
 */
#include "ui/settings/analysis_dialog.h"

#include "base/errors.h"
#include "base/text.h"
#include "ui/kit/components.h"
#include "ui/kit/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace keldary::ui {

namespace {

QString window_tr(const char* text) { return QCoreApplication::translate("TimeWindowEditor", text); }
// The context name has to equal the one in the QT_TRANSLATE_NOOP entries below, or their texts
// would not be found in the catalogue.
QString editor_tr(const char* text) { return QCoreApplication::translate("AnalysisProfileEditor", text); }

// Text that is not a valid time, such as an empty string or "25:00", becomes 22:00, so a row
// always starts with a valid clock time.
QTime clock_or_default(const QString& text)
{
    const QTime time = QTime::fromString(text, QStringLiteral("HH:mm"));
    return time.isValid() ? time : QTime(22, 0);
}

struct ModeText {
    const char* mode;
    const char* text;
};
// The mode is the stored value and the text only its label, marked here for translation and
// translated when the combo box is filled. The first entry is also what the box shows for a stored
// mode it does not know.
const ModeText MODE_TEXTS[] = {
    {"model", QT_TRANSLATE_NOOP("AnalysisProfileEditor", "Use ORBEL window")},
    {"restrict", QT_TRANSLATE_NOOP("AnalysisProfileEditor", "Restrict ORBEL window")},
    {"manual", QT_TRANSLATE_NOOP("AnalysisProfileEditor", "Use manual window")},
};
const ModeText AGGREGATE_TEXTS[] = {
    {"any_line", QT_TRANSLATE_NOOP("AnalysisProfileEditor", "Suitable when any active line is suitable")},
    {"all_lines", QT_TRANSLATE_NOOP("AnalysisProfileEditor", "Suitable only when every active line is suitable")},
};

}  // namespace

// ---------------------------------------------------------------------------
// Time-window editor

TimeWindowEditor::TimeWindowEditor(const Pairs& intervals, QWidget* parent) : QWidget(parent)
{
    setObjectName("analysisIntervalEditor");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* rows = new QWidget;
    rows_layout_ = new QVBoxLayout(rows);
    rows_layout_->setContentsMargins(0, 0, 0, 0);
    rows_layout_->setSpacing(4);
    column->addWidget(rows);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    auto* hint = new QLabel(window_tr("An earlier end time continues into the following day."));
    hint->setObjectName("analysisIntervalHint");
    footer->addWidget(hint);
    footer->addStretch(1);
    auto* add = new QToolButton;
    add->setText(window_tr("+ Add time window"));
    add->setProperty("component", "interval-step");
    connect(add, &QToolButton::clicked, this, [this] { add_interval(); });
    footer->addWidget(add);
    column->addLayout(footer);
    silent_ = true;
    for (const auto& [start, end] : intervals) append_row(to_q(start), to_q(end));
    silent_ = false;
}

// Adds a row at the end without announcing it; the callers decide when changed() goes out. The
// times are set before the signals are connected, so building a row does not report either.
void TimeWindowEditor::append_row(const QString& start, const QString& end)
{
    auto* widget = new QWidget;
    widget->setObjectName("analysisIntervalRow");
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new QLabel(window_tr("From")));
    auto* from = new QTimeEdit(clock_or_default(start));
    from->setObjectName("analysisIntervalStart");
    from->setDisplayFormat(QStringLiteral("HH:mm"));
    from->setAccessibleName(window_tr("From"));
    row->addWidget(from);
    row->addWidget(new QLabel(window_tr("to")));
    auto* to = new QTimeEdit(clock_or_default(end));
    to->setObjectName("analysisIntervalEnd");
    to->setDisplayFormat(QStringLiteral("HH:mm"));
    to->setAccessibleName(window_tr("To"));
    row->addWidget(to);
    auto* next_day = new QLabel;
    next_day->setObjectName("analysisIntervalNextDay");
    row->addWidget(next_day);
    row->addStretch(1);
    auto* remove = new QToolButton;
    remove->setText(window_tr("Remove"));
    remove->setProperty("component", "interval-step");
    remove->setToolTip(window_tr("Remove time window"));
    row->addWidget(remove);
    rows_layout_->addWidget(widget);
    // intervals() reads this list, not the layout, so a row counts from here until it is erased
    // from rows_.
    rows_.push_back({widget, from, to, next_day});

    // An end equal to the start also belongs to the next day: 22:00 to 04:00 and 22:00 to 22:00
    // are both marked, 01:00 to 04:00 is not.
    auto update_next_day = [from, to, next_day] {
        next_day->setText(to->time() <= from->time() ? window_tr("next day") : QString());
    };
    update_next_day();
    for (auto* edit : {from, to})
        connect(edit, &QTimeEdit::timeChanged, this, [this, update_next_day] {
            // The label is brought up to date before changed() goes out, so a listener sees the
            // row in its new state.
            update_next_day();
            report();
        });
    connect(remove, &QToolButton::clicked, this, [this, widget] { remove_row(widget); });
}

void TimeWindowEditor::remove_row(QWidget* widget)
{
    const auto it = std::find_if(rows_.begin(), rows_.end(), [widget](const Row& r) { return r.widget == widget; });
    // The row outlives its removal until the event loop deletes it, so a repeated call for the
    // same widget ends here.
    if (it == rows_.end()) return;
    rows_.erase(it);
    widget->hide();
    // The call comes from the clicked signal of a button inside this widget; deleting it at once
    // would destroy the sender while it is still emitting. Hiding it makes the row vanish right
    // away, and as it is already out of rows_, listeners of changed() no longer get its times.
    widget->deleteLater();
    report();
}

void TimeWindowEditor::report()
{
    if (!silent_) emit changed();
}

// Replaces all rows and announces it once, after the last one is in place, so a listener does not
// read a half-filled list. changed() goes out even if the new times equal the old ones, and an
// empty list leaves no rows.
void TimeWindowEditor::set_intervals(const Pairs& intervals)
{
    silent_ = true;
    for (const auto& row : rows_) {
        row.widget->hide();
        row.widget->deleteLater();
    }
    rows_.clear();
    for (const auto& [start, end] : intervals) append_row(to_q(start), to_q(end));
    silent_ = false;
    emit changed();
}

// Fills the editor only when it has no rows, so times already entered survive repeated calls.
// Without given intervals it adds a single row; either way changed() is emitted once.
void TimeWindowEditor::ensure_intervals(const Pairs& intervals)
{
    if (!rows_.empty()) return;
    if (intervals.empty())
        add_interval();
    else
        set_intervals(intervals);
}

void TimeWindowEditor::add_interval(const QString& start, const QString& end)
{
    append_row(start, end);
    report();
}

// Returns the rows from top to bottom, neither sorted nor merged. A window past midnight carries
// no extra mark: ("22:00", "04:00") is known as such only by its end not being later than its
// start.
TimeWindowEditor::Pairs TimeWindowEditor::intervals() const
{
    Pairs pairs;
    for (const auto& row : rows_)
        pairs.emplace_back(to_std(row.start->time().toString(QStringLiteral("HH:mm"))),
                           to_std(row.end->time().toString(QStringLiteral("HH:mm"))));
    return pairs;
}

// Gives null for an index outside the rows. The label belongs to its row and is deleted with it,
// so the pointer should not be kept.
QLabel* TimeWindowEditor::next_day_label(int row) const
{
    return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)].next_day : nullptr;
}

// ---------------------------------------------------------------------------
// Profile editor

AnalysisProfileEditor::AnalysisProfileEditor(const std::optional<analysis_profiles::AnalysisProfile>& profile,
                                             QWidget* parent, const QString& suggested_name)
    : QDialog(parent)
{
    warn = [this](const QString& title, const QString& text) { QMessageBox::warning(this, title, text); };
    setWindowTitle(profile ? editor_tr("Edit analysis profile") : editor_tr("New analysis profile"));
    setMinimumSize(700, 610);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(12);
    auto* title = new QLabel(editor_tr("Reusable analysis rules"));
    title->setObjectName("analysisConfigTitle");
    column->addWidget(title);
    auto* intro =
        new QLabel(editor_tr("Define the decision once, then apply it to a night or an entire project. A profile "
                             "is copied when used, so later edits never change existing verdicts."));
    intro->setWordWrap(true);
    intro->setProperty("role", "muted");
    column->addWidget(intro);

    // The record, and every line the night model knows plus those it names.
    const Json record = profile ? profile->config : Json::object();
    std::vector<std::string> keys;
    for (const auto& [key, wavelength] : night::LINE_WAVELENGTHS) keys.emplace_back(key);
    // A line that is only in the record needs a card too: options() builds its result from the
    // cards alone, so without one the stored rules of that line would be lost on saving.
    if (record.is_object() && record.contains("lines") && record["lines"].is_object())
        for (const auto& item : record["lines"].items())
            if (std::find(keys.begin(), keys.end(), item.key()) == keys.end()) keys.push_back(item.key());
    const auto options = analysis_options::from_record(record, keys, analysis_options::AGGREGATE_ANY, 1.0);

    auto* general = new QFrame;
    general->setObjectName("analysisConfigGeneral");
    auto* form = new FormLayout(general);
    name_ = new QLineEdit(profile ? to_q(profile->name) : suggested_name);
    name_->setObjectName("profileEditorName");
    name_->setPlaceholderText(editor_tr("e.g. Ha strict"));
    form->addRow(editor_tr("Profile name"), name_);
    aggregate_ = new QComboBox;
    for (const auto& a : AGGREGATE_TEXTS) aggregate_->addItem(editor_tr(a.text), QString::fromLatin1(a.mode));
    // findData() gives -1 for an unknown value; the maximum turns that into the first entry
    // instead of an empty selection.
    aggregate_->setCurrentIndex(std::max(0, aggregate_->findData(to_q(options.aggregate()))));
    form->addRow(editor_tr("Overall frame verdict"), aggregate_);
    coverage_ = new QSpinBox;
    // The range has to come before the value: a QSpinBox ends at 99 by default and would cut 100
    // down.
    coverage_->setRange(1, 100);
    coverage_->setSuffix(QStringLiteral(" %"));
    // Rounds before the cast, because 0.29 * 100.0 is slightly below 29 in floating point and
    // would be cut to 28. options() divides by 100 again.
    coverage_->setValue(int(round_half_even(options.min_coverage() * 100.0)));
    form->addRow(editor_tr("Required window coverage"), coverage_);
    column->addWidget(general);

    auto* heading = new QLabel(editor_tr("Rules by spectral line"));
    heading->setObjectName("sectionTitle");
    column->addWidget(heading);
    // Which clock the windows are in: a time meant as the local evening but
    // read as UTC would miss the whole night.
    auto* clock_row = new QHBoxLayout;
    clock_row->setSpacing(8);
    clock_note_ = new QLabel;
    clock_note_->setObjectName("profileEditorClockNote");
    clock_note_->setWordWrap(true);
    clock_note_->setProperty("role", "muted");
    clock_row->addWidget(clock_note_, 1);
    set_zones_ = new QPushButton(editor_tr("Save and set time zones…"));
    set_zones_->setToolTip(editor_tr("Saves this profile and opens the Sites page, where each site takes its "
                                     "time zone."));
    clock_row->addWidget(set_zones_, 0, Qt::AlignTop);
    column->addLayout(clock_row);
    connect(set_zones_, &QPushButton::clicked, this, [this] {
        // Set before try_accept(), so it already holds when accept() notifies its listeners. If
        // the profile is refused the dialog stays open, and the flag is taken back so that a later
        // plain save does not count as a request for the sites.
        sites_requested_ = true;
        try_accept();
        if (result() != QDialog::Accepted) sites_requested_ = false;
    });
    // Gives the note and button a valid state until real sites are passed in; both widgets must
    // exist by now.
    set_sites({});
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* cards = new QWidget;
    auto* cards_column = new QVBoxLayout(cards);
    cards_column->setContentsMargins(0, 0, 0, 0);
    cards_column->setSpacing(8);

    // Orders the cards by line_order() and breaks ties by name, so lines of equal rank keep a
    // fixed place. options() lists the lines in this same order.
    std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        const int oa = night::line_order(a), ob = night::line_order(b);
        return oa != ob ? oa < ob : a < b;
    });
    for (const auto& key : keys) {
        const auto option = options.line(key);
        auto* card = new QFrame;
        card->setObjectName("analysisLineCard");
        auto* body = new QVBoxLayout(card);
        body->setContentsMargins(12, 12, 12, 12);
        body->setSpacing(8);
        auto* head = new QHBoxLayout;
        auto* enabled = new QCheckBox(to_q(key));
        enabled->setChecked(option.enabled());
        head->addWidget(enabled);
        head->addStretch(1);
        auto* mode = new QComboBox;
        for (const auto& m : MODE_TEXTS) mode->addItem(editor_tr(m.text), QString::fromLatin1(m.mode));
        mode->setCurrentIndex(std::max(0, mode->findData(to_q(option.window_mode()))));
        head->addWidget(mode);
        body->addLayout(head);
        auto* windows = new TimeWindowEditor(option.intervals());
        body->addWidget(windows);
        cards_column->addWidget(card);
        cards_.push_back({key, enabled, mode, windows});
        // A copy, because later push_back calls may move the elements of cards_ and leave a
        // captured reference dangling. The copy holds the same widget pointers, so it stays
        // usable.
        const LineCard made = cards_.back();
        // Applied once by hand, since the mode was selected before the signal was connected. The
        // editor already sits in its card's layout; without a parent, making it visible would open
        // it as a window of its own.
        apply_window_rule(made);
        connect(mode, &QComboBox::currentIndexChanged, this, [this, made] { apply_window_rule(made); });
    }
    cards_column->addStretch(1);
    scroll->setWidget(cards);
    column->addWidget(scroll, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    // Save leads to the checks instead of straight to accept(), so a refused profile keeps the
    // dialog and its entries open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { try_accept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

// Sorts the sites by whether they have a time zone and words the note to match. With one site in
// Europe/Berlin and a second without a zone, the note names only the second and the button is
// shown; once both have zones, it lists both and the button goes away.
void AnalysisProfileEditor::set_sites(const std::vector<std::pair<QString, QString>>& sites)
{
    QStringList zoned, unzoned;
    for (const auto& [name, zone] : sites) {
        if (zone.isEmpty())
            unzoned << name;
        else
            zoned << editor_tr("%1: %2").arg(name, zone);
    }
    QString note;
    if (sites.empty())
        note = editor_tr("Clock times are read in the local time of the night's site. No site is described yet, so "
                         "they are read as UTC.");
    else if (unzoned.isEmpty())
        note = editor_tr("Clock times are read in the local time of the night's site (%1). Nights without a site "
                         "read them as UTC.")
                   .arg(zoned.join(QStringLiteral(", ")));
    else
        note = editor_tr("Clock times are read in the local time of the night's site. At a site without a time "
                         "zone (%1), and on nights without a site, they are read as UTC.")
                   .arg(unzoned.join(QStringLiteral(", ")));
    clock_note_->setText(note);
    set_zones_->setVisible(sites.empty() || !unzoned.isEmpty());
}

void AnalysisProfileEditor::apply_window_rule(const LineCard& card)
{
    const QString mode = card.mode->currentData().toString();
    // Rows hidden under "model" are kept and saved, not dropped.
    card.windows->setVisible(mode != QLatin1String("model"));
    // A mode that needs windows gets a first row if there is none, whether or not the line is
    // enabled. Changing to "model" and back brings the earlier rows into view again.
    if (mode == QLatin1String("restrict") || mode == QLatin1String("manual")) card.windows->ensure_intervals();
}

std::string AnalysisProfileEditor::profile_name() const { return analysis_profiles::clean_name(to_std(name_->text())); }

// Throws when the name is refused or an enabled line lacks a window it needs, so call it once the
// dialog has been accepted. Disabled lines and rows hidden under "model" are included, which keeps
// them for the next edit. The window test mirrors the one in refusal(); change both together.
analysis_options::NightAnalysisOptions AnalysisProfileEditor::options() const
{
    analysis_options::LineOptions lines;
    for (const auto& card : cards_) {
        const std::string mode = to_std(card.mode->currentData().toString());
        const auto intervals = card.windows->intervals();
        if (card.enabled->isChecked() && mode != analysis_options::WINDOW_MODEL && intervals.empty())
            throw ValueError("Enter at least one time window for " + card.key + ".");
        lines.emplace_back(card.key, analysis_options::LineOption(card.enabled->isChecked(), mode, intervals));
    }
    return analysis_options::NightAnalysisOptions(profile_name(), to_std(aggregate_->currentData().toString()),
                                                  coverage_->value() / 100.0, std::move(lines));
}

// Returns the first problem as text for the user, or an empty string if there is none. The order
// is the name, then missing windows card by card, then whether any line is enabled; a disabled
// line may lack windows. A name that is already in use is left to try_accept().
QString AnalysisProfileEditor::refusal() const
{
    try {
        profile_name();
    } catch (const KeldaryError& e) {
        return to_q(e.message());
    }
    for (const auto& card : cards_) {
        const QString mode = card.mode->currentData().toString();
        if (card.enabled->isChecked() && mode != QLatin1String("model") && card.windows->intervals().empty())
            return editor_tr("Enter at least one time window for %1.").arg(to_q(card.key));
    }
    if (std::none_of(cards_.begin(), cards_.end(), [](const LineCard& c) { return c.enabled->isChecked(); }))
        return editor_tr("Activate at least one spectral line.");
    return {};
}

void AnalysisProfileEditor::try_accept()
{
    const QString why = refusal();
    if (!why.isEmpty()) {
        warn(editor_tr("Invalid analysis profile"), why);
        return;
    }
    // A taken name is found here, while the typed rules are still on screen.
    const std::string folded = analysis_profiles::normalize(to_std(name_->text()));
    // The comparison is exact, so the entries of taken_ must have gone through the same
    // normalize() as the typed name.
    if (std::find(taken_.begin(), taken_.end(), folded) != taken_.end()) {
        warn(editor_tr("Name already in use"), editor_tr("Choose a unique profile name."));
        return;
    }
    accept();
}

}  // namespace keldary::ui
