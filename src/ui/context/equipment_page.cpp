/*
 * Reads the equipment and filter inventories in the background, shows them in a rail with a
 * dossier beside it, and turns the user's choices into database writes. A read is a round of two
 * jobs: read_again() starts both, half_arrived() counts their ends, and apply() takes over the
 * records once both halves are in. An edit looks up the selected record, asks through a dialog and
 * hands a closure to write(), whose success starts the next round. Since a dialog runs its own
 * event loop, a round can finish behind it and replace the records, so handlers copy what they
 * need first.
 */
#include "ui/context/equipment_page.h"

#include "base/logs.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/context/palette.h"
#include "ui/context/equipment_browser.h"
#include "ui/context/equipment_dialogs.h"
#include "ui/context/equipment_inventory.h"
#include "ui/context/filter_dialog.h"
#include "ui/kit/components.h"
#include "ui/window/background_job.h"
#include "ui/window/guide.h"
#include "ui/window/page_writes.h"

#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

namespace keldary::ui {

// What the equipment half of a read gathers, off the window's thread.
struct EquipmentReading {
    std::vector<equipment::SetupUsage> setups;
    // The spellings come from usage() and the components from inventory_usage(). show_entry()
    // lists the former beneath the component they fold into.
    std::vector<equipment::EquipmentUsage> spellings;
    std::vector<equipment::EquipmentUsage> components;
    // Keyed by a camera's display name, which is how show_entry() and the setup dialog look it up.
    std::map<std::string, equipment::CameraHeaderValues> camera_facts;
    // Maps a kind and raw name to the name it is filed under.
    equipment::AliasMap aliases;
};

// And the filter half.
struct FilterReading {
    std::vector<filters::FilterUsage> filter_spellings;
    std::vector<filters::FilterUsage> filters;
};

}  // namespace keldary::ui

// The macro has to stand outside any namespace, which is why the namespace is closed and opened
// again around it. Passing a shared pointer to const lets the records cross from the job to the
// page without being copied.
Q_DECLARE_METATYPE(std::shared_ptr<const keldary::ui::EquipmentReading>)
Q_DECLARE_METATYPE(std::shared_ptr<const keldary::ui::FilterReading>)

namespace keldary::ui {

namespace {

QString tr_equipment(const char* text) { return QCoreApplication::translate("EquipmentPage", text); }

// Distinct display names of one component kind, sorted case-folded.
QStringList display_names(const std::vector<equipment::EquipmentUsage>& components, const std::string& kind)
{
    // Duplicates are dropped by exact name, while sorting uses the folded key. "beta", "Alpha",
    // "beta" become "Alpha", "beta"; names that differ only in case both stay, in record order,
    // thanks to the stable sort.
    std::vector<std::pair<std::string, QString>> keyed;
    std::set<std::string> seen;
    for (const auto& c : components) {
        if (c.kind != kind || !seen.insert(c.display_name()).second) continue;
        keyed.emplace_back(casefold(c.display_name()), to_q(c.display_name()));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList out;
    for (const auto& [key, name] : keyed) out << name;
    return out;
}

// Tells whether a spelling belongs to a merged record. A record that lists raw names is judged by
// that list alone; its own name counts only when the list is empty.
bool folds(const std::vector<std::string>& raw_names, const std::string& own, const std::string& candidate)
{
    if (raw_names.empty()) return candidate == own;
    return std::find(raw_names.begin(), raw_names.end(), candidate) != raw_names.end();
}

// Undoes the dialog's convention that 0 means "not specified". Pixel counts pass through double
// without loss, as the boxes stop at 100000.
std::optional<double> non_zero(double value)
{
    if (value == 0.0) return std::nullopt;
    return value;
}

// The members that decide whether a setup has changed. One left out here could change in the
// database without the page redrawing, so a newly shown member belongs in this list. The tuple
// holds references and is meant for immediate comparison.
auto fields(const equipment::SetupUsage& s)
{
    return std::tie(s.setup_id, s.name, s.camera_name, s.telescope_name, s.color, s.sensor_width_px, s.sensor_height_px,
                    s.pixel_size_um, s.focal_reducer, s.sessions, s.projects);
}

auto fields(const filters::FilterUsage& f)
{
    return std::tie(f.raw_name, f.definition_id, f.kind, f.display_name, f.lines, f.effective_width_nm, f.frames,
                    f.lights, f.nights, f.raw_names);
}

// Lists of different length are unequal, and so are equal records in a different order. The
// matching fields() overload is picked by the record type.
template <class T>
bool same_records(const std::vector<T>& a, const std::vector<T>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const T& x, const T& y) { return fields(x) == fields(y); });
}

// "No" is the default button, so a stray Return does not confirm; anything other than Yes counts
// as a refusal.
bool ask(QWidget* parent, const QString& title, const QString& text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
        QMessageBox::Yes;
}

}  // namespace

EquipmentPage::EquipmentPage(QWidget* parent)
    : LoadingPage(parent,
                  PageCapability::Reload | PageCapability::Changed | PageCapability::ShowCategory |
                      PageCapability::Shutdown),
      read_job_(new BackgroundJob(QStringLiteral("equipment-read"), this)),
      filter_job_(new BackgroundJob(QStringLiteral("equipment-filter-read"), this)),
      writes_(new PageWrites(QStringLiteral("equipment-write"), this))
{
    // The inventory walks every frame's camera, telescope and filter: the
    // window goes on meanwhile, and closing it ends the read at once.
    for (BackgroundJob* job : {read_job_, filter_job_}) {
        job->set_stops_statements(true);
        // Finished, failed and cancelled must all lead to half_arrived(). The round waits for two
        // ends, so an outcome left unconnected would keep the page loading and hold back later
        // reads.
        connect(job, &BackgroundJob::failed, this, [this](const QString& message) { half_arrived(message); });
        // A half that ended without an answer ends its round with nothing shown.
        connect(job, &BackgroundJob::cancelled, this, [this] { half_arrived(std::nullopt); });
    }
    connect(read_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        // The half is stored before it is counted, because the second count uses both halves at
        // once.
        equipment_half_ = v.value<std::shared_ptr<const EquipmentReading>>();
        half_arrived(std::nullopt);
    });
    connect(filter_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        filter_half_ = v.value<std::shared_ptr<const FilterReading>>();
        half_arrived(std::nullopt);
    });
    setObjectName(QStringLiteral("equipmentPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(
        new PageHeader(tr_equipment("Equipment"),
                       tr_equipment("Build named imaging setups and keep their cameras, telescopes and filters tidy."),
                       this, tr_equipment("Capture planning")));

    workspace_ = new QSplitter(Qt::Horizontal, this);
    workspace_->setObjectName(QStringLiteral("equipmentWorkspace"));
    workspace_->setProperty("component", QStringLiteral("split-workspace"));
    browser_ = new EquipmentBrowser(workspace_);
    browser_->setMinimumWidth(theme::LIST_RAIL_MIN);
    browser_->setMaximumWidth(theme::LIST_RAIL_MAX);
    detail_ = new EquipmentDetail(workspace_);
    workspace_->addWidget(browser_);
    workspace_->addWidget(detail_);
    // Extra width goes to the dossier; the rail keeps its size within its two limits.
    workspace_->setStretchFactor(0, 0);
    workspace_->setStretchFactor(1, 1);
    workspace_->setChildrenCollapsible(false);
    workspace_->setSizes({360, 1050});
    layout->addWidget(workspace_, 1);

    auto* buttons = new QHBoxLayout();
    add_setup_ = new QPushButton(tr_equipment("Add setup…"), this);
    add_setup_->setProperty("component", QStringLiteral("primary-action"));
    add_setup_->setProperty(guide::ANCHOR_PROPERTY, QStringLiteral("equipment.setup"));
    add_component_ = new QPushButton(tr_equipment("Add component…"), this);
    buttons->addWidget(add_setup_);
    buttons->addWidget(add_component_);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(browser_, &EquipmentBrowser::entry_activated, this, &EquipmentPage::show_entry);
    // The same handler serves both entry points: false edits the selected setup, true starts an
    // empty one.
    connect(detail_, &EquipmentDetail::edit_setup, this, [this] { edit_setup(false); });
    connect(detail_, &EquipmentDetail::delete_setup, this, &EquipmentPage::delete_setup);
    connect(detail_, &EquipmentDetail::confirm_name, this, &EquipmentPage::confirm_name);
    connect(detail_, &EquipmentDetail::forget_name, this, &EquipmentPage::forget_name);
    connect(detail_, &EquipmentDetail::describe_filter, this, &EquipmentPage::describe_filter);
    connect(detail_, &EquipmentDetail::merge_component, this, &EquipmentPage::merge_component);
    connect(detail_, &EquipmentDetail::merge_filter, this, &EquipmentPage::merge_filter);
    connect(add_setup_, &QPushButton::clicked, this, [this] { edit_setup(true); });
    connect(add_component_, &QPushButton::clicked, this, &EquipmentPage::add_component);
}

// When hold_reload() returns true, no round is started here; it has been handed read_again() for
// the purpose.
void EquipmentPage::reload()
{
    // The window answers this page's own `changed` by reloading it; the read
    // asked for with it is on its way already.
    if (emitting_changed_ || writes_->hold_reload([this] { read_again(); })) return;
    read_again();
}

void EquipmentPage::read_again()
{
    // One round runs at a time. Requests made meanwhile are folded into a single flag, so five of
    // them lead to one further round, which begins after the current one and therefore sees their
    // changes.
    if (round_running_) {
        round_again_ = true;
        return;
    }
    round_running_ = true;
    round_again_ = false;
    // What an earlier round left behind is cleared before the jobs start, so that halves of
    // different rounds cannot be combined.
    halves_in_ = 0;
    round_failure_.reset();
    equipment_half_.reset();
    filter_half_.reset();
    // The closure captures nothing of the page and fills only its own reading, so the page's
    // members are not touched from the job.
    read_job_->request([](JobContext&) {
        auto read = std::make_shared<EquipmentReading>();
        db::session_scope([&](db::Session& s) {
            read->setups = equipment::setups(s);
            read->spellings = equipment::usage(s);
            read->components = equipment::inventory_usage(s);
            // The camera facts are gathered for the components just read, so this has to come
            // after them.
            read->camera_facts = equipment::camera_header_inventory(s, read->components);
            read->aliases = equipment::canonical_names(s);
        });
        // The variant must hold exactly the type that the finished handler asks for. Without the
        // conversion to a pointer to const, value() would find a different type and return null.
        return QVariant::fromValue(std::shared_ptr<const EquipmentReading>(std::move(read)));
    });
    filter_job_->request([](JobContext&) {
        auto read = std::make_shared<FilterReading>();
        db::session_scope([&](db::Session& s) {
            auto filters = filters::filter_usage_and_inventory(s);
            read->filter_spellings = std::move(filters.spellings);
            read->filters = std::move(filters.inventory);
        });
        return QVariant::fromValue(std::shared_ptr<const FilterReading>(std::move(read)));
    });
}

// Called once for each job's end, with a message if it failed. The first call only counts; the
// second settles the round, showing both halves or neither.
void EquipmentPage::half_arrived(std::optional<QString> message)
{
    // Ends that arrive after shutdown() are dropped here.
    if (!round_running_) return;
    // When both halves fail, the first message is the one reported.
    if (message && !round_failure_) round_failure_ = message;
    if (++halves_in_ < 2) return;
    // The flag must fall before apply() runs: show_category(), called from there, would otherwise
    // put the request off again and leave it waiting for a later round.
    round_running_ = false;
    // Taking the halves out of the members empties them for the next round, while the local
    // pointers keep the records alive through apply().
    const auto equipment = std::exchange(equipment_half_, nullptr);
    const auto filters = std::exchange(filter_half_, nullptr);
    const auto failure = std::exchange(round_failure_, std::nullopt);
    log::guard([&] {
        if (failure) {
            log::get("keldary.ui.equipment").error("reading the equipment page failed: " + failure->toStdString());
            error_ = *failure;
            emit failed(*failure);
        } else if (equipment && filters) {
            apply(*equipment, *filters);
        }
    });
    // Runs after a failure as well, so a request made during a failed round is still answered.
    if (round_again_) read_again();
}

void EquipmentPage::shutdown()
{
    // Both reads and the write queue are told to stop; clearing the flags then keeps a late end
    // from applying records or starting another round.
    read_job_->stop();
    filter_job_->stop();
    writes_->stop();
    round_running_ = false;
    round_again_ = false;
}

// Pending writes count as loading too, not just a running round.
bool EquipmentPage::loading() const { return round_running_ || writes_->busy(); }

void EquipmentPage::apply(const EquipmentReading& read, const FilterReading& filters)
{
    // Most reloads follow a commit elsewhere that changed nothing shown here:
    // then the rail and the dossier stay as they are, untouched.
    const bool unchanged = has_report_ && !select_after_read_ && !asked_category_ &&
        same_records(setups_, read.setups) && spellings_ == read.spellings && components_ == read.components &&
        camera_facts_ == read.camera_facts && same_records(filter_spellings_, filters.filter_spellings) &&
        same_records(filters_, filters.filters) && aliases_ == read.aliases;
    // Set from the first read on. Until then even an empty inventory counts as a change, so that
    // the rail and the dossier are set up once.
    has_report_ = true;
    error_.clear();
    if (unchanged) {
        emit loaded();
        return;
    }
    // The members are replaced before the rail gets its records, because show_entry(), which
    // answers the rail's activation, looks entries up in these members.
    setups_ = read.setups;
    spellings_ = read.spellings;
    components_ = read.components;
    camera_facts_ = read.camera_facts;
    filter_spellings_ = filters.filter_spellings;
    filters_ = filters.filters;
    aliases_ = read.aliases;
    // The names are grouped by kind for suggestion_for(). Without the clear, each round would add
    // them a second time.
    confirmed_names_.clear();
    for (const auto& [key, name] : aliases_) confirmed_names_[key.first].push_back(name);
    browser_->set_records(setups_, components_, filters_);
    // The wish is consumed here, so it holds for one round. It comes after set_records(), since
    // the entry to select, such as a merge target, must be in the rail first.
    if (const auto wanted = std::exchange(select_after_read_, std::nullopt))
        browser_->select(wanted->first, wanted->second);
    // The entry shown before may be gone, and a dossier without a selected entry would go on
    // describing it.
    if (!browser_->current()) detail_->clear();
    // A requested category comes last and so wins over the selection made above.
    if (const auto asked = std::exchange(asked_category_, std::nullopt)) show_category(*asked);
    emit loaded();
}

// Suggestions are drawn from names confirmed for the same kind, so a telescope's name is not
// offered for a camera. A kind without confirmed names passes an empty list.
equipment::Suggestion EquipmentPage::suggestion_for(const equipment::EquipmentUsage& usage) const
{
    const auto names = confirmed_names_.find(usage.kind);
    return equipment::suggest_from(names == confirmed_names_.end() ? std::vector<std::string>{} : names->second,
                                   usage.kind, usage.raw_name);
}

// The key is either "filter" or "filter/" followed by a name; keys of other groups are ignored.
void EquipmentPage::show_category(const QString& key)
{
    if (key.section(QLatin1Char('/'), 0, 0) != FILTER_KIND) return;
    // The records are about to be replaced, so the request is kept for apply(). A second request
    // before then replaces the first.
    if (round_running_) {
        // Chosen once the read on its way has arrived.
        asked_category_ = key;
        return;
    }
    // This also makes front() below valid.
    if (filters_.empty()) return;
    // A filter asked for by name (a capture goal's) is the one shown when the
    // archive has it; otherwise the first one still to be described.
    const std::string asked = key.section(QLatin1Char('/'), 1).toStdString();
    // The end iterator stands for "not found" and equally for "no name given", so both cases go on
    // to the next choice. Names are compared case-folded, against the filter's own raw name and
    // the spellings merged into it.
    const auto named = asked.empty()
        ? filters_.end()
        : std::find_if(filters_.begin(), filters_.end(), [&](const filters::FilterUsage& f) {
              if (casefold(f.raw_name) == casefold(asked)) return true;
              return std::any_of(f.raw_names.begin(), f.raw_names.end(),
                                 [&](const auto& n) { return casefold(n) == casefold(asked); });
          });
    const auto undescribed =
        std::find_if(filters_.begin(), filters_.end(), [](const filters::FilterUsage& f) { return !f.assigned(); });
    // With every filter described and none asked for by name, the first in the list is shown.
    const auto& chosen = named != filters_.end() ? *named
        : undescribed != filters_.end()          ? *undescribed
                                                 : filters_.front();
    browser_->select(FILTER_KIND, to_q(chosen.raw_name));
}

// For writes that other pages need to hear about: saving or deleting a setup, and merges. The read
// starts first; while `changed` is being emitted the flag makes reload() return at once, so the
// window's answer does not queue a second round. The rollback restores the flag even if a handler
// throws.
void EquipmentPage::inventory_changed()
{
    read_again();
    const QScopedValueRollback announcing(emitting_changed_, true);
    emit changed();
}

// Hands a change to the page's write queue. `body` receives the session, `after` runs on success,
// and a refusal is logged and shown to the user. Since `body` may run after the caller has
// returned, it must own what it uses: values copied from records and dialogs, no references to
// them.
void EquipmentPage::write(const std::function<void(db::Session&)>& body, std::function<void()> after)
{
    writes_->submit(
        [body](db::Session& s) {
            body(s);
            return QVariant();
        },
        [after = std::move(after)](const QVariant&) { after(); },
        [this](const QString& reason) {
            log::get("keldary.ui.equipment").warning("equipment change refused: " + reason.toStdString());
            QMessageBox::warning(
                this, tr_equipment("Not saved"),
                tr_equipment("Nothing was stored. {reason}").replace(QStringLiteral("{reason}"), reason));
            // Reading again after a refusal brings the page back in line with what is stored, for
            // instance when the record was changed elsewhere.
            read_again();
        });
}

// The pointer leads into setups_ and dies when apply() replaces that list. Callers copy the record
// before they open a dialog. Null means that no setup is selected or that it is no longer in the
// list. The rail's keys are text, so the id is compared as text.
const equipment::SetupUsage* EquipmentPage::current_setup() const
{
    const auto current = browser_->current();
    if (!current || current->first != SETUP_KIND) return nullptr;
    for (const auto& s : setups_)
        if (QString::number(s.setup_id) == current->second) return &s;
    return nullptr;
}

// The kind is part of the match, because a raw name can occur under more than one kind. Like the
// lookup above, it returns a pointer that lasts until the next applied round.
const equipment::EquipmentUsage* EquipmentPage::current_component() const
{
    const auto current = browser_->current();
    if (!current || current->first == SETUP_KIND || current->first == FILTER_KIND) return nullptr;
    for (const auto& c : components_)
        if (to_q(c.kind) == current->first && to_q(c.raw_name) == current->second) return &c;
    return nullptr;
}

const filters::FilterUsage* EquipmentPage::current_filter() const
{
    const auto current = browser_->current();
    if (!current || current->first != FILTER_KIND) return nullptr;
    for (const auto& f : filters_)
        if (to_q(f.raw_name) == current->second) return &f;
    return nullptr;
}

// Fills the dossier for an entry of the rail. The kind decides how the key is read: a setup's id,
// or the raw name of a filter or component. A key without a record clears the dossier.
void EquipmentPage::show_entry(const QString& kind, const QString& key)
{
    if (kind == SETUP_KIND) {
        for (const auto& s : setups_)
            if (QString::number(s.setup_id) == key) return detail_->show_setup(s);
        return detail_->clear();
    }
    if (kind == FILTER_KIND) {
        for (const auto& f : filters_) {
            if (to_q(f.raw_name) != key) continue;
            // Gathers the spellings found in the archive that this one inventory entry stands for.
            std::vector<filters::FilterUsage> spelled;
            for (const auto& s : filter_spellings_)
                if (folds(f.raw_names, f.raw_name, s.raw_name)) spelled.push_back(s);
            return detail_->show_filter(f, spelled);
        }
        return detail_->clear();
    }
    const equipment::EquipmentUsage* found = nullptr;
    for (const auto& c : components_)
        if (to_q(c.kind) == kind && to_q(c.raw_name) == key) found = &c;
    if (!found) return detail_->clear();
    const equipment::EquipmentUsage usage = *found;
    equipment::Suggestion suggestion;
    // A resolved component already has its name, so an empty suggestion is passed for it.
    if (!usage.resolved()) suggestion = suggestion_for(usage);
    std::optional<equipment::CameraHeaderValues> facts;
    // Only cameras have header facts. When none were recorded the optional stays empty, which the
    // dossier can tell apart from an empty set of values.
    if (usage.kind == equipment::INSTRUMENT) {
        const auto f = camera_facts_.find(usage.display_name());
        if (f != camera_facts_.end()) facts = f->second;
    }
    std::vector<equipment::EquipmentUsage> spelled;
    // Spellings without frames are left out, as they name nothing that occurs in the archive's
    // files.
    for (const auto& s : spellings_)
        if (s.kind == usage.kind && s.frames > 0 && folds(usage.raw_names, usage.raw_name, s.raw_name))
            spelled.push_back(s);
    // Setups refer to their parts by name, so the match uses the display name, not the raw one.
    std::vector<equipment::SetupUsage> used;
    for (const auto& s : setups_)
        if (s.camera_name == usage.display_name() || s.telescope_name == usage.display_name()) used.push_back(s);
    detail_->show_component(usage, spelled, used, suggestion, facts);
}

// A copied setup, or none, decides all that follows: the dialog's title and contents, the names
// counted as taken, the colour, and whether the save carries an id.
void EquipmentPage::edit_setup(bool new_setup)
{
    std::optional<equipment::SetupUsage> setup;
    if (!new_setup) {
        const auto* current = current_setup();
        if (!current) return;
        setup = *current;
    }
    std::map<QString, equipment::CameraHeaderValues> facts;
    for (const auto& [name, values] : camera_facts_) facts.emplace(to_q(name), values);
    // The edited setup's own name is left out, or saving it without renaming would be refused as a
    // duplicate.
    QStringList taken;
    for (const auto& s : setups_)
        if (!setup || s.setup_id != setup->setup_id) taken << to_q(s.name);
    SetupDialog dialog(display_names(components_, equipment::INSTRUMENT),
                       display_names(components_, equipment::TELESCOPE), setup, this, std::move(facts), taken);
    // The dialog starts a new setup with the default colour; here that is replaced by one chosen
    // with the colours already in use in view.
    if (!setup) {
        std::vector<std::string> colours;
        for (const auto& s : setups_) colours.push_back(s.color);
        dialog.color->set_color(to_q(palette::next_free_colour(colours, equipment::DEFAULT_SETUP_COLOR)));
    }
    if (dialog.exec() != QDialog::Accepted) return;
    equipment::SetupOptics optics;
    // Fields left at 0 are saved as absent, not as a size of zero.
    optics.sensor_width_px = non_zero(dialog.sensor_width->value());
    optics.sensor_height_px = non_zero(dialog.sensor_height->value());
    optics.pixel_size_um = non_zero(dialog.pixel_size->value());
    optics.focal_reducer = non_zero(dialog.reducer->value());
    const std::optional<int64_t> id = setup ? std::optional<int64_t>(setup->setup_id) : std::nullopt;
    // The dialog's texts are read now and captured by value, because the dialog is gone once this
    // function returns and the write may come later.
    write([name = to_std(dialog.name->text()), camera = to_std(dialog.camera->currentText()),
           telescope = to_std(dialog.telescope->currentText()), colour = to_std(dialog.color->color()), optics,
           id](db::Session& s) { equipment::save_setup(s, name, camera, telescope, colour, optics, id); },
          [this] { inventory_changed(); });
}

void EquipmentPage::delete_setup()
{
    const auto* current = current_setup();
    if (!current) return;
    // The copy keeps the name and id steady while the question is open, even if a round replaces
    // the list behind it.
    const auto setup = *current;
    if (!ask(this, tr_equipment("Delete setup?"),
             tr_equipment("Delete {name}? Existing sessions keep their raw camera and telescope information but lose "
                          "this setup assignment.")
                 .replace(QStringLiteral("{name}"), to_q(setup.name))))
        return;
    write([id = setup.setup_id](db::Session& s) { equipment::delete_setup(s, id); }, [this] { inventory_changed(); });
}

void EquipmentPage::confirm_name()
{
    const auto* current = current_component();
    if (!current) return;
    const auto usage = *current;
    // The suggestion is worked out afresh from the latest confirmed names, not taken from the
    // dossier.
    EquipmentDialog dialog(usage, suggestion_for(usage), this);
    if (dialog.exec() != QDialog::Accepted) return;
    write([usage, name = dialog.canonical_name(), notes = dialog.notes()](
              db::Session& s) { equipment::save_alias(s, usage.kind, usage.raw_name, name, notes); },
          [this] { read_again(); });
}

void EquipmentPage::add_component()
{
    NewEquipmentDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted) return;
    const std::string kind = dialog.component_kind();
    const std::string name = dialog.component_name();
    // A header string of that kind already filed under another name would be
    // re-filed under itself, frames and all: ask first.
    const auto filed_under = [&]() -> std::optional<std::string> {
        // Looked up after the dialog has closed, so it uses the newest aliases read. If the string
        // "A" is filed under "B", adding "A" asks first; a name with no alias, or one filed under
        // itself, goes straight through.
        const auto found = aliases_.find({kind, name});
        if (found == aliases_.end() || found->second == name) return std::nullopt;
        return found->second;
    }();
    if (filed_under &&
        !ask(this, tr_equipment("Add component"),
             tr_equipment("“{raw}” is filed under “{name}”. File it under its own name?")
                 .replace(QStringLiteral("{raw}"), to_q(name))
                 .replace(QStringLiteral("{name}"), to_q(*filed_under))))
        return;
    // A component added by hand is stored as an alias of its name to itself; no separate kind of
    // record is used.
    write([kind, name](db::Session& s) { equipment::save_alias(s, kind, name, name); }, [this] { read_again(); });
}

void EquipmentPage::forget_name()
{
    const auto* current = current_component();
    // An unresolved name has no alias that could be deleted.
    if (!current || !current->resolved()) return;
    const auto usage = *current;
    write([usage](db::Session& s) { equipment::delete_alias(s, usage.kind, usage.raw_name); },
          [this] { read_again(); });
}

void EquipmentPage::describe_filter()
{
    const auto* current = current_filter();
    if (!current) return;
    const auto usage = *current;
    FilterDialog dialog(usage, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The result is taken while the dialog still exists; the closure then carries its own copy.
    const auto description = dialog.result_values();
    write([raw = usage.raw_name, description](db::Session& s) { filters::save_definition(s, raw, description); },
          [this] { read_again(); });
}

void EquipmentPage::merge_component()
{
    const auto* current = current_component();
    if (!current) return;
    const auto source = *current;
    // Merging stays within one kind and leaves out the source itself. The candidates are copies,
    // so they outlast a round that ends while one of the dialogs is open.
    std::vector<equipment::EquipmentUsage> candidates;
    for (const auto& c : components_)
        if (c.kind == source.kind && c.raw_name != source.raw_name) candidates.push_back(c);
    if (candidates.empty()) {
        QMessageBox::information(this, tr_equipment("Merge component"),
                                 tr_equipment("There is no other component of this type to merge into."));
        return;
    }
    QStringList names;
    for (const auto& c : candidates) names << to_q(c.display_name());
    bool ok = false;
    const QString chosen = QInputDialog::getItem(
        this, tr_equipment("Merge component"),
        tr_equipment("Merge “{source}” into:").replace(QStringLiteral("{source}"), to_q(source.display_name())), names,
        0, false, &ok);
    if (!ok) return;
    // The picker returns only the text, so the record is found again by the same display name that
    // was put into the list.
    const auto target = std::find_if(candidates.begin(), candidates.end(),
                                     [&](const auto& c) { return to_q(c.display_name()) == chosen; });
    if (target == candidates.end()) return;
    const auto merged = *target;
    if (!ask(this, tr_equipment("Merge components?"),
             tr_equipment("Merge “{source}” into “{target}”? Header values stay unchanged; KELDARY will treat both "
                          "as one component.")
                 .replace(QStringLiteral("{source}"), to_q(source.display_name()))
                 .replace(QStringLiteral("{target}"), chosen)))
        return;
    // Components are merged by display name, whereas merge_filter() passes raw names; the two
    // calls are not interchangeable.
    write([kind = source.kind, from = source.display_name(),
           into = merged.display_name()](db::Session& s) { equipment::merge_components(s, kind, from, into); },
          [this, wanted = std::make_pair(to_q(merged.kind), to_q(merged.raw_name))] {
              // Set before the new round is asked for, so that apply() finds it. The wish also
              // keeps apply() from taking its shortcut for unchanged records, which would leave
              // the merged component unselected.
              select_after_read_ = wanted;
              inventory_changed();
          });
}

void EquipmentPage::merge_filter()
{
    const auto* current = current_filter();
    if (!current) return;
    const auto source = *current;
    // Serves both the list of choices and the search for the chosen one. The two must form the
    // name in the same way, or a choice would match no candidate and the merge would end silently.
    const auto name_of = [](const filters::FilterUsage& f) { return to_q(f.display_name.value_or(f.label())); };
    std::vector<filters::FilterUsage> candidates;
    for (const auto& f : filters_)
        if (f.raw_name != source.raw_name) candidates.push_back(f);
    if (candidates.empty()) {
        QMessageBox::information(this, tr_equipment("Merge filter"),
                                 tr_equipment("There is no other filter to merge into."));
        return;
    }
    QStringList names;
    for (const auto& f : candidates) names << name_of(f);
    bool ok = false;
    const QString chosen = QInputDialog::getItem(
        this, tr_equipment("Merge filter"),
        tr_equipment("Merge “{source}” into:").replace(QStringLiteral("{source}"), name_of(source)), names, 0, false,
        &ok);
    if (!ok) return;
    const auto target =
        std::find_if(candidates.begin(), candidates.end(), [&](const auto& f) { return name_of(f) == chosen; });
    if (target == candidates.end()) return;
    const auto merged = *target;
    if (!ask(this, tr_equipment("Merge components?"),
             tr_equipment("Merge “{source}” into “{target}”? Header values stay unchanged; KELDARY will treat both "
                          "as one component.")
                 .replace(QStringLiteral("{source}"), name_of(source))
                 .replace(QStringLiteral("{target}"), chosen)))
        return;
    write([from = source.raw_name, into = merged.raw_name](db::Session& s) { filters::merge_filters(s, from, into); },
          [this, wanted = std::make_pair(QString(FILTER_KIND), to_q(merged.raw_name))] {
              // The raw name of the target is the rail's key for a filter, so the surviving entry
              // is selected once the new records are in.
              select_after_read_ = wanted;
              inventory_changed();
          });
}

}  // namespace keldary::ui
