#pragma once
// "Settings" (section key "settings", class SettingsPage): design and interface language, the two
// visibility flags of every project, the ORBEL switch with the assessment thresholds, and the library of
// reusable analysis profiles. The only writer of the "assessment" and "features" settings rows.
#include "db/catalogue_version.h"
#include "db/features.h"
#include "domain/night/analysis_profiles.h"
#include "domain/night/assessment_settings.h"
#include "domain/projects/visibility.h"
#include "ui/window/page.h"

#include <QLabel>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVariant>

#include <array>
#include <functional>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace keldary::ui {

class BackgroundJob;
class PageWrites;
struct SettingsReading;
class RecordTableModel;
class Record;
class TableStack;
class SectionHeader;

// One design or language choice: a checkable button with its drawn symbol.
class PreferenceButton : public QToolButton {
    Q_OBJECT
public:
    PreferenceButton(const QString& text, const QString& icon_kind, const QString& description,
                     QWidget* parent = nullptr);
    const QString& kind() const { return kind_; }
    void refresh_icon();

private:
    QString kind_;
};

namespace settings_detail {

// Paints rail items without the focus state: the selection is the rail's only cue.
class SelectionOnlyDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Keeps its content exactly as wide as the viewport, also when the vertical
// scroll bar comes or goes.
class ResponsiveScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit ResponsiveScrollArea(QWidget* parent = nullptr);
    void set_content(QWidget* widget);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
    bool fitting_ = false;
};

// A wrapped label that asks for the height its text needs at its width.
class ReadableWrappedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ReadableWrappedLabel(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void keep_readable(int width);
    bool adjusting_ = false;
};

// A titled spin box with its unit and a description under it.
class ThresholdField : public QWidget {
    Q_OBJECT
public:
    ThresholdField(const QString& title, const QString& description, QDoubleSpinBox* box, const QString& unit,
                   QWidget* parent = nullptr);
    QLabel* title() const { return title_; }
    QLabel* description() const { return description_; }
    QDoubleSpinBox* box() const { return box_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void keep_readable(int width);
    QLabel* title_;
    QLabel* description_;
    QDoubleSpinBox* box_;
    QLabel* unit_;
    bool adjusting_ = false;
};

}  // namespace settings_detail

// One observing site as the threshold preview shows it.
struct PreviewSite {
    std::string name;
    std::optional<double> sky;  // zenith brightness, absent when the site has none
    std::optional<double> threshold_broadband;
    std::optional<double> threshold_narrowband;
};

// The sites by name in the database's binary order.
std::vector<PreviewSite> preview_sites(db::Session& db);
// The rich-text preview of the values each site will be judged with under `form`.
QString threshold_preview(const settings::AssessmentSettings& form, const std::vector<PreviewSite>& sites);
// HTML escaping of a name: ampersand, angle brackets and both quote characters.
QString escape_html(const QString& text);

class AnalysisProfileEditor;

// The one-line summary of a stored profile record: active lines, decision rule, coverage.
QString profile_rules(const Json& config);

class SettingsPage : public LoadingPage {
    Q_OBJECT
public:
    static constexpr int CARD_WIDTH = 760;
    static constexpr int HIDDEN_COLUMN = 4;
    static constexpr int COUNTED_COLUMN = 5;

    explicit SettingsPage(QWidget* parent = nullptr);

    // Reads the projects (after a commit), profiles and sites off the
    // window's thread; the page shows what it showed until the answer
    // arrives, then emits loaded(). The form and the switch stay as they are.
    void reload() override;
    void shutdown() override;
    // A read, or a write the page makes, is on its way. The page's writes
    // (project flags, the switch, thresholds, profiles) run off the window's
    // thread in the order asked for; each shows once it is stored.
    bool loading() const;
    bool busy() const override { return loading(); }
    bool has_report() const override { return has_report_; }
    QString error() const override { return error_; }
    void show_category(const QString& key) override;
    void set_appearance(const QString& mode, const QString& language) override;
    void refresh_appearance_icons() override;

    // What tests and the render look at. A category's controls are built the
    // first time it is chosen; asking for one of them builds its category.
    QString current_category() const;
    QListWidget* rail() const { return rail_; }
    QStackedWidget* stack() const { return stack_; }
    PreferenceButton* theme_button(const QString& mode) const;
    PreferenceButton* language_button(const QString& code) const;
    RecordTableModel* project_model() const { return project_model_; }
    TableStack* project_stack() { return built(PROJECTS, project_stack_); }
    QLabel* project_summary() { return built(PROJECTS, summary_); }
    QCheckBox* orbel_box() { return built(ORBEL, orbel_box_); }
    QCheckBox* relative_box() { return built(ORBEL, relative_box_); }
    QDoubleSpinBox* broadband_offset() { return built(ORBEL, relative_bb_); }
    QDoubleSpinBox* narrowband_offset() { return built(ORBEL, relative_nb_); }
    QDoubleSpinBox* broadband_threshold() { return built(ORBEL, absolute_bb_); }
    QDoubleSpinBox* narrowband_threshold() { return built(ORBEL, absolute_nb_); }
    QWidget* relative_pair() { return built(ORBEL, relative_pair_); }
    QWidget* absolute_pair() { return built(ORBEL, absolute_pair_); }
    QPushButton* save_thresholds_button() { return built(ORBEL, save_thresholds_); }
    QLabel* threshold_note() { return built(ORBEL, note_); }
    QLabel* threshold_warning() { return built(ORBEL, stored_warning_); }
    QLabel* site_preview() { return built(ORBEL, preview_); }
    QWidget* thresholds_header() { return built(ORBEL, thresholds_header_); }
    QWidget* thresholds_block() { return built(ORBEL, thresholds_block_); }
    QWidget* profiles_header() { return built(PROFILES, profiles_header_); }
    QWidget* profiles_panel() { return built(PROFILES, profiles_panel_); }
    const features::Features& stored_features() const { return features_; }
    const settings::AssessmentSettings& stored_settings() const { return stored_; }
    // The stored tunables with the five the form edits replaced.
    settings::AssessmentSettings form_value() const;
    QListWidget* profile_list() { return built(PROFILES, profile_list_); }
    QLabel* profile_title() { return built(PROFILES, profile_title_); }
    QLabel* profile_rules_label() { return built(PROFILES, profile_rules_); }
    QPushButton* new_profile_button() { return built(PROFILES, new_profile_); }
    QPushButton* edit_profile_button() { return built(PROFILES, edit_profile_); }
    QPushButton* duplicate_profile_button() { return built(PROFILES, duplicate_profile_); }
    QPushButton* delete_profile_button() { return built(PROFILES, delete_profile_); }
    std::optional<int64_t> current_profile_id();
    // The key of the built-in profile selected in the list, if one is.
    std::optional<QString> current_built_in_profile();

protected:
    // Runs the modal editor; true when it closed with Save. Tests fill it in instead.
    virtual bool run_editor(AnalysisProfileEditor& editor);
    virtual bool confirm(const QString& title, const QString& text);
    virtual void warn(const QString& title, const QString& text);

private:
    // The categories in the rail's order.
    enum Category { GENERAL, PROJECTS, ORBEL, PROFILES, CATEGORY_COUNT };
    // Builds the category on its first use: opening the page builds only the
    // one it shows, so the window does not wait for controls nobody has asked for.
    void ensure_built(int category);
    template <class W>
    W* built(Category category, W* const& control)
    {
        ensure_built(category);
        return control;
    }
    QWidget* build_general();
    QWidget* build_projects();
    QWidget* build_orbel();
    QWidget* build_profiles();
    QWidget* scroll_page(QVBoxLayout*& column);
    PreferenceButton* add_choice(const QString& kind, QButtonGroup* group, QLayout* row);
    void even_widths();
    void on_choice_clicked(PreferenceButton* button);
    void on_project_check(int column, const Record& record, bool checked);
    void show_projects(const std::vector<projects::ProjectVisibility>& rows);
    void show_project_summary();
    void show_stored(const features::Features& features, const settings::AssessmentSettings& stored,
                     const std::optional<std::string>& broken);
    // Puts the stored switch and thresholds into the built form.
    void fill_stored();
    void apply_mode_rule();
    void describe();
    void save_thresholds();
    void on_orbel_toggled(bool on);
    void apply_visibility();
    void show_profiles(std::vector<analysis_profiles::AnalysisProfile> profiles);
    void fill_profile_list();
    void apply(const SettingsReading& read);
    void show_current_profile();
    void create_profile(bool duplicate);
    void edit_profile();
    void delete_profile();
    // A write of profiles whose body answers with the list it leaves (and
    // the id of a profile it made); a name already taken is refused.
    void write_profiles(std::function<QVariant(db::Session&)> body, bool sites_requested, bool clear_choice = false);
    void prepare_editor(AnalysisProfileEditor& editor, std::optional<int64_t> editing) const;

    QListWidget* rail_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    std::array<bool, CATEGORY_COUNT> built_{};
    std::map<QString, QListWidgetItem*> rail_items_;
    std::map<QString, QString> rail_icon_kinds_;
    std::map<QString, PreferenceButton*> theme_buttons_;
    std::map<QString, PreferenceButton*> language_buttons_;
    bool syncing_ = false;

    RecordTableModel* project_model_ = nullptr;
    TableStack* project_stack_ = nullptr;
    QLabel* summary_ = nullptr;
    // The catalogue as the shown project rows read it.
    std::optional<db::CatalogueMark> projects_read_at_;
    BackgroundJob* read_job_ = nullptr;
    // The page's writes, in order, off the window's thread.
    PageWrites* writes_ = nullptr;
    bool has_report_ = false;
    // The switch and the stored thresholds have arrived with a read.
    bool stored_shown_ = false;
    QString error_;

    features::Features features_;
    settings::AssessmentSettings stored_;
    // Why the stored thresholds could not be used, when they could not.
    std::optional<std::string> broken_;
    std::vector<PreviewSite> sites_;
    QCheckBox* orbel_box_ = nullptr;
    QCheckBox* relative_box_ = nullptr;
    QDoubleSpinBox* relative_bb_ = nullptr;
    QDoubleSpinBox* relative_nb_ = nullptr;
    QDoubleSpinBox* absolute_bb_ = nullptr;
    QDoubleSpinBox* absolute_nb_ = nullptr;
    QWidget* relative_pair_ = nullptr;
    QWidget* absolute_pair_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* stored_warning_ = nullptr;
    QLabel* preview_ = nullptr;
    QPushButton* save_thresholds_ = nullptr;
    QWidget* thresholds_header_ = nullptr;
    QWidget* thresholds_block_ = nullptr;
    QWidget* profiles_header_ = nullptr;
    QWidget* profiles_panel_ = nullptr;
    std::vector<analysis_profiles::AnalysisProfile> profiles_;
    QListWidget* profile_list_ = nullptr;
    QLabel* profile_title_ = nullptr;
    QLabel* profile_rules_ = nullptr;
    QPushButton* new_profile_ = nullptr;
    QPushButton* edit_profile_ = nullptr;
    QPushButton* duplicate_profile_ = nullptr;
    QPushButton* delete_profile_ = nullptr;
};

}  // namespace keldary::ui
