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
#include "ui/night/profile_names.h"
#include "ui/window/background_job.h"
#include "ui/window/settings_writes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <set>
#include <unordered_set>

namespace keldary::ui {

namespace fs = std::filesystem;
namespace so = stacking_output;

// What a read of the tab brings back: the selection's preview and the stored
// plans when the tab is loaded, and the recorded outputs always.
struct StackingReading {
    int64_t project = 0;
    bool keep_choice = false;
    std::optional<QString> choose;
    std::optional<stacking::StackingPreview> preview;
    std::vector<stacking::StoredPlan> plans;
    std::vector<file_ops::Manifest> outputs;
};

// The dry run of a plan's file output, or why it could not be made.
struct OutputCheck {
    uint64_t asked = 0;  // which request it answers: a newer one drops it
    std::optional<so::OutputPlan> plan;
    std::string message;
};

// A plan saved or deleted, and the project's plans after it; a refusal keeps
// its kind so the tab says what the user can do about it.
struct PlanWrite {
    enum class Refusal { NONE, DUPLICATE_NAME, INVALID, FAILED };
    int64_t project = 0;
    bool deleted = false;
    std::optional<stacking::StoredPlan> saved;
    std::vector<stacking::StoredPlan> plans;
    Refusal refusal = Refusal::NONE;
    std::string message;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(std::shared_ptr<const keldary::ui::StackingReading>)
Q_DECLARE_METATYPE(std::shared_ptr<const keldary::ui::PlanWrite>)
Q_DECLARE_METATYPE(std::shared_ptr<const keldary::ui::OutputCheck>)

namespace keldary::ui {

namespace {

constexpr const char* ROOT_KEY = "stacking/output_root";
constexpr const char* LAYOUT_KEY = "stacking/output_layout";
constexpr const char* MODE_KEY = "stacking/output_mode";
constexpr const char* CALIBRATION_KEY = "stacking/output_calibration";

// Looked up under the panel's own name, as the German catalogue lists it.
QString tr_stacking(const char* text) { return QCoreApplication::translate("StackingPlanPanel", text); }
// A counted text: the number written as the language writes it, the noun in
// the language's singular or plural ("%Ln" in the text).
QString tr_stacking_counted(const char* text, int64_t n)
{
    return QCoreApplication::translate("StackingPlanPanel", text, nullptr, int(n));
}

// The eight dry-run reasons, their English text the catalogue's key.
QString dry_run_reason(const std::string& reason)
{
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
    return QString::fromStdString(reason);
}

QString q(const std::string& s) { return QString::fromStdString(s); }
// Counts as the language writes them ("5,603" / "5.603").
QString num(int64_t n) { return count_text(n); }
QString fill(QString text, const char* name, const QString& value) { return text.replace(name, value); }

struct GroupRow {
    QString night, filter, line, profile;
    qint64 ready = 0, excluded = 0, pending = 0;
    double seconds = 0;
    bool operator==(const GroupRow&) const = default;
};

struct ItemRow {
    QString file, content, night, target, absolute, status;
    qint64 size = 0;
    bool operator==(const ItemRow&) const = default;
};

const log::Logger& panel_log() { return log::get("keldary.ui.stacking_plan"); }

QPushButton* primary_button(const QString& text)
{
    auto* b = new QPushButton(text);
    b->setProperty("component", QStringLiteral("primary-action"));
    return b;
}

QLabel* hint_label(const QString& text)
{
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    l->setEnabled(false);
    return l;
}

}  // namespace

namespace {

// The file runs leave their manifest as their answer; a run that could not
// start fails with the reason.
QVariant run_output(const so::OutputPlan& plan, JobContext& ctx)
{
    return QVariant::fromValue(so::execute(plan, [&](int64_t current, int64_t total, const so::OutputItem& item) {
        ctx.progress(current, total, item.target.string());
    }));
}

QVariant run_removal(const so::RemovalPlan& plan, JobContext& ctx)
{
    return QVariant::fromValue(
        so::execute_removal(plan, [&](int64_t current, int64_t total, const so::RemovalItem& item) {
            ctx.progress(current, total, item.target.string());
        }));
}

}  // namespace

StackingPlanPanel::StackingPlanPanel(QWidget* parent)
    : QWidget(parent), settings_(std::make_unique<QSettings>(QStringLiteral("KELDARY"), QStringLiteral("KELDARY")))
{
    qRegisterMetaType<file_ops::Manifest>();
    output_job_ = new BackgroundJob(QStringLiteral("stacking-output"), this);
    connect(output_job_, &BackgroundJob::progress, this,
            [this](int c, int t, const QString& n) { log::guard([&] { on_output_progress(c, t, n); }); });
    connect(output_job_, &BackgroundJob::finished, this,
            [this](const QVariant& m) { log::guard([&] { on_output_finished(m.value<file_ops::Manifest>()); }); });
    connect(output_job_, &BackgroundJob::failed, this,
            [this](const QString& message) { log::guard([&] { on_output_failed(message); }); });
    removal_job_ = new BackgroundJob(QStringLiteral("stacking-removal"), this);
    connect(removal_job_, &BackgroundJob::progress, this,
            [this](int c, int t, const QString& n) { log::guard([&] { on_removal_progress(c, t, n); }); });
    connect(removal_job_, &BackgroundJob::finished, this,
            [this](const QVariant& m) { log::guard([&] { on_removal_finished(m.value<file_ops::Manifest>()); }); });
    connect(removal_job_, &BackgroundJob::failed, this,
            [this](const QString& message) { log::guard([&] { on_removal_failed(message); }); });
    read_job_ = new BackgroundJob(QStringLiteral("stacking-read"), this);
    read_job_->set_stops_statements(true);
    connect(read_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            if (const auto reading = v.value<std::shared_ptr<const StackingReading>>()) apply_reading(*reading);
        });
    });
    // What was shown stays on show.
    connect(read_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        panel_log().error("could not read the stacking selection: " + message.toStdString());
        warn(tr_stacking("Cannot load stacking plans"), message);
    });
    history_job_ = new BackgroundJob(QStringLiteral("stacking-history"), this);
    history_job_->set_stops_statements(true);
    connect(history_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            if (const auto reading = v.value<std::shared_ptr<const StackingReading>>())
                if (project_id_ && reading->project == *project_id_) fill_history(reading->outputs, reading->choose);
        });
    });
    connect(history_job_, &BackgroundJob::failed, this, [](const QString& message) {
        panel_log().error("could not list the stacking outputs: " + message.toStdString());
    });
    check_job_ = new BackgroundJob(QStringLiteral("stacking-check"), this);
    check_job_->set_stops_statements(true);
    connect(check_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            if (const auto check = v.value<std::shared_ptr<const OutputCheck>>()) apply_check(*check);
        });
    });
    write_job_ = new BackgroundJob(QStringLiteral("stacking-write"), this);
    connect(write_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            if (const auto write = v.value<std::shared_ptr<const PlanWrite>>()) apply_write(*write);
        });
    });
    connect(write_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        warn(tr_stacking("Cannot save plan"), message);
        render_selection();
    });
    confirm = [this](const QString& title, const QString& text) {
        return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    warn = [this](const QString& title, const QString& text) { QMessageBox::warning(this, title, text); };
    choose_folder = [this](const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(this, title, start);
    };
    build();
    show_empty(tr_stacking("Open this tab to prepare a stacking selection."));
    reset_output();
    reload_history();
}

StackingPlanPanel::~StackingPlanPanel() { shutdown(); }

void StackingPlanPanel::build()
{
    setObjectName(QStringLiteral("stackingPlanPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 4);
    layout->setSpacing(12);
    layout->addWidget(new PageHeader(
        tr_stacking("Prepare stacking"),
        tr_stacking("Combine the assessed subframes from several observing nights into one reproducible selection."),
        nullptr, tr_stacking("Stacking plan")));

    auto* safety = new QFrame;
    safety->setObjectName(QStringLiteral("stackingSafety"));
    auto* safety_layout = new QVBoxLayout(safety);
    safety_layout->setContentsMargins(12, 12, 12, 12);
    safety_layout->setSpacing(2);
    auto* safety_title = new QLabel(tr_stacking("A plan, not a file operation"));
    safety_title->setProperty("role", QStringLiteral("strong"));
    auto* safety_text =
        new QLabel(tr_stacking("KELDARY stores the exact catalogue IDs in this selection. No raw file is "
                               "copied, moved, renamed or deleted here."));
    safety_text->setProperty("role", QStringLiteral("muted"));
    safety_text->setWordWrap(true);
    safety_layout->addWidget(safety_title);
    safety_layout->addWidget(safety_text);
    layout->addWidget(safety);

    auto* plan_row = new QHBoxLayout;
    plan_row->setSpacing(8);
    plan_row->addWidget(new QLabel(tr_stacking("Saved plan")));
    plan_combo_ = new QComboBox;
    plan_combo_->setObjectName(QStringLiteral("stackingPlanCombo"));
    plan_combo_->setMinimumWidth(190);
    plan_row->addWidget(plan_combo_);
    new_ = new QPushButton(tr_stacking("New"));
    plan_row->addWidget(new_);
    plan_row->addSpacing(12);
    plan_row->addWidget(new QLabel(tr_stacking("Name")));
    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("stackingPlanName"));
    name_->setPlaceholderText(tr_stacking("e.g. Ha and OIII — final selection"));
    plan_row->addWidget(name_, 1);
    delete_ = new QPushButton(tr_stacking("Delete"));
    plan_row->addWidget(delete_);
    save_ = primary_button(tr_stacking("Save plan"));
    plan_row->addWidget(save_);
    layout->addLayout(plan_row);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(QStringLiteral("stackingPlanSplitter"));
    auto* left = new QWidget;
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 8, 0);
    left_layout->setSpacing(8);
    left_layout->addWidget(new SectionHeader(tr_stacking("Nights and filter lines")));
    left_layout->addWidget(
        hint_label(tr_stacking("Uncheck a whole night or only one signal line. A dual-band subframe can "
                               "belong to both lines without becoming two raw files.")));
    tree_ = new QTreeWidget;
    tree_->setObjectName(QStringLiteral("stackingSelectionTree"));
    tree_->setColumnCount(6);
    tree_->setHeaderLabels({tr_stacking("Night"), tr_stacking("Filter / line"), tr_stacking("Ready"),
                            tr_stacking("Integration"), tr_stacking("Excluded"), tr_stacking("Open")});
    tree_->setSelectionMode(QAbstractItemView::NoSelection);
    tree_->setMinimumHeight(245);
    tree_->header()->setStretchLastSection(false);
    // Every column keeps the room of its content (a stretched filter column
    // was squeezed to "Fi" by its neighbours); a pane too narrow for all of
    // them scrolls sideways.
    tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    left_layout->addWidget(tree_, 1);
    splitter->addWidget(left);

    auto* summary = new QFrame;
    summary->setObjectName(QStringLiteral("stackingSummaryPanel"));
    auto* summary_layout = new QVBoxLayout(summary);
    summary_layout->setContentsMargins(12, 12, 12, 12);
    summary_layout->setSpacing(8);
    summary_layout->addWidget(new SectionHeader(tr_stacking("Current selection")));
    metrics_ = new MetricStrip;
    metrics_->setObjectName(QStringLiteral("stackingMetrics"));
    summary_layout->addWidget(metrics_);
    status_ = new QLabel;
    status_->setProperty("role", QStringLiteral("muted"));
    status_->setWordWrap(true);
    summary_layout->addWidget(status_);
    warning_ = new QLabel;
    warning_->setObjectName(QStringLiteral("stackingWarning"));
    warning_->setWordWrap(true);
    warning_->setTextFormat(Qt::PlainText);
    summary_layout->addWidget(warning_);
    summary_layout->addStretch(1);
    splitter->addWidget(summary);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({650, 390});
    layout->addWidget(splitter, 1);

    layout->addWidget(new SectionHeader(tr_stacking("Selection by signal line")));
    auto col = columns_for<GroupRow>();
    group_model_ = new RecordTableModel(
        {col(tr_stacking("Night"), &GroupRow::night), col(tr_stacking("Filter"), &GroupRow::filter),
         col(tr_stacking("Line"), &GroupRow::line), col(tr_stacking("Ready"), &GroupRow::ready).right(),
         col(tr_stacking("Integration"),
             [](const GroupRow& r) { return decimals_in_language(stats::format_duration(r.seconds)); })
             .right()
             .sort_by(&GroupRow::seconds),
         col(tr_stacking("Excluded"), &GroupRow::excluded).right(),
         col(tr_stacking("Not assessed"), &GroupRow::pending).right(), col(tr_stacking("Profile"), &GroupRow::profile)},
        this);
    TableOptions group_options;
    group_options.empty_text = tr_stacking("Select at least one night and filter line.");
    group_options.sortable = false;
    group_table_ = make_table(group_model_, group_options);
    group_table_->setMinimumHeight(165);
    layout->addWidget(group_table_);

    layout->addWidget(build_output_box());

    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int) {
        if (!filling_) log::guard([&] { render_selection(); });
    });
    connect(name_, &QLineEdit::textChanged, this, [this] { log::guard([&] { render_selection(); }); });
    connect(new_, &QPushButton::clicked, this, [this] { log::guard([&] { new_selection(); }); });
    connect(save_, &QPushButton::clicked, this, [this] { log::guard([&] { save_plan(); }); });
    connect(delete_, &QPushButton::clicked, this, [this] { log::guard([&] { delete_plan(); }); });
    connect(plan_combo_, &QComboBox::currentIndexChanged, this,
            [this](int index) { log::guard([&] { open_plan_entry(index); }); });
}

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

    connect(browse_, &QPushButton::clicked, this, [this] {
        log::guard([&] {
            const QString chosen = choose_folder(tr_stacking("Stacking output destination"), root_->text());
            if (!chosen.isEmpty()) root_->setText(chosen);
        });
    });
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

// ---- Project and loading

void StackingPlanPanel::set_project(std::optional<int64_t> project_id)
{
    if (project_id == project_id_) {
        // The dossier re-renders its project after an assessment or a hand
        // verdict: the preview no longer speaks for the current verdicts.
        if (loaded_) stale_ = true;
        return;
    }
    project_id_ = project_id;
    loaded_ = false;
    stale_ = false;
    preview_.reset();
    plans_.clear();
    loaded_plan_id_.reset();
    filling_ = true;
    tree_->clear();
    filling_ = false;
    group_model_->set_records(std::vector<GroupRow>{});
    refill_plan_combo(std::nullopt);
    show_empty(tr_stacking("Open this tab to prepare a stacking selection."));
    reset_output();
    reload_history();
}

void StackingPlanPanel::ensure_loaded()
{
    if (!project_id_) return;
    if (!loaded_)
        reload();
    else if (stale_)
        load(true);
}

void StackingPlanPanel::reload() { load(false); }

void StackingPlanPanel::load(bool keep_choice)
{
    if (!project_id_) return;
    // A large project's preview reads every light of every night: the tab keeps
    // what it shows until the answer, and a newer request (another project, a
    // verdict) stops the older read's statements at once.
    read_job_->restart([project = *project_id_, keep_choice](JobContext&) {
        auto out = std::make_shared<StackingReading>();
        out->project = project;
        out->keep_choice = keep_choice;
        db::session_scope([&](db::Session& s) {
            out->preview = stacking::build_preview(s, project);
            out->plans = stacking::plans(s, project);
            out->outputs = so::output_manifests(s, project);
        });
        return QVariant::fromValue(std::shared_ptr<const StackingReading>(std::move(out)));
    });
}

bool StackingPlanPanel::loading() const
{
    return read_job_->loading() || history_job_->loading() || write_job_->loading() || check_job_->loading();
}

void StackingPlanPanel::apply_reading(const StackingReading& reading)
{
    if (!project_id_ || reading.project != *project_id_) return;
    const stacking::KeySet kept = current_keys();
    const QString kept_name = name_->text();
    const std::optional<int64_t> kept_plan = loaded_plan_id_;
    loaded_ = true;
    stale_ = false;
    preview_ = reading.preview;
    plans_ = reading.plans;
    if (reading.keep_choice) {
        refill_plan_combo(kept_plan);
        stacking::KeySet still;
        if (preview_)
            for (const auto& g : preview_->groups)
                if (kept.count(g.key())) still.insert(g.key());
        fill_tree(still);
        const QSignalBlocker block(name_);
        name_->setText(kept_name);
    } else {
        refill_plan_combo(std::nullopt);
        fill_tree(preview_ ? preview_->default_keys() : stacking::KeySet{});
        const QSignalBlocker block(name_);
        name_->clear();
    }
    render_selection();
    reset_output();
    fill_history(reading.outputs, std::nullopt);
}

bool StackingPlanPanel::running() const { return output_job_->busy() || removal_job_->busy(); }

void StackingPlanPanel::shutdown()
{
    // Neither run reads the stop flag: stopping waits for the run to end.
    output_job_->stop();
    removal_job_->stop();
    read_job_->stop();
    history_job_->stop();
    write_job_->stop();
    check_job_->stop();
}

// ---- The selection

void StackingPlanPanel::fill_tree(const stacking::KeySet& keys)
{
    filling_ = true;
    tree_->clear();
    if (preview_) {
        std::map<int64_t, QTreeWidgetItem*> blocks;
        for (const auto& g : preview_->groups) {
            QTreeWidgetItem*& top = blocks[g.session_id];
            if (!top) {
                top = new QTreeWidgetItem(tree_);
                top->setText(0, g.night ? q(*g.night) : tr_stacking("Unknown night"));
                top->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
                top->setCheckState(0, Qt::Unchecked);
            }
            auto* child = new QTreeWidgetItem(top);
            child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            child->setData(0, Qt::UserRole,
                           QVariantList{QVariant::fromValue<qlonglong>(g.session_id), q(g.filter_name), q(g.line)});
            child->setText(1, q(g.filter_name) + QStringLiteral(" · ") + q(g.line));
            double seconds = 0;
            for (int64_t id : g.frame_ids) {
                auto it = preview_->frame_seconds.find(id);
                if (it != preview_->frame_seconds.end()) seconds += it->second;
            }
            child->setText(2, num(int64_t(g.frame_ids.size())));
            child->setText(3, decimals_in_language(stats::format_duration(seconds)));
            child->setText(4, num(int64_t(g.rejected_frame_ids().size())));
            child->setText(5, num(int64_t(g.pending_frame_ids().size())));
            for (int c = 2; c < 6; ++c) child->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
            if (!g.active)
                child->setToolTip(1, tr_stacking("This line is inactive in the night's analysis configuration."));
            child->setCheckState(0, keys.count(g.key()) ? Qt::Checked : Qt::Unchecked);
        }
    }
    tree_->expandAll();
    filling_ = false;
}

stacking::KeySet StackingPlanPanel::current_keys() const
{
    stacking::KeySet keys;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree_->topLevelItem(i);
        for (int j = 0; j < top->childCount(); ++j) {
            QTreeWidgetItem* child = top->child(j);
            if (child->checkState(0) != Qt::Checked) continue;
            const QVariantList key = child->data(0, Qt::UserRole).toList();
            if (key.size() == 3)
                keys.insert({key[0].toLongLong(), key[1].toString().toStdString(), key[2].toString().toStdString()});
        }
    }
    return keys;
}

void StackingPlanPanel::show_empty(const QString& text)
{
    metrics_->set_metrics({{tr_stacking("Nights"), QStringLiteral("0")},
                           {tr_stacking("Raw subframes"), QStringLiteral("0")},
                           {tr_stacking("Integration"), QStringLiteral("-")},
                           {tr_stacking("Signal lines"), QStringLiteral("0")}});
    status_->setText(text);
    warning_->clear();
    save_->setEnabled(false);
    delete_->setEnabled(false);
}

const stacking::StoredPlan* StackingPlanPanel::open_plan() const
{
    if (!loaded_plan_id_) return nullptr;
    for (const auto& p : plans_)
        if (p.id == *loaded_plan_id_) return &p;
    return nullptr;
}

void StackingPlanPanel::render_selection()
{
    if (!preview_) {
        show_empty(loaded_ ? tr_stacking("No project selection is available.")
                           : tr_stacking("Open this tab to prepare a stacking selection."));
        group_model_->set_records(std::vector<GroupRow>{});
        return;
    }
    const stacking::KeySet keys = current_keys();
    const stacking::SelectionSummary s = preview_->summary(keys);
    metrics_->set_metrics({{tr_stacking("Nights"), num(s.nights)},
                           {tr_stacking("Raw subframes"), num(s.frames)},
                           {tr_stacking("Integration"), decimals_in_language(stats::format_duration(s.seconds))},
                           {tr_stacking("Signal lines"), num(s.line_groups)}});
    std::vector<GroupRow> rows;
    for (const stacking::PlanGroup* g : preview_->selected_groups(keys)) {
        GroupRow r;
        r.night = g->night ? q(*g->night) : QStringLiteral("-");
        r.filter = q(g->filter_name);
        r.line = q(g->line);
        r.ready = qint64(g->frame_ids.size());
        for (int64_t id : g->frame_ids) {
            auto it = preview_->frame_seconds.find(id);
            if (it != preview_->frame_seconds.end()) r.seconds += it->second;
        }
        r.excluded = qint64(g->rejected_frame_ids().size());
        r.pending = qint64(g->pending_frame_ids().size());
        r.profile = g->analysis_profile ? profile_display_name(*g->analysis_profile) : tr_stacking("Default");
        rows.push_back(r);
    }
    group_model_->set_records(rows);

    const stacking::StoredPlan* plan = open_plan();
    if (!plan)
        status_->setText(tr_stacking("This selection has not been saved yet."));
    else if (stacking::matches_snapshot(plan->selection, *preview_, keys))
        status_->setText(tr_stacking("The saved snapshot still matches the current analysis."));
    else
        status_->setText(tr_stacking("The selection or its analysis has changed since this snapshot was saved."));

    QStringList findings;
    auto counted = [&](int64_t n, const char* one, const char* many) {
        if (n == 1)
            findings << tr_stacking(one);
        else if (n > 1)
            findings << fill(tr_stacking(many), "{count}", num(n));
    };
    if (s.frames == 0) findings << tr_stacking("No stacking-ready subframe is selected.");
    counted(s.rejected_frames, QT_TRANSLATE_NOOP("StackingPlanPanel", "1 assessed subframe is excluded."),
            QT_TRANSLATE_NOOP("StackingPlanPanel", "{count} assessed subframes are excluded."));
    counted(s.pending_frames, QT_TRANSLATE_NOOP("StackingPlanPanel", "1 subframe has not been assessed."),
            QT_TRANSLATE_NOOP("StackingPlanPanel", "{count} subframes have not been assessed."));
    counted(s.manual_frames, QT_TRANSLATE_NOOP("StackingPlanPanel", "1 selected subframe was kept by hand."),
            QT_TRANSLATE_NOOP("StackingPlanPanel", "{count} selected subframes were kept by hand."));
    counted(s.unavailable_frames,
            QT_TRANSLATE_NOOP("StackingPlanPanel", "1 selected raw file is not currently reachable."),
            QT_TRANSLATE_NOOP("StackingPlanPanel", "{count} selected raw files are not currently reachable."));
    if (findings.isEmpty()) findings << tr_stacking("All selected catalogue files are currently reachable.");
    warning_->setText(findings.join(QLatin1Char('\n')));

    save_->setEnabled(!keys.empty() && s.frames > 0 && !is_blank(name_->text()));
    save_->setText(plan ? tr_stacking("Update plan") : tr_stacking("Save plan"));
    delete_->setEnabled(plan != nullptr);
}

void StackingPlanPanel::refill_plan_combo(std::optional<int64_t> plan_id)
{
    const QSignalBlocker block(plan_combo_);
    plan_combo_->clear();
    plan_combo_->addItem(tr_stacking("Unsaved selection"));
    int chosen = 0;
    for (const auto& p : plans_) {
        plan_combo_->addItem(q(p.name), QVariant::fromValue<qlonglong>(p.id));
        if (plan_id && p.id == *plan_id) chosen = plan_combo_->count() - 1;
    }
    plan_combo_->setCurrentIndex(chosen);
    loaded_plan_id_ = chosen ? plan_id : std::nullopt;
}

void StackingPlanPanel::new_selection()
{
    if (!preview_) return;
    refill_plan_combo(std::nullopt);
    fill_tree(preview_->default_keys());
    {
        const QSignalBlocker block(name_);
        name_->clear();
    }
    render_selection();
    reset_output();
}

void StackingPlanPanel::open_plan_entry(int index)
{
    if (index <= 0) {
        new_selection();
        return;
    }
    const int64_t id = plan_combo_->itemData(index).toLongLong();
    const stacking::StoredPlan* plan = nullptr;
    for (const auto& p : plans_)
        if (p.id == id) plan = &p;
    if (!plan) return;
    loaded_plan_id_ = id;
    {
        const QSignalBlocker block(name_);
        name_->setText(q(plan->name));
    }
    const stacking::KeySet stored = stacking::keys_from_record(plan->selection);
    fill_tree(stored);
    render_selection();
    reset_output();
}

void StackingPlanPanel::save_plan()
{
    if (!project_id_ || !preview_ || write_job_->busy()) return;
    write_job_->start([project = *project_id_, name = name_->text().toStdString(), preview = *preview_,
                       keys = current_keys(), plan_id = loaded_plan_id_](JobContext&) {
        auto out = std::make_shared<PlanWrite>();
        out->project = project;
        try {
            db::session_scope([&](db::Session& s) {
                out->saved = stacking::save(s, project, name, preview, keys, plan_id);
                out->plans = stacking::plans(s, project);
            });
        } catch (const stacking::DuplicatePlanName&) {
            out->refusal = PlanWrite::Refusal::DUPLICATE_NAME;
        } catch (const ValueError& e) {
            out->refusal = PlanWrite::Refusal::INVALID;
            out->message = e.message();
        } catch (const std::exception& e) {
            panel_log().exception("could not save a stacking plan", e);
            out->refusal = PlanWrite::Refusal::FAILED;
            out->message = e.what();
        }
        return QVariant::fromValue(std::shared_ptr<const PlanWrite>(std::move(out)));
    });
}

void StackingPlanPanel::delete_plan()
{
    const stacking::StoredPlan* plan = open_plan();
    if (!plan || !project_id_ || write_job_->busy()) return;
    if (!confirm(
            tr_stacking("Delete stacking plan?"),
            fill(tr_stacking("Delete “{name}”? No raw file or assessment will be changed."), "{name}", q(plan->name))))
        return;
    write_job_->start([project = *project_id_, id = plan->id](JobContext&) {
        auto out = std::make_shared<PlanWrite>();
        out->project = project;
        out->deleted = true;
        try {
            db::session_scope([&](db::Session& s) {
                stacking::delete_plan(s, project, id);
                out->plans = stacking::plans(s, project);
            });
        } catch (const std::exception& e) {
            panel_log().exception("could not delete a stacking plan", e);
            out->refusal = PlanWrite::Refusal::FAILED;
            out->message = e.what();
        }
        return QVariant::fromValue(std::shared_ptr<const PlanWrite>(std::move(out)));
    });
}

void StackingPlanPanel::apply_write(const PlanWrite& write)
{
    // Another project was opened while the write ran: its tab is read afresh.
    if (!project_id_ || write.project != *project_id_) return;
    switch (write.refusal) {
    case PlanWrite::Refusal::DUPLICATE_NAME:
        warn(tr_stacking("Plan name already used"),
             tr_stacking("Choose another name for this project's stacking plan."));
        return;
    case PlanWrite::Refusal::INVALID:
    case PlanWrite::Refusal::FAILED:
        warn(write.deleted ? tr_stacking("Cannot delete plan") : tr_stacking("Cannot save plan"), q(write.message));
        return;
    case PlanWrite::Refusal::NONE: break;
    }
    plans_ = write.plans;
    if (write.deleted) {
        new_selection();
        return;
    }
    refill_plan_combo(write.saved->id);
    {
        const QSignalBlocker block(name_);
        name_->setText(q(write.saved->name));
    }
    render_selection();
    reset_output();
}

// ---- File output

void StackingPlanPanel::reset_output()
{
    // A check still on its way was asked for other choices.
    ++check_asked_;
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

void StackingPlanPanel::update_output_controls(bool checked)
{
    const bool idle = !running();
    for (QWidget* w : std::initializer_list<QWidget*>{root_, browse_, layout_, mode_, calibration_})
        w->setEnabled(idle);
    if (checked) {
        check_->setEnabled(idle);
        create_->setEnabled(idle && output_plan_ && output_plan_->can_execute());
    } else {
        check_->setEnabled(idle && open_plan() && !is_blank(root_->text()));
        create_->setEnabled(false);
    }
}

QString StackingPlanPanel::output_message(const so::OutputPlan& plan) const
{
    if (plan.root_issue)
        return tr_stacking("Blocked: the destination is inside a scanned capture folder. Choose a separate processing "
                           "destination so copied raw files are not imported again.");
    int64_t conflicts = 0, missing = 0, links = 0;
    for (const auto& i : plan.items) {
        conflicts += i.status == file_ops::TARGET_CONFLICT;
        missing += i.status == file_ops::SOURCE_MISSING;
        links += i.status == so::LINK_UNAVAILABLE;
    }
    if (conflicts || missing || links) {
        QStringList issues;
        auto add = [&](int64_t n, const char* one, const char* many) {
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
    if (plan.enough_space() == std::optional<bool>(false))
        return tr_stacking("Blocked: the destination does not have enough free space.");
    const int64_t ready = int64_t(plan.ready_items().size());
    if (ready == 0 && plan.already_present() > 0)
        return tr_stacking("All planned outputs are already present and verified.");
    if (!plan.free_bytes)
        return tr_stacking(
            "The target paths are clear, but free space could not be read. KELDARY will still verify every "
            "copy.");
    QString text = ready == 1
        ? tr_stacking("Dry run complete: 1 new output, {size} required, {free} free.")
        : fill(tr_stacking("Dry run complete: {count} new outputs, {size} required, {free} free."), "{count}",
               num(ready));
    text = fill(fill(text, "{size}", q(stats::format_bytes(plan.required_bytes))), "{free}",
                q(stats::format_bytes(*plan.free_bytes)));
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

void StackingPlanPanel::render_output(const std::optional<QString>& message)
{
    if (!output_plan_) {
        reset_output();
        if (message) output_status_->setText(*message);
        return;
    }
    const so::OutputPlan& plan = *output_plan_;
    std::vector<ItemRow> rows;
    rows.reserve(plan.items.size());
    for (const auto& i : plan.items) {
        ItemRow r;
        r.file = q(i.source.filename().string());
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
            out->message = e.message();
        } catch (const std::exception& e) {
            // A check stopped for newer choices ends as stopped, not as failed.
            if (ctx.stop_requested()) throw JobCancelled{};
            panel_log().exception("the stacking output check failed", e);
            out->message = e.what();
        }
        return QVariant::fromValue(std::shared_ptr<const OutputCheck>(std::move(out)));
    });
}

void StackingPlanPanel::apply_check(const OutputCheck& check)
{
    if (check.asked != check_asked_) return;
    if (!check.plan) {
        warn(tr_stacking("Cannot check output"), q(check.message));
        return;
    }
    output_plan_ = check.plan;
    render_output();
}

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
    output_status_->setText(
        fill(fill(fill(tr_stacking("Creating {current} of {total}: {name}"), "{current}", num(current)), "{total}",
                  num(total)),
             "{name}", name));
}

void StackingPlanPanel::on_output_finished(const file_ops::Manifest& manifest)
{
    const auto moves = manifest.moves();
    const auto failures = manifest.failures();
    const QString name = q(manifest.name());
    QString message;
    // A run its drive cut short is not complete: it says which drive went
    // and what the next run still has to create.
    if (manifest.stop())
        message = drive_gone_sentence("StackingPlanPanel", q(manifest.stop()->drive), manifest.stop()->files_left);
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
    reload_history(q(manifest.path().string()));
}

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

// ---- Created outputs

void StackingPlanPanel::reload_history(const std::optional<QString>& choose)
{
    if (!project_id_) {
        fill_history({}, choose);
        return;
    }
    // Listing the outputs reads their manifests from disk as well.
    history_job_->restart([project = *project_id_, choose](JobContext&) {
        auto out = std::make_shared<StackingReading>();
        out->project = project;
        out->choose = choose;
        out->outputs = db::session_scope([&](db::Session& s) { return so::output_manifests(s, project); });
        return QVariant::fromValue(std::shared_ptr<const StackingReading>(std::move(out)));
    });
}

void StackingPlanPanel::fill_history(const std::vector<file_ops::Manifest>& outputs,
                                     const std::optional<QString>& choose)
{
    QString remembered = choose ? *choose : history_->currentData().toString();
    {
        const QSignalBlocker block(history_);
        history_->clear();
        history_->addItem(tr_stacking("Choose a recorded output"));
        int chosen = 0;
        for (const auto& m : outputs) {
            const Json& run = m.run();
            auto text_of = [&](const char* key) {
                auto it = run.find(key);
                return it != run.end() && it->is_string() ? q(it->get<std::string>()) : QString();
            };
            QString name = text_of("stacking_plan_name");
            if (name.isEmpty()) name = tr_stacking("Stacking output");
            const QString started = text_of("started_at").left(16).replace(QLatin1Char('T'), QLatin1Char(' '));
            const QString root = text_of("root");
            const fs::path root_path(root.toStdString());
            const QString location = root_path.filename().empty() ? root : q(fs::path(root_path).filename().string());
            const QString path = q(m.path().string());
            history_->addItem(name + QStringLiteral(" · ") + started + QStringLiteral(" · ") + location, path);
            if (path == remembered) chosen = history_->count() - 1;
        }
        history_->setCurrentIndex(chosen);
    }
    history_choice_changed();
}

void StackingPlanPanel::history_choice_changed()
{
    removal_plan_.reset();
    if (history_->currentIndex() <= 0)
        history_status_->setText(history_->count() <= 1 ? tr_stacking("No recorded output exists for this project yet.")
                                                        : tr_stacking("Choose an output and check it before removal."));
    else
        history_status_->setText(tr_stacking("Check this output before removal."));
    update_history_controls();
}

void StackingPlanPanel::update_history_controls()
{
    const bool idle = !running();
    history_->setEnabled(idle);
    check_removal_->setEnabled(idle && history_->currentIndex() > 0);
    remove_->setEnabled(idle && removal_plan_ && removal_plan_->can_execute());
}

void StackingPlanPanel::check_removal()
{
    if (history_->currentIndex() <= 0 || running()) return;
    const fs::path path = history_->currentData().toString().toStdString();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    try {
        removal_plan_ = so::build_removal_plan(path);
    } catch (const std::exception& e) {
        warn(tr_stacking("Cannot check removal"), q(e.what()));
        return;
    }
    render_removal();
}

void StackingPlanPanel::render_removal(const std::optional<QString>& message)
{
    if (!removal_plan_) {
        history_choice_changed();
        return;
    }
    const so::RemovalPlan& plan = *removal_plan_;
    QString text;
    if (message) {
        text = *message;
    } else if (!plan.blocked_items().empty()) {
        int64_t changed = 0, other = 0;
        for (const auto& i : plan.blocked_items()) (i.status == so::CHANGED ? changed : other) += 1;
        QStringList details;
        if (changed > 0)
            details << QCoreApplication::translate("StackingPlanPanel", "%Ln changed file(s)", nullptr, int(changed));
        if (other > 0)
            details << QCoreApplication::translate("StackingPlanPanel", "%Ln unverifiable path(s)", nullptr,
                                                   int(other));
        text = fill(
            tr_stacking("Removal blocked: {details}. KELDARY removes nothing until every recorded output is safe."),
            "{details}", details.join(QStringLiteral(", ")));
    } else if (!plan.removable_items().empty()) {
        text = fill(fill(tr_stacking_counted("Removal check complete: %Ln unchanged output file(s) ({size}) can be "
                                             "removed; {absent}.",
                                             int64_t(plan.removable_items().size())),
                         "{size}", q(stats::format_bytes(plan.removable_bytes()))),
                    "{absent}", tr_stacking_counted("%Ln are already absent", int64_t(plan.absent_items().size())));
    } else {
        text = tr_stacking("Every file recorded by this output is already absent.");
    }
    history_status_->setText(text);
    update_history_controls();
}

void StackingPlanPanel::remove_output()
{
    if (!removal_plan_ || !removal_plan_->can_execute() || running()) return;
    const so::RemovalPlan plan = *removal_plan_;
    const QString text =
        tr_stacking_counted("Remove %Ln verified generated file(s) below", int64_t(plan.removable_items().size())) +
        "\n" + q(plan.root.string()) + "\n\n" +
        tr_stacking(
            "Only files recorded by this output are removed. Changed files block the operation, and the astronomical "
            "raw sources remain unchanged.");
    if (!confirm(tr_stacking("Remove generated output?"), text)) return;
    removal_job_->start([plan](JobContext& ctx) { return run_removal(plan, ctx); });
    history_status_->setText(tr_stacking("Verifying and removing generated output…"));
    update_history_controls();
}

void StackingPlanPanel::on_removal_progress(int current, int total, const QString& name)
{
    history_status_->setText(
        fill(fill(fill(tr_stacking("Removing {current} of {total}: {name}"), "{current}", num(current)), "{total}",
                  num(total)),
             "{name}", name));
}

void StackingPlanPanel::on_removal_finished(const file_ops::Manifest& manifest)
{
    const int64_t removed = int64_t(manifest.moves().size());
    const int64_t failed = int64_t(manifest.failures().size());
    reset_output();
    if (removal_plan_) {
        try {
            removal_plan_ = so::build_removal_plan(removal_plan_->manifest_path);
        } catch (const std::exception& e) {
            panel_log().exception("could not check the output again", e);
            removal_plan_.reset();
        }
    }
    const QString message = failed > 0
        ? fill(tr_stacking_counted("Removal stopped safely with %Ln failure(s). {removed}; the removal manifest "
                                   "records both results.",
                                   failed),
               "{removed}", tr_stacking_counted("%Ln verified file(s) were removed", removed))
        : tr_stacking_counted("Output removed: %Ln generated file(s) were deleted. Raw sources remain unchanged, and "
                              "the removal manifest records the operation.",
                              removed);
    if (removal_plan_)
        render_removal(message);
    else
        render_removal();
}

void StackingPlanPanel::on_removal_failed(const QString& message)
{
    history_status_->setText(fill(tr_stacking("The output removal could not start: {detail}"), "{detail}", message));
    update_history_controls();
}

}  // namespace keldary::ui
