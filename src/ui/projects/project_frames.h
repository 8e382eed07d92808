#pragma once
// The Frames tab of a project dossier: the subframes of one night (or of the
// whole project), picked from the project's own year calendar, with the stored
// header of the current subframe below. It is the one place where a verdict
// of the night model is overruled by hand. The panel reads only the header of
// the current row and writes only hand verdicts; which night it lists and the
// rows it shows come from its host, and what follows a write (a reload, a new
// assessment) goes back to the host as a signal.
#include "domain/figures/stats.h"
#include "domain/projects/projects.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QPushButton;
class QToolButton;

namespace keldary::ui {

class BackgroundJob;
class PageWrites;
class RecordTableModel;
class RecordTableView;
class YearHeatmap;

// Columns of the subframe table.
inline constexpr int FRAMES_NIGHT_COLUMN = 0;
inline constexpr int FRAMES_TAKEN_COLUMN = 1;
inline constexpr int FRAMES_FILTER_COLUMN = 2;
inline constexpr int FRAMES_EXPOSURE_COLUMN = 3;
inline constexpr int FRAMES_VERDICT_COLUMN = 4;
inline constexpr int FRAMES_SOURCE_COLUMN = 5;
inline constexpr int FRAMES_LINES_COLUMN = 6;
inline constexpr int FRAMES_FILE_COLUMN = 7;
// Columns that fold into the context line when every row reads the same.
inline const std::vector<int> FRAMES_COLLAPSIBLE{FRAMES_FILTER_COLUMN, FRAMES_EXPOSURE_COLUMN, FRAMES_SOURCE_COLUMN,
                                                 FRAMES_LINES_COLUMN};
// Columns that exist only while the assessment feature is on.
inline const std::vector<int> FRAMES_VERDICT_COLUMNS{FRAMES_VERDICT_COLUMN, FRAMES_SOURCE_COLUMN, FRAMES_LINES_COLUMN};
// The night choice that stands for every night of the project.
inline const QString ALL_NIGHTS = QString();

// One row of the header table: a stored keyword and its shown value.
struct HeaderEntry {
    QString keyword;
    QString value;
    bool operator==(const HeaderEntry&) const = default;
};

// The rows of a stored header in stored key order: nested values as JSON text
// (non-ASCII kept), null as "–", numbers as written in the stored text,
// booleans "True"/"False", texts without quotes. Anything that is not a JSON
// object gives no rows.
std::vector<HeaderEntry> header_entries(const std::string& stored);

class ProjectFramesPanel : public QWidget {
    Q_OBJECT
public:
    // Asks for the optional note of a hand verdict; absent when cancelled.
    using NotePrompt =
        std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label)>;

    explicit ProjectFramesPanel(QWidget* parent = nullptr);

    void set_nights(const std::vector<stats::SessionActivity>& records, const QString& selected);
    void set_records(const std::vector<projects::LightRow>& rows);
    void set_orbel_enabled(bool enabled);
    bool orbel_enabled() const { return orbel_; }
    // A reason why no verdict may be written now (shown as the buttons'
    // tooltip), or empty to allow them again.
    void set_write_block(const QString& reason);

    // Replaceable so that tests never block on a dialog.
    NotePrompt prompt_note;
    // A verdict write runs off the window's thread or waits.
    bool writing() const;
    // The current row's stored header is read off the window's thread.
    bool reading_header() const;
    // Ends a running verdict write (it rolls back) and drops waiting ones, and
    // stops a header read (it reports nothing).
    void shutdown();

    QString selected_night() const { return selected_; }
    YearHeatmap* calendar() const { return calendar_; }
    QLabel* selection_caption() const { return caption_; }
    QToolButton* all_nights_button() const { return all_nights_; }
    QLabel* hint() const { return hint_; }
    QLabel* context_line() const { return context_; }
    RecordTableView* table() const { return table_; }
    RecordTableModel* model() const { return model_; }
    RecordTableView* header_table() const { return header_table_; }
    RecordTableModel* header_model() const { return header_model_; }
    QPushButton* keep_button() const { return keep_; }
    QPushButton* exclude_button() const { return exclude_; }
    QPushButton* automatic_button() const { return automatic_; }
    // The right-button menu entries of the three buttons, in their order.
    std::vector<QAction*> verdict_actions() const { return actions_; }

signals:
    void night_requested(const QString& night);
    void overruled();
    void reassessment_requested(const std::vector<int64_t>& session_ids);
    // A verdict write failed; nothing was stored.
    void write_failed(const QString& title, const QString& message);

private:
    void collapse_context();
    void show_current_header();
    void show_header(const QVariant& answer);
    void decide(const std::string& status);
    void back_to_automatic();
    std::vector<int64_t> selected_frame_ids() const;
    void sync_verdict_controls();

    bool orbel_ = true;
    bool sized_ = false;
    // Columns that have had their widths fitted to their contents.
    std::set<int> fitted_;
    bool resetting_current_ = false;
    QString write_block_;
    PageWrites* writes_;
    // Reads the current row's stored header off the window's thread.
    BackgroundJob* header_job_;
    std::optional<int64_t> header_frame_;
    std::vector<stats::SessionActivity> nights_;
    QString selected_ = ALL_NIGHTS;

    YearHeatmap* calendar_;
    QLabel* caption_;
    QToolButton* all_nights_;
    QLabel* hint_;
    QLabel* context_;
    // Whether the rows shown mix local and UTC times (the Taken cells then say UTC).
    std::shared_ptr<bool> mixed_clocks_ = std::make_shared<bool>(false);
    RecordTableModel* model_;
    RecordTableView* table_;
    QPushButton* keep_;
    QPushButton* exclude_;
    QPushButton* automatic_;
    std::vector<QAction*> actions_;
    RecordTableModel* header_model_;
    RecordTableView* header_table_;
};

}  // namespace keldary::ui
