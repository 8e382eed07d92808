#pragma once
// Asked before every scan: whether checksums are computed and whether XISF
// files are left unopened. The window remembers the answers; the dialog
// itself reads and writes no settings.
#include <QDialog>

class QCheckBox;

namespace keldary::ui {

namespace scan_options_dialog {
// Qt settings keys of the last answers (both bool, default false).
inline constexpr const char* SETTING = "scan/compute_hashes";
inline constexpr const char* SETTING_SKIP_XISF = "scan/skip_xisf";
}  // namespace scan_options_dialog

class ScanOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ScanOptionsDialog(bool remembered, bool remembered_skip_xisf = false, QWidget* parent = nullptr);

    bool compute_hashes() const;
    bool skip_xisf() const;

    QCheckBox* hashes_box() const { return hashes_; }
    QCheckBox* skip_xisf_box() const { return skip_xisf_; }

private:
    QCheckBox* hashes_ = nullptr;
    QCheckBox* skip_xisf_ = nullptr;
};

}  // namespace keldary::ui
