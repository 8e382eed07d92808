#pragma once
// Confirming the target of a capture block whose frames name none: catalogue
// objects around the block's median pointing are offered, or a name is typed.
// The suggestion is never applied without this confirmation.
#include "domain/sky/targets.h"

#include <QDialog>

#include <optional>
#include <string>

class QDialogButtonBox;
class QLineEdit;
class QListWidget;

namespace keldary::ui {

class TargetDialog : public QDialog {
    Q_OBJECT

public:
    explicit TargetDialog(const targets::SessionCandidate& candidate, QWidget* parent = nullptr);

    // The typed name (trimmed) when there is one, else the designation of the
    // selected catalogue object, else absent.
    std::optional<std::string> selected_name() const;

private:
    void _update_ok();
    void _on_text_changed(const QString& text);

    QListWidget* matches_ = nullptr;
    QLineEdit* name_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace keldary::ui
