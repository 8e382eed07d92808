#pragma once
// The selected night of the sessions page as capture blocks: one noon-to-noon
// timeline with a bar per block, and one card per block carrying what can be
// assigned to it (target, capture purpose, setup, site) and its facts. Every
// block has its own assignments; a card edits only its own block and is
// refilled in place after a change, so the drop-down just used keeps its
// place and focus.
#include "domain/figures/stats.h"

#include <QColor>
#include <QFrame>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace keldary::ui {

// Seconds after local noon of a stored capture time in the zone (UTC for a
// missing or unknown zone): noon is 0, midnight 43200, 11:59:59 the next
// morning 86399. Absent for a missing or unreadable time.
std::optional<int> night_seconds(const std::optional<std::string>& captured_at,
                                 const std::optional<std::string>& timezone);

// Complete: auxiliary, or target, setup and site assigned.
bool block_complete(const stats::NightSummary& record, const stats::SessionDossier* dossier);
// The timeline colour of a block, read from the design at call time.
QColor block_colour(const stats::NightSummary& record, const stats::SessionDossier* dossier);
// "Auxiliary", "Ready" or "Missing: target, setup, site".
QString block_status(const stats::NightSummary& record, const stats::SessionDossier& dossier);

using Choices = std::vector<std::pair<int64_t, QString>>;

class NightCaptureTimeline : public QWidget {
    Q_OBJECT
public:
    static constexpr int LEFT = 62;
    static constexpr int RIGHT = 16;
    explicit NightCaptureTimeline(QWidget* parent = nullptr);
    void set_records(const std::vector<stats::NightSummary>& records,
                     const std::map<int64_t, stats::SessionDossier>& dossiers);
    const std::vector<stats::NightSummary>& records() const { return records_; }
    // The bar of row i at the current width, absent without capture times.
    std::optional<QRect> bar_rect(size_t row) const;
    // Whether row i draws its times text beside the bar.
    bool shows_times(size_t row) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::pair<int, int>> span(size_t row) const;

    std::vector<stats::NightSummary> records_;
    std::map<int64_t, stats::SessionDossier> dossiers_;
};

class SessionBlock : public QFrame {
    Q_OBJECT
public:
    SessionBlock(int number, const stats::NightSummary& record, const stats::SessionDossier& dossier,
                 const Choices& setup_choices, const Choices& site_choices, QWidget* parent = nullptr,
                 bool orbel = true);

    void refresh(const stats::NightSummary& record, const stats::SessionDossier& dossier);
    void set_selected(bool selected);

    int64_t session_id() const { return record_.session_id; }
    const stats::NightSummary& record() const { return record_; }
    const stats::SessionDossier& dossier() const { return dossier_; }
    bool complete() const { return block_complete(record_, &dossier_); }
    QLabel* target_label() const { return target_; }
    QLabel* meta_label() const { return meta_; }
    QLabel* time_label() const { return time_; }
    QLabel* status_label() const { return status_; }
    QPushButton* target_button() const { return assign_target_; }
    QPushButton* purpose_button() const { return purpose_; }
    QComboBox* setup_combo() const { return setup_; }
    QComboBox* site_combo() const { return site_; }
    // Value labels of the fact panels: "assignments", "capture" and, with the assessment on, "quality".
    const std::map<QString, QLabel*>& panels() const { return values_; }

signals:
    void activated(qint64 session_id);
    void target_requested(qint64 session_id);
    void purpose_requested(qint64 session_id);
    void setup_changed(qint64 session_id, std::optional<qint64> setup_id);
    void site_changed(qint64 session_id, std::optional<qint64> site_id);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void fill();

    stats::NightSummary record_;
    stats::SessionDossier dossier_;
    QLabel* target_ = nullptr;
    QLabel* meta_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* assign_target_ = nullptr;
    QPushButton* purpose_ = nullptr;
    QComboBox* setup_ = nullptr;
    QComboBox* site_ = nullptr;
    std::map<QString, QLabel*> values_;
};

}  // namespace keldary::ui
