/*
 * Lets the user pick two projects and shows beforehand what merging them, or grouping them as
 * panels of a mosaic, would do. A change to any input ends in refresh(), which copies the inputs
 * and hands the database work to the plan job. The answer returns to the handler set in the
 * constructor, which fills the project lists the first time, stores the nights and the plan, and
 * lets show_plan() redraw the dialog from them. The ticks live in a set of cleared session ids
 * rather than in the table, so they survive the rebuilding of the rows. The texts therefore
 * describe the last answered question, which can lag behind the controls for a moment.
 */
#include "ui/projects/project_merge_dialog.h"

#include "base/logs.h"
#include "base/text.h"
#include "db/engine.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/projects/dialog_parts.h"
#include "ui/window/background_job.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <memory>
#include <utility>

namespace keldary::ui {

// One answer of the dialog's plan job: the projects on opening, then the
// source's nights and the plan of the question numbered `asked`.
struct MergeAnswer {
    // Copied from the dialog's counter when the question is asked, so an answer can be matched
    // with the question it belongs to.
    uint64_t asked = 0;
    // Set just for questions asked before the project lists were filled; absent later, when the
    // lists are not read again.
    std::optional<std::vector<stats::ProjectSummary>> projects;
    // The pair the plan was made for. For an opening question the job picks it itself, because the
    // lists are still empty then.
    std::optional<int64_t> source, target;
    std::vector<project_merge::SessionMove> nights;
    project_merge::MergePlan plan;
};

namespace {

// Interface text under the class name as its translation context.
QString merge_tr(const char* text) { return QCoreApplication::translate("MergeProjectsDialog", text); }

// One row of the night table, with its texts already formatted except for the number of lights.
// The session id has no column: it travels along so that a toggled checkbox can name its night.
struct MergeNightRow {
    int64_t session_id = 0;
    QString night, filter, camera;
    int64_t lights = 0;
    QString integration, separation;
    // A copy of the state in the dialog's set of cleared nights, taken when the rows are built.
    // Changing it here alone would be lost at the next plan.
    bool ticked = true;
    bool operator==(const MergeNightRow&) const = default;
};

// Joins names for a sentence, so "Ha" and "OIII" become "Ha, OIII"; an empty list gives an empty
// text.
QString join_texts(const std::vector<std::string>& items)
{
    QStringList out;
    for (const auto& i : items) out << QString::fromStdString(i);
    return out.join(QStringLiteral(", "));
}

}  // namespace

// Builds the controls first, connects their signals next and asks the first question last, so that
// setting initial states starts no plan and refresh() finds each control it reads.
MergeProjectsDialog::MergeProjectsDialog(int64_t project_id, QWidget* parent)
    : PlanDialog(project_id, QStringLiteral("merge-plan"), parent)
{
    on_plan_answer<MergeAnswer>(plan_job_, this, asked_, planning_, [this](const MergeAnswer& answer) {
        // Two questions can both be asked before the lists are filled, for instance when the mode
        // is switched early, and both then carry the projects. The flag keeps a second such answer
        // from adding every project twice.
        if (answer.projects && !projects_shown_) show_projects(*answer.projects);
        // Nights and plan are stored together before show_plan() runs, because it reads both from
        // the members, as do the note texts.
        nights_ = answer.nights;
        plan_ = answer.plan;
        show_plan();
    });
    on_plan_failure(plan_job_, this, "a merge", planning_, accept_asked_, action_);

    auto* layout = plan_dialog_column(this, QSize(720, 620), header_, merge_tr("Project"));

    auto* answer = new QVBoxLayout;
    answer->setSpacing(4);
    answer->addWidget(new SectionHeader(merge_tr("What the projects are"), this, {}, QStringLiteral("sub")));
    // Adds one choice with its caption and returns the radio button. A mode the merge code does
    // not list as available stays visible but greyed out, caption included.
    auto add_answer = [&](const QString& text, const QString& caption, const char* mode) {
        auto* radio = new QRadioButton(text, this);
        auto* cap = caption_label(caption, this);
        cap->setContentsMargins(24, 0, 0, 8);
        const bool available = std::find(project_merge::AVAILABLE_MODES.begin(), project_merge::AVAILABLE_MODES.end(),
                                         std::string(mode)) != project_merge::AVAILABLE_MODES.end();
        radio->setEnabled(available);
        cap->setEnabled(available);
        answer->addWidget(radio);
        answer->addWidget(cap);
        return radio;
    };
    merge_radio_ = add_answer(merge_tr("One field under two names"),
                              merge_tr("The nights belong to the same target and become one project. Integration time, "
                                       "calibration and goals are then counted together."),
                              project_merge::MODE_MERGE);
    mosaic_radio_ =
        add_answer(merge_tr("Panels of one mosaic"),
                   merge_tr("Different fields of one picture. Nothing moves: both projects stay as they are, and "
                            "each panel keeps its own integration time. The mosaic then reads as its thinnest "
                            "panel, because that is how deep the picture is everywhere."),
                   project_merge::MODE_MOSAIC);
    // Checked before the toggled signals are connected, so this starts no plan of its own.
    merge_radio_->setChecked(true);
    layout->addLayout(answer);

    auto* projects = new QVBoxLayout;
    projects->setSpacing(8);
    projects->addWidget(new SectionHeader(merge_tr("Which projects"), this, {}, QStringLiteral("sub")));
    auto* form = new FormLayout;
    source_ = new QComboBox(this);
    target_ = new QComboBox(this);
    // The lists are filled when the projects arrive.
    source_->setEnabled(false);
    target_->setEnabled(false);
    source_label_ = new QLabel(merge_tr("Move out of"), this);
    target_label_ = new QLabel(merge_tr("Into"), this);
    name_label_ = new QLabel(merge_tr("Mosaic name"), this);
    name_ = new QLineEdit(this);
    name_->setPlaceholderText(merge_tr("Named after the panels"));
    form->addRow(source_label_, source_);
    form->addRow(target_label_, target_);
    form->addRow(name_label_, name_);
    projects->addLayout(form);

    const TickRow nights =
        tick_row(merge_tr("Every night is included. Clear the ones that should stay where they are — "
                          "whole projects and single nights are the same choice."),
                 merge_tr("All"), merge_tr("None"), this);
    night_row_ = nights.row;
    all_ = nights.all;
    none_ = nights.none;
    projects->addWidget(night_row_);
    mosaic_caption_ =
        caption_label(merge_tr("A panel is a whole project, so there is nothing to pick here. Both projects "
                               "keep every night they have."),
                      this);
    projects->addWidget(mosaic_caption_);

    auto col = columns_for<MergeNightRow>();
    model_ = new RecordTableModel({col(merge_tr("Night"), &MergeNightRow::night).checked(&MergeNightRow::ticked),
                                   col(merge_tr("Filter"), &MergeNightRow::filter),
                                   col(merge_tr("Camera"), &MergeNightRow::camera),
                                   col(merge_tr("Lights"), &MergeNightRow::lights).counted(),
                                   col(merge_tr("Integration"), &MergeNightRow::integration).right(),
                                   col(merge_tr("From target"), &MergeNightRow::separation).right()},
                                  this);
    table_ = make_table(model_, night_table_options(merge_tr("This project holds no observing night.")), this);
    table_->setMinimumHeight(140);
    projects->addWidget(table_, 1);
    layout->addLayout(projects, 1);
    // The index of the block just added, kept for show_plan() to move the stretch by. It has to be
    // taken right after the addLayout call, and putting items in front of this block later would
    // make it wrong.
    projects_slot_ = layout->count() - 1;

    const PlanOutcome outcome = add_plan_outcome(layout, this);
    summary_ = outcome.summary;
    figures_ = outcome.figures;
    notes_ = outcome.notes;
    // Without the night list the spare height goes below the outcome, not
    // between the project rows.
    layout->addStretch(0);
    // The index of the empty stretch item, taken under the same condition; its factor stays 0
    // until a mosaic hides the night list.
    spare_slot_ = layout->count() - 1;
    main_layout_ = layout;

    action_ = add_plan_footer(this, layout, merge_tr("Merge"), merge_tr("Cancel"), planning_, accept_asked_);
    // The two buttons exclude each other, so one switch toggles both and asks twice. The later
    // question has the higher number and is the one that counts.
    connect(merge_radio_, &QRadioButton::toggled, this, [this] { refresh(); });
    connect(mosaic_radio_, &QRadioButton::toggled, this, [this] { refresh(); });
    connect(source_, &QComboBox::currentIndexChanged, this, [this] { source_changed(); });
    connect(target_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    // Listens for edits by the user rather than for any change of text, because show_plan() fills
    // in the suggested name itself and that must not count as typed.
    connect(name_, &QLineEdit::textEdited, this, [this] { name_edited(); });
    connect(all_, &QPushButton::clicked, this, [this] {
        // No cleared nights means every night is included, so emptying the set is all that "All"
        // takes.
        unticked_.clear();
        refresh();
    });
    connect(none_, &QPushButton::clicked, this, [this] {
        // Clears the nights listed at present. The selection then becomes an empty list, which
        // differs from the absent one that stands for all nights.
        for (const auto& n : nights_) unticked_.insert(n.session_id);
        refresh();
    });
    connect(model_, &RecordTableModel::check_toggled, this, [this](int, const Record& record, bool checked) {
        // The toggle goes into the set of cleared nights and comes back to the table with the next
        // plan's rows.
        if (const auto* row = record.get<MergeNightRow>()) set_night_ticked(row->session_id, checked);
    });
    // The opening question: it also fetches the projects, since the lists have not been filled
    // yet.
    refresh();
}

MergeProjectsDialog::~MergeProjectsDialog()
{
    // A plan nobody waits for any more ends before the parts it would fill go.
    plan_job_->stop();
}

// Fills both lists once and opens them on the same pair the job has already planned, so the plan
// shown with them fits without another question. Changing the choice here means changing it in
// refresh() too.
void MergeProjectsDialog::show_projects(const std::vector<stats::ProjectSummary>& projects)
{
    // Adding the first item to an empty list selects it and would signal a change. Unblocked, that
    // would start further plans while the lists are half filled.
    const QSignalBlocker quiet_source(source_), quiet_target(target_);
    const QString item = merge_tr("{name}  ·  Nights: {nights} · Lights: {lights}");
    for (const auto& p : projects) {
        const QString text = fill_in(item,
                                     {{"name", QString::fromStdString(p.name)},
                                      {"nights", count_text(p.nights)},
                                      {"lights", count_text(p.lights)}});
        source_->addItem(text, QVariant::fromValue<qint64>(p.project_id));
        target_->addItem(text, QVariant::fromValue<qint64>(p.project_id));
    }
    // If the dialog's own project is not in the list, the first entry stays selected, which is
    // also what the job falls back to.
    if (int i = source_->findData(QVariant::fromValue<qint64>(project_id_)); i >= 0) source_->setCurrentIndex(i);
    // Takes the first project other than the dialog's own: with ids 3, 5, 8 and own id 5 the
    // target opens on 3. If the own project is the sole one, the target stays on it as well.
    for (int i = 0; i < target_->count(); ++i)
        if (target_->itemData(i).toLongLong() != project_id_) {
            target_->setCurrentIndex(i);
            break;
        }
    source_->setEnabled(true);
    target_->setEnabled(true);
    // From here on refresh() reads the pair from the lists and no longer asks for the projects.
    projects_shown_ = true;
}

// The base class handles the request first; the minimum height is then worked out again whenever
// the layout asks for it, such as after a text changes or a row is hidden.
bool MergeProjectsDialog::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest) keep_room();
    return handled;
}

void MergeProjectsDialog::keep_room()
{
    // Never lower than what the parts need at the present width: below that
    // the layout overlapped them, and the night list ran under the outcome box
    // once the notes wrapped to a few lines. Raising the minimum grows the
    // window; the user's own larger size stays.
    const int content = main_layout_->hasHeightForWidth() ? main_layout_->totalMinimumHeightForWidth(width())
                                                          : main_layout_->totalMinimumSize().height();
    const int needed = std::max(620, content);
    // Set just when it differs, since changing the minimum can itself cause another layout
    // request. With a content height of 580 it stays at 620, and with 700 it rises to 700; it goes
    // down again once the content shrinks.
    if (needed != minimumHeight()) setMinimumHeight(needed);
}

// Anything but a checked mosaic button counts as a merge.
std::string MergeProjectsDialog::mode() const
{
    return mosaic_radio_->isChecked() ? project_merge::MODE_MOSAIC : project_merge::MODE_MERGE;
}

// Absent while the list is empty. Without the check, the missing item data would turn into 0 and
// be passed on as if it were a project id.
std::optional<int64_t> MergeProjectsDialog::source_id() const
{
    if (source_->count() == 0 || source_->currentIndex() < 0) return std::nullopt;
    return source_->currentData().toLongLong();
}

std::optional<int64_t> MergeProjectsDialog::target_id() const
{
    if (target_->count() == 0 || target_->currentIndex() < 0) return std::nullopt;
    return target_->currentData().toLongLong();
}

// Absent means the whole project, while a list means exactly those nights, possibly none. With
// nights 11, 12 and 13 and 12 cleared it gives 11 and 13. The difference matters to a mosaic,
// which takes whole projects and words a blocker for single nights.
std::optional<std::vector<int64_t>> MergeProjectsDialog::session_ids() const
{
    if (unticked_.empty()) return std::nullopt;
    std::vector<int64_t> ids;
    for (const auto& n : nights_)
        if (!unticked_.count(n.session_id)) ids.push_back(n.session_id);
    return ids;
}

// Absent unless the user has typed something other than blanks. A suggested name sitting in the
// field is not handed back as a wish, so the plan stays free to suggest another one when the
// projects change.
std::optional<std::string> MergeProjectsDialog::mosaic_name() const
{
    if (!typed_name_) return std::nullopt;
    const std::string typed = trim(name_->text().toStdString());
    if (typed.empty()) return std::nullopt;
    return typed;
}


// Records one night's choice and plans anew. Repeating the same choice leaves the set unchanged
// but still asks a new question.
void MergeProjectsDialog::set_night_ticked(int64_t session_id, bool ticked)
{
    if (ticked)
        unticked_.erase(session_id);
    else
        unticked_.insert(session_id);
    refresh();
}

void MergeProjectsDialog::source_changed()
{
    // The cleared ids belong to the previous source's nights. Left in place, they would make the
    // selection of the new source a list instead of "all nights", even with every box ticked.
    unticked_.clear();
    // A name typed for the earlier pair is given up, so the next plan may fill in its own
    // suggestion.
    typed_name_ = false;
    refresh();
}

void MergeProjectsDialog::name_edited()
{
    // Set before the refresh, because mosaic_name() ignores the field while this is false. It
    // stays set when the user empties the field, which keeps the suggestion from being written
    // back in while they edit.
    typed_name_ = true;
    refresh();
}

// Shows a distance given in arcminutes, in degrees from 60 upwards: 45.2 reads "45′" and 90 reads
// "1.5°". An absent or non-finite value reads "-".
QString MergeProjectsDialog::separation_text(std::optional<double> arcmin)
{
    if (!arcmin || !std::isfinite(*arcmin)) return QStringLiteral("-");
    // Rounded first, so 59.6′ reads "60′" rather than "1.0°".
    if (*arcmin >= 60.0) return QString::fromStdString(format_fixed(*arcmin / 60.0, 1)) + QStringLiteral("°");
    return QString::fromStdString(format_fixed(*arcmin, 0)) + QStringLiteral("′");
}

// Asks a new numbered question. All inputs are read here and captured by value, because the job
// must not touch the widgets or members from its own thread.
void MergeProjectsDialog::refresh()
{
    // Until the projects arrive the lists are empty: every question asked
    // meanwhile reads them and plans the dialog's own project against the
    // first other, as the lists will open.
    const bool opening = !projects_shown_;
    const int64_t own = project_id_;
    const auto src = source_id(), tgt = target_id();
    const auto ids = session_ids();
    const std::string answer = mode();
    const auto name = mosaic_name();
    // Raised before the job starts; the answer and failure handlers and the footer were all given
    // this flag in the constructor.
    planning_ = true;
    const uint64_t asked = ++asked_;
    plan_job_->restart([opening, own, src, tgt, ids, answer, name, asked](JobContext&) {
        auto out = std::make_shared<MergeAnswer>();
        out->asked = asked;
        out->source = src;
        out->target = tgt;
        // Projects, nights and plan are read within one session, so the parts of an answer belong
        // together.
        db::session_scope([&](db::Session& s) {
            if (opening) {
                out->projects = stats::project_summaries(s);
                const auto& all = *out->projects;
                out->source.reset();
                out->target.reset();
                // The first project stands in for both sides until the loops below find better
                // ones. With a single project both ids stay equal, and with none both stay absent.
                if (!all.empty()) out->source = out->target = all.front().project_id;
                for (const auto& p : all)
                    if (p.project_id == own) out->source = own;
                // The same rule as in show_projects(), in the same list order, so that the plan
                // and the opened lists name the same target.
                for (const auto& p : all)
                    if (p.project_id != own) {
                        out->target = p.project_id;
                        break;
                    }
            }
            // The target is passed along because each night shows its distance from it. Without a
            // source there are no nights to list.
            out->nights = out->source ? project_merge::sessions_of(s, *out->source, out->target)
                                      : std::vector<project_merge::SessionMove>{};
            // Runs even when an id is absent, so the dialog still receives a plan to show.
            out->plan = project_merge::plan(s, out->source, out->target, ids, answer, name);
        });
        // Shared and constant, so passing the answer through the variant copies a pointer and not
        // the lists.
        return QVariant::fromValue(std::shared_ptr<const MergeAnswer>(std::move(out)));
    });
}

// Redraws everything that depends on the plan. It starts no new plan, and it expects the nights
// and plan of one answer to be stored already.
void MergeProjectsDialog::show_plan()
{
    std::vector<MergeNightRow> rows;
    for (const auto& n : nights_)
        rows.push_back({n.session_id, dash_if_empty(n.night), dash_if_empty(n.filter_name), dash_if_empty(n.instrument),
                        n.lights,
                        n.seconds > 0 ? decimals_in_language(stats::format_duration(n.seconds)) : QStringLiteral("-"),
                        separation_text(n.separation_arcmin), !unticked_.count(n.session_id)});
    // The rows are rebuilt for a mosaic too, where the table is hidden, so they are up to date
    // when it is shown again.
    model_->set_records(rows);

    // Taken from the plan and not from the radio buttons, so that titles, labels and figures
    // describe the same question even if the user has switched since.
    const bool mosaic = plan_.mode == project_merge::MODE_MOSAIC;
    const QString title = mosaic ? merge_tr("Make a mosaic") : merge_tr("Merge projects");
    header_->title->setText(title);
    setWindowTitle(title);
    header_->description->setText(
        mosaic ? merge_tr(
                     "Nothing is moved and nothing is reassigned. Both projects stay exactly as they are, and a mosaic "
                     "project is what says they are panels of one picture.")
               : merge_tr(
                     "Files are never moved or changed here. This reassigns catalogue entries: the same frames in the "
                     "same folders, under a different project."));
    header_->description->setVisible(true);
    night_row_->setVisible(!mosaic);
    table_->setVisible(!mosaic);
    mosaic_caption_->setVisible(mosaic);
    // The spare height goes to the night list, or to the empty item at the bottom while the list
    // is hidden. One of the two has to carry the stretch at any time.
    main_layout_->setStretch(projects_slot_, mosaic ? 0 : 1);
    main_layout_->setStretch(spare_slot_, mosaic ? 1 : 0);
    source_label_->setText(mosaic ? merge_tr("This project") : merge_tr("Move out of"));
    target_label_->setText(mosaic ? merge_tr("Together with") : merge_tr("Into"));
    action_->button->setText(mosaic ? merge_tr("Group as mosaic") : merge_tr("Merge"));

    // The name field is offered when a new mosaic would be made, and also while the plan holds no
    // mosaic details. When an existing mosaic is extended there is nothing to name.
    const bool creates = mosaic && (!plan_.mosaic || plan_.mosaic->creates_mosaic);
    name_label_->setVisible(creates);
    name_->setVisible(creates);
    // Follows the plan's suggestion until the user types. Overwriting a typed name here would undo
    // the edit that asked for this plan.
    if (creates && !typed_name_)
        name_->setText(plan_.mosaic ? QString::fromStdString(plan_.mosaic->mosaic_name) : QString());

    // Stays empty when nothing can be carried out; the summary then says so alone.
    QStringList figures;
    if (!mosaic) {
        if (!plan_.possible()) {
            summary_->setText(merge_tr("Nothing would be merged."));
        } else {
            summary_->setText(fill_in(merge_tr("“{source}” → “{target}”"),
                                      {{"source", QString::fromStdString(plan_.source_name)},
                                       {"target", QString::fromStdString(plan_.target_name)}}));
            figures << fill_in(merge_tr("Nights: {count}"), {{"count", count_text(plan_.nights())}});
            // Every file that moves, a backup's copies included: the lights
            // and their integration are the captures, counted once.
            figures << fill_in(merge_tr("Stored files: {count}"), {{"count", count_text(plan_.frames)}});
            // Left out when no integration was recorded, rather than shown as a zero duration.
            if (plan_.seconds() > 0)
                figures << fill_in(merge_tr("Recorded integration: {duration}"),
                                   {{"duration", decimals_in_language(stats::format_duration(plan_.seconds()))}});
            if (plan_.artifacts > 0)
                figures << fill_in(merge_tr("Processing files: {count}"), {{"count", count_text(plan_.artifacts)}});
        }
    } else if (!plan_.possible() || !plan_.mosaic) {
        // Also reached when a plan counts as possible but has no mosaic details, which the branch
        // below reads without checking.
        summary_->setText(merge_tr("No mosaic would be made."));
    } else {
        QStringList panels;
        for (const auto& n : plan_.mosaic->panel_names) panels << QString::fromStdString(n);
        summary_->setText(fill_in(merge_tr("“{name}”: {panels}"),
                                  {{"name", QString::fromStdString(plan_.mosaic->mosaic_name)},
                                   {"panels", panels.join(QStringLiteral(" · "))}}));
        figures << fill_in(merge_tr("Panels: {count}  ·  Nothing is moved."),
                           {{"count", count_text(qint64(plan_.mosaic->panel_ids.size()))}});
    }
    // The plan holds notes and blockers as keys; the two callbacks put them into words here, while
    // the plan they belong to is the stored one.
    show_plan_outcome(
        this, {summary_, figures_, notes_}, action_, figures, plan_.notes,
        [this](const std::string& key) { return note_text(key); }, plan_.blockers,
        [this](const std::string& key) { return blocker_text(key); }, plan_.possible(), accept_asked_);
}

// Words a reason why the plan cannot be carried out. The sentences use nothing from the plan, so a
// key reads the same for any pair of projects.
QString MergeProjectsDialog::blocker_text(const std::string& key) const
{
    if (key == "same_project") return merge_tr("Pick two different projects.");
    if (key == "unknown_source") return merge_tr("The project to move out of no longer exists.");
    if (key == "unknown_target") return merge_tr("The project to move into no longer exists.");
    if (key == "nothing_selected") return merge_tr("Tick at least one night.");
    if (key == "mode_unavailable") return merge_tr("That is not something this dialog can carry out.");
    if (key == "mosaic_needs_whole_project")
        return merge_tr(
            "A panel is a whole project. Single nights cannot become one — move them into a project of their "
            "own first.");
    if (key == "nested_mosaic") return merge_tr("A mosaic cannot hold another mosaic. One level is enough.");
    if (key == "panel_taken") return merge_tr("One of these projects is already a panel of another mosaic.");
    if (key == "mosaic_has_nights")
        return merge_tr("A mosaic holds panels and nothing else, and this project has nights of its own.");
    if (key == "name_taken")
        return merge_tr(
            "Another project already carries this name. Two of one name stop the next scan, because a project "
            "is looked up by it.");
    if (key == "unknown_project") return merge_tr("One of these projects no longer exists.");
    // A key this dialog cannot word still must not let the button through.
    return QString::fromStdString(key);
}

// Words a remark about the current plan. Names and counts come from the stored plan, so a key has
// to be worded while its own plan is in place.
QString MergeProjectsDialog::note_text(const std::string& key) const
{
    const QString source = QString::fromStdString(plan_.source_name);
    const QString target = QString::fromStdString(plan_.target_name);
    if (key == "source_removed")
        return fill_in(
            merge_tr("Nothing is left in “{source}” afterwards, so the project itself is removed. Its rating, "
                     "status and notes go with it; the frames do not."),
            {{"source", source}});
    if (key == "source_kept")
        return fill_in(merge_tr("“{source}” stays as it is. Nights remaining there: {count}."),
                       {{"source", source}, {"count", count_text(plan_.remaining_sessions)}});
    if (key == "separate_fields")
        return fill_in(
            merge_tr("Some of these nights point somewhere else than “{target}” does. After the merge the target "
                     "and field tab draws every field separately — if these are panels of one picture rather "
                     "than one field, a mosaic is what you want instead."),
            {{"target", target}});
    if (key == "aliases_split")
        return fill_in(
            merge_tr("The header names {names} stay with “{source}”, because frames that carry them remain there. "
                     "A later scan of that material follows the old route."),
            {{"names", join_texts(plan_.aliases_kept)}, {"source", source}});
    if (key == "goals_kept")
        return fill_in(merge_tr("“{target}” already states a goal for {names}, so its own figure is kept rather than "
                                "replaced."),
                       {{"target", target}, {"names", join_texts(plan_.goals_kept)}});
    if (key == "plans_renamed")
        return fill_in(merge_tr("Stacking plans renamed on the way over, because “{target}” already has a plan of that "
                                "name: {count}."),
                       {{"target", target}, {"count", count_text(plan_.plans_renamed)}});
    if (key == "calibration_kept")
        return fill_in(merge_tr("Darks and bias that stay in the project independent calibration pool: {count}."),
                       {{"count", count_text(plan_.pool_frames)}});
    // The name is read from the mosaic details where present; without them the sentence keeps an
    // empty name instead of reading an absent value.
    if (key == "mosaic_created")
        return fill_in(
            merge_tr("A mosaic project “{name}” is created to hold them. It gets no nights and no frames of its "
                     "own — everything stays on the panels."),
            {{"name", plan_.mosaic ? QString::fromStdString(plan_.mosaic->mosaic_name) : QString()}});
    // The target is the existing mosaic here, so its project name serves as the mosaic's name.
    if (key == "mosaic_extended")
        return fill_in(merge_tr("“{name}” is already a mosaic, so this becomes another panel of it."),
                       {{"name", target}});
    if (key == "same_field")
        return merge_tr(
            "These two point at the same piece of sky, so they look like one field under two names rather than "
            "two panels. Merging may be what you want instead.");
    if (key == "optics_differ")
        return merge_tr(
            "These were shot through different optics. Panels of one picture normally share a rig — this still "
            "works, but the panels are not comparable frame for frame.");
    // An unknown note gives an empty text, unlike an unknown blocker, which shows its key. A new
    // note key in the plan needs a sentence here to be readable.
    return {};
}

}  // namespace keldary::ui
