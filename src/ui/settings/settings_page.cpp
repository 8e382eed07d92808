// The settings page itself: its rail of categories, each category built on
// its first choice, the one read that feeds them all and what the ORBEL switch
// shows or hides across them. Each category lives in its own file
// (settings_page_general, _projects, _orbel, _profiles).
#include "ui/settings/settings_page.h"

#include "base/logs.h"
#include "db/engine.h"
#include "ui/kit/components.h"
#include "ui/kit/icons.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/settings/settings_page_internal.h"
#include "ui/window/background_job.h"
#include "ui/window/page_writes.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <memory>

namespace keldary::ui {

// What one reload of the page reads, off the window's thread.
struct SettingsReading {
    // The catalogue's mark when the read was asked for.
    std::optional<db::CatalogueMark> version;
    // Absent when nothing was committed since the rows shown were read.
    std::optional<std::vector<projects::ProjectVisibility>> projects;
    std::vector<analysis_profiles::AnalysisProfile> profiles;
    std::vector<PreviewSite> sites;
    // Read for the page's first answer only: the switch and the stored
    // thresholds, and why the stored ones cannot be used, when so.
    std::optional<features::Features> features;
    std::optional<settings::AssessmentSettings> stored;
    std::optional<std::string> broken;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(std::shared_ptr<const keldary::ui::SettingsReading>)

namespace keldary::ui {

namespace settings_detail {

QString settings_tr(const char* text) { return QCoreApplication::translate("SettingsPage", text); }

QLabel* role_label(const QString& text, const char* role, bool wrap)
{
    auto* label = new QLabel(text);
    label->setProperty("role", role);
    label->setWordWrap(wrap);
    return label;
}

Card* settings_card()
{
    auto* card = new Card(QStringLiteral("true"), nullptr, theme::SPACE_LG);
    card->setMaximumWidth(SettingsPage::CARD_WIDTH);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return card;
}

}  // namespace settings_detail

// ---------------------------------------------------------------------------
// The page

namespace {

struct RailEntry {
    const char* key;
    const char* label;
    const char* icon;
};
const RailEntry CATEGORIES[] = {
    {"general", QT_TRANSLATE_NOOP("SettingsPage", "General"), "settings"},
    {"projects", QT_TRANSLATE_NOOP("SettingsPage", "Projects"), "projects"},
    {"orbel", QT_TRANSLATE_NOOP("SettingsPage", "ORBEL assessment"), "orbel-guide"},
    {"profiles", QT_TRANSLATE_NOOP("SettingsPage", "Analysis profiles"), "planner"},
};

}  // namespace

SettingsPage::SettingsPage(QWidget* parent)
    : LoadingPage(parent,
                  PageCapability::Reload | PageCapability::Changed | PageCapability::ShowCategory |
                      PageCapability::SetAppearance | PageCapability::RefreshAppearanceIcons |
                      PageCapability::Shutdown),
      read_job_(new BackgroundJob(QStringLiteral("settings-read"), this)),
      writes_(new PageWrites(QStringLiteral("settings-write"), this))
{
    // Every project's figures are read again after a commit: the window goes
    // on meanwhile, and closing it ends the read at once.
    read_job_->set_stops_statements(true);
    connect(read_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            if (const auto read = v.value<std::shared_ptr<const SettingsReading>>()) apply(*read);
        });
    });
    connect(read_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        log::get("keldary.ui.settings").error("reading the settings page failed: " + message.toStdString());
        error_ = message;
        emit failed(message);
    });
    // The page hands the sheet on to its header, its category list and its
    // categories, none of which takes widgets of new kinds once shown: each
    // carries only the rules it uses, and the header and the list, shown
    // whenever a design is chosen, parse that much less at the click.
    theme::give_sheet_to_children(this, true);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(theme::SPACE_XL, theme::SPACE_LG, theme::SPACE_XL, theme::SPACE_LG);
    page->setSpacing(theme::SPACE_LG);
    page->addWidget(new PageHeader(
        settings_tr("Settings"),
        settings_tr(
            "Choose how KELDARY looks and speaks, and manage the reusable rules used by the exposure assessment."),
        this, settings_tr("Application")));

    rail_ = new QListWidget(this);
    rail_->setProperty("component", "settings-categories");
    rail_->setItemDelegate(new SelectionOnlyDelegate(rail_));
    rail_->setIconSize(QSize(20, 20));
    rail_->setMinimumWidth(190);
    rail_->setMaximumWidth(220);
    rail_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rail_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    for (const auto& category : CATEGORIES) {
        auto* item = new QListWidgetItem(navigation_icon(category.icon), settings_tr(category.label), rail_);
        item->setData(Qt::UserRole, QString::fromLatin1(category.key));
        rail_items_[category.key] = item;
        rail_icon_kinds_[category.key] = category.icon;
    }

    stack_ = new QStackedWidget(this);
    // Each category carries the design by itself: a design is chosen on this
    // page, and with one sheet for the whole page every category opened
    // before was re-styled at each click, though only one is shown.
    theme::give_sheet_to_children(stack_, true);
    // An empty stand-in holds each category's place until it is built.
    for (int i = 0; i < CATEGORY_COUNT; ++i) stack_->addWidget(new QWidget(stack_));
    project_model_ = make_project_model(this);
    connect(project_model_, &RecordTableModel::check_toggled, this,
            [this](int column, const Record& record, bool checked) {
                // Copy: reloading replaces the record the model handed over.
                const Record held = record;
                log::guard([&] { on_project_check(column, held, checked); });
            });
    connect(rail_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0) return;
        ensure_built(row);
        stack_->setCurrentIndex(row);
    });
    rail_->setCurrentRow(GENERAL);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(theme::SPACE_LG);
    row->addWidget(rail_);
    row->addWidget(stack_, 1);
    page->addLayout(row, 1);

    apply_visibility();
    reload();
}

void SettingsPage::ensure_built(int category)
{
    if (category < 0 || category >= CATEGORY_COUNT || built_[category]) return;
    built_[category] = true;
    QWidget* page = nullptr;
    switch (Category(category)) {
    case GENERAL: page = build_general(); break;
    case PROJECTS: page = build_projects(); break;
    case ORBEL: page = build_orbel(); break;
    case PROFILES: page = build_profiles(); break;
    case CATEGORY_COUNT: return;
    }
    QWidget* stand_in = stack_->widget(category);
    stack_->insertWidget(category, page);
    stack_->removeWidget(stand_in);
    delete stand_in;
}

QWidget* SettingsPage::scroll_page(QVBoxLayout*& column)
{
    auto* content = new QWidget;
    column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, theme::SPACE_LG, theme::SPACE_LG);
    column->setSpacing(theme::SPACE_LG);
    // Inside the stack from the start: each control added below then takes
    // the page's style once, as it is added, instead of once in a parentless
    // tab and again when the tab joins the page.
    auto* area = new ResponsiveScrollArea(stack_);
    // At the stack's size from the start: its wrapped texts are then laid
    // out once at the width they are shown at, not first at a stand-in's.
    area->resize(stack_->size());
    area->set_content(content);
    return area;
}

bool SettingsPage::confirm(const QString& title, const QString& text)
{
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
        QMessageBox::Yes;
}

void SettingsPage::warn(const QString& title, const QString& text) { QMessageBox::warning(this, title, text); }

void SettingsPage::apply_visibility()
{
    const bool on = features_.orbel;
    for (QWidget* part : {thresholds_header_, thresholds_block_, profiles_header_, profiles_panel_})
        if (part) part->setVisible(on);
    QListWidgetItem* profiles = rail_items_.at(QStringLiteral("profiles"));
    const bool was_current = rail_->currentItem() == profiles;
    profiles->setHidden(!on);
    if (!on && was_current) rail_->setCurrentRow(rail_->row(profiles) - 1);
}

void SettingsPage::reload()
{
    // The window's answer to the page's own commit waits for its write.
    if (writes_->hold_reload([this] { reload(); })) return;
    // With nothing committed since the project rows shown were read, they
    // are not read again. The mark is the engine's observing connection's,
    // which sees every commit of any connection or process and opens no unit
    // of work on the window's thread. It is taken before the read, so a
    // commit landing during the read makes the next reload read again.
    const auto version = db::catalogue_mark();
    const bool projects_again = !version || version != projects_read_at_;
    const bool stored_again = !stored_shown_;
    read_job_->request([version, projects_again, stored_again](JobContext&) {
        auto read = std::make_shared<SettingsReading>();
        read->version = version;
        db::session_scope([&](db::Session& s) {
            if (stored_again) {
                read->features = features::load(s);
                try {
                    read->stored = settings::load(s);
                } catch (const KeldaryError& e) {
                    // A stored row that breaks a rule must not keep the one
                    // page that can mend it from opening: show the defaults
                    // and say why.
                    read->stored = settings::DEFAULTS;
                    read->broken = e.message();
                }
            }
            if (projects_again) read->projects = projects::overview(s);
            read->profiles = analysis_profiles::profiles(s);
            read->sites = preview_sites(s);
        });
        return QVariant::fromValue(std::shared_ptr<const SettingsReading>(std::move(read)));
    });
}

void SettingsPage::shutdown()
{
    read_job_->stop();
    writes_->stop();
}

bool SettingsPage::loading() const { return read_job_->loading() || writes_->busy(); }

void SettingsPage::apply(const SettingsReading& read)
{
    has_report_ = true;
    error_.clear();
    if (read.projects) {
        show_projects(*read.projects);
        projects_read_at_ = read.version;
    }
    show_profiles(read.profiles);
    // Sites may have been added or changed on the sites page meanwhile; the
    // form, the switch and the stored tunables, once shown, stay as they are.
    sites_ = read.sites;
    if (!stored_shown_ && read.features && read.stored) show_stored(*read.features, *read.stored, read.broken);
    describe();
    emit loaded();
}

void SettingsPage::show_category(const QString& key)
{
    const auto it = rail_items_.find(key);
    if (it == rail_items_.end() || it->second->isHidden()) return;
    rail_->setCurrentItem(it->second);
}

QString SettingsPage::current_category() const
{
    const auto* item = rail_->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

}  // namespace keldary::ui
