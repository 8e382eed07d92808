// The File browser's views: layout, rows, figures, path bar, status line and
// navigation. The reload and the tree it makes live in file_browser_reload.cpp,
// the actions in file_browser_actions.cpp.
#include "ui/ingest/file_browser_page.h"

#include "ui/ingest/file_browser_page_internal.h"

#include "base/logs.h"
#include "base/text.h"
#include "base/threads.h"
#include "db/change_notice.h"
#include "db/engine.h"
#include "domain/figures/stats.h"
#include "domain/ingest/purpose.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/window/background_job.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

namespace keldary::ui {

using namespace browser;
namespace sr = keldary::scan_roots;

namespace {

// How many rows fitting the columns to a long list measures.
constexpr int kRowsMeasuredInLongLists = 100;

// The style sheet picks its rules by these dynamic properties. They are read when a widget is
// styled, so set them before that happens; a later change needs a new polish to show.
void set_property(QWidget* w, const char* name, const char* value) { w->setProperty(name, QString::fromLatin1(value)); }

// The layout must be new and without a parent: setLayout gives it to the frame, which then deletes
// it. The four margins run left, top, right, bottom.
QFrame* frame_with(QWidget* parent, const char* component, QBoxLayout* layout, int l, int t, int r, int b, int spacing)
{
    auto* frame = new QFrame(parent);
    set_property(frame, "component", component);
    frame->setLayout(layout);
    layout->setContentsMargins(l, t, r, b);
    layout->setSpacing(spacing);
    return frame;
}

// The file table's model. Sorting a long listing by a click on a header
// would make a sort key of every row on the window's thread: the page makes
// such a listing again, in the new order, off that thread.
class BrowserTableModel final : public RecordTableModel {
public:
    using RecordTableModel::RecordTableModel;
    // True when the page lists the rows again itself, in the sort just noted.
    std::function<bool()> sorts_elsewhere;
    // Called after the new sort has been noted, and expected to make the listing anew from it.
    std::function<void()> relist;

    // A column outside the table, such as -1 for no sorting, goes to the base class, as does a
    // listing short enough to sort here. The sort must be noted before relist runs: relist leads
    // to refresh_rows, whose table_order reads it back from the model, and the other way round the
    // rows would come in the old order.
    void sort(int column, Qt::SortOrder order) override
    {
        if (column >= 0 && column < columnCount() && sorts_elsewhere && sorts_elsewhere()) {
            note_sort(column, order);
            if (relist) relist();
            return;
        }
        RecordTableModel::sort(column, order);
    }
};

}  // namespace

QString ScanRootsPage::t(const char* text) const { return QCoreApplication::translate("ScanRootsPage", text); }

// The order of the steps matters. The index, the jobs and the connections come first, because
// build() already sorts the table, and that sort asks the index through is_long how much work the
// listing is. An empty index stands in until a reading is applied, so index_ is not null from here
// on.
ScanRootsPage::ScanRootsPage(QWidget* parent, BrowserPrompts prompts)
    : LoadingPage(parent,
                  PageCapability::Reload | PageCapability::Changed | PageCapability::Work | PageCapability::Shutdown |
                      PageCapability::RailCount),
      prompts_(std::move(prompts))
{
    work_ = new WorkReporter(this);
    index_ = std::make_shared<const BrowseIndex>();
    changes_ = std::make_shared<ChangesSince>();
    unshown_ = std::make_unique<db::ChangeNotice>();
    // The listener holds the shared change record and not the page, and merges under the record's
    // mutex, so a notice may come from another thread without touching a widget.
    listening_ = db::listen_for_changes([changes = changes_](const db::ChangeNotice& notice) {
        std::lock_guard lock(changes->mutex);
        changes->notice.merge(notice);
    });
    read_job_ = new BackgroundJob(QStringLiteral("browser-read"), this);
    list_job_ = new BackgroundJob(QStringLiteral("browser-list"), this);
    connect(list_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            const auto answer = v.value<std::shared_ptr<ListingAnswer>>();
            // An answer to a request that a newer one replaced is dropped.
            if (!answer || answer->request != list_request_) return;
            list_pending_ = false;
            show_listing(current_node(), answer->listing);
        });
    });
    connect(list_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        log::get("keldary.ui.file_browser").error("listing the file browser's rows failed: " + message.toStdString());
        // The rows already in the table stay; only the wait for new ones ends.
        list_pending_ = false;
    });
    release_job_ = new BackgroundJob(QStringLiteral("browser-release"), this);
    // What was replaced while the last release ran goes next.
    connect(release_job_, &BackgroundJob::finished, this, [this] { retire(nullptr); });
    read_job_->set_stops_statements(true);
    connect(read_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            if (const auto read = v.value<std::shared_ptr<BrowseReading>>()) apply(*read);
        });
    });
    // What was shown stays on show.
    connect(read_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        log::get("keldary.ui.file_browser").error("reading the file browser failed: " + message.toStdString());
        error_ = message;
        emit failed(message);
    });
    header_job_ = make_action_job(QStringLiteral("browser-header"), true);
    preview_job_ = make_action_job(QStringLiteral("browser-removal-preview"), true);
    change_job_ = make_action_job(QStringLiteral("browser-change"), false);
    place_job_ = make_action_job(QStringLiteral("browser-place-check"), true);
    open_job_ = make_action_job(QStringLiteral("browser-open-check"), true);
    rescan_job_ = make_action_job(QStringLiteral("browser-rescan-check"), true);
    scope_job_ = make_action_job(QStringLiteral("browser-scope"), true);
    // A look at a drive that stopped answering never holds the window's close.
    for (BackgroundJob* look : {place_job_, open_job_, rescan_job_}) look->set_left_running_when_hung(true);
    // Just path_kind gets a fallback. ask() and go_to_path() call prompts_.ask and prompts_.text
    // without testing them, and an empty std::function throws std::bad_function_call, so whoever
    // passes its own prompts must fill those in.
    if (!prompts_.path_kind) prompts_.path_kind = BrowserPrompts::standard().path_kind;
    checker_ = new AvailabilityCheck(this);
    connect(checker_, &AvailabilityCheck::progress, work_, &WorkReporter::progress);
    connect(checker_, &AvailabilityCheck::finished, this,
            [this](const import_history::AvailabilityResult& r) { availability_finished(r); });
    connect(checker_, &AvailabilityCheck::failed, this,
            [this](const QString& message) { availability_failed(message); });
    connect(checker_, &AvailabilityCheck::cancelled, this, [this] { update_actions(); });
    // Built inside what holds it, styled first: each control then takes the
    // style sheet once, as it is placed. A holder styled only when shown
    // measured the page while it was bare (every control polished without
    // the sheet), then polished every control again with it, and each menu,
    // a window of its own, took a whole copy of the sheet for itself.
    QWidget* unstyled = nullptr;
    // The walk doesn't stop at the first hit but goes on to the top, so unstyled ends as the
    // outermost holder not yet polished, or null when all of them are. Polishing that one also
    // polishes the children it has by then.
    for (QWidget* holder = parentWidget(); holder; holder = holder->parentWidget())
        if (!holder->testAttribute(Qt::WA_WState_Polished)) unstyled = holder;
    if (unstyled) unstyled->ensurePolished();
    build();
    reload();
}

ScanRootsPage::~ScanRootsPage() { shutdown(); }

// Counts the rows listed now, so the number follows the folder, the search and the filters; 0
// while there is no model.
int ScanRootsPage::rail_count() const { return model_ ? model_->rowCount() : 0; }

// The value must equal one pill's flag. A combination of flags matches no entry and gives null, so
// callers test the result.
QToolButton* ScanRootsPage::pill(unsigned which) const
{
    for (const auto& [key, button] : pills_)
        if (key == which) return button;
    return nullptr;
}

// ---------------------------------------------------------------- building

void ScanRootsPage::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme::SPACE_LG, theme::SPACE_LG, theme::SPACE_LG, theme::SPACE_LG);
    layout->setSpacing(theme::SPACE_MD);

    header_ = new PageHeader(t("File browser"),
                             t("Browse what the catalogue records at its current location. Import sources remain "
                               "separate historical provenance."),
                             this, t("Catalogue"));
    auto* scan = new QPushButton(t("Scan folder..."), header_);
    set_property(scan, "component", "primary-action");
    connect(scan, &QPushButton::clicked, this, [this] { emit import_requested(); });
    header_->add_title_widget(scan);
    layout->addWidget(header_);
    // Comes before the workspace: sorting the table further down runs current_query(), which reads
    // search_ and scope_, both made here.
    layout->addWidget(build_command_surface());
    layout->addWidget(build_workspace(), 1);
    // Names read from A to Z at first; the user may sort otherwise. Sorting
    // measures the column's heading: done before the table sat in the page,
    // the table was a window of its own and took the whole style sheet.
    table_->sortByColumn(0, Qt::AscendingOrder);
    build_menus();
}

// Makes the path bar above the toolbar and keeps their controls in members. refresh_rows later
// reads the search text and the scope through current_query, and update_path_bar fills the crumb
// host and enables the up button.
QWidget* ScanRootsPage::build_command_surface()
{
    auto* surface = frame_with(this, "catalog-command-surface", new QVBoxLayout, 0, 0, 0, 0, 0);
    QStyle* st = style();

    // Path bar.
    auto* bar_layout = new QHBoxLayout;
    auto* bar = frame_with(surface, "catalog-path-bar", bar_layout, theme::SPACE_MD, theme::SPACE_SM, theme::SPACE_MD,
                           theme::SPACE_SM, theme::SPACE_XS);
    up_ = new QToolButton(bar);
    up_->setText(QStringLiteral("↑"));
    set_property(up_, "component", "catalog-nav-button");
    up_->setToolTip(t("Up one folder"));
    up_->setAccessibleName(t("Up one folder"));
    connect(up_, &QToolButton::clicked, this, [this] { go_up(); });
    bar_layout->addWidget(up_);
    crumbs_ = new QHBoxLayout;
    crumb_host_ = frame_with(bar, "catalog-breadcrumb-host", crumbs_, theme::SPACE_SM, 0, theme::SPACE_SM, 0, 0);
    bar_layout->addWidget(crumb_host_, 1);
    go_to_ = new QPushButton(t("Go to path..."), bar);
    set_property(go_to_, "component", "catalog-secondary-action");
    connect(go_to_, &QPushButton::clicked, this, [this] { go_to_path(); });
    bar_layout->addWidget(go_to_);
    search_ = new QLineEdit(bar);
    set_property(search_, "component", "catalog-search");
    search_->setPlaceholderText(t("Search names, paths, projects or sessions..."));
    search_->setClearButtonEnabled(true);
    // Runs on each change of the text, without waiting for Return. When the listings are long, the
    // one started by an earlier letter is replaced by the next, and its answer is dropped by the
    // request number.
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh_rows(); });
    bar_layout->addWidget(search_, 1);
    scope_ = new QComboBox(bar);
    set_property(scope_, "component", "catalog-scope");
    // The code compares the item data, not the translated text. current_query, update_path_bar and
    // update_status all test for "archive", so a change of that word must be made in all of them.
    scope_->addItem(t("This folder"), QStringLiteral("current"));
    scope_->addItem(t("Entire archive"), QStringLiteral("archive"));
    // Connected after the items are added: the first addItem moves the current index from -1 to 0,
    // and that signal would call refresh_rows before the tree and the table exist.
    connect(scope_, &QComboBox::currentIndexChanged, this, [this] { refresh_rows(); });
    bar_layout->addWidget(scope_);
    surface->layout()->addWidget(bar);

    // Toolbar.
    auto* tools_layout = new QHBoxLayout;
    auto* tools = frame_with(surface, "catalog-toolbar", tools_layout, theme::SPACE_MD, theme::SPACE_SM,
                             theme::SPACE_MD, theme::SPACE_SM, theme::SPACE_XS);
    auto* eyebrow = new QLabel(t("At this location").toUpper(), tools);
    set_property(eyebrow, "role", "eyebrow");
    tools_layout->addWidget(eyebrow);

    actions_.explorer = new QPushButton(st->standardIcon(QStyle::SP_DirOpenIcon), t("Explorer"), tools);
    actions_.explorer->setToolTip(t("Open in Explorer"));
    set_property(actions_.explorer, "component", "catalog-action");
    connect(actions_.explorer, &QPushButton::clicked, this, [this] { open_in_file_manager(); });
    tools_layout->addWidget(actions_.explorer);

    actions_.copy_path = new QToolButton(tools);
    actions_.copy_path->setText(t("Copy path"));
    actions_.copy_path->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
    actions_.copy_path->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // In this mode a press opens the button's menu at once and its own action is not triggered, so
    // no clicked handler is connected. The same holds for Manage and Continue in.
    actions_.copy_path->setPopupMode(QToolButton::InstantPopup);
    set_property(actions_.copy_path, "component", "catalog-action");
    tools_layout->addWidget(actions_.copy_path);

    actions_.header = new QPushButton(st->standardIcon(QStyle::SP_FileIcon), t("FITS header..."), tools);
    actions_.header->setToolTip(t("Show the FITS header values stored in the catalogue"));
    set_property(actions_.header, "component", "catalog-action");
    connect(actions_.header, &QPushButton::clicked, this, [this] { show_stored_header(); });
    tools_layout->addWidget(actions_.header);

    actions_.manage = new QToolButton(tools);
    actions_.manage->setText(t("Manage"));
    actions_.manage->setIcon(st->standardIcon(QStyle::SP_FileDialogContentsView));
    actions_.manage->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    actions_.manage->setPopupMode(QToolButton::InstantPopup);
    set_property(actions_.manage, "component", "catalog-menu-button");
    set_property(actions_.manage, "variant", "quiet");
    tools_layout->addWidget(actions_.manage);

    auto* line = new QFrame(tools);
    line->setFrameShape(QFrame::VLine);
    tools_layout->addWidget(line);

    actions_.continue_in = new QToolButton(tools);
    actions_.continue_in->setText(t("Continue in..."));
    actions_.continue_in->setIcon(st->standardIcon(QStyle::SP_ArrowForward));
    actions_.continue_in->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    actions_.continue_in->setPopupMode(QToolButton::InstantPopup);
    set_property(actions_.continue_in, "component", "catalog-menu-button");
    set_property(actions_.continue_in, "variant", "accent");
    tools_layout->addWidget(actions_.continue_in);
    tools_layout->addStretch(1);
    surface->layout()->addWidget(tools);
    return surface;
}

// Puts the tree on the left and the details with the table on the right. A new current item in the
// tree, a toggled pill or a sort of a long list all end in refresh_rows, which makes the rows
// again from the state of the controls.
QWidget* ScanRootsPage::build_workspace()
{
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    set_property(splitter, "component", "catalog-workspace");

    // Sidebar: the catalogue map.
    auto* side_layout = new QVBoxLayout;
    auto* sidebar = frame_with(splitter, "catalog-sidebar", side_layout, theme::SPACE_MD, theme::SPACE_MD,
                               theme::SPACE_MD, theme::SPACE_MD, theme::SPACE_SM);
    sidebar->setMinimumWidth(theme::CATALOG_SIDEBAR_MIN);
    auto* map_label = new QLabel(t("Catalogue map").toUpper(), sidebar);
    set_property(map_label, "role", "eyebrow");
    side_layout->addWidget(map_label);
    tree_summary_ = new QLabel(sidebar);
    set_property(tree_summary_, "role", "caption");
    side_layout->addWidget(tree_summary_);
    tree_ = new QTreeWidget(sidebar);
    set_property(tree_, "component", "catalog-tree");
    tree_->setColumnCount(2);
    tree_->setHeaderHidden(true);
    tree_->setAlternatingRowColors(false);
    tree_->setMinimumWidth(theme::CATALOG_TREE_MIN);
    // Lets Qt take one row's height for all instead of measuring them; it holds only while every
    // row of the tree is equally high.
    tree_->setUniformRowHeights(true);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setTextElideMode(Qt::ElideMiddle);
    tree_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A view does not own its delegate, so the tree is also made its parent and deletes it.
    tree_->setItemDelegate(new RowToneDelegate(tree_));
    tree_->header()->setStretchLastSection(false);
    // Sized by fit_tree_columns: to their contents, the names at least to the
    // panel's width so the group headings (spanning both) are never elided.
    tree_->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    tree_->viewport()->installEventFilter(this);
    connect(tree_, &QTreeWidget::itemExpanded, this, [this] { fit_tree_columns(); });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this] { fit_tree_columns(); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { refresh_rows(); });
    side_layout->addWidget(tree_, 1);
    splitter->addWidget(sidebar);

    // Content.
    auto* content_layout = new QVBoxLayout;
    auto* content = frame_with(splitter, "catalog-content", content_layout, theme::SPACE_LG, theme::SPACE_MD,
                               theme::SPACE_LG, theme::SPACE_MD, theme::SPACE_SM);
    context_eyebrow_ = new QLabel(content);
    set_property(context_eyebrow_, "role", "eyebrow");
    content_layout->addWidget(context_eyebrow_);
    context_title_ = new QLabel(content);
    set_property(context_title_, "component", "catalog-context-title");
    // Titles contain folder names. With QLabel's default format a name holding something like
    // "<b>" would be taken for rich text and lose those characters.
    context_title_->setTextFormat(Qt::PlainText);
    content_layout->addWidget(context_title_);
    status_ = new QLabel(content);
    set_property(status_, "tone", "muted");
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText);
    content_layout->addWidget(status_);
    figures_ = new MetricStrip(content);
    set_property(figures_, "component", "catalog-metrics");
    content_layout->addWidget(figures_);

    auto* filter_layout = new QHBoxLayout;
    auto* filters = frame_with(content, "catalog-filters", filter_layout, theme::SPACE_MD, theme::SPACE_SM,
                               theme::SPACE_MD, theme::SPACE_SM, theme::SPACE_XS);
    auto* show_only = new QLabel(t("Show only:"), filters);
    set_property(show_only, "tone", "muted");
    filter_layout->addWidget(show_only);
    // QT_TRANSLATE_NOOP marks the texts so the translation tools find them here; t() translates
    // them in the loop below, where the tools would see only a variable. The context named here
    // must be the one t() uses.
    const std::vector<std::pair<unsigned, const char*>> pill_texts = {
        {PILL_LIGHTS, QT_TRANSLATE_NOOP("ScanRootsPage", "Lights")},
        {PILL_CALIBRATION, QT_TRANSLATE_NOOP("ScanRootsPage", "Calibration")},
        {PILL_PROCESSING, QT_TRANSLATE_NOOP("ScanRootsPage", "Processing output")},
        {PILL_WITHOUT_PROJECT, QT_TRANSLATE_NOOP("ScanRootsPage", "Without project")},
    };
    for (const auto& [key, text] : pill_texts) {
        auto* button = new QToolButton(filters);
        button->setText(t(text));
        button->setCheckable(true);
        set_property(button, "component", "catalog-filter-pill");
        connect(button, &QToolButton::toggled, this, [this] { refresh_rows(); });
        filter_layout->addWidget(button);
        pills_.emplace_back(key, button);
    }
    filter_layout->addStretch(1);
    content_layout->addWidget(filters);

    // The position of a column counts: column 0 is the one that flexes, the one sorted at first
    // and the one a selected row is scrolled to. Size shows text but sorts by the byte count,
    // since as text "10" comes before "9".
    auto col = columns_for<BrowserRow>();
    auto* model = new BrowserTableModel(
        {
            col(t("Name"), &BrowserRow::name).tooltip([](const BrowserRow& r) {
                return r.absolute_path ? *r.absolute_path : r.relative_path;
            }),
            col(t("Type"), &BrowserRow::type_name),
            col(t("Project"), &BrowserRow::project),
            col(t("Session"), &BrowserRow::session),
            col(t("Filter / exposure"), &BrowserRow::acquisition),
            col(t("Size"), [](const BrowserRow& r) { return decimals_in_language(stats::format_bytes(r.size_bytes)); })
                .right()
                .sort_by(&BrowserRow::size_bytes),
        },
        this);
    // Both callbacks rest on the same query, so when the model leaves a sort to the page,
    // refresh_rows finds the listing long as well and makes it in the background.
    model->sorts_elsewhere = [this] { return is_long(current_query()); };
    model->relist = [this] { refresh_rows(); };
    model_ = model;
    TableOptions options;
    options.selection_mode = QAbstractItemView::SingleSelection;
    options.empty_text = t("No catalogue files match this view.");
    options.flex_column = 0;
    // Made apart and placed once it is marked: a table made in the page is
    // styled before it has the mark its heading's rules ask for.
    table_ = make_table(model_, options);
    set_property(table_, "component", "catalog-table");
    // Keeps the heading's own setting, so that show_listing can return to it when a short list
    // follows a long one.
    measured_rows_ = table_->horizontalHeader()->resizeContentsPrecision();
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) { row_activated(index); });
    // The selection model exists only once make_table has set the model. A later setModel would
    // bring a new selection model, and this connection would be lost with the old one.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { update_actions(); });
    // A reset clears the current row without the selection model sending a signal, so the actions
    // have to be updated from here too.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { update_actions(); });
    content_layout->addWidget(table_, 1);

    result_ = new QLabel(content);
    set_property(result_, "tone", "muted");
    set_property(result_, "component", "catalog-result");
    result_->setWordWrap(true);
    result_->setTextFormat(Qt::PlainText);
    result_->hide();  // until an action reports
    content_layout->addWidget(result_);
    splitter->addWidget(content);

    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    // These work as proportions: in a splitter that isn't 1240 wide, Qt shares out the difference
    // by these weights. The stretch factors above govern later resizing.
    splitter->setSizes({360, 880});
    return splitter;
}

// ---------------------------------------------------------------- rows

ViewQuery ScanRootsPage::current_query() const
{
    // Gathers the state of the controls into a value of its own, so that a background job can work
    // from it while the user goes on changing them.
    ViewQuery query;
    query.node = current_node();
    query.entire_archive = scope_->currentData().toString() == QStringLiteral("archive");
    query.search = search_->text();
    // The checked pills are joined as bits: with Lights and Without project checked, both flags
    // are set; with none checked, nothing is added.
    for (const auto& [pill_key, button] : pills_)
        if (button->isChecked()) query.pills |= pill_key;
    // Tested for null first, because the sort in build() gets here before build_menus() has run.
    query.missing_only = actions_.missing_only && actions_.missing_only->isChecked();
    query.missing = missing_mask_;
    return query;
}

// Hands make_listing the sort the model has noted, so rows made off the window's thread come in
// the order the headings show.
TableOrder ScanRootsPage::table_order() const
{
    return TableOrder{model_->columns(), model_->sort_column(), model_->sort_order()};
}

// Judges the work before any row is made, and a listing exactly at the limit counts as long. This
// decides the thread; show_listing compares the number of finished rows with the same limit to
// decide how many to measure.
bool ScanRootsPage::is_long(const ViewQuery& query) const { return index_->listing_work(query) >= long_listing_; }

void ScanRootsPage::refresh_rows()
{
    // Signals sent by the steps below can lead back here. Such a nested call ends at once, as the
    // outer one is already bringing the page up to date.
    if (refreshing_) return;
    refreshing_ = true;
    const Node node = current_node();
    const std::optional<TreeKey> key = tree_key(node);
    // The whole key has to match, so a folder below the one in availability_scope_ does not count,
    // and with no scope set the missing-only filter is off everywhere.
    const bool at_scope = key && availability_scope_ && *key == *availability_scope_;
    if (actions_.missing_only) {
        actions_.missing_only->setEnabled(at_scope);
        // The filter must be cleared before current_query() reads it, or this listing would still
        // be narrowed by it. The blocker keeps the change from being announced as if the user had
        // made it.
        if (!at_scope && actions_.missing_only->isChecked()) {
            const QSignalBlocker block(actions_.missing_only);
            actions_.missing_only->setChecked(false);
        }
    }

    const ViewQuery query = current_query();
    if (is_long(query)) {
        list_in_background(query);
    } else {
        // Whatever a listing still being made would show is older than this.
        ++list_request_;
        list_pending_ = false;
        // Stops work that is no longer wanted. An answer already on its way is not caught by this,
        // which is why the request number was raised as well.
        list_job_->cancel();
        Listing listing = make_listing(*index_, query, table_order(), ranking_, false);
        show_listing(node, listing);
    }
    // A return added above this line would leave the mark set, and every later call would end at
    // the first test.
    refreshing_ = false;
    update_actions();
}

// Takes a new request number, so answers to older requests are dropped when they arrive. The job
// gets copies and a shared hold on the index, never the page itself: a reading may replace index_
// meanwhile, and the job still finishes on the one it started with. The rows on show stay until
// the answer lands.
void ScanRootsPage::list_in_background(const ViewQuery& query)
{
    const uint64_t request = ++list_request_;
    list_pending_ = true;
    list_job_->restart([index = index_, query, order = table_order(), ranking = ranking_, request,
                        probe = listing_probe_](JobContext& ctx) {
        if (probe) probe();
        auto answer = std::make_shared<ListingAnswer>();
        answer->request = request;
        answer->listing = make_listing(*index, query, order, ranking, true, ctx.stop_test());
        ctx.check_stop();
        return QVariant::fromValue(answer);
    });
}

// Both ways of making a listing end here, on the window's thread: refresh_rows calls it directly,
// and the list job's finished handler calls it for the newest request. The listing is not const
// because its rows are moved out into the model.
void ScanRootsPage::show_listing(const Node& node, Listing& listing)
{
    // A listing may come without a ranking; the one kept from before is then used again by the
    // next make_listing.
    if (listing.ranking) ranking_ = listing.ranking;
    const View& view = listing.view;
    // After this move view.rows must not be read. The figures, the query and the match count in
    // the view are still whole and are used below.
    std::vector<Record> rows = std::move(listing.view.rows);
    // The columns fit their contents. Qt measures a thousand rows of every
    // column for each new list, a long turn of the window for a list of a
    // million; a list too long to make on the window's thread has a hundred
    // rows measured, whether or not it is on screen.
    table_->horizontalHeader()->setResizeContentsPrecision(rows.size() >= long_listing_ ? kRowsMeasuredInLongLists
                                                                                        : measured_rows_);
    // Rows marked in_order already have the wanted sort, so the model takes them as they stand and
    // the window's thread is spared the sorting.
    if (listing.in_order)
        model_->set_records_in_order(std::move(rows));
    else
        model_->set_records(std::move(rows));
    figures_->set_metrics({
        {t("Files"), count_text(view.figures.files)},
        {t("Lights"), count_text(view.figures.lights)},
        {t("Calibration"), count_text(view.figures.calibration)},
        {t("Size"), decimals_in_language(stats::format_bytes(view.figures.size_bytes))},
        // The Overview counts nights with lights; this figure any file's night.
        {t("Nights (any file)"), count_text(view.figures.nights)},
    });
    update_path_bar(node);
    update_status(node, view);
    // Has to come after the model has its new records, as it looks for the wanted row among them.
    select_listed_row();
    update_actions();
}

void ScanRootsPage::select_listed_row()
{
    if (!select_when_listed_) return;
    // The wish is taken out before the search and so serves for one listing. If a filter or the
    // search text hides the row, nothing is selected, and a later listing won't suddenly jump to
    // it.
    const Record wanted = *std::exchange(select_when_listed_, std::nullopt);
    const auto& records = model_->records();
    for (size_t r = 0; r < records.size(); ++r) {
        if (records[r] == wanted) {
            // Takes the place in records() as the row in the table, so records() must be in the
            // order shown.
            table_->selectRow(int(r));
            table_->scrollTo(model_->index(int(r), 0));
            break;
        }
    }
}

// Builds the crumbs anew for the first case that fits: the entire archive, an import source, a
// place whose location the index knows, or nothing selected. Crumbs of a place are buttons that
// select their node, the last one included; in the other cases they are plain labels.
void ScanRootsPage::update_path_bar(const Node& node)
{
    // A crumb may be the sender that led here: take it out now, delete it later.
    while (QLayoutItem* item = crumbs_->takeAt(0)) {
        // The stretch at the end of the row is an item without a widget, hence the test.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt hands over the item, and deleting it leaves its widget alone, which is why the
        // two are dealt with separately.
        delete item;
    }
    bool first = true;
    auto separator = [&] {
        if (first) {
            first = false;
            return;
        }
        auto* sep = new QLabel(QStringLiteral("›"), crumb_host_);
        set_property(sep, "component", "catalog-breadcrumb-separator");
        crumbs_->addWidget(sep);
    };
    // Sets a separator before each crumb but the first. The click handler keeps its own copy of
    // the target, as it runs long after this function has returned.
    auto crumb = [&](const QString& text, std::optional<TreeKey> target) {
        separator();
        if (target) {
            auto* button = new QToolButton(crumb_host_);
            button->setText(text);
            set_property(button, "component", "catalog-breadcrumb");
            connect(button, &QToolButton::clicked, this, [this, target] { select_key(*target); });
            crumbs_->addWidget(button);
        } else {
            auto* label = new QLabel(text, crumb_host_);
            label->setTextFormat(Qt::PlainText);
            set_property(label, "component", "catalog-breadcrumb-current");
            crumbs_->addWidget(label);
        }
    };

    QString eyebrow, title;
    bool up = false;
    const bool archive = scope_->currentData().toString() == QStringLiteral("archive");
    const auto* loc = index_->location(node.location_id);
    if (archive) {
        eyebrow = t("Search scope");
        title = t("Entire archive");
        crumb(title, std::nullopt);
    } else if (node.is_import()) {
        const auto* s = summary_for(node);
        eyebrow = t("Import provenance");
        // The summary can be missing, and the title is then empty.
        title = s ? to_q(s->path) : QString();
        crumb(t("Import sources"), std::nullopt);
        if (s) crumb(to_q(s->volume), std::nullopt);
        // Splitting an empty text gives one empty part, which would show as a blank crumb.
        if (!node.path.empty())
            for (const QString& part : to_q(node.path).split(QLatin1Char('/'))) crumb(part, std::nullopt);
    } else if (node.is_place() && loc) {
        eyebrow = t("Current location");
        const auto mount = loc->path_for("");
        // A location without a mount path now is shown by its label instead.
        const QString location_text = mount ? to_q(*mount) : to_q(loc->label);
        title = node.path.empty() ? location_text : to_q(sr::last_component(node.path));
        crumb(location_text, TreeKey{STORAGE_LOCATION, node.location_id, {}});
        std::string so_far;
        if (!node.path.empty()) {
            size_t start = 0;
            // Cuts the path at the slashes while so_far grows from the root. For "2023/M31" the
            // first turn has end 4 and gives "2023"; the second starts at 5, finds no slash, ends
            // at 8 and gives "M31" with the target "2023/M31"; start is then 9 and the loop ends.
            // A trailing slash would add an empty crumb, so paths must come without one.
            while (start <= node.path.size()) {
                size_t end = node.path.find('/', start);
                if (end == std::string::npos) end = node.path.size();
                const std::string part = node.path.substr(start, end - start);
                so_far = node.path.substr(0, end);
                crumb(to_q(part), TreeKey{STORAGE_FOLDER, node.location_id, so_far});
                start = end + 1;
            }
        }
        // False at the root of a location, the same condition under which go_up does nothing.
        up = !node.path.empty();
    } else {
        eyebrow = t("Catalogue");
        title = t("No location selected");
        crumb(t("Catalogue"), std::nullopt);
    }
    // Pushes the crumbs to the left. It is removed with them at the next rebuild.
    crumbs_->addStretch(1);
    context_eyebrow_->setText(eyebrow.toUpper());
    context_title_->setText(title);
    context_title_->setToolTip(title);
    up_->setEnabled(up);
}

void ScanRootsPage::update_status(const Node& node, const View& view)
{
    const bool archive = scope_->currentData().toString() == QStringLiteral("archive");
    const auto* loc = index_->location(node.location_id);
    QString text;
    // A search comes first, whatever node is selected. translate() gets the count to choose the
    // plural form and fill in %Ln; fill() then replaces the names in braces.
    if (!view.query.empty()) {
        text = fill(
            QCoreApplication::translate("ScanRootsPage", "%Ln match(es) in {scope} - {size}", nullptr, int(view.kept)),
            {{"scope", archive ? t("the entire archive") : t("this view")},
             {"size", decimals_in_language(stats::format_bytes(view.figures.size_bytes))}});
    } else if (node.is_import()) {
        const auto* s = summary_for(node);
        text = fill(t("Historical import source - first scanned {first}, last scanned {last}, {runs}. Files may "
                      "now live elsewhere."),
                    {{"first", s ? format_time(s->first_scanned_at) : QString()},
                     {"last", s ? format_time(s->last_scanned_at) : QString()},
                     {"runs", scan_runs(s ? s->scan_count : 0)}});
    } else if (node.is_place() && loc) {
        // The index may have no entry for this path, or one without a scan time; both read
        // "unknown until next scan".
        const auto* folder = index_->folder(node.location_id, node.path);
        text = fill(t("Current catalogue path - {storage} - last scanned {scanned}; storage last seen {seen}"),
                    {{"storage", to_q(loc->label)},
                     {"scanned", scan_time(folder ? folder->scanned_at : std::nullopt, t("unknown until next scan"))},
                     {"seen", scan_time(loc->last_seen_at, t("unknown"))}});
    } else {
        text = t("No catalogue paths are recorded yet.");
    }
    status_->setText(text);
}

void ScanRootsPage::set_result(const QString& text)
{
    result_->setText(text);
    // An empty text hides the label, so it takes no room in the layout.
    result_->setVisible(!text.isEmpty());
}

// Null for a node that is no import, one without a root id, or an id that has no summary. The
// pointer leads into summaries_, so use it at once and don't keep it past a change of that map.
const import_history::ScanRootSummary* ScanRootsPage::summary_for(const Node& node) const
{
    if (!node.is_import() || !node.root_id) return nullptr;
    auto found = summaries_.find(*node.root_id);
    return found == summaries_.end() ? nullptr : &found->second;
}

// ---------------------------------------------------------------- navigation

void ScanRootsPage::go_up()
{
    const Node node = current_node();
    if (!node.is_place() || node.path.empty()) return;
    const size_t slash = node.path.rfind('/');
    // "2023/M31" gives "2023", and "2023" gives an empty path, which stands for the location
    // itself and so needs the other kind of key below.
    const std::string parent = slash == std::string::npos ? std::string() : node.path.substr(0, slash);
    select_key(TreeKey{parent.empty() ? STORAGE_LOCATION : STORAGE_FOLDER, node.location_id, parent});
}

// A folder is opened by selecting its node in the tree, whose change of current item fills the
// table again; a file goes to open_in_file_manager. A row that holds no BrowserRow is ignored.
void ScanRootsPage::row_activated(const QModelIndex& index)
{
    const BrowserRow* row = model_->row_as<BrowserRow>(index.row());
    if (!row) return;
    if (row->is_folder) {
        select_key(TreeKey{STORAGE_FOLDER, row->location_id, row->relative_path.toStdString()});
        return;
    }
    open_in_file_manager();
}

// Looks the path up in the index alone and never touches the disk. Each mounted location that
// contains the path is tried first for a folder and then for a file; when neither is found the
// search goes on, so locations mounted inside one another are covered. Cancelling or a blank line
// ends it without a message.
void ScanRootsPage::go_to_path()
{
    const auto answer = prompts_.text(this, t("Go to catalogue path"), t("Absolute folder or file path:"));
    if (!answer || is_blank(*answer)) return;
    const QString typed = trim(*answer);
    if (QDir::isRelativePath(typed)) {
        ask(QMessageBox::Information, t("Absolute path required"),
            t("Choose an absolute path so its storage volume is unambiguous."));
        return;
    }
    namespace fs = std::filesystem;
    // Resolves "." and ".." by text alone, so symbolic links are not followed and a path through
    // one matches only as it was recorded.
    const fs::path wanted = fs::path(typed.toStdString()).lexically_normal();
    for (const auto& loc : index_->snapshot().locations) {
        // Without a mount path there is nothing to compare an absolute path with.
        if (!loc.mount || loc.mount->empty()) continue;
        const fs::path mount = fs::path(*loc.mount).lexically_normal();
        // Component-wise prefix test: /mnt/disk does not contain /mnt/disk2.
        auto m = mount.begin();
        auto w = wanted.begin();
        bool inside = true;
        for (; m != mount.end(); ++m) {
            if (m->empty()) continue;  // the trailing separator of "/mnt/disk/"
            if (w == wanted.end() || *w != *m) {
                inside = false;
                break;
            }
            ++w;
        }
        if (!inside) continue;
        // Joins what is left after the mount: with "/mnt/disk/" as the mount,
        // "/mnt/disk/2023/M31/" gives "2023/M31", its empty last component being skipped. An empty
        // result means the mount itself.
        std::string relative;
        for (; w != wanted.end(); ++w) {
            if (w->empty() || *w == ".") continue;
            if (!relative.empty()) relative += '/';
            relative += w->string();
        }
        if (select_key(TreeKey{relative.empty() ? STORAGE_LOCATION : STORAGE_FOLDER, loc.location_id, relative}))
            return;
        if (auto item = index_->item_at(loc.location_id, relative)) {
            // A file is reached through the folder that holds it: that folder is selected in the
            // tree, and the file's row in the table.
            const std::string parent = index_->snapshot().items[*item].parent_path();
            select_key(TreeKey{parent.empty() ? STORAGE_LOCATION : STORAGE_FOLDER, loc.location_id, parent});
            // The folder's listing may still be on its way: the row is
            // selected when it lands.
            select_when_listed_ = index_->file_row(*item);
            // With no listing under way the folder's rows are already in the table, made during
            // select_key or there before, and no later show_listing would pick the row.
            if (!listing()) select_listed_row();
            return;
        }
    }
    ask(QMessageBox::Information, t("Path not in catalogue"), t("No recorded folder or file matches this path."));
}

// Sends the page's message boxes through prompts_, so they can be answered without a window; with
// the standard prompts it returns once the user has pressed a button.
QMessageBox::StandardButton ScanRootsPage::ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton default_button)
{
    BrowserPrompts::Box box;
    box.icon = icon;
    box.title = title;
    box.text = text;
    box.buttons = buttons;
    box.default_button = default_button;
    return prompts_.ask(this, box);
}

}  // namespace keldary::ui
