#pragma once
// The editor of one reusable analysis profile and the clock-window rows it
// uses per line. Neither writes anything: the settings page stores what the
// editor produces once it closed with Save.
#include "domain/night/analysis_options.h"
#include "domain/night/analysis_profiles.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class QVBoxLayout;

namespace keldary::ui {

// Rows of local clock windows; an end not later than its start reaches into
// the next day (equal times: a whole day).
class TimeWindowEditor : public QWidget {
    Q_OBJECT
public:
    using Pairs = std::vector<analysis_options::ClockPair>;
    explicit TimeWindowEditor(const Pairs& intervals = {}, QWidget* parent = nullptr);

    void set_intervals(const Pairs& intervals);
    // Gives an editor without rows the intervals, or one default row.
    void ensure_intervals(const Pairs& intervals = {});
    void add_interval(const QString& start = QStringLiteral("22:00"), const QString& end = QStringLiteral("23:00"));
    Pairs intervals() const;
    int row_count() const { return int(rows_.size()); }
    // The next-day label of a row, for tests.
    QLabel* next_day_label(int row) const;

signals:
    void changed();

private:
    struct Row {
        QWidget* widget;
        QTimeEdit* start;
        QTimeEdit* end;
        QLabel* next_day;
    };
    void append_row(const QString& start, const QString& end);
    void remove_row(QWidget* widget);
    void report();
    QVBoxLayout* rows_layout_ = nullptr;
    std::vector<Row> rows_;
    bool silent_ = false;
};

class AnalysisProfileEditor : public QDialog {
    Q_OBJECT
public:
    explicit AnalysisProfileEditor(const std::optional<analysis_profiles::AnalysisProfile>& profile = std::nullopt,
                                   QWidget* parent = nullptr, const QString& suggested_name = {});

    // The name field cleaned; ValueError "a profile needs a name" when empty.
    std::string profile_name() const;
    // The options the form holds; ValueError for an enabled restrict or manual
    // line without a row.
    analysis_options::NightAnalysisOptions options() const;
    // The first refusal Save would show, empty when Save is accepted.
    QString refusal() const;
    // Called on Save: accepts or shows the refusal and stays open.
    void try_accept();
    // Normalised names Save must refuse as taken (the library's other profiles).
    void set_taken_names(std::vector<std::string> normalized) { taken_ = std::move(normalized); }
    // Shows a warning; tests replace it to read the text.
    std::function<void(const QString& title, const QString& text)> warn;
    // The sites the clock windows are read at, by name, each with its zone
    // (empty without one): the note above the rules says which clock applies
    // and offers to set the missing zones.
    void set_sites(const std::vector<std::pair<QString, QString>>& sites);
    // True after "Save and set time zones…" saved the profile: the holder
    // then opens the Sites page.
    bool sites_requested() const { return sites_requested_; }
    QLabel* clock_note() const { return clock_note_; }
    QPushButton* set_zones_button() const { return set_zones_; }

    struct LineCard {
        std::string key;
        QCheckBox* enabled;
        QComboBox* mode;
        TimeWindowEditor* windows;
    };
    const std::vector<LineCard>& cards() const { return cards_; }
    QLineEdit* name_field() const { return name_; }
    QComboBox* aggregate_box() const { return aggregate_; }
    QSpinBox* coverage_box() const { return coverage_; }

private:
    void apply_window_rule(const LineCard& card);
    QLineEdit* name_ = nullptr;
    QComboBox* aggregate_ = nullptr;
    QSpinBox* coverage_ = nullptr;
    std::vector<LineCard> cards_;
    std::vector<std::string> taken_;
    QLabel* clock_note_ = nullptr;
    QPushButton* set_zones_ = nullptr;
    bool sites_requested_ = false;
};

}  // namespace keldary::ui
