#pragma once
// The About window: what the application is, that the archive stays on this
// computer, and the facts a support question needs, with a button that copies
// them as plain text and one that opens the data folder.
#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QUrl;

namespace keldary::ui {

struct RuntimeDetails {
    QString version;
    QString operating_system;
    QString runtime;  // version of what runs the program (the toolchain that built it)
    QString qt;
    QString program;
    QString data;
};

// Read afresh on each call, never stored.
RuntimeDetails runtime_details();
// The name paired with RuntimeDetails::runtime on the copied third line.
QString runtime_name();
// The six copied lines, joined by line feeds, without a final one.
QString system_information(const RuntimeDetails& details);

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    RuntimeDetails runtime_details() const { return ui::runtime_details(); }

    // How a folder is handed to the desktop; replaceable so tests open nothing.
    static std::function<bool(const QUrl&)> open_url;

    QPushButton* open_folder_button() const { return open_folder_; }
    QPushButton* copy_button() const { return copy_; }
    QLabel* version_chip() const { return chip_; }
    QLabel* value_label(int row) const;
    // Shown when the folder could not be handed to a file manager: its path.
    QLabel* open_folder_note() const { return folder_note_; }

public slots:
    void open_data_folder();
    void copy_system_information();

private:
    QPushButton* open_folder_ = nullptr;
    QPushButton* copy_ = nullptr;
    QLabel* chip_ = nullptr;
    QLabel* folder_note_ = nullptr;
    std::vector<QLabel*> values_;
};

}  // namespace keldary::ui
