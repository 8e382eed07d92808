// The Analysis profiles category of the settings page: the built-in profiles
// for reference and the user's own, created, edited, duplicated and deleted
// through the profile editor, each write off the window's thread.
#include "ui/settings/settings_page.h"

#include "base/logs.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/ingest/observing.h"
#include "domain/projects/fixed_profiles.h"
#include "ui/kit/components.h"
#include "ui/night/profile_names.h"
#include "ui/settings/analysis_dialog.h"
#include "ui/settings/settings_page_internal.h"
#include "ui/window/page_writes.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace keldary::ui {

// Puts a user's stored rules into one line of text, and tolerates an incomplete config: a missing
// part falls back to a default instead of failing. With lines Ha (enabled false) and OIII (an
// empty object), min_coverage 0.8 and no aggregate, the result is "OIII · every active line · 80%
// frame coverage".
QString profile_rules(const Json& config)
{
    QStringList active;
    if (config.is_object() && config.contains("lines") && config["lines"].is_object()) {
        for (const auto& item : config["lines"].items()) {
            const Json& line = item.value();
            // A line is active unless its entry is an object that holds an enabled value other
            // than true. The shape is tested first, so enabled is read only where it exists; a
            // bare value or an object without the key counts as active.
            const bool enabled = !line.is_object() || !line.contains("enabled") || line["enabled"] == true;
            if (enabled) active << to_q(item.key());
        }
    }
    const bool any = config.is_object() && config.contains("aggregate") && config["aggregate"] == "any_line";
    // With no numeric min_coverage the summary shows full coverage, 100%.
    double coverage = 1.0;
    if (config.is_object() && config.contains("min_coverage") && config["min_coverage"].is_number())
        coverage = config["min_coverage"].get<double>();
    // The three values go into one arg() call, which fills the placeholders in a single pass: a
    // percent sign inside a line's name is not taken for a placeholder, as it could be with
    // chained calls.
    return settings_tr("%1 · %2 · %3% frame coverage")
        .arg(active.isEmpty() ? settings_tr("No active lines") : active.join(QStringLiteral(", ")),
             any ? settings_tr("any active line") : settings_tr("every active line"),
             to_q(format_fixed(coverage * 100.0, 0)));
}

// Creates the widgets that the other profile methods use and connects them. Profiles may have
// arrived before this runs: show_profiles then just keeps them in profiles_, and the end of this
// method fills the list from there.
QWidget* SettingsPage::build_profiles()
{
    // scroll_page sets this pointer, so the column can be used only after that call.
    QVBoxLayout* column = nullptr;
    QWidget* area = scroll_page(column);
    profiles_header_ = new SectionHeader(
        settings_tr("Reusable analysis profiles"), column->parentWidget(),
        settings_tr(
            "An analysis profile is a named set of rules for a night: which spectral lines count, whether ORBEL or a "
            "manual time window is used, and how much of each exposure must lie inside that window. Applying a "
            "profile copies its rules, so later edits do not change earlier assessments."));
    column->addWidget(profiles_header_);
    auto* panel = new QFrame(column->parentWidget());
    panel->setObjectName("settingsProfilePanel");
    panel->setMinimumHeight(380);
    profiles_panel_ = panel;
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(theme::SPACE_LG);
    profile_list_ = new QListWidget(panel);
    profile_list_->setObjectName("analysisProfileList");
    profile_list_->setMinimumWidth(210);
    row->addWidget(profile_list_, 1);
    // Created without a parent, as are the labels and buttons below; adding them to layouts that
    // belong to the panel gives them their parents.
    auto* detail = new QFrame;
    detail->setObjectName("settingsProfileDetail");
    auto* detail_column = new QVBoxLayout(detail);
    detail_column->setContentsMargins(theme::SPACE_LG, theme::SPACE_LG, theme::SPACE_LG, theme::SPACE_LG);
    detail_column->setSpacing(theme::SPACE_SM);
    profile_title_ = new QLabel(settings_tr("Analysis profiles"));
    profile_title_->setObjectName("analysisConfigTitle");
    detail_column->addWidget(profile_title_);
    detail_column->addWidget(
        role_label(settings_tr("Select a profile to see its active spectral lines, decision rule and "
                               "required window coverage."),
                   "muted", true));
    profile_rules_ = new QLabel;
    profile_rules_->setObjectName("settingsProfileRules");
    profile_rules_->setWordWrap(true);
    detail_column->addWidget(profile_rules_);
    detail_column->addStretch(1);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(theme::SPACE_SM);
    new_profile_ = new QPushButton(settings_tr("New profile…"));
    new_profile_->setProperty("component", "primary-action");
    actions->addWidget(new_profile_);
    actions->addStretch(1);
    edit_profile_ = new QPushButton(settings_tr("Edit…"));
    duplicate_profile_ = new QPushButton(settings_tr("Duplicate…"));
    delete_profile_ = new QPushButton(settings_tr("Delete"));
    actions->addWidget(edit_profile_);
    actions->addWidget(duplicate_profile_);
    actions->addWidget(delete_profile_);
    detail_column->addLayout(actions);
    // Stretch 3 against the list's 1: the detail side gets about three quarters of the width to
    // share out.
    row->addWidget(detail, 3);
    column->addWidget(panel);
    column->addStretch(1);

    // Fires when the user moves through the list. While fill_profile_list rebuilds the rows it
    // blocks this signal and calls show_current_profile itself.
    connect(profile_list_, &QListWidget::currentItemChanged, this, [this] { show_current_profile(); });
    // A failure the library does not name is logged; the list then shows what is stored.
    auto guarded = [this](auto action) {
        // Wraps an action as a slot, because an exception must not escape into Qt's event loop.
        // The action is copied into the slot, since guarded's own argument is gone by the time a
        // button is clicked.
        return [this, action] {
            log::guard([&] {
                try {
                    action();
                } catch (...) {
                    // The reload has a guard of its own, so a second failure here does not replace
                    // the first exception, which the throw below passes on to the outer guard.
                    log::guard([&] { reload(); });
                    throw;
                }
            });
        };
    };
    // A double click can also land on a built-in row, where no button is enabled; edit_profile
    // finds no id for it and returns.
    connect(profile_list_, &QListWidget::itemDoubleClicked, this, guarded([this] { edit_profile(); }));
    connect(new_profile_, &QPushButton::clicked, this, guarded([this] { create_profile(false); }));
    connect(duplicate_profile_, &QPushButton::clicked, this, guarded([this] { create_profile(true); }));
    connect(edit_profile_, &QPushButton::clicked, this, guarded([this] { edit_profile(); }));
    connect(delete_profile_, &QPushButton::clicked, this, guarded([this] { delete_profile(); }));
    apply_visibility();
    // Before the first read the list stays empty, as the page's profiles are not known yet.
    if (has_report_)
        fill_profile_list();
    else
        show_current_profile();
    return area;
}

namespace {

// Where a built-in profile's key sits on its list item (a user's profile has
// its id under Qt::UserRole instead).
constexpr int BUILT_IN_KEY_ROLE = Qt::UserRole + 1;

// What a built-in profile decides: its lines depend on the night it is
// applied to, so they are described rather than listed.
QString built_in_rules(const QString& key)
{
    // The night's inputs are left empty because just the aggregate rule and the coverage are read
    // from the result; the lines are described from focus_line instead.
    const auto options = fixed_profiles::fixed_analysis_options(key.toStdString(), {}, std::string());
    const auto line = fixed_profiles::focus_line(key.toStdString());
    // The text holds %1 twice, and a single arg() fills both places with the line's name.
    const QString lines = line ? settings_tr("Only %1 (every line on a night without %1)").arg(to_q(*line))
                               : settings_tr("Every line of the night's filters");
    return settings_tr("%1 · %2 · %3% frame coverage")
        .arg(lines,
             options.aggregate() == analysis_options::AGGREGATE_ANY ? settings_tr("any active line")
                                                                    : settings_tr("every active line"),
             to_q(format_fixed(options.min_coverage() * 100.0, 0)));
}

}  // namespace

// Gives the id of the selected profile if it is one of the user's own. It is empty with no
// selection and on a built-in row, which carries no Qt::UserRole data; callers rely on this to
// keep built-in profiles from being edited, duplicated or deleted.
std::optional<int64_t> SettingsPage::current_profile_id()
{
    const auto* item = profile_list()->currentItem();
    if (!item || !item->data(Qt::UserRole).isValid()) return std::nullopt;
    return item->data(Qt::UserRole).toLongLong();
}

// The counterpart of current_profile_id: fill_profile_list gives a row one of the two roles, so
// for a selected row exactly one of these two methods has a value.
std::optional<QString> SettingsPage::current_built_in_profile()
{
    const auto* item = profile_list()->currentItem();
    if (!item || !item->data(BUILT_IN_KEY_ROLE).isValid()) return std::nullopt;
    return item->data(BUILT_IN_KEY_ROLE).toString();
}

// Brings the title, the rules and the three buttons in line with the selected row. It looks the
// profile up by id in profiles_, so that vector has to be current before this is called.
void SettingsPage::show_current_profile()
{
    const auto id = current_profile_id();
    // Points into profiles_ and is good for this call only, as show_profiles replaces the vector.
    const analysis_profiles::AnalysisProfile* current = nullptr;
    for (const auto& profile : profiles_)
        if (id && profile.id == *id) current = &profile;
    // Set before the early returns below, so the buttons are also switched off for a built-in row
    // and for an empty selection.
    for (auto* button : {edit_profile_, duplicate_profile_, delete_profile_}) button->setEnabled(current != nullptr);
    if (const auto key = current_built_in_profile()) {
        profile_title_->setText(settings_tr("%1 (built-in)").arg(fixed_profile_label(*key)));
        profile_rules_->setText(built_in_rules(*key) + QStringLiteral("\n\n") +
                                settings_tr("Built-in profiles cannot be changed. Apply them to a night or a "
                                            "whole project in the project's Nights tab."));
        return;
    }
    // Reached with no row selected, which is how fill_profile_list leaves the list when the user
    // has no profiles, and before the first read.
    if (!current) {
        profile_title_->setText(settings_tr("No profiles of your own yet"));
        profile_rules_->setText(settings_tr("The built-in profiles are listed for reference. Create a profile for "
                                            "rules you want to reuse across projects."));
        return;
    }
    profile_title_->setText(to_q(current->name));
    profile_rules_->setText(profile_rules(current->config));
}

// Takes the new profiles over and redraws if the category has been built. Without the test, a
// report that arrives before build_profiles would use a list that does not exist yet.
void SettingsPage::show_profiles(std::vector<analysis_profiles::AnalysisProfile> profiles)
{
    profiles_ = std::move(profiles);
    if (profile_list_) fill_profile_list();
}

// Rebuilds the rows from profiles_ and keeps the selection by identity rather than by row number,
// as rows can shift when profiles are added, renamed or deleted.
void SettingsPage::fill_profile_list()
{
    // Both selections have to be read before clear(), which removes the items that hold them.
    const auto remembered = current_profile_id();
    const auto remembered_built_in = current_built_in_profile();
    // clear() and setCurrentRow() would otherwise emit currentItemChanged and refresh the details
    // in the middle of the rebuild; one explicit call at the end does it instead.
    const QSignalBlocker blocker(profile_list_);
    profile_list_->clear();
    // The fallback is the user's first profile, or no row if there is none. With ids 4, 7 and 9
    // and 9 remembered, row 2 is selected; if 9 has been deleted, the selection goes to row 0.
    int current = profiles_.empty() ? -1 : 0;
    for (size_t i = 0; i < profiles_.size(); ++i) {
        // An item constructed with the list as its parent appends itself, so row i stands for
        // profiles_[i] and the built-in rows come after them.
        auto* item = new QListWidgetItem(to_q(profiles_[i].name), profile_list_);
        item->setData(Qt::UserRole, qlonglong(profiles_[i].id));
        if (remembered && profiles_[i].id == *remembered) current = int(i);
    }
    // The profiles the night review offers, after the user's own: shown so
    // the list holds every profile in use, marked and read-only.
    for (auto key_view : fixed_profiles::PROFILE_KEYS) {
        // The length is passed explicitly, as a view need not end in a null character.
        const QString key = QString::fromLatin1(key_view.data(), qsizetype(key_view.size()));
        auto* item = new QListWidgetItem(settings_tr("%1 (built-in)").arg(fixed_profile_label(key)), profile_list_);
        item->setData(BUILT_IN_KEY_ROLE, key);
        item->setToolTip(settings_tr("Built-in profile, read-only"));
        // The built-in rows start after the user's own, so the row number is taken from the list
        // and not from the loop.
        if (remembered_built_in && *remembered_built_in == key) current = profile_list_->row(item);
    }
    profile_list_->setCurrentRow(current);
    show_current_profile();
}

// Runs the editor modally. exec() spins its own event loop, so the page can receive new profiles
// while the dialog is open; the callers therefore hold copies and not pointers into profiles_.
bool SettingsPage::run_editor(AnalysisProfileEditor& editor) { return editor.exec() == QDialog::Accepted; }

// Gives the editor what it needs from the page: the names already in use, the observing sites and
// a way to show warnings. It has to run before run_editor.
void SettingsPage::prepare_editor(AnalysisProfileEditor& editor, std::optional<int64_t> editing) const
{
    std::vector<std::string> taken;
    // The profile being edited is left out, or keeping its own name would count as a clash. Names
    // are normalized before they are handed over. The set reflects profiles_ at this moment, so
    // write_profiles still handles a name that the store refuses.
    for (const auto& profile : profiles_)
        if (!editing || profile.id != *editing) taken.push_back(analysis_profiles::normalize(profile.name));
    editor.set_taken_names(std::move(taken));
    std::vector<std::pair<QString, QString>> sites;
    for (const auto& site :
         db::session_scope([](db::Session& s) { return db::select<db::ObservingSite>(s, "ORDER BY name, id"); })) {
        // The zone is dereferenced only after it has been found usable. A site without a usable
        // one stays in the list with an empty zone.
        const bool zoned = observing::usable_time_zone(site.timezone);
        sites.emplace_back(to_q(site.name), zoned ? to_q(*site.timezone) : QString());
    }
    editor.set_sites(sites);
    // prepare_editor is const and warn is not, hence the cast. The callback holds the page, which
    // outlives the editor on the caller's stack.
    editor.warn = [this](const QString& title, const QString& text) {
        const_cast<SettingsPage*>(this)->warn(title, text);
    };
}

namespace {

// Keys of the map that with_profiles fills on the writing side and write_profiles reads on the
// window's side.
const QString MADE_KEY = QStringLiteral("made");
const QString PROFILES_KEY = QStringLiteral("profiles");

// A profile write and the list it leaves, read in the same unit of work.
QVariant with_profiles(db::Session& s, std::optional<int64_t> made = std::nullopt)
{
    // The list is read after the write through the same session, so it already contains the
    // change. The id of a new profile is added only for a creation.
    QVariantMap answer{{PROFILES_KEY, QVariant::fromValue(analysis_profiles::profiles(s))}};
    if (made) answer.insert(MADE_KEY, qlonglong(*made));
    return answer;
}

}  // namespace

// The common path for creating, editing and deleting. The body runs later and away from the
// window's thread, so it must own copies of what it uses and must not touch widgets; the two
// callbacks update the page.
void SettingsPage::write_profiles(std::function<QVariant(db::Session&)> body, bool sites_requested, bool clear_choice)
{
    writes_->submit(
        PageWrites::refusable<analysis_profiles::DuplicateProfileName>(std::move(body)),
        [this, sites_requested, clear_choice](const QVariant& answer) {
            // A duplicate name is an expected answer and not a failure: the user is told, the list
            // stays as it was and changed() is not emitted.
            if (PageWrites::refused(answer)) {
                warn(settings_tr("Name already in use"), settings_tr("Choose a unique profile name."));
                return;
            }
            const QVariantMap done = answer.toMap();
            // Has to precede show_profiles, which remembers the current row. Once cleared, the
            // refilled list starts at the user's first profile, or at no row if none is left.
            if (clear_choice) profile_list_->setCurrentRow(-1);
            show_profiles(done.value(PROFILES_KEY).value<std::vector<analysis_profiles::AnalysisProfile>>());
            // Comes after show_profiles because the new profile's row does not exist before that.
            // Built-in rows read as 0 in this comparison, so it relies on a new id not being 0.
            if (done.contains(MADE_KEY)) {
                const qlonglong made = done.value(MADE_KEY).toLongLong();
                for (int row = 0; row < profile_list_->count(); ++row)
                    if (profile_list_->item(row)->data(Qt::UserRole).toLongLong() == made)
                        profile_list_->setCurrentRow(row);
            }
            emit changed();
            // Sent after a successful write, so a refused or failed one leaves the user on this
            // category.
            if (sites_requested) emit section_requested(QStringLiteral("sites"));
        },
        [this](const QString& message) {
            // Nothing was stored: the list shows what is.
            log::get("keldary.ui.settings").error("storing an analysis profile failed: " + message.toStdString());
            reload();
        });
}

// Opens the editor empty, or prefilled from the selected profile when duplicating, and stores the
// result as a new profile.
void SettingsPage::create_profile(bool duplicate)
{
    std::optional<analysis_profiles::AnalysisProfile> source;
    if (duplicate) {
        const auto id = current_profile_id();
        // Copies the profile, as profiles_ can be replaced while the dialog is open.
        for (const auto& profile : profiles_)
            if (id && profile.id == *id) source = profile;
        if (!source) return;
    }
    AnalysisProfileEditor editor(source, this, QString());
    // Only a suggestion: a second duplicate of "Narrowband" proposes "Narrowband copy" again,
    // which is by then among the taken names passed on the next line.
    if (source) editor.name_field()->setText(settings_tr("%1 copy").arg(to_q(source->name)));
    prepare_editor(editor, std::nullopt);
    if (!run_editor(editor)) return;
    // Copied out because the editor is destroyed when this method returns, possibly before the
    // write has run.
    const auto name = editor.profile_name();
    const auto options = editor.options();
    write_profiles(
        [name, options](db::Session& s) { return with_profiles(s, analysis_profiles::create(s, name, options).id); },
        editor.sites_requested());
}

void SettingsPage::edit_profile()
{
    const auto id = current_profile_id();
    std::optional<analysis_profiles::AnalysisProfile> current;
    for (const auto& profile : profiles_)
        if (id && profile.id == *id) current = profile;
    if (!current) return;
    AnalysisProfileEditor editor(current, this);
    prepare_editor(editor, current->id);
    if (!run_editor(editor)) return;
    const auto name = editor.profile_name();
    const auto options = editor.options();
    // Rename and rules in one unit: a refused name stores neither.
    write_profiles(
        [name, options, current = *current](db::Session& s) {
            // An unchanged name skips the rename. The comparison is with the name as it was when
            // the editor opened, and it is exact, so a change of case alone is a rename.
            if (name != current.name) analysis_profiles::rename(s, current.id, name);
            analysis_profiles::update(s, current.id, options);
            return with_profiles(s);
        },
        editor.sites_requested());
}

void SettingsPage::delete_profile()
{
    const auto id = current_profile_id();
    std::optional<analysis_profiles::AnalysisProfile> current;
    for (const auto& profile : profiles_)
        if (id && profile.id == *id) current = profile;
    if (!current) return;
    // The question comes before anything is submitted; declining leaves both the store and the
    // selection untouched.
    if (!confirm(settings_tr("Delete analysis profile"),
                 settings_tr("Delete “%1”? Nights already configured with it keep their copied rules.")
                     .arg(to_q(current->name))))
        return;
    // The final true asks write_profiles to clear the selection, which still points at the deleted
    // profile.
    write_profiles(
        [deleted = current->id](db::Session& s) {
            analysis_profiles::delete_profile(s, deleted);
            return with_profiles(s);
        },
        false, true);
}

}  // namespace keldary::ui
