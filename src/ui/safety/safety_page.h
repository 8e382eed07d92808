#pragma once
// "Data safety" (section key "safety", class SafetyPage): which storage volumes the catalogue knows and
// whether they are reachable, and which projects have evidenced copies of their raw files. Reads in the
// background, changes nothing; its actions hand over to the window.
#include "ui/safety/safety_cards.h"
#include "ui/safety/safety_presenter.h"
#include "ui/safety/safety_worker.h"
#include "ui/window/page.h"

#include <QDialog>

#include <optional>

class QButtonGroup;
class QSettings;
class QDialogButtonBox;
class QFormLayout;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace keldary::ui {

class Card;

// A read-only dialog over the loaded snapshot.
class SafetyDetails : public QDialog {
    Q_OBJECT
public:
    SafetyDetails(const QString& title, QWidget* parent = nullptr);
    QLabel* paragraph(const QString& text, const QString& role = QStringLiteral("muted"));
    void fields(const QString& title, const std::vector<std::pair<QString, QString>>& pairs);
    void state(const SafetyItem& item);
    void add(QWidget* widget);
    QDialogButtonBox* buttons() const { return buttons_; }

private:
    QVBoxLayout* body_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

class SafetyPage : public SafetyPageBase {
    Q_OBJECT
public:
    explicit SafetyPage(QWidget* parent = nullptr, SafetyRead read = {});
    ~SafetyPage() override;

    void reload() override;
    void shutdown() override;
    int rail_count() const override { return project_count(); }
    bool busy() const override { return loader_->busy(); }
    bool has_report() const override { return report_.has_value(); }
    QString error() const override { return error_; }
    int project_count() const override { return report_ ? int(report_->projects.size()) : 0; }

    SafetyController* loader() const { return loader_; }
    const std::optional<safety::SafetyOverview>& report() const { return report_; }
    SafetyCollection* volumes() const { return volumes_; }
    SafetyCollection* projects() const { return projects_; }
    QString view_mode() const { return mode_; }
    void set_view_mode(const QString& mode);
    QLabel* notice_text() const { return notice_text_; }
    QWidget* notice() const { return notice_; }
    QPushButton* retry_button() const { return retry_; }
    QPushButton* error_details_button() const { return error_details_; }
    QPushButton* evidence_button() const { return evidence_button_; }
    QScrollArea* scroll() const { return scroll_; }
    QToolButton* tiles_button() const { return tiles_; }
    QToolButton* list_button() const { return list_; }
    // The dialogs, opened window-modal; returned for the tests.
    SafetyDetails* open_details(const SafetyItem& item);
    SafetyDetails* open_evidence();

private:
    void on_started();
    void on_finished(const safety::SafetyOverview& snapshot);
    void on_failed(const QString& message);
    void show_error_details();

    SafetyPresenter* presenter_ = nullptr;
    SafetyController* loader_ = nullptr;
    std::optional<safety::SafetyOverview> report_;
    QString error_;
    QString mode_;
    QWidget* notice_ = nullptr;
    QLabel* notice_text_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* error_details_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    SafetyCollection* volumes_ = nullptr;
    SafetyCollection* projects_ = nullptr;
    QPushButton* evidence_button_ = nullptr;
    QToolButton* tiles_ = nullptr;
    QToolButton* list_ = nullptr;
    QButtonGroup* view_group_ = nullptr;
    // Kept, so a switch of views never waits while the file is written
    // (see settings_writes.h).
    QSettings* settings_ = nullptr;
};

}  // namespace keldary::ui
