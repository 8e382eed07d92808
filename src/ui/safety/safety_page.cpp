/*
 * Shows the archive's safety snapshot as a volume and a project collection, and opens dialogs with
 * the details. reload starts the loader, whose started, finished and failed signals drive the
 * notice card and the scroll area. report_ holds the last snapshot read, so earlier data stays on
 * screen during a new read or after a failed one; the dialogs draw on it too. One view mode, kept
 * in the settings, applies to both collections.
 */
#include "ui/safety/safety_page.h"

#include "base/logs.h"
#include "ui/kit/components.h"
#include "ui/kit/theme.h"
#include "ui/window/settings_writes.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

namespace keldary::ui {

namespace {
// Looked up under the page's own name, as the German catalogue lists it.
QString tr_safety_page(const char* text) { return QCoreApplication::translate("SafetyPage", text); }
}  // namespace

namespace {
// Read once in the constructor and written by set_view_mode; both must use the same key or the
// choice would not survive a restart.
constexpr const char* VIEW_MODE_KEY = "safety/view_mode";

QScrollArea* detail_scroll()
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width, so long labels wrap.
    scroll->setWidgetResizable(true);
    scroll->setProperty("component", QStringLiteral("session-detail-scroll"));
    return scroll;
}
}  // namespace

// ---------------------------------------------------------------------------
// SafetyDetails
// ---------------------------------------------------------------------------

SafetyDetails::SafetyDetails(const QString& title, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title);
    // The dialog deletes itself when closed, so a pointer returned by open_details or
    // open_evidence must not be kept beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(680, 620);
    setMinimumSize(420, 320);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(theme::SPACE_LG);
    auto* scroll = detail_scroll();
    auto* content = new QWidget;
    // body_ lies inside the scroll area, and what the other methods add goes there. The button box
    // is put in the outer layout, so it stays in view however long the content is.
    body_ = new QVBoxLayout(content);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(theme::SPACE_LG);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    body_->addWidget(text_label(title, QStringLiteral("title")));
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Close);
    // The Close button has the reject role, so the box reports it through rejected, not accepted.
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons_);
}

void SafetyDetails::add(QWidget* widget) { body_->addWidget(widget); }

// Adds a text block that can be selected with mouse or keyboard, so users can copy it. The label
// is returned for further changes by the caller; the dialog owns it.
QLabel* SafetyDetails::paragraph(const QString& text, const QString& role)
{
    auto* label = text_label(text, role);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    body_->addWidget(label);
    return label;
}

// Adds a section heading and a form with one row per pair, in the order given. Only the values are
// selectable.
void SafetyDetails::fields(const QString& title, const std::vector<std::pair<QString, QString>>& pairs)
{
    body_->addWidget(new SectionHeader(title));
    auto* holder = new QWidget;
    auto* form = new QFormLayout(holder);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(theme::SPACE_MD);
    // Moves a value below its label when the two do not fit side by side, which keeps the narrow
    // dialog readable.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    for (const auto& [label, value] : pairs) {
        auto* name = text_label(label, QStringLiteral("muted"), false);
        auto* shown = text_label(value);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        form->addRow(name, shown);
    }
    body_->addWidget(holder);
}

void SafetyDetails::state(const SafetyItem& item)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* chip = new StatusChip(item.state, item.tone);
    chip->setTextFormat(Qt::PlainText);
    layout->addWidget(chip);
    // Takes the remaining width, so the chip keeps its own size instead of stretching across the
    // dialog.
    layout->addStretch(1);
    body_->addWidget(row);
}

// ---------------------------------------------------------------------------
// SafetyPage
// ---------------------------------------------------------------------------

SafetyPage::SafetyPage(QWidget* parent, SafetyRead read)
    : SafetyPageBase(parent, PageCapability::Reload | PageCapability::Shutdown | PageCapability::RailCount)
{
    // Created first because the collections below ask it for their column headings.
    presenter_ = new SafetyPresenter(this);
    loader_ = new SafetyController(this, std::move(read));
    settings_ = new QSettings(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 24);
    layout->setSpacing(theme::SPACE_LG);

    auto* header_row = new QHBoxLayout;
    header_row->setSpacing(theme::SPACE_LG);
    header_row->addWidget(new PageHeader(tr_safety_page("Data safety"),
                                         tr_safety_page("Availability and copy evidence for your raw files."), nullptr,
                                         tr_safety_page("Archive")),
                          1);
    auto* actions = new QVBoxLayout;
    actions->setSpacing(theme::SPACE_XS);
    auto* import = new QPushButton(tr_safety_page("Import storage location…"));
    auto* copies = new QPushButton(tr_safety_page("Database copies…"));
    copies->setToolTip(tr_safety_page("Protects the KELDARY catalogue, not the raw image files themselves"));
    auto* hashes = new QPushButton(tr_safety_page("Compute missing checksums…"));
    hashes->setToolTip(
        tr_safety_page("Read every catalogued raw file that has no known checksum yet, so a copy of it can be "
                       "evidenced here"));
    actions->addWidget(import);
    actions->addWidget(copies);
    actions->addWidget(hashes);
    actions->addStretch(1);
    header_row->addLayout(actions);
    layout->addLayout(header_row);
    connect(import, &QPushButton::clicked, this, &Page::import_requested);
    connect(copies, &QPushButton::clicked, this, &Page::database_copies_requested);
    connect(hashes, &QPushButton::clicked, this, &Page::hash_backfill_requested);

    auto* notice = new Card(QStringLiteral("quiet"));
    auto* notice_row = new QHBoxLayout;
    notice_row->setSpacing(theme::SPACE_MD);
    notice_text_ = text_label(QString());
    notice_row->addWidget(notice_text_, 1);
    retry_ = new QPushButton(tr_safety_page("Try again"));
    error_details_ = new QPushButton(tr_safety_page("Error details…"));
    notice_row->addWidget(retry_);
    notice_row->addWidget(error_details_);
    notice->body->addLayout(notice_row);
    // Shown by on_started and on_failed, and hidden again by on_finished.
    notice->hide();
    notice_ = notice;
    layout->addWidget(notice_);
    connect(retry_, &QPushButton::clicked, this, &SafetyPage::reload);
    connect(error_details_, &QPushButton::clicked, this, &SafetyPage::show_error_details);

    scroll_ = detail_scroll();
    auto* content = new QWidget;
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(theme::SPACE_LG);
    volumes_ = new SafetyCollection(tr_safety_page("Storage volumes"), presenter_->volume_columns(), false);
    projects_ = new SafetyCollection(tr_safety_page("Projects"), presenter_->project_columns(), true);
    body->addWidget(volumes_);
    body->addWidget(projects_);
    auto* footer = new QHBoxLayout;
    footer->setSpacing(theme::SPACE_MD);
    footer->addWidget(text_label(tr_safety_page("Evidence uses known matching checksums on different storage volumes."),
                                 QStringLiteral("muted")),
                      1);
    evidence_button_ = new QPushButton(tr_safety_page("Copy evidence explained…"));
    // Stays disabled until the first snapshot arrives, since open_evidence has nothing to show
    // before that.
    evidence_button_->setEnabled(false);
    footer->addWidget(evidence_button_);
    body->addLayout(footer);
    body->addStretch(1);
    scroll_->setWidget(content);
    // Hidden until the first successful read; until then the notice is the only status shown.
    scroll_->hide();
    layout->addWidget(scroll_, 1);
    connect(evidence_button_, &QPushButton::clicked, this, [this] { open_evidence(); });

    view_group_ = new QButtonGroup(this);
    view_group_->setExclusive(true);
    // The choices sit in the project section's header although they switch both sections, so
    // projects_ has to exist by now. The exclusive group keeps one of them checked.
    auto make_choice = [this](const QString& title) {
        auto* b = new QToolButton;
        b->setText(title);
        b->setCheckable(true);
        b->setProperty("component", QStringLiteral("preference-choice"));
        b->setAccessibleName(tr_safety_page("Display volumes and projects as {view}").replace("{view}", title));
        view_group_->addButton(b);
        projects_->controls()->addWidget(b);
        return b;
    };
    tiles_ = make_choice(tr_safety_page("Tiles"));
    list_ = make_choice(tr_safety_page("List"));
    // Uses clicked, which setChecked does not emit, so checking a button from code neither calls
    // set_view_mode again nor writes the settings.
    connect(tiles_, &QToolButton::clicked, this, [this] { set_view_mode(QStringLiteral("tiles")); });
    connect(list_, &QToolButton::clicked, this, [this] { set_view_mode(QStringLiteral("list")); });
    const QString stored =
        settings_writes::value(*settings_, QLatin1String(VIEW_MODE_KEY), QStringLiteral("tiles")).toString();
    // An unknown stored value reads as tiles and stays stored until the user switches.
    mode_ = stored == QLatin1String("list") ? QStringLiteral("list") : QStringLiteral("tiles");
    (mode_ == QLatin1String("list") ? list_ : tiles_)->setChecked(true);
    // Applied directly rather than through set_view_mode, which would write the value back to the
    // settings.
    volumes_->set_mode(mode_);
    projects_->set_mode(mode_);

    // Both collections share these handlers; open_details tells volumes and projects apart by the
    // item itself.
    for (SafetyCollection* c : {volumes_, projects_}) {
        connect(c, &SafetyCollection::activated, this, [this](const SafetyItem& item) { open_details(item); });
        // The collections do not scroll themselves, so the page brings the focused card into view
        // with a 16 pixel margin around it.
        connect(c, &SafetyCollection::ensure_visible, this,
                [this](QWidget* w) { scroll_->ensureWidgetVisible(w, 16, 16); });
    }
    connect(loader_, &SafetyController::started, this, [this] { log::guard([&] { on_started(); }); });
    connect(loader_, &SafetyController::finished, this,
            [this](const safety::SafetyOverview& s) { log::guard([&] { on_finished(s); }); });
    connect(loader_, &SafetyController::failed, this, [this](const QString& m) { log::guard([&] { on_failed(m); }); });
}

// Stops the loader while the page's members still exist, because the handlers of its signals use
// them.
SafetyPage::~SafetyPage() { loader_->stop(); }

// Returns without waiting for a result; the outcome arrives in on_finished or on_failed. The Try
// again button uses this too.
void SafetyPage::reload() { loader_->start(); }

void SafetyPage::shutdown() { loader_->stop(); }

// Any value other than "list" counts as tiles, as in the constructor. The matching button is
// checked here as well, so a call that does not come from a click leaves the buttons in step with
// the view.
void SafetyPage::set_view_mode(const QString& mode)
{
    mode_ = mode == QLatin1String("list") ? QStringLiteral("list") : QStringLiteral("tiles");
    // A switch of views: the settings file is written off the window's thread.
    settings_writes::put(*settings_, QLatin1String(VIEW_MODE_KEY), mode_);
    (mode_ == QLatin1String("list") ? list_ : tiles_)->setChecked(true);
    volumes_->set_mode(mode_);
    projects_->set_mode(mode_);
}

// The wording depends on whether an earlier snapshot is on screen. The buttons of a previous
// failure are hidden, so Try again is not offered during a read.
void SafetyPage::on_started()
{
    notice_text_->setText(report_
                              ? tr_safety_page("Updating data safety… Previously loaded information remains visible.")
                              : tr_safety_page("Reading data safety…"));
    retry_->hide();
    error_details_->hide();
    notice_->show();
}

void SafetyPage::on_finished(const safety::SafetyOverview& snapshot)
{
    // Compared before report_ is overwritten. The first snapshot counts as different even if it is
    // empty, which is needed so that set_items ends the collections' "Reading catalogue…" state.
    const bool same = report_ && *report_ == snapshot;
    report_ = snapshot;
    error_.clear();
    // An unchanged snapshot skips the rebuild, which leaves the page, the search and the cards as
    // the user left them.
    if (!same) {
        std::vector<SafetyItem> volumes;
        volumes.reserve(snapshot.volumes.size());
        for (const auto& v : snapshot.volumes) volumes.push_back(presenter_->volume(v));
        std::vector<SafetyItem> projects;
        projects.reserve(snapshot.projects.size());
        for (const auto& p : snapshot.projects) projects.push_back(presenter_->project(p));
        volumes_->set_items(volumes);
        projects_->set_items(projects);
    }
    // Decided by the snapshot and not by the rows on show, so the import action is meant for an
    // archive without volumes, not for a search without matches.
    if (snapshot.volumes.empty())
        volumes_->empty()->set_action(tr_safety_page("Import capture folder…"), [this] { emit import_requested(); });
    else
        volumes_->empty()->set_action();
    evidence_button_->setEnabled(true);
    notice_->hide();
    scroll_->show();
    // Emitted last, so receivers find the page already up to date.
    emit loaded();
}

// Leaves report_ and the collections alone, so older data remains usable. The notice shows a
// general sentence; the message itself goes to the error details box and the failed signal.
void SafetyPage::on_failed(const QString& message)
{
    error_ = message;
    notice_text_->setText(
        report_ ? tr_safety_page("Data safety could not be updated. Previously loaded information is still shown.")
                : tr_safety_page("Data safety could not be read."));
    retry_->show();
    error_details_->show();
    notice_->show();
    emit failed(message);
}

void SafetyPage::show_error_details()
{
    auto* box = new QMessageBox(QMessageBox::Warning, tr_safety_page("Data safety"),
                                tr_safety_page("The catalogue could not be read."), QMessageBox::Ok, this);
    box->setDetailedText(error_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // open returns at once instead of blocking as exec would, and the box deletes itself when
    // closed.
    box->open();
}

// Fills one dialog for either kind of item: a volume lists its table cells, a project its
// evidence, next step and volumes. The dialog opens window-modal without blocking, so the caller
// gets the pointer while it is on screen.
SafetyDetails* SafetyPage::open_details(const SafetyItem& item)
{
    auto* dialog = new SafetyDetails(item.name, this);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->state(item);
    if (const auto* volume = item.volume()) {
        (void)volume;
        const QStringList headings = presenter_->volume_columns();
        std::vector<std::pair<QString, QString>> pairs;
        // Leaves out the first two columns and stops at the shorter of the two lists: 8 headings
        // with 8 cells give six rows, from index 2 to 7.
        for (int i = 2; i < headings.size() && i < item.cells.size(); ++i)
            pairs.emplace_back(headings[i], item.cells[i]);
        dialog->fields(tr_safety_page("Storage volume"), pairs);
        dialog->paragraph(
            tr_safety_page("Capacity and free space were stored during a scan and may be out of date. Catalogued "
                           "data is not the total occupied space on the volume."));
        dialog->paragraph(presenter_->evidence_explanation());
    } else if (const auto* project = item.project()) {
        dialog->paragraph(item.evidence, QStringLiteral("lead"));
        dialog->paragraph(presenter_->next_step(*project), QStringLiteral("body"));
        dialog->fields(tr_safety_page("Copy evidence"), presenter_->project_details(item));
        dialog->add(new SectionHeader(tr_safety_page("Storage volumes")));
        // Maps ids to volumes in the current report. The pointers lead into report_, which the
        // next successful read replaces, so they must not outlive this call.
        std::map<int64_t, const safety::VolumeSafety*> by_id;
        if (report_)
            for (const auto& v : report_->volumes) by_id[v.location_id] = &v;
        for (int64_t id : project->volume_ids) {
            const auto it = by_id.find(id);
            // An id with no volume in the report is passed over, so the list can be shorter than
            // volume_ids.
            if (it == by_id.end()) continue;
            const auto& v = *it->second;
            dialog->paragraph(QStringLiteral("%1 · %2 · %3")
                                  .arg(QString::fromStdString(v.label),
                                       v.mount ? QString::fromStdString(*v.mount) : tr_safety_page("Unknown"),
                                       presenter_->volume_state(v).first),
                              QStringLiteral("body"));
        }
        dialog->paragraph(presenter_->counting_explanation());
        dialog->paragraph(presenter_->evidence_explanation());
        auto* open = dialog->buttons()->addButton(tr_safety_page("Open project"), QDialogButtonBox::ActionRole);
        open->setProperty("component", QStringLiteral("primary-action"));
        // Copied because project points into the item, which may be gone by the time the button is
        // clicked.
        const qint64 id = project->project_id;
        connect(open, &QPushButton::clicked, dialog, [this, dialog, id] {
            // Closes the dialog before the page is asked to switch. Deletion on close is deferred
            // by Qt, so the captured values are still valid for the signal that follows.
            dialog->accept();
            emit open_project(id);
        });
    }
    dialog->open();
    return dialog;
}

// Returns null while no snapshot has been read, so callers have to check the result.
SafetyDetails* SafetyPage::open_evidence()
{
    if (!report_) return nullptr;
    auto* dialog = new SafetyDetails(tr_safety_page("Copy evidence"), this);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->paragraph(presenter_->evidence_explanation(), QStringLiteral("body"));
    // Used only to fill in the texts below, which are copied into labels, so a later reload does
    // not change an open dialog.
    const auto& r = *report_;
    dialog->fields(
        tr_safety_page("Archive"),
        {{tr_safety_page("Copies evidenced"), presenter_->number(r.protected_projects())},
         {tr_safety_page("Needs action"), presenter_->number(r.critical_projects() + r.attention_projects())},
         {tr_safety_page("Storage volumes"), presenter_->number(qint64(r.volumes.size()))},
         {tr_safety_page("Raw files with copy evidence"),
          tr_safety_page("{verified} of {total}")
              .replace("{verified}", presenter_->number(r.verified_files()))
              .replace("{total}", presenter_->number(r.files()))}});
    dialog->paragraph(
        tr_safety_page("Archive totals also include raw files without a project, such as dark frames. Database "
                       "copies protect the KELDARY catalogue, not the raw image files."));
    dialog->paragraph(presenter_->counting_explanation());
    dialog->open();
    return dialog;
}

}  // namespace keldary::ui
