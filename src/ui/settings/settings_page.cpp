#include "ui/settings/settings_page.h"

#include "base/logs.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/context/sites.h"
#include "domain/figures/stats.h"
#include "domain/ingest/observing.h"
#include "domain/projects/fixed_profiles.h"
#include "domain/projects/visibility.h"
#include "ui/kit/components.h"
#include "ui/kit/icons.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/night/profile_names.h"
#include "ui/settings/analysis_dialog.h"
#include "ui/window/background_job.h"
#include "ui/window/guide.h"
#include "ui/window/page_writes.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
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

namespace {

QString settings_tr(const char* text) { return QCoreApplication::translate("SettingsPage", text); }

QString fixed2(double value) { return to_q(format_fixed(value, 2)); }

QLabel* role_label(const QString& text, const char* role, bool wrap = false)
{
    auto* label = new QLabel(text);
    label->setProperty("role", role);
    label->setWordWrap(wrap);
    return label;
}

QFrame* divider()
{
    auto* line = new QFrame;
    line->setObjectName("sectionRule");
    line->setFrameShape(QFrame::HLine);
    return line;
}

Card* settings_card()
{
    auto* card = new Card(QStringLiteral("true"), nullptr, theme::SPACE_LG);
    card->setMaximumWidth(SettingsPage::CARD_WIDTH);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return card;
}

QDoubleSpinBox* threshold_box(double low, double high)
{
    auto* box = new QDoubleSpinBox;
    box->setRange(low, high);
    box->setDecimals(2);
    box->setSingleStep(0.05);
    box->setMaximumWidth(132);
    // Its height is measured once it sits in its field on the page (see
    // keep_readable): measured here, alone, the box would be a window of its
    // own and take the whole style sheet for itself.
    return box;
}

// A spin box holds two decimals; the saved record takes exactly what it shows.
double two_decimals(const QDoubleSpinBox* box) { return round_half_even(box->value(), 2); }

}  // namespace

// ---------------------------------------------------------------------------
// Small widgets

PreferenceButton::PreferenceButton(const QString& text, const QString& icon_kind, const QString& description,
                                   QWidget* parent)
    : QToolButton(parent), kind_(icon_kind)
{
    setCheckable(true);
    setText(text);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(28, 28));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setProperty("component", "preference-choice");
    setToolTip(description);
    setAccessibleDescription(description);
    setAccessibleName(text);
    refresh_icon();
}

void PreferenceButton::refresh_icon() { setIcon(preference_icon(kind_)); }

namespace settings_detail {

void SelectionOnlyDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem copy(option);
    copy.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, copy, index);
}

ResponsiveScrollArea::ResponsiveScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fit(); });
}

void ResponsiveScrollArea::set_content(QWidget* widget)
{
    setWidget(widget);
    fit();
}

void ResponsiveScrollArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fit();
}

void ResponsiveScrollArea::fit()
{
    QWidget* content = widget();
    if (!content || fitting_) return;
    fitting_ = true;
    const int width = std::max(1, viewport()->width());
    if (content->minimumWidth() != width || content->maximumWidth() != width) content->setFixedWidth(width);
    fitting_ = false;
}

ReadableWrappedLabel::ReadableWrappedLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setWordWrap(true);
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ReadableWrappedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    keep_readable(event->size().width());
}

void ReadableWrappedLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    keep_readable(width());
}

void ReadableWrappedLabel::keep_readable(int width)
{
    if (adjusting_) return;
    adjusting_ = true;
    const int line = fontMetrics().height();
    setMinimumHeight(std::max({1, line, heightForWidth(std::max(1, width))}));
    adjusting_ = false;
}

ThresholdField::ThresholdField(const QString& title, const QString& description, QDoubleSpinBox* box,
                               const QString& unit, QWidget* parent)
    : QWidget(parent), box_(box)
{
    setProperty("component", "threshold-field");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, theme::SPACE_XS, 0, theme::SPACE_XS);
    column->setSpacing(theme::SPACE_XS);
    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(theme::SPACE_SM);
    title_ = role_label(title, "strong");
    heading->addWidget(title_);
    heading->addStretch(1);
    heading->addWidget(box_);
    unit_ = role_label(unit, "caption");
    unit_->setProperty("component", "threshold-unit");
    heading->addWidget(unit_, 0, Qt::AlignVCenter);
    column->addLayout(heading);
    description_ = role_label(description, "muted", true);
    column->addWidget(description_);
    // Measured when shown, inside the page and styled with it: measuring the
    // field here, before it has a parent, made it a window that parsed the
    // whole style sheet for itself, which was much of the time the page took
    // to open the first time.
}

void ThresholdField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    keep_readable(event->size().width());
}

void ThresholdField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    keep_readable(width());
}

void ThresholdField::keep_readable(int width)
{
    if (adjusting_) return;
    adjusting_ = true;
    const auto margins = layout()->contentsMargins();
    const int text_width = std::max(1, width - margins.left() - margins.right());
    const int described =
        std::max({1, description_->fontMetrics().height(), description_->heightForWidth(text_width)}) + theme::SPACE_XS;
    description_->setMinimumHeight(described);
    box_->setMinimumHeight(box_->minimumSizeHint().height());
    const int heading =
        std::max({title_->sizeHint().height(), box_->minimumSizeHint().height(), unit_->sizeHint().height()});
    setMinimumHeight(margins.top() + heading + layout()->spacing() + described + margins.bottom());
    adjusting_ = false;
}

}  // namespace settings_detail

using settings_detail::ReadableWrappedLabel;
using settings_detail::ResponsiveScrollArea;
using settings_detail::SelectionOnlyDelegate;
using settings_detail::ThresholdField;

// ---------------------------------------------------------------------------
// Threshold preview

std::vector<PreviewSite> preview_sites(db::Session& db)
{
    std::vector<PreviewSite> sites;
    auto& st = db.prepare(
        "SELECT name, sqm, bortle, threshold_broadband, threshold_narrowband FROM observing_site ORDER BY name");
    while (st.step()) {
        PreviewSite site;
        site.name = st.get_text(0);
        site.sky = sites::sky_brightness(st.get_opt_double(1), st.get_opt_double(2));
        site.threshold_broadband = st.get_opt_double(3);
        site.threshold_narrowband = st.get_opt_double(4);
        sites.push_back(std::move(site));
    }
    st.reset();
    return sites;
}

QString escape_html(const QString& text)
{
    // toHtmlEscaped leaves the single quote, which would end a quoted attribute.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

QString threshold_preview(const settings::AssessmentSettings& form, const std::vector<PreviewSite>& sites)
{
    if (sites.empty()) return settings_tr("No sites described yet. A site needs a sky before it can be judged.");
    const QString mark = settings_tr(" (site)");
    QString html = QStringLiteral("<table cellpadding='4' cellspacing='0'>");
    html += QStringLiteral("<tr><th align='left'>%1</th><th align='left'>%2</th><th align='left'>%3</th>"
                           "<th align='left'>%4</th></tr>")
                .arg(settings_tr("Site"), settings_tr("Sky"), settings_tr("Broadband"), settings_tr("Narrowband"));
    for (const auto& site : sites) {
        const QString name = escape_html(to_q(site.name));
        if (!site.sky) {
            html += QStringLiteral("<tr><td>%1</td><td colspan='3'>%2</td></tr>")
                        .arg(name, settings_tr("no sky brightness - nights stay unjudged"));
            continue;
        }
        const auto at_site = form.for_site(*site.sky, site.threshold_broadband, site.threshold_narrowband);
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3%4</td><td>%5%6</td></tr>")
                    .arg(name, fixed2(*site.sky), fixed2(at_site.threshold_broadband()),
                         site.threshold_broadband ? mark : QString(), fixed2(at_site.threshold_narrowband()),
                         site.threshold_narrowband ? mark : QString());
    }
    html += QStringLiteral("</table>");
    return html;
}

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

struct Choice {
    const char* kind;
    const char* text;
    const char* description;
};
const Choice CHOICES[] = {
    {"dark", QT_TRANSLATE_NOOP("SettingsPage", "Dark"),
     QT_TRANSLATE_NOOP("SettingsPage", "Use the low-glare dark interface.")},
    {"light", QT_TRANSLATE_NOOP("SettingsPage", "Light"),
     QT_TRANSLATE_NOOP("SettingsPage", "Use the bright interface with dark text.")},
    {"system", QT_TRANSLATE_NOOP("SettingsPage", "System"),
     QT_TRANSLATE_NOOP("SettingsPage", "Follow the language selected in the operating system.")},
    {"de", QT_TRANSLATE_NOOP("SettingsPage", "German"),
     QT_TRANSLATE_NOOP("SettingsPage", "Always start KELDARY in German.")},
    {"en", QT_TRANSLATE_NOOP("SettingsPage", "English"),
     QT_TRANSLATE_NOOP("SettingsPage", "Always start KELDARY in English.")},
};

const QStringList LANGUAGES = {QStringLiteral("system"), QStringLiteral("de"), QStringLiteral("en")};

// The syncing flag is cleared however set_appearance leaves.
class SyncingScope {
public:
    explicit SyncingScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~SyncingScope() { flag_ = false; }
    SyncingScope(const SyncingScope&) = delete;
    SyncingScope& operator=(const SyncingScope&) = delete;

private:
    bool& flag_;
};

// The projects' rows live in the page from its first read on; their table
// is built only when the category is first chosen.
RecordTableModel* make_project_model(QObject* parent)
{
    using projects::ProjectVisibility;
    auto col = columns_for<ProjectVisibility>();
    std::vector<Column> columns = {
        col(settings_tr("Project"),
            [](const ProjectVisibility& p) {
                if (!p.mosaic_name) return to_q(p.name);
                return settings_tr("%1  (panel of %2)").arg(to_q(p.name), to_q(*p.mosaic_name));
            }),
        col(settings_tr("Nights"), &ProjectVisibility::nights).right(),
        col(settings_tr("Integration"),
            [](const ProjectVisibility& p) {
                return p.integration_seconds == 0.0
                    ? QStringLiteral("-")
                    : decimals_in_language(stats::format_duration(p.integration_seconds));
            })
            .right()
            .sort_by(&ProjectVisibility::integration_seconds),
        col(settings_tr("Last night"),
            [](const ProjectVisibility& p) { return p.last_night ? to_q(*p.last_night) : QStringLiteral("-"); }),
        col(settings_tr("Hidden"), [](const ProjectVisibility&) { return QString(); })
            .center()
            .checked(&ProjectVisibility::hidden)
            .checkable([](const ProjectVisibility&) { return true; }),
        col(settings_tr("In the capture figures"), [](const ProjectVisibility&) { return QString(); })
            .center()
            .checked([](const ProjectVisibility& p) { return p.counts(); })
            .checkable(&ProjectVisibility::hidden),
    };
    RecordTableModel::Options options;
    options.muted = [](const Record& r) { return r.as<ProjectVisibility>().hidden; };
    return new RecordTableModel(std::move(columns), {}, options, parent);
}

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

PreferenceButton* SettingsPage::add_choice(const QString& kind, QButtonGroup* group, QLayout* row)
{
    for (const auto& choice : CHOICES) {
        if (kind != QLatin1String(choice.kind)) continue;
        auto* button = new PreferenceButton(settings_tr(choice.text), kind, settings_tr(choice.description));
        group->addButton(button);
        row->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, button] { on_choice_clicked(button); });
        return button;
    }
    return nullptr;
}

QWidget* SettingsPage::build_general()
{
    QVBoxLayout* column = nullptr;
    QWidget* area = scroll_page(column);
    column->addWidget(new SectionHeader(settings_tr("Appearance and language"), column->parentWidget(),
                                        settings_tr("These choices apply to the whole application. The design changes "
                                                    "immediately; a language change is used after the next start.")));
    auto* cards = new QVBoxLayout;
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(theme::SPACE_LG);
    // Measured below, so placed in the page first: a card measured without a
    // parent is styled as a window of its own.
    column->addLayout(cards);

    auto make_card = [&](const QString& title, const QString& text, const QStringList& kinds,
                         std::map<QString, PreferenceButton*>& into) {
        Card* card = settings_card();
        card->add(role_label(title, "strong"));
        card->add(role_label(text, "muted", true));
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(theme::SPACE_SM);
        auto* group = new QButtonGroup(card);
        group->setExclusive(true);
        for (const auto& kind : kinds) into[kind] = add_choice(kind, group, buttons);
        buttons->addStretch(1);
        card->body->addLayout(buttons);
        cards->addWidget(card);
        card->setMinimumHeight(card->sizeHint().height());
    };
    make_card(
        settings_tr("Design"),
        settings_tr("Dark reduces glare during night work. Light gives stronger contrast in a bright room. The choice "
                    "changes only the interface, never images or data."),
        theme::MODES, theme_buttons_);
    make_card(
        settings_tr("Language"),
        settings_tr("System follows the operating-system language. A fixed choice keeps KELDARY in German or English; "
                    "it takes effect after the next start."),
        LANGUAGES, language_buttons_);
    even_widths();
    column->addStretch(1);
    return area;
}

void SettingsPage::even_widths()
{
    std::vector<PreferenceButton*> all;
    for (auto& [kind, button] : theme_buttons_) all.push_back(button);
    for (auto& [kind, button] : language_buttons_) all.push_back(button);
    int widest = 0;
    for (auto* button : all) {
        button->ensurePolished();
        widest = std::max(widest, button->sizeHint().width());
    }
    for (auto* button : all) button->setMinimumWidth(widest);
}

void SettingsPage::on_choice_clicked(PreferenceButton* button)
{
    if (!button->isChecked() || syncing_) return;
    if (theme::is_mode(button->kind()) && theme_buttons_.count(button->kind()))
        emit theme_selected(button->kind() == QLatin1String("light"));
    else
        emit language_selected(button->kind());
}

QWidget* SettingsPage::build_projects()
{
    QVBoxLayout* column = nullptr;
    QWidget* area = scroll_page(column);
    column->addWidget(new SectionHeader(
        settings_tr("Projects in the project view"), column->parentWidget(),
        settings_tr(
            "A hidden project leaves the project list. Nothing is deleted and no figure changes: its nights and its "
            "integration time go on counting towards the capture figures until you say otherwise here. Hiding a "
            "mosaic hides its panels with it.")));

    TableOptions table_options;
    table_options.selection_mode = QAbstractItemView::NoSelection;
    table_options.flex_column = 0;
    auto* table = make_table(project_model_, table_options, column->parentWidget());
    table->setMinimumHeight(260);
    table->sortByColumn(0, Qt::AscendingOrder);
    auto* empty = new EmptyState(
        settings_tr("No projects yet"),
        settings_tr(
            "Read a capture folder first. Every project KELDARY finds can be hidden from the project list here."),
        column->parentWidget(), QStringLiteral("◇"));
    project_stack_ = new TableStack(table, empty, column->parentWidget());
    column->addWidget(project_stack_, 1);
    summary_ = role_label(QString(), "caption", true);
    column->addWidget(summary_);
    project_stack_->sync();
    show_project_summary();
    return area;
}

void SettingsPage::on_project_check(int column, const Record& record, bool checked)
{
    const auto* project = record.get<projects::ProjectVisibility>();
    if (!project || (column != HIDDEN_COLUMN && column != COUNTED_COLUMN)) return;
    const int64_t id = project->project_id;
    writes_->submit(
        [id, column, checked](db::Session& s) {
            return QVariant::fromValue(column == HIDDEN_COLUMN ? projects::set_hidden(s, id, checked)
                                                               : projects::set_in_statistics(s, id, checked));
        },
        [this, id](const QVariant& answer) {
            // The flags touch only their own project's row: the store answers
            // with it, so the other rows need no second read of every
            // project's figures.
            const auto stored = answer.value<std::optional<projects::ProjectVisibility>>();
            if (!stored) {
                projects_read_at_.reset();
                reload();
            } else {
                std::vector<projects::ProjectVisibility> rows;
                rows.reserve(project_model_->records().size());
                for (const Record& r : project_model_->records()) {
                    const auto* row = r.get<projects::ProjectVisibility>();
                    if (row) rows.push_back(row->project_id == id ? *stored : *row);
                }
                show_projects(rows);
            }
            emit changed();
        },
        [this, id](const QString& message) {
            // Nothing was stored: show what is.
            log::get("keldary.ui.settings")
                .error("storing the flags of project " + std::to_string(id) + " failed: " + message.toStdString());
            projects_read_at_.reset();
            reload();
        });
}

void SettingsPage::show_projects(const std::vector<projects::ProjectVisibility>& rows)
{
    project_model_->set_records(rows);
    if (!project_stack_) return;
    project_stack_->sync();
    show_project_summary();
}

void SettingsPage::show_project_summary()
{
    const auto& rows = project_model_->records();
    const int total = int(rows.size());
    int hidden = 0, uncounted = 0;
    for (const Record& record : rows) {
        const auto& row = record.as<projects::ProjectVisibility>();
        hidden += row.hidden ? 1 : 0;
        uncounted += row.counts() ? 0 : 1;
    }
    if (total == 0)
        summary_->clear();
    else if (hidden == 0)
        summary_->setText(QCoreApplication::translate(
            "SettingsPage", "%Ln project(s), all of them in the project list.", nullptr, total));
    else
        summary_->setText(
            QCoreApplication::translate("SettingsPage",
                                        "%1 of %Ln project(s) hidden, %2 of them left out of the capture figures.",
                                        nullptr, total)
                .arg(count_text(hidden), count_text(uncounted)));
}

QWidget* SettingsPage::build_orbel()
{
    QVBoxLayout* column = nullptr;
    QWidget* area = scroll_page(column);
    column->addWidget(
        new SectionHeader(settings_tr("ORBEL exposure assessment"), column->parentWidget(),
                          settings_tr("ORBEL compares the predicted sky brightness during an exposure with a "
                                      "limit for its filter. It does not evaluate clouds, tracking or focus.")));
    Card* switch_card = settings_card();
    orbel_box_ = new QCheckBox(settings_tr("Assess exposures against the ORBEL window"));
    orbel_box_->setProperty(guide::ANCHOR_PROPERTY, QStringLiteral("settings.orbel"));
    switch_card->add(orbel_box_);
    auto* explanation = new ReadableWrappedLabel(settings_tr(
        "Off by default. Switched on, KELDARY judges every subframe against the exposure window of its own filter "
        "line, and brings the planner, the night review, quarantine and the stacking plan with it. Switched off "
        "it stays an archive: import, sessions, calibration, organising. Stored verdicts are kept either way."));
    explanation->setProperty("tone", "muted");
    switch_card->add(explanation);
    column->addWidget(switch_card);

    thresholds_header_ =
        new SectionHeader(settings_tr("Thresholds"), column->parentWidget(),
                          settings_tr("Higher values require a darker sky and therefore accept fewer exposures."));
    thresholds_header_->setProperty(guide::ANCHOR_PROPERTY, QStringLiteral("settings.thresholds"));
    column->addWidget(thresholds_header_);

    thresholds_block_ = new QWidget(column->parentWidget());
    auto* block = new QVBoxLayout(thresholds_block_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(theme::SPACE_LG);
    Card* card = settings_card();
    card->add(
        role_label(settings_tr("A threshold is the faintest acceptable sky background in mag/arcsec². Because the "
                               "magnitude scale runs backwards, a higher number means a darker sky and a stricter "
                               "assessment."),
                   "muted", true));
    stored_warning_ = role_label(QString(), "blocker", true);
    stored_warning_->setProperty("tone", "warning");
    stored_warning_->hide();
    card->add(stored_warning_);
    relative_box_ = new QCheckBox(settings_tr("Derive the thresholds from each site"));
    relative_box_->setToolTip(
        settings_tr("Recommended when the archive contains exposures from sites with different sky brightness."));
    card->add(relative_box_);

    relative_bb_ = threshold_box(-6.0, 6.0);
    relative_nb_ = threshold_box(-6.0, 6.0);
    absolute_bb_ = threshold_box(10.0, 25.0);
    absolute_nb_ = threshold_box(10.0, 25.0);
    auto pair = [&](ThresholdField* first, ThresholdField* second) {
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(first);
        layout->addWidget(divider());
        layout->addWidget(second);
        return holder;
    };
    const QString offset_unit = settings_tr("mag relative to site sky");
    const QString absolute_unit = settings_tr("mag/arcsec²");
    relative_pair_ = pair(new ThresholdField(settings_tr("Broadband offset"),
                                             settings_tr("Added to the site's SQM value for broadband and RGB filters. "
                                                         "Increasing it rejects more moonlit or twilight exposures."),
                                             relative_bb_, offset_unit),
                          new ThresholdField(settings_tr("Narrowband offset"),
                                             settings_tr("Added to the site's SQM value for emission-line filters. The "
                                                         "positive default accounts for their much narrower passband."),
                                             relative_nb_, offset_unit));
    absolute_pair_ =
        pair(new ThresholdField(settings_tr("Broadband threshold"),
                                settings_tr("One fixed limit for broadband and RGB exposures at every site. Use "
                                            "this only when site-specific sky brightness should be ignored."),
                                absolute_bb_, absolute_unit),
             new ThresholdField(settings_tr("Narrowband threshold"),
                                settings_tr("One fixed in-band limit for all emission-line filters and sites. "
                                            "Increasing it shortens the accepted ORBEL window."),
                                absolute_nb_, absolute_unit));
    card->add(relative_pair_);
    card->add(absolute_pair_);
    note_ = role_label(QString(), "muted", true);
    card->add(note_);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    save_thresholds_ = new QPushButton(settings_tr("Save thresholds"));
    save_thresholds_->setProperty("component", "primary-action");
    actions->addWidget(save_thresholds_);
    card->body->addLayout(actions);
    block->addWidget(card);
    block->addWidget(
        new SectionHeader(settings_tr("Effective values by site"), thresholds_block_,
                          settings_tr("This preview includes a site's own override, which always takes priority."),
                          QStringLiteral("subsection")));
    preview_ = new QLabel;
    preview_->setWordWrap(true);
    preview_->setTextFormat(Qt::RichText);
    preview_->setMaximumWidth(CARD_WIDTH);
    block->addWidget(preview_);
    column->addWidget(thresholds_block_);
    column->addStretch(1);

    // The switch and the thresholds arrive with the page's first read; until
    // then they can be neither changed nor saved.
    orbel_box_->setEnabled(false);
    thresholds_block_->setEnabled(false);
    connect(orbel_box_, &QCheckBox::toggled, this, [this](bool on) { on_orbel_toggled(on); });
    connect(relative_box_, &QCheckBox::toggled, this, [this] { apply_mode_rule(); });
    for (auto* box : {relative_bb_, relative_nb_, absolute_bb_, absolute_nb_})
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { describe(); });
    connect(save_thresholds_, &QPushButton::clicked, this, [this] { save_thresholds(); });
    apply_visibility();
    fill_stored();
    return area;
}

void SettingsPage::show_stored(const features::Features& features, const settings::AssessmentSettings& stored,
                               const std::optional<std::string>& broken)
{
    features_ = features;
    stored_ = stored;
    broken_ = broken;
    stored_shown_ = true;
    apply_visibility();
    fill_stored();
}

void SettingsPage::fill_stored()
{
    if (!orbel_box_ || !stored_shown_) return;
    // The stored switch goes into the box without announcing it, so showing
    // the page never stores anything.
    {
        const QSignalBlocker quiet(orbel_box_);
        orbel_box_->setChecked(features_.orbel);
    }
    orbel_box_->setEnabled(true);
    if (const auto& broken = broken_) {
        stored_warning_->setText(
            settings_tr(
                "The stored thresholds cannot be used (%1). The defaults are shown; \"Save thresholds\" replaces them.")
                .arg(to_q(*broken)));
        stored_warning_->show();
    } else {
        stored_warning_->hide();
    }
    const QSignalBlocker b1(relative_box_), b2(relative_bb_), b3(relative_nb_), b4(absolute_bb_), b5(absolute_nb_);
    relative_box_->setChecked(stored_.relative_thresholds());
    relative_bb_->setValue(stored_.relative_broadband());
    relative_nb_->setValue(stored_.relative_narrowband());
    absolute_bb_->setValue(stored_.threshold_broadband());
    absolute_nb_->setValue(stored_.threshold_narrowband());
    thresholds_block_->setEnabled(true);
    apply_mode_rule();
}

settings::AssessmentSettings SettingsPage::form_value() const
{
    // Nobody has edited a form that was never built.
    if (!relative_box_) return stored_;
    settings::AssessmentFields fields = stored_.fields();
    fields.relative_thresholds = relative_box_->isChecked();
    fields.relative_broadband = two_decimals(relative_bb_);
    fields.relative_narrowband = two_decimals(relative_nb_);
    fields.threshold_broadband = two_decimals(absolute_bb_);
    fields.threshold_narrowband = two_decimals(absolute_nb_);
    return settings::AssessmentSettings(fields);
}

void SettingsPage::apply_mode_rule()
{
    const bool relative = relative_box_->isChecked();
    relative_pair_->setVisible(relative);
    absolute_pair_->setVisible(!relative);
    describe();
}

void SettingsPage::describe()
{
    if (!note_) return;
    if (relative_box_->isChecked())
        note_->setText(
            settings_tr("The offsets are added to each site's zenith brightness. Narrowband usually sits above it "
                        "because brightness inside a narrow passband is not the same quantity as visual SQM. At SQM "
                        "%1, the defaults produce the calibrated absolute values.")
                .arg(fixed2(settings::RELATIVE_REFERENCE_SQM)));
    else
        note_->setText(
            settings_tr("The same two limits now apply at every site. Site-specific overrides still take priority. "
                        "Increase a limit to require a darker sky; decrease it to accept more exposures."));
    preview_->setText(threshold_preview(form_value(), sites_));
}

void SettingsPage::save_thresholds()
{
    const auto value = form_value();
    writes_->submit(
        [value](db::Session& s) {
            settings::save(s, value);
            return QVariant();
        },
        [this, value](const QVariant&) {
            stored_ = value;
            stored_warning_->hide();
            describe();
        },
        [this](const QString& message) {
            log::get("keldary.ui.settings").error("saving the thresholds failed: " + message.toStdString());
            describe();
        });
}

void SettingsPage::on_orbel_toggled(bool on)
{
    auto wanted = features_;
    wanted.orbel = on;
    writes_->submit(
        [wanted](db::Session& s) { return QVariant::fromValue(features::save(s, wanted)); },
        [this, on](const QVariant& answer) {
            features_ = answer.value<features::Features>();
            apply_visibility();
            emit orbel_changed(on);
        },
        [this](const QString& message) {
            // The box would show a state that was never stored: put it back and say so.
            log::get("keldary.ui.settings").error("storing the ORBEL switch failed: " + message.toStdString());
            const QSignalBlocker blocker(orbel_box_);
            orbel_box_->setChecked(features_.orbel);
            QMessageBox::warning(this, settings_tr("ORBEL assessment"),
                                 settings_tr("The ORBEL switch could not be stored. Nothing was changed."));
        });
}

QString profile_rules(const Json& config)
{
    QStringList active;
    if (config.is_object() && config.contains("lines") && config["lines"].is_object()) {
        for (const auto& item : config["lines"].items()) {
            const Json& line = item.value();
            const bool enabled = !line.is_object() || !line.contains("enabled") || line["enabled"] == true;
            if (enabled) active << to_q(item.key());
        }
    }
    const bool any = config.is_object() && config.contains("aggregate") && config["aggregate"] == "any_line";
    double coverage = 1.0;
    if (config.is_object() && config.contains("min_coverage") && config["min_coverage"].is_number())
        coverage = config["min_coverage"].get<double>();
    return settings_tr("%1 · %2 · %3% frame coverage")
        .arg(active.isEmpty() ? settings_tr("No active lines") : active.join(QStringLiteral(", ")),
             any ? settings_tr("any active line") : settings_tr("every active line"),
             to_q(format_fixed(coverage * 100.0, 0)));
}

QWidget* SettingsPage::build_profiles()
{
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
    row->addWidget(detail, 3);
    column->addWidget(panel);
    column->addStretch(1);

    connect(profile_list_, &QListWidget::currentItemChanged, this, [this] { show_current_profile(); });
    // A failure the library does not name is logged; the list then shows what is stored.
    auto guarded = [this](auto action) {
        return [this, action] {
            log::guard([&] {
                try {
                    action();
                } catch (...) {
                    log::guard([&] { reload(); });
                    throw;
                }
            });
        };
    };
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
    const auto options = fixed_profiles::fixed_analysis_options(key.toStdString(), {}, std::string());
    const auto line = fixed_profiles::focus_line(key.toStdString());
    const QString lines = line ? settings_tr("Only %1 (every line on a night without %1)").arg(to_q(*line))
                               : settings_tr("Every line of the night's filters");
    return settings_tr("%1 · %2 · %3% frame coverage")
        .arg(lines,
             options.aggregate() == analysis_options::AGGREGATE_ANY ? settings_tr("any active line")
                                                                    : settings_tr("every active line"),
             to_q(format_fixed(options.min_coverage() * 100.0, 0)));
}

}  // namespace

std::optional<int64_t> SettingsPage::current_profile_id()
{
    const auto* item = profile_list()->currentItem();
    if (!item || !item->data(Qt::UserRole).isValid()) return std::nullopt;
    return item->data(Qt::UserRole).toLongLong();
}

std::optional<QString> SettingsPage::current_built_in_profile()
{
    const auto* item = profile_list()->currentItem();
    if (!item || !item->data(BUILT_IN_KEY_ROLE).isValid()) return std::nullopt;
    return item->data(BUILT_IN_KEY_ROLE).toString();
}

void SettingsPage::show_current_profile()
{
    const auto id = current_profile_id();
    const analysis_profiles::AnalysisProfile* current = nullptr;
    for (const auto& profile : profiles_)
        if (id && profile.id == *id) current = &profile;
    for (auto* button : {edit_profile_, duplicate_profile_, delete_profile_}) button->setEnabled(current != nullptr);
    if (const auto key = current_built_in_profile()) {
        profile_title_->setText(settings_tr("%1 (built-in)").arg(fixed_profile_label(*key)));
        profile_rules_->setText(built_in_rules(*key) + QStringLiteral("\n\n") +
                                settings_tr("Built-in profiles cannot be changed. Apply them to a night or a "
                                            "whole project in the project's Nights tab."));
        return;
    }
    if (!current) {
        profile_title_->setText(settings_tr("No profiles of your own yet"));
        profile_rules_->setText(settings_tr("The built-in profiles are listed for reference. Create a profile for "
                                            "rules you want to reuse across projects."));
        return;
    }
    profile_title_->setText(to_q(current->name));
    profile_rules_->setText(profile_rules(current->config));
}

void SettingsPage::show_profiles(std::vector<analysis_profiles::AnalysisProfile> profiles)
{
    profiles_ = std::move(profiles);
    if (profile_list_) fill_profile_list();
}

void SettingsPage::fill_profile_list()
{
    const auto remembered = current_profile_id();
    const auto remembered_built_in = current_built_in_profile();
    const QSignalBlocker blocker(profile_list_);
    profile_list_->clear();
    int current = profiles_.empty() ? -1 : 0;
    for (size_t i = 0; i < profiles_.size(); ++i) {
        auto* item = new QListWidgetItem(to_q(profiles_[i].name), profile_list_);
        item->setData(Qt::UserRole, qlonglong(profiles_[i].id));
        if (remembered && profiles_[i].id == *remembered) current = int(i);
    }
    // The profiles the night review offers, after the user's own: shown so
    // the list holds every profile in use, marked and read-only.
    for (auto key_view : fixed_profiles::PROFILE_KEYS) {
        const QString key = QString::fromLatin1(key_view.data(), qsizetype(key_view.size()));
        auto* item = new QListWidgetItem(settings_tr("%1 (built-in)").arg(fixed_profile_label(key)), profile_list_);
        item->setData(BUILT_IN_KEY_ROLE, key);
        item->setToolTip(settings_tr("Built-in profile, read-only"));
        if (remembered_built_in && *remembered_built_in == key) current = profile_list_->row(item);
    }
    profile_list_->setCurrentRow(current);
    show_current_profile();
}

bool SettingsPage::run_editor(AnalysisProfileEditor& editor) { return editor.exec() == QDialog::Accepted; }

bool SettingsPage::confirm(const QString& title, const QString& text)
{
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
        QMessageBox::Yes;
}

void SettingsPage::warn(const QString& title, const QString& text) { QMessageBox::warning(this, title, text); }

void SettingsPage::prepare_editor(AnalysisProfileEditor& editor, std::optional<int64_t> editing) const
{
    std::vector<std::string> taken;
    for (const auto& profile : profiles_)
        if (!editing || profile.id != *editing) taken.push_back(analysis_profiles::normalize(profile.name));
    editor.set_taken_names(std::move(taken));
    std::vector<std::pair<QString, QString>> sites;
    for (const auto& site :
         db::session_scope([](db::Session& s) { return db::select<db::ObservingSite>(s, "ORDER BY name, id"); })) {
        const bool zoned = observing::usable_time_zone(site.timezone);
        sites.emplace_back(to_q(site.name), zoned ? to_q(*site.timezone) : QString());
    }
    editor.set_sites(sites);
    editor.warn = [this](const QString& title, const QString& text) {
        const_cast<SettingsPage*>(this)->warn(title, text);
    };
}

namespace {

const QString MADE_KEY = QStringLiteral("made");
const QString PROFILES_KEY = QStringLiteral("profiles");

// A profile write and the list it leaves, read in the same unit of work.
QVariant with_profiles(db::Session& s, std::optional<int64_t> made = std::nullopt)
{
    QVariantMap answer{{PROFILES_KEY, QVariant::fromValue(analysis_profiles::profiles(s))}};
    if (made) answer.insert(MADE_KEY, qlonglong(*made));
    return answer;
}

}  // namespace

void SettingsPage::write_profiles(std::function<QVariant(db::Session&)> body, bool sites_requested, bool clear_choice)
{
    writes_->submit(
        PageWrites::refusable<analysis_profiles::DuplicateProfileName>(std::move(body)),
        [this, sites_requested, clear_choice](const QVariant& answer) {
            if (PageWrites::refused(answer)) {
                warn(settings_tr("Name already in use"), settings_tr("Choose a unique profile name."));
                return;
            }
            const QVariantMap done = answer.toMap();
            if (clear_choice) profile_list_->setCurrentRow(-1);
            show_profiles(done.value(PROFILES_KEY).value<std::vector<analysis_profiles::AnalysisProfile>>());
            if (done.contains(MADE_KEY)) {
                const qlonglong made = done.value(MADE_KEY).toLongLong();
                for (int row = 0; row < profile_list_->count(); ++row)
                    if (profile_list_->item(row)->data(Qt::UserRole).toLongLong() == made)
                        profile_list_->setCurrentRow(row);
            }
            emit changed();
            if (sites_requested) emit section_requested(QStringLiteral("sites"));
        },
        [this](const QString& message) {
            // Nothing was stored: the list shows what is.
            log::get("keldary.ui.settings").error("storing an analysis profile failed: " + message.toStdString());
            reload();
        });
}

void SettingsPage::create_profile(bool duplicate)
{
    std::optional<analysis_profiles::AnalysisProfile> source;
    if (duplicate) {
        const auto id = current_profile_id();
        for (const auto& profile : profiles_)
            if (id && profile.id == *id) source = profile;
        if (!source) return;
    }
    AnalysisProfileEditor editor(source, this, QString());
    if (source) editor.name_field()->setText(settings_tr("%1 copy").arg(to_q(source->name)));
    prepare_editor(editor, std::nullopt);
    if (!run_editor(editor)) return;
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
    if (!confirm(settings_tr("Delete analysis profile"),
                 settings_tr("Delete “%1”? Nights already configured with it keep their copied rules.")
                     .arg(to_q(current->name))))
        return;
    write_profiles(
        [deleted = current->id](db::Session& s) {
            analysis_profiles::delete_profile(s, deleted);
            return with_profiles(s);
        },
        false, true);
}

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

void SettingsPage::set_appearance(const QString& mode, const QString& language)
{
    const SyncingScope syncing(syncing_);
    const QString shown_mode = theme_buttons_.count(mode) ? mode : QStringLiteral("dark");
    const QString shown_language = language_buttons_.count(language) ? language : QStringLiteral("system");
    theme_buttons_.at(shown_mode)->setChecked(true);
    language_buttons_.at(shown_language)->setChecked(true);
    refresh_appearance_icons();
}

void SettingsPage::refresh_appearance_icons()
{
    for (auto& [kind, button] : theme_buttons_) button->refresh_icon();
    for (auto& [kind, button] : language_buttons_) button->refresh_icon();
    for (auto& [key, item] : rail_items_) item->setIcon(navigation_icon(rail_icon_kinds_.at(key)));
}

PreferenceButton* SettingsPage::theme_button(const QString& mode) const
{
    const auto it = theme_buttons_.find(mode);
    return it == theme_buttons_.end() ? nullptr : it->second;
}

PreferenceButton* SettingsPage::language_button(const QString& code) const
{
    const auto it = language_buttons_.find(code);
    return it == language_buttons_.end() ? nullptr : it->second;
}

}  // namespace keldary::ui
