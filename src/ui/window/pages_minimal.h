#pragma once
// First versions of the section pages. Each offers exactly the protocol
// members and requests its section has, so the window, the rail and the
// off-screen render work for every section; each is replaced by its full page.
#include "ui/window/page.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace keldary::ui {

// Page header and a body with one muted line, shared by the first versions.
class MinimalPage : public Page {
    Q_OBJECT
public:
    MinimalPage(QWidget* parent, PageCapabilities capabilities, const char* context, const char* title,
                const char* description, const char* context_line = nullptr);

protected:
    QVBoxLayout* body() const { return body_; }
    QLabel* note() const { return note_; }
    QString tr_page(const char* text) const;

private:
    const char* context_;
    QVBoxLayout* body_ = nullptr;
    QLabel* note_ = nullptr;
};

}  // namespace keldary::ui
