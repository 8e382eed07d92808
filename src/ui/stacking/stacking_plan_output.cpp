// The stacking plan panel's file output: the box with the destination, its
// structure, method and calibration choice, the dry run of the open plan, and
// the verified copy or hard-link run it starts and reports.
#include "ui/stacking/stacking_plan.h"

#include "base/logs.h"
#include "base/text.h"
#include "db/engine.h"
#include "domain/figures/stats.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/move_engine.h"
#include "ui/fileops/drive_gone.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/stacking/stacking_plan_internal.h"
#include "ui/window/background_job.h"
#include "ui/window/settings_writes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <map>
#include <set>

namespace keldary::ui {

namespace {

// These keys are read when the box is built and written when a check starts, so an edit that is
// never checked is not remembered. Renaming a key loses the stored choice, and the box then falls
// back to its default.
constexpr const char* ROOT_KEY = "stacking/output_root";
constexpr const char* LAYOUT_KEY = "stacking/output_layout";
constexpr const char* MODE_KEY = "stacking/output_mode";
constexpr const char* CALIBRATION_KEY = "stacking/output_calibration";

// The eight dry-run reasons, their English text the catalogue's key.
QString dry_run_reason(const std::string& reason)
{
    // QT_TRANSLATE_NOOP marks each text for the translation tools and leaves the literal itself
    // unchanged, so the same string serves both as the value compared with the reason and as the
    // catalogue key. The wording has to match the plan's reason letter for letter; a text changed
    // on one side only is shown untranslated.
    static const char* const known[] = {
        QT_TRANSLATE_NOOP("StackingPlanPanel", "the catalogue frame no longer exists"),
        QT_TRANSLATE_NOOP("StackingPlanPanel", "the raw file is not currently reachable"),
        QT_TRANSLATE_NOOP("StackingPlanPanel", "the calibration file is not currently reachable"),
        QT_TRANSLATE_NOOP("StackingPlanPanel", "two selected records resolve to the same target"),
        QT_TRANSLATE_NOOP("StackingPlanPanel", "a hard link cannot cross storage volumes"),
        QT_TRANSLATE_NOOP("StackingPlanPanel", "the destination volume does not support hard links"),
        QT_TRANSLATE_NOOP("StackingPlanPanel", "an identical verified file is already present"),
        QT_TRANSLATE_NOOP("StackingPlanPanel", "a different file already exists at the target"),
    };
    for (const char* k : known)
        if (reason == k) return tr_stacking(k);
    // Any other text passes through as it is, such as the error of a failed file that
    // on_output_finished stores as an item's reason.
    return QString::fromStdString(reason);
}

// One line of the output table, with its texts already translated and joined by render_output. The
// size stays in bytes and is formatted only by the column, and the absolute path appears only as
// the tooltip of the relative target.
struct ItemRow {
    QString file, content, night, target, absolute, status;
    qint64 size = 0;
    bool operator==(const ItemRow&) const = default;
};

// The file runs leave their manifest as their answer; a run that could not
// start fails with the reason.
QVariant run_output(const so::OutputPlan& plan, JobContext& ctx)
{
    // The callback passes on the counts and the full target path, the same three values that
    // on_output_progress shows. Nothing is caught here, so an exception from the run leaves
    // through the job instead of becoming an answer.
    return QVariant::fromValue(so::execute(plan, [&](int64_t current, int64_t total, const so::OutputItem& item) {
        ctx.progress(current, total, item.target.string());
    }));
}

}  // namespace

// Builds the widgets and restores the remembered choices, but leaves the status and metrics empty;
// reset_output and render_output fill those. Both write into widgets created here, so neither may
// run before this has.
QWidget* StackingPlanPanel::build_output_box()
{
    // A choice handed to the settings writer a moment ago is offered again.
    const auto stored = [this](const char* key, const QVariant& fallback) {
        return settings_writes::value(*settings_, QLatin1String(key), fallback);
    };
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("stackingOutputPanel"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(new SectionHeader(tr_stacking("File output")));
    layout->addWidget(hint_label(tr_stacking(
        "A file output always uses the exact saved snapshot. Copy and verify is the safest default; hard links "
        "use no second copy but require the same storage volume. Matching calibration data can be included as a "
        "separate, fully reviewed part of the output.")));

    auto* dest_row = new QHBoxLayout;
    dest_row->addWidget(new QLabel(tr_stacking("Destination")));
    root_ = new QLineEdit(trim(stored(ROOT_KEY, QString()).toString()));
    root_->setObjectName(QStringLiteral("stackingOutputRoot"));
    root_->setPlaceholderText(tr_stacking("Folder outside the scanned capture folders"));
    dest_row->addWidget(root_, 1);
    browse_ = new QPushButton(tr_stacking("Browse…"));
    dest_row->addWidget(browse_);
    layout->addLayout(dest_row);

    auto* options_row = new QHBoxLayout;
    options_row->addWidget(new QLabel(tr_stacking("Structure")));
    layout_ = new QComboBox;
    layout_->addItem(tr_stacking("Signal line → night"), QString::fromLatin1(so::LAYOUT_SIGNAL_NIGHT));
    layout_->addItem(tr_stacking("Night → signal line"), QString::fromLatin1(so::LAYOUT_NIGHT_SIGNAL));
    // findData gives -1 for a stored value that no entry carries, and max(0, -1) selects the first
    // entry, so an unknown layout becomes signal line before night. The method below works the
    // same way and falls back to copying, which is why the order of the addItem calls matters.
    layout_->setCurrentIndex(
        std::max(0, layout_->findData(stored(LAYOUT_KEY, QString::fromLatin1(so::LAYOUT_SIGNAL_NIGHT)))));
    options_row->addWidget(layout_);
    options_row->addWidget(new QLabel(tr_stacking("Method")));
    mode_ = new QComboBox;
    mode_->addItem(tr_stacking("Copy and verify (recommended)"), QString::fromLatin1(so::MODE_COPY));
    mode_->addItem(tr_stacking("Hard links (same volume only)"), QString::fromLatin1(so::MODE_HARDLINK));
    mode_->setCurrentIndex(std::max(0, mode_->findData(stored(MODE_KEY, QString::fromLatin1(so::MODE_COPY)))));
    options_row->addWidget(mode_);
    options_row->addStretch(1);
    layout->addLayout(options_row);

    auto* actions_row = new QHBoxLayout;
    calibration_ = new QCheckBox(tr_stacking("Include matching calibration data"));
    // Compared as text because the stored value may come back as a string or as a bool; a true
    // bool also reads "true". Anything else, including a missing key, leaves the box unticked.
    calibration_->setChecked(casefold(stored(CALIBRATION_KEY, QStringLiteral("false")).toString()) ==
                             QStringLiteral("true"));
    actions_row->addWidget(calibration_);
    actions_row->addStretch(1);
    check_ = new QPushButton(tr_stacking("Check output"));
    actions_row->addWidget(check_);
    create_ = primary_button(tr_stacking("Create file output"));
    actions_row->addWidget(create_);
    layout->addLayout(actions_row);

    output_status_ = new QLabel;
    output_status_->setObjectName(QStringLiteral("stackingOutputStatus"));
    output_status_->setWordWrap(true);
    // This label shows file names and error texts. With Qt's automatic format, a name that looks
    // like markup would be rendered as rich text instead of being shown literally.
    output_status_->setTextFormat(Qt::PlainText);
    layout->addWidget(output_status_);
    output_metrics_ = new MetricStrip;
    output_metrics_->setObjectName(QStringLiteral("stackingOutputMetrics"));
    layout->addWidget(output_metrics_);

    auto col = columns_for<ItemRow>();
    output_model_ = new RecordTableModel(
        {col(tr_stacking("File"), &ItemRow::file), col(tr_stacking("Content"), &ItemRow::content),
         col(tr_stacking("Night"), &ItemRow::night),
         col(tr_stacking("Target"), &ItemRow::target).tooltip([](const ItemRow& r) { return r.absolute; }),
         col(tr_stacking("Size"), [](const ItemRow& r) { return q(stats::format_bytes(r.size)); })
             .right()
             .sort_by(&ItemRow::size),
         col(tr_stacking("Status"), &ItemRow::status)},
        this);
    TableOptions item_options;
    item_options.empty_text = tr_stacking("Save a plan and check its file output first.");
    // Counted from zero, 3 is the Target column, the one with the longest texts. Adding or moving
    // a column before it means changing this number too.
    item_options.flex_column = 3;
    // In the plan's own order: lights by stored group and frame, calibration after.
    item_options.sortable = false;
    output_table_ = make_table(output_model_, item_options);
    output_table_->setMinimumHeight(220);
    layout->addWidget(output_table_);

    // Created outputs.
    layout->addWidget(new SectionHeader(tr_stacking("Created outputs")));
    layout->addWidget(
        hint_label(tr_stacking("KELDARY can remove a recorded working output later. Every generated file is "
                               "verified again first; changed files block the entire removal, and raw sources "
                               "are never touched.")));
    auto* history_row = new QHBoxLayout;
    history_row->addWidget(new QLabel(tr_stacking("Output history")));
    history_ = new QComboBox;
    history_->setMinimumWidth(310);
    history_row->addWidget(history_, 1);
    check_removal_ = new QPushButton(tr_stacking("Check removal"));
    history_row->addWidget(check_removal_);
    remove_ = new QPushButton(tr_stacking("Remove verified output…"));
    history_row->addWidget(remove_);
    layout->addLayout(history_row);
    history_status_ = new QLabel;
    history_status_->setObjectName(QStringLiteral("stackingOutputStatus"));
    history_status_->setWordWrap(true);
    history_status_->setTextFormat(Qt::PlainText);
    layout->addWidget(history_status_);

    // The connections come last on purpose. The stored values were set above while nothing was
    // listening, so restoring them does not call reset_output before the model, metrics and status
    // label exist.
    connect(browse_, &QPushButton::clicked, this, [this] {
        log::guard([&] {
            const QString chosen = choose_folder(tr_stacking("Stacking output destination"), root_->text());
            // An empty answer leaves the destination alone. A different folder makes setText emit
            // textChanged, so the connection below drops the old check without an extra call here.
            if (!chosen.isEmpty()) root_->setText(chosen);
        });
    });
    // Each of the four choices shapes the plan that a check builds, so a change to any of them
    // discards the checked plan. Otherwise Create could run a plan for a destination or method no
    // longer shown.
    connect(root_, &QLineEdit::textChanged, this, [this] { log::guard([&] { reset_output(); }); });
    connect(layout_, &QComboBox::currentIndexChanged, this, [this] { log::guard([&] { reset_output(); }); });
    connect(mode_, &QComboBox::currentIndexChanged, this, [this] { log::guard([&] { reset_output(); }); });
    connect(calibration_, &QCheckBox::toggled, this, [this] { log::guard([&] { reset_output(); }); });
    connect(check_, &QPushButton::clicked, this, [this] { log::guard([&] { check_output(); }); });
    connect(create_, &QPushButton::clicked, this, [this] { log::guard([&] { create_output(); }); });
    connect(history_, &QComboBox::currentIndexChanged, this, [this] { log::guard([&] { history_choice_changed(); }); });
    connect(check_removal_, &QPushButton::clicked, this, [this] { log::guard([&] { check_removal(); }); });
    connect(remove_, &QPushButton::clicked, this, [this] { log::guard([&] { remove_output(); }); });
    return box;
}

// Returns the output part to its unchecked state: no plan, no rows, zero metrics and Create
// disabled. It always writes its own status text, so a caller with a message of its own must set
// it afterwards.
void StackingPlanPanel::reset_output()
{
    // A check still on its way was asked for other choices.
    ++check_asked_;
    // Cancelling alone is not relied on, because an answer may already be under way. If that check
    // was request 4, the counter now stands at 5, and apply_check drops the answer since 4 is not
    // 5.
    check_job_->cancel();
    output_plan_.reset();
    output_model_->set_records(std::vector<ItemRow>{});
    output_metrics_->set_metrics({{tr_stacking("Outputs"), QStringLiteral("0")},
                                  {tr_stacking("New"), QStringLiteral("0")},
                                  {tr_stacking("Already there"), QStringLiteral("0")},
                                  {tr_stacking("Calibration"), QStringLiteral("0")},
                                  {tr_stacking("Required space"), QStringLiteral("-")}});
    output_status_->setText(open_plan()
                                ? tr_stacking("Choose a destination and check the output before creating files.")
                                : tr_stacking("Save a stacking plan before preparing its file output."));
    update_output_controls(false);
}

// The argument tells whether a checked plan is on show: render_output passes true, reset_output
// false. It reads the run state and output_plan_ at the moment of the call, so it has to be called
// after those have changed.
void StackingPlanPanel::update_output_controls(bool checked)
{
    const bool idle = !running();
    // The choices are locked during a run. An edit would reach reset_output and drop the plan
    // whose items on_output_finished still has to update with the results.
    for (QWidget* w : std::initializer_list<QWidget*>{root_, browse_, layout_, mode_, calibration_})
        w->setEnabled(idle);
    if (checked) {
        check_->setEnabled(idle);
        // Having a plan is not enough: one that cannot execute is still shown with its rows and
        // reasons, but only Check stays available so the user can try again after clearing the
        // cause.
        create_->setEnabled(idle && output_plan_ && output_plan_->can_execute());
    } else {
        check_->setEnabled(idle && open_plan() && !is_blank(root_->text()));
        create_->setEnabled(false);
    }
}

// The first matching case wins, from what blocks the whole output down to the plain summary. A
// plan inside a capture folder that also has three conflicts therefore names only the folder,
// since the targets change anyway once another destination is chosen.
QString StackingPlanPanel::output_message(const so::OutputPlan& plan) const
{
    if (plan.root_issue)
        return tr_stacking("Blocked: the destination is inside a scanned capture folder. Choose a separate processing "
                           "destination so copied raw files are not imported again.");
    int64_t conflicts = 0, missing = 0, links = 0;
    for (const auto& i : plan.items) {
        // Each comparison adds 1 or 0, and an item has a single status, so no item is counted
        // under two headings.
        conflicts += i.status == file_ops::TARGET_CONFLICT;
        missing += i.status == file_ops::SOURCE_MISSING;
        links += i.status == so::LINK_UNAVAILABLE;
    }
    if (conflicts || missing || links) {
        QStringList issues;
        auto add = [&](int64_t n, const char* one, const char* many) {
            // A count of zero adds nothing. With 2 conflicts, 1 missing source and 0 links, the
            // list joins to "2 target conflicts, 1 unreachable source file" inside the Blocked
            // sentence.
            if (n == 1)
                issues << tr_stacking(one);
            else if (n > 1)
                issues << fill(tr_stacking(many), "{count}", num(n));
        };
        add(conflicts, QT_TRANSLATE_NOOP("StackingPlanPanel", "1 target conflict"),
            QT_TRANSLATE_NOOP("StackingPlanPanel", "{count} target conflicts"));
        add(missing, QT_TRANSLATE_NOOP("StackingPlanPanel", "1 unreachable source file"),
            QT_TRANSLATE_NOOP("StackingPlanPanel", "{count} unreachable source files"));
        add(links, QT_TRANSLATE_NOOP("StackingPlanPanel", "1 link across volumes"),
            QT_TRANSLATE_NOOP("StackingPlanPanel", "{count} links across volumes"));
        return fill(tr_stacking("Blocked: {issues}."), "{issues}", issues.join(QStringLiteral(", ")));
    }
    // Only a definite no blocks here. An empty optional is not equal to one holding false, so
    // unknown free space passes on to its own message below.
    if (plan.enough_space() == std::optional<bool>(false))
        return tr_stacking("Blocked: the destination does not have enough free space.");
    const int64_t ready = int64_t(plan.ready_items().size());
    if (ready == 0 && plan.already_present() > 0)
        return tr_stacking("All planned outputs are already present and verified.");
    // This return also protects the summary below, which dereferences free_bytes without asking
    // again.
    if (!plan.free_bytes)
        return tr_stacking(
            "The target paths are clear, but free space could not be read. KELDARY will still verify every "
            "copy.");
    // The singular text has no {count} to fill, while {size} and {free} stand in both forms and
    // are filled together afterwards.
    QString text = ready == 1
        ? tr_stacking("Dry run complete: 1 new output, {size} required, {free} free.")
        : fill(tr_stacking("Dry run complete: {count} new outputs, {size} required, {free} free."), "{count}",
               num(ready));
    text = fill(fill(text, "{size}", q(stats::format_bytes(plan.required_bytes))), "{free}",
                q(stats::format_bytes(*plan.free_bytes)));
    // At most one calibration sentence is added, and missing sets outrank short ones. The
    // reassuring text needs at least one calibration item, so an output of lights alone says
    // nothing about calibration.
    if (plan.missing_calibration_sets() > 0)
        text += " " +
            tr_stacking_counted(
                    "Calibration warning: %Ln required set(s) are missing; KELDARY does not substitute them.",
                    plan.missing_calibration_sets());
    else if (plan.short_calibration_sets() > 0)
        text += " " +
            tr_stacking_counted("Calibration warning: %Ln included set(s) contain fewer frames than recommended.",
                                plan.short_calibration_sets());
    else if (plan.calibration_items() > 0)
        text += " " + tr_stacking("All matching calibration sets are present.");
    return text;
}

// Redraws the rows, metrics, status and controls from output_plan_. A given message replaces the
// computed status text while the rows stay, which is how a running, finished or failed run is
// reported over the same table.
void StackingPlanPanel::render_output(const std::optional<QString>& message)
{
    if (!output_plan_) {
        reset_output();
        // Set after reset_output, which would otherwise overwrite it with its own hint.
        if (message) output_status_->setText(*message);
        return;
    }
    const so::OutputPlan& plan = *output_plan_;
    std::vector<ItemRow> rows;
    rows.reserve(plan.items.size());
    for (const auto& i : plan.items) {
        ItemRow r;
        r.file = q(i.source.filename().string());
        // Lights are told apart by their signal line, calibration frames by their kind. A frame
        // type without a translation here is shown by its raw name, so a new one still appears in
        // the table.
        if (i.frame_type == "light")
            r.content = q(i.line);
        else if (i.frame_type == "dark")
            r.content = tr_stacking("Dark");
        else if (i.frame_type == "bias")
            r.content = tr_stacking("Bias");
        else if (i.frame_type == "flat")
            r.content = tr_stacking("Flat");
        else if (i.frame_type == "dark_flat")
            r.content = tr_stacking("Dark flat");
        else
            r.content = q(i.frame_type);
        r.night = i.night ? q(*i.night) : QStringLiteral("-");
        r.target = q(i.relative_target.string());
        r.absolute = q(i.target.string());
        r.size = i.size_bytes;
        QString label;
        if (i.status == file_ops::READY)
            label = tr_stacking("Ready to create");
        else if (i.status == file_ops::ALREADY_PRESENT)
            label = tr_stacking("Already present · verified");
        else if (i.status == file_ops::TARGET_CONFLICT)
            label = tr_stacking("Target conflict");
        else if (i.status == so::LINK_UNAVAILABLE)
            label = tr_stacking("Different volume");
        else if (i.status == file_ops::SOURCE_MISSING)
            label = i.frame_type == "light" ? tr_stacking("Raw file unreachable")
                                            : tr_stacking("Calibration file unreachable");
        else
            label = q(i.status);
        // The reason follows the translated status, for example "Target conflict · a different
        // file already exists at the target". The item itself keeps the untranslated text, so
        // drawing it again translates it afresh.
        if (i.reason) label += QStringLiteral(" · ") + dry_run_reason(*i.reason);
        r.status = label;
        rows.push_back(std::move(r));
    }
    output_model_->set_records(rows);
    output_table_->resizeColumnsToContents();
    output_metrics_->set_metrics({{tr_stacking("Outputs"), num(int64_t(plan.items.size()))},
                                  {tr_stacking("New"), num(int64_t(plan.ready_items().size()))},
                                  {tr_stacking("Already there"), num(plan.already_present())},
                                  {tr_stacking("Calibration"), num(plan.calibration_items())},
                                  {tr_stacking("Required space"), q(stats::format_bytes(plan.required_bytes))}});
    output_status_->setText(message ? *message : output_message(plan));
    update_output_controls(true);
}

// Stores the four choices and has a background job build the dry run; the result comes back
// through apply_check. Without an open plan or a destination, or while a run goes, it does
// nothing.
void StackingPlanPanel::check_output()
{
    const stacking::StoredPlan* plan = open_plan();
    const QString root = trim(root_->text());
    if (!plan || root.isEmpty() || running()) return;
    // Remembered off the window's thread: rewriting the settings file can take
    // a good part of a second on a busy disk.
    settings_writes::put(*settings_, QLatin1String(ROOT_KEY), root);
    settings_writes::put(*settings_, QLatin1String(LAYOUT_KEY), layout_->currentData());
    settings_writes::put(*settings_, QLatin1String(MODE_KEY), mode_->currentData());
    settings_writes::put(*settings_, QLatin1String(CALIBRATION_KEY), calibration_->isChecked());
    // The check reads every planned frame and looks at each target on disk.
    check_job_->restart([saved = *plan, root = fs::path(root.toStdString()),
                         layout = layout_->currentData().toString().toStdString(),
                         mode = mode_->currentData().toString().toStdString(), calibration = calibration_->isChecked(),
                         asked = ++check_asked_](JobContext& ctx) {
        auto out = std::make_shared<OutputCheck>();
        out->asked = asked;
        try {
            out->plan = db::session_scope(
                [&](db::Session& s) { return so::build_plan(s, saved, root, layout, mode, calibration); });
        } catch (const so::OutputError& e) {
            // An OutputError carries a message for the user and is only passed on. Other
            // exceptions are also written to the log.
            out->message = e.message();
        } catch (const std::exception& e) {
            // A check stopped for newer choices ends as stopped, not as failed.
            if (ctx.stop_requested()) throw JobCancelled{};
            panel_log().exception("the stacking output check failed", e);
            out->message = e.what();
        }
        // The conversion to a pointer to const matters: that is the type declared to Qt in the
        // internal header, and a QVariant holding a plain shared_ptr<OutputCheck> would be a
        // different type to the reader.
        return QVariant::fromValue(std::shared_ptr<const OutputCheck>(std::move(out)));
    });
}

void StackingPlanPanel::apply_check(const OutputCheck& check)
{
    // The counter moves with every new check and every reset, so equality means that neither has
    // happened since this check was asked for.
    if (check.asked != check_asked_) return;
    if (!check.plan) {
        warn(tr_stacking("Cannot check output"), q(check.message));
        return;
    }
    output_plan_ = check.plan;
    render_output();
}

// Asks for confirmation with the figures of the checked plan, then starts the run. The conditions
// are tested again here and do not rest on the button's state alone.
void StackingPlanPanel::create_output()
{
    if (!output_plan_ || !output_plan_->can_execute() || running()) return;
    const so::OutputPlan& plan = *output_plan_;
    const int64_t ready = int64_t(plan.ready_items().size());
    const bool copy = plan.mode == so::MODE_COPY;
    const QString method = copy ? (ready == 1 ? tr_stacking("verified copy") : tr_stacking("verified copies"))
                                : (ready == 1 ? tr_stacking("hard link") : tr_stacking("hard links"));
    QString text = fill(fill(tr_stacking("Create {count} {method} below"), "{count}", num(ready)), "{method}", method) +
        "\n" + q(plan.root.string()) + "\n\n" +
        tr_stacking("Existing files are never overwritten. The astronomical raw files remain unchanged.");
    if (plan.calibration_items() > 0) {
        text += "\n\n" +
            tr_stacking_counted("The reviewed output includes %Ln matching calibration file(s).",
                                plan.calibration_items());
        if (plan.missing_calibration_sets() > 0)
            text += "\n" +
                tr_stacking_counted("Warning: %Ln required calibration set(s) are missing and will not be substituted.",
                                    plan.missing_calibration_sets());
        else if (plan.short_calibration_sets() > 0)
            text += "\n" +
                tr_stacking_counted("Warning: %Ln calibration set(s) contain fewer frames than recommended.",
                                    plan.short_calibration_sets());
    }
    if (!confirm(tr_stacking("Create stacking output?"), text)) return;

    // Started first: the controls read whether a run goes.
    output_job_->start([plan](JobContext& ctx) { return run_output(plan, ctx); });
    render_output(tr_stacking("Creating and verifying stacking output…"));
    update_history_controls();
}

void StackingPlanPanel::on_output_progress(int current, int total, const QString& name)
{
    // The name is filled in last, so a file name that happens to contain {current} or {total} is
    // shown as it is and not replaced.
    output_status_->setText(
        fill(fill(fill(tr_stacking("Creating {current} of {total}: {name}"), "{current}", num(current)), "{total}",
                  num(total)),
             "{name}", name));
}

// Turns the manifest into one status sentence, carries the results into the plan on show and
// reloads the history. A stopped run comes first even if it also has failures, and a run that
// created nothing without failing takes the plural text with a count of 0.
void StackingPlanPanel::on_output_finished(const file_ops::Manifest& manifest)
{
    const auto moves = manifest.moves();
    const auto failures = manifest.failures();
    const QString name = q(manifest.name());
    QString message;
    // A run its drive cut short is not complete: it says which drive went
    // and what the next run still has to create.
    if (manifest.stop())
        message = drive_gone_sentence("StackingPlanPanel", q(manifest.stop()->drive), manifest.stop()->files_left,
                                      manifest.stop()->copied_unrecorded);
    else if (failures.size() == 1)
        message =
            fill(tr_stacking("Output finished with 1 failure. The manifest {manifest} records every completed and "
                             "failed file."),
                 "{manifest}", name);
    else if (failures.size() > 1)
        message = fill(fill(tr_stacking("Output finished with {failed} failures. The manifest {manifest} records every "
                                        "completed and failed file."),
                            "{failed}", num(int64_t(failures.size()))),
                       "{manifest}", name);
    else if (moves.size() == 1)
        message = fill(tr_stacking("Output complete. 1 file was created and verified; {manifest} records the run."),
                       "{manifest}", name);
    else
        message =
            fill(fill(tr_stacking("Output complete. {count} files were created and verified; {manifest} records the "
                                  "run."),
                      "{count}", num(int64_t(moves.size()))),
                 "{manifest}", name);
    if (output_plan_) {
        std::set<std::string> created;
        std::map<std::string, std::string> failed;
        for (const auto& m : moves) created.insert(m.target);
        for (const auto& f : failures) failed[f.target] = f.error;
        // Results are matched to items by target path. If 10 files were to be created and the
        // manifest lists 7 moves and 1 failure, 7 items become present, 1 shows its error, and the
        // other 2 keep the status from the check, as do files that were already there.
        for (auto& item : output_plan_->items) {
            const std::string t = item.target.string();
            if (created.count(t)) {
                item.status = file_ops::ALREADY_PRESENT;
                item.reason = "created and verified in this run";
            } else if (auto it = failed.find(t); it != failed.end()) {
                item.status = file_ops::TARGET_CONFLICT;
                item.reason = it->second;
            }
        }
        output_plan_->required_bytes = 0;
        render_output(message);
    } else {
        reset_output();
        output_status_->setText(message);
    }
    // The path of this run's manifest goes along with the reload; on_output_failed has none to
    // give.
    reload_history(q(manifest.path().string()));
}

// The plan is kept if there is one, so the table stays as the dry run left it and the controls are
// worked out again. No manifest came back, so no item's status is changed.
void StackingPlanPanel::on_output_failed(const QString& message)
{
    const QString text = fill(tr_stacking("The file output could not start: {detail}"), "{detail}", message);
    if (output_plan_) {
        render_output(text);
    } else {
        reset_output();
        output_status_->setText(text);
    }
    // An output cut short has a manifest of its own: listed and removable at once.
    reload_history();
}

}  // namespace keldary::ui
