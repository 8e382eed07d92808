/*
 * Drives a dialog that either takes back a recorded merge or moves chosen nights of a project into
 * a new one, and previews the result. A change of answer, merge, name or tick goes through
 * refresh, which copies the state, numbers the question and restarts a background job. The job
 * returns a SeparateAnswer, whose nights and plan replace nights_ and plan_ before show_plan
 * redraws from them. The opening answer also brings the merge records, and show_records must run
 * ahead of show_plan, because it sets the radio buttons that mode() reads. The ticks live in
 * chosen_, not in the table.
 */
#include "ui/projects/project_split_dialog.h"

#include "base/logs.h"
#include "base/text.h"
#include "db/engine.h"
#include "domain/figures/stats.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/projects/dialog_parts.h"
#include "ui/window/background_job.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <map>
#include <memory>
#include <utility>

namespace keldary::ui {

// One answer of the dialog's plan job: the merge records on opening, then the
// project's nights and the plan of the question numbered `asked`.
struct SeparateAnswer {
    uint64_t asked = 0;
    // Filled only by questions put before the records were shown. Later answers leave it unset,
    // which differs from an empty list: that one means no merge is recorded.
    std::optional<std::vector<project_split::MergeRecord>> records;
    // Read only when nights are to be moved. For a merge to take back it stays empty, and what
    // returns is in plan.sessions instead.
    std::vector<project_split::SessionMove> nights;
    project_split::SplitPlan plan;
};

namespace {

// Interface text under the class name as its translation context.
QString separate_tr(const char* text) { return QCoreApplication::translate("SeparateProjectDialog", text); }

// A night as both tables print it. The texts are formatted beforehand, and session_id is carried
// along so that a toggled check box can be traced back to its night.
struct SplitNightRow {
    int64_t session_id = 0;
    QString night, filter, camera;
    int64_t lights = 0;
    QString integration;
    bool ticked = false;
    bool operator==(const SplitNightRow&) const = default;
};

SplitNightRow split_row(const project_split::SessionMove& n, bool ticked)
{
    return {n.session_id,
            dash_if_empty(n.night),
            dash_if_empty(n.filter_name),
            dash_if_empty(n.instrument),
            n.lights,
            n.seconds > 0 ? decimals_in_language(stats::format_duration(n.seconds)) : QStringLiteral("-"),
            ticked};
}

}  // namespace

SeparateProjectDialog::SeparateProjectDialog(int64_t project_id, QWidget* parent)
    : PlanDialog(project_id, QStringLiteral("separate-plan"), parent)
{
    // The records are taken once, since a second opening answer would add the same merges to the
    // list again. plan_ and nights_ are stored before show_plan, which reads both.
    on_plan_answer<SeparateAnswer>(plan_job_, this, asked_, planning_, [this](const SeparateAnswer& answer) {
        if (answer.records && !records_shown_) show_records(*answer.records);
        nights_ = answer.nights;
        plan_ = answer.plan;
        show_plan();
    });
    on_plan_failure(plan_job_, this, "a separation", planning_, accept_asked_, action_);

    auto* layout = plan_dialog_column(this, QSize(720, 600), header_, separate_tr("Project"));

    auto* answer = new QVBoxLayout;
    answer->setSpacing(4);
    answer->addWidget(new SectionHeader(separate_tr("What to separate"), this, {}, QStringLiteral("sub")));
    undo_radio_ = new QRadioButton(separate_tr("Take back a merge"), this);
    // Worded once the records are known.
    undo_caption_ = caption_label(QString(), this);
    split_radio_ = new QRadioButton(separate_tr("Move nights into a new project"), this);
    auto* split_caption_label = caption_label(
        separate_tr("For nights that belong to a target of their own, and for merges made before KELDARY "
                    "recorded them. The new project starts with a name and these nights; goals, stacking plans "
                    "and processing files stay where they are."),
        this);
    for (auto* cap : {undo_caption_, split_caption_label}) cap->setContentsMargins(24, 0, 0, 8);
    // Neither answer can be chosen before the records arrive.
    undo_radio_->setEnabled(false);
    undo_caption_->setEnabled(false);
    split_radio_->setEnabled(false);
    answer->addWidget(undo_radio_);
    answer->addWidget(undo_caption_);
    answer->addWidget(split_radio_);
    answer->addWidget(split_caption_label);
    layout->addLayout(answer);

    auto* body = new QVBoxLayout;
    body->setSpacing(8);
    body_heading_ = new SectionHeader(QString(), this, {}, QStringLiteral("sub"));
    body->addWidget(body_heading_);
    auto* form = new FormLayout;
    record_label_ = new QLabel(separate_tr("Merge"), this);
    records_list_ = new QComboBox(this);
    name_label_ = new QLabel(separate_tr("New project"), this);
    name_ = new QLineEdit(this);
    name_->setEnabled(false);
    name_->setPlaceholderText(separate_tr("Target name"));
    form->addRow(record_label_, records_list_);
    form->addRow(name_label_, name_);
    body->addLayout(form);

    const TickRow ticks =
        tick_row(separate_tr("Tick the nights that belong to the new project. At least one has to stay "
                             "behind — a project with nothing left in it is a rename."),
                 separate_tr("All"), separate_tr("None"), this);
    tick_row_ = ticks.row;
    all_ = ticks.all;
    none_ = ticks.none;
    body->addWidget(tick_row_);
    return_caption_ =
        caption_label(separate_tr("A merge is taken back whole, so there is nothing to pick. These are the nights "
                                  "that go back with it."),
                      this);
    body->addWidget(return_caption_);

    auto col = columns_for<SplitNightRow>();
    // Both tables have the same five columns; only the one to pick from gets a check box, on the
    // night. The local night is moved from in either branch, so it must not be used after them.
    auto columns = [&](bool checks) {
        auto night = col(separate_tr("Night"), &SplitNightRow::night);
        std::vector<Column> cols;
        if (checks)
            cols.push_back(std::move(night).checked(&SplitNightRow::ticked));
        else
            cols.push_back(std::move(night));
        cols.push_back(col(separate_tr("Filter"), &SplitNightRow::filter));
        cols.push_back(col(separate_tr("Camera"), &SplitNightRow::camera));
        cols.push_back(col(separate_tr("Lights"), &SplitNightRow::lights).counted());
        cols.push_back(col(separate_tr("Integration"), &SplitNightRow::integration).right());
        return cols;
    };
    pick_model_ = new RecordTableModel(columns(true), this);
    return_model_ = new RecordTableModel(columns(false), this);
    TableOptions options = night_table_options(separate_tr("This project holds no observing night."));
    pick_table_ = make_table(pick_model_, options, this);
    options.empty_text = separate_tr("This merge moved no observing night.");
    return_table_ = make_table(return_model_, options, this);
    // Both tables sit in the same column with the same stretch, and show_plan shows one at a time,
    // so the visible one takes the room of both.
    for (auto* t : {pick_table_, return_table_}) {
        t->setMinimumHeight(140);
        body->addWidget(t, 1);
    }
    layout->addLayout(body, 1);

    const PlanOutcome outcome = add_plan_outcome(layout, this);
    summary_ = outcome.summary;
    figures_ = outcome.figures;
    notes_ = outcome.notes;

    // The button is named once the answer is known.
    action_ = add_plan_footer(this, layout, QString(), separate_tr("Cancel"), planning_, accept_asked_);
    // One refresh per switch of answer: only the button that became checked.
    connect(undo_radio_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) refresh();
    });
    connect(split_radio_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) refresh();
    });
    connect(records_list_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(name_, &QLineEdit::textEdited, this, [this] { refresh(); });
    // All adds the nights of the latest answer to the ticks. None clears the whole set, including
    // ids that are no longer among those nights.
    connect(all_, &QPushButton::clicked, this, [this] {
        for (const auto& n : nights_) chosen_.insert(n.session_id);
        refresh();
    });
    connect(none_, &QPushButton::clicked, this, [this] {
        chosen_.clear();
        refresh();
    });
    // The tick is written to chosen_ through set_night_ticked, and the next show_plan builds the
    // rows from that set again. A tick kept only in the model would be lost when set_records
    // replaces the rows.
    connect(pick_model_, &RecordTableModel::check_toggled, this, [this](int, const Record& record, bool checked) {
        if (const auto* row = record.get<SplitNightRow>()) set_night_ticked(row->session_id, checked);
    });
    refresh();
}

SeparateProjectDialog::~SeparateProjectDialog()
{
    // A plan nobody waits for any more ends before the parts it would fill go.
    plan_job_->stop();
}

// Fills the list of merges and picks the opening answer from them. It does not ask for a new plan,
// since the answer that brought the records already holds the one for the state set here.
void SeparateProjectDialog::show_records(std::vector<project_split::MergeRecord> records)
{
    records_ = std::move(records);
    records_shown_ = true;
    // Adding the first item makes it current, and checking a radio button toggles it; either
    // signal would call refresh and ask again for the plan that came with the records. The
    // blockers last to the end of the method.
    const QSignalBlocker quiet_list(records_list_), quiet_undo(undo_radio_), quiet_split(split_radio_);
    // A merge whose nights are partly gone shows both counts: 3 nights left of 5 recorded reads
    // “Nights: 3 of 5”, while 5 of 5 reads “Nights: 5”. merged_at is cut to its first ten
    // characters, and a shorter or empty text passes as it is.
    const QString whole = separate_tr("{name}  ·  Nights: {nights} · Merged: {when}");
    const QString partly = separate_tr("{name}  ·  Nights: {nights} of {total} · Merged: {when}");
    for (const auto& r : records_)
        records_list_->addItem(fill_in(r.nights == r.recorded_nights ? whole : partly,
                                       {{"name", QString::fromStdString(r.source_name)},
                                        {"nights", count_text(r.nights)},
                                        {"total", count_text(r.recorded_nights)},
                                        {"when", QString::fromStdString(r.merged_at.substr(0, 10))}}),
                               QVariant::fromValue<qint64>(r.record_id));
    undo_caption_->setText(
        records_.empty()
            ? separate_tr(
                  "Nothing merged into this project is recorded. Merges are recorded from this version on; older ones "
                  "are separated by moving their nights out below.")
            : separate_tr(
                  "The project that merge removed comes back as it stood: its nights and frames, the header names it "
                  "was found by, its stacking plans, capture goals, rating and notes."));
    undo_radio_->setEnabled(!records_.empty());
    undo_caption_->setEnabled(!records_.empty());
    split_radio_->setEnabled(true);
    // Has to match the choice the job made in refresh for an opening question: moving nights
    // without records, otherwise the merge at the front, which is also the first item of the list.
    // With another choice the controls and the plan on display would disagree.
    QRadioButton* opening = records_.empty() ? split_radio_ : undo_radio_;
    opening->setChecked(true);
    name_->setEnabled(true);
    // The answer takes the keyboard focus a dialog gives its first control,
    // which was still disabled when the dialog was shown.
    if (!focusWidget() || focusWidget() == records_list_) opening->setFocus(Qt::TabFocusReason);
}

// Moving nights is also the answer while neither button is checked, as before the records arrive;
// for that opening question the job in refresh replaces it.
std::string SeparateProjectDialog::mode() const
{
    return undo_radio_->isChecked() ? project_split::MODE_UNDO : project_split::MODE_SPLIT;
}

// Does not look at the chosen answer: a merge selected in the list is returned even while nights
// are being moved.
std::optional<int64_t> SeparateProjectDialog::record_id() const
{
    if (records_list_->count() == 0 || records_list_->currentIndex() < 0) return std::nullopt;
    return records_list_->currentData().toLongLong();
}

// The ticked nights in the order of nights_, not of the ids in chosen_. A ticked id that is no
// longer among the project's nights drops out: with nights 7, 3, 9 and ticks 3, 7, 12 the result
// is 7, 3. Taking back a merge uses no ticks, so the list is empty then.
std::vector<int64_t> SeparateProjectDialog::session_ids() const
{
    std::vector<int64_t> ids;
    if (mode() == project_split::MODE_UNDO) return ids;
    for (const auto& n : nights_)
        if (chosen_.count(n.session_id)) ids.push_back(n.session_id);
    return ids;
}

std::string SeparateProjectDialog::name() const { return name_->text().toStdString(); }


// Changes one tick and asks for a new plan, also when the tick was already as wanted. The id is
// not checked against nights_; one that does not belong to the project is filtered out before
// planning.
void SeparateProjectDialog::set_night_ticked(int64_t session_id, bool ticked)
{
    if (ticked)
        chosen_.insert(session_id);
    else
        chosen_.erase(session_id);
    refresh();
}

// Asks for a plan of what the controls say now. Nothing is redrawn here; until the answer arrives,
// plan_ and nights_ are those of an earlier one.
void SeparateProjectDialog::refresh()
{
    // Until the records arrive every question reads them and plans what the
    // dialog then opens on: taking back the newest merge when one is recorded.
    const bool opening = !records_shown_;
    // The job gets copies of all it needs, because it must not read widgets or members from
    // another thread while the dialog goes on changing them.
    const int64_t id = project_id_;
    const std::string asked_mode = mode();
    const auto record = record_id();
    const std::set<int64_t> chosen = chosen_;
    const std::string typed = name();
    planning_ = true;
    const uint64_t asked = ++asked_;
    plan_job_->restart([opening, id, asked_mode, record, chosen, typed, asked](JobContext&) {
        // Held by a shared pointer, so that passing the answer on in a QVariant copies the pointer
        // and not the records and nights. It becomes const on the way out, since the copies share
        // one object.
        auto out = std::make_shared<SeparateAnswer>();
        out->asked = asked;
        // Records, nights and plan are read in one session, so the parts of an answer come from
        // the same unit of work.
        db::session_scope([&](db::Session& s) {
            std::string answer = asked_mode;
            auto chosen_record = record;
            // No radio button is checked yet, so what mode() and record_id() gave does not count,
            // and the job decides by the records it has just read.
            if (opening) {
                out->records = project_split::recorded(s, id);
                answer = out->records->empty() ? project_split::MODE_SPLIT : project_split::MODE_UNDO;
                chosen_record.reset();
                if (!out->records->empty()) chosen_record = out->records->front().record_id;
            }
            // The ticked nights among those read now, in their order, as
            // session_ids() will give them once this answer is shown.
            std::vector<int64_t> ids;
            // nights_ could not serve here: after the plan of a merge it is empty, and the ticks
            // kept in chosen_ would match nothing. Reading the nights afresh lets earlier ticks
            // reappear when the user switches back to moving nights.
            if (answer != project_split::MODE_UNDO) {
                out->nights = project_merge::sessions_of(s, id);
                for (const auto& n : out->nights)
                    if (chosen.count(n.session_id)) ids.push_back(n.session_id);
            }
            out->plan = project_split::plan(s, id, answer, chosen_record, ids, typed);
        });
        return QVariant::fromValue(std::shared_ptr<const SeparateAnswer>(std::move(out)));
    });
}

void SeparateProjectDialog::show_plan()
{
    const std::string answer = mode();
    const bool undo = answer == project_split::MODE_UNDO;
    const QString title = undo ? separate_tr("Take back a merge") : separate_tr("Separate project");
    header_->title->setText(title);
    setWindowTitle(title);
    header_->description->setText(
        undo ? separate_tr(
                   "Files are never moved or changed here. This reassigns catalogue entries: the same frames in the "
                   "same folders, under the project they came from.")
             : separate_tr(
                   "Files are never moved or changed here. This reassigns catalogue entries: the same frames in the "
                   "same folders, under a new project."));
    header_->description->setVisible(true);
    body_heading_->label->setText(undo ? separate_tr("Which merge") : separate_tr("Which nights"));
    // The two answers share one window, so the parts of one are hidden while those of the other
    // are shown. Label and field of a form row are separate widgets and have to be switched
    // together.
    record_label_->setVisible(undo);
    records_list_->setVisible(undo);
    return_caption_->setVisible(undo);
    return_table_->setVisible(undo);
    name_label_->setVisible(!undo);
    name_->setVisible(!undo);
    tick_row_->setVisible(!undo);
    pick_table_->setVisible(!undo);
    action_->button->setText(undo ? separate_tr("Take back") : separate_tr("Separate"));

    // The table out of sight is emptied as well: with a merge chosen nights_ is empty and gives no
    // picks, and with nights chosen returning stays empty.
    std::vector<SplitNightRow> picks, returning;
    for (const auto& n : nights_) picks.push_back(split_row(n, chosen_.count(n.session_id) > 0));
    if (undo)
        for (const auto& n : plan_.sessions) returning.push_back(split_row(n, false));
    pick_model_->set_records(picks);
    return_model_->set_records(returning);

    // Stays empty for a plan that cannot be carried out, so no counts are handed on beside the
    // reasons against it.
    QStringList figures;
    if (!plan_.possible()) {
        summary_->setText(separate_tr("Nothing would be separated."));
    } else {
        summary_->setText(fill_in(
            separate_tr("“{project}” → “{name}”"),
            {{"project", QString::fromStdString(plan_.project_name)}, {"name", QString::fromStdString(plan_.name)}}));
        auto count = [](const QString& text, int64_t n) { return fill_in(text, {{"count", count_text(n)}}); };
        // Nights, not capture blocks: the lists below show one row per filter of a night.
        figures << count(separate_tr("Nights: {count}"), plan_.nights());
        // Nights, frames and the nights staying are given even at zero, the other figures only
        // above it. A plan of 2 nights and 40 frames with 3 nights staying and nothing else gives
        // three entries: “Nights: 2”, “Frames: 40” and “Nights staying: 3”.
        figures << count(separate_tr("Frames: {count}"), plan_.frames);
        if (plan_.seconds() > 0)
            figures << fill_in(separate_tr("Recorded integration: {duration}"),
                               {{"duration", decimals_in_language(stats::format_duration(plan_.seconds()))}});
        if (plan_.artifacts > 0) figures << count(separate_tr("Processing files: {count}"), plan_.artifacts);
        if (plan_.plans > 0) figures << count(separate_tr("Stacking plans: {count}"), plan_.plans);
        if (plan_.goals > 0) figures << count(separate_tr("Capture goals: {count}"), plan_.goals);
        figures << count(separate_tr("Nights staying: {count}"), plan_.remaining_nights);
    }
    show_plan_outcome(
        this, {summary_, figures_, notes_}, action_, figures, plan_.notes,
        [this](const std::string& key) { return note_text(key); }, plan_.blockers,
        [this](const std::string& key) { return blocker_text(key); }, plan_.possible(), accept_asked_);
}

// Words one reason against the plan. An unknown key comes back as it is, so a blocked plan is not
// left without a reason.
QString SeparateProjectDialog::blocker_text(const std::string& key) const
{
    if (key == "unknown_project") return separate_tr("This project no longer exists.");
    if (key == "unknown_record") return separate_tr("Choose a merge to take back.");
    if (key == "nothing_recorded") return separate_tr("Nothing this merge moved is still in this project.");
    if (key == "later_merge")
        return separate_tr("A later merge moved some of the same material: take back the later merge first.");
    if (key == "nothing_selected") return separate_tr("Tick at least one night.");
    if (key == "nothing_left")
        return separate_tr(
            "Every night would leave, and an empty project is not a separation. Rename this project instead.");
    if (key == "empty_name") return separate_tr("The new project needs a name.");
    if (key == "name_taken")
        return separate_tr(
            "Another project already carries this name. Two of one name stop the next scan, because a project "
            "is looked up by it.");
    if (key == "mode_unavailable") return separate_tr("That is not something this dialog can carry out.");
    return QString::fromStdString(key);
}

// Words one note on the plan. An unknown key gives an empty text, unlike in blocker_text, where it
// would hide why the button is blocked. Names and counts come from plan_, so that must already be
// the plan the key belongs to.
QString SeparateProjectDialog::note_text(const std::string& key) const
{
    const QString project = QString::fromStdString(plan_.project_name);
    const QString name = QString::fromStdString(plan_.name);
    auto names = [](const std::vector<std::string>& v) {
        QStringList out;
        for (const auto& s : v) out << QString::fromStdString(s);
        return out.join(QStringLiteral(", "));
    };
    // Before a name is typed there is nothing to name the new project by.
    if (key == "project_restored" && name.isEmpty()) return {};
    if (key == "project_restored")
        return fill_in(separate_tr("A project “{name}” is written for the material that leaves."), {{"name", name}});
    if (key == "project_reused")
        return fill_in(separate_tr("“{name}” is still there — that merge moved single nights rather than the whole "
                                   "project — so the nights go back into it."),
                       {{"name", name}});
    if (key == "partly_gone")
        return separate_tr(
            "Part of what this merge moved has since gone elsewhere and cannot come back from here. What is "
            "listed above is what returns.");
    if (key == "aliases_follow")
        return fill_in(separate_tr("The header names {names} go with it, so a later scan of that material follows the "
                                   "new route."),
                       {{"names", names(plan_.aliases_moved)}});
    if (key == "aliases_kept")
        return fill_in(separate_tr("The header names {names} stay with “{project}”, because frames that carry them "
                                   "remain there."),
                       {{"names", names(plan_.aliases_kept)}, {"project", project}});
    if (key == "calibration_kept")
        return fill_in(separate_tr("Darks and bias stay in the project independent calibration pool: {count}."),
                       {{"count", QString::number(plan_.pool_frames)}});
    if (key == "belongings_stay")
        return fill_in(separate_tr("Capture goals, stacking plans and processing files stay with “{project}”. Nothing "
                                   "records which of them belonged to these nights."),
                       {{"project", project}});
    if (key == "name_normalised")
        return fill_in(separate_tr("Stored as “{name}”, the spelling a scan would write for this designation."),
                       {{"name", name}});
    return {};
}

}  // namespace keldary::ui
