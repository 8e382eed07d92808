#pragma once
// Pieces the merge and separate dialogs build alike.
#include <QString>

#include <map>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QWidget;

namespace keldary::ui {

// Replaces every "{key}" of a translated text by its value.
QString fill_in(QString text, const std::map<QString, QString>& values);
// A catalogue text for a table cell; "-" when absent or empty.
QString dash_if_empty(const std::optional<std::string>& value);
// A wrapping caption in the style sheet's "caption" role.
QLabel* caption_label(const QString& text, QWidget* parent);

// A caption over the night list with its "All" and "None" buttons beside it.
struct TickRow {
    QWidget* row = nullptr;
    QPushButton* all = nullptr;
    QPushButton* none = nullptr;
};
TickRow tick_row(const QString& caption, const QString& all, const QString& none, QWidget* parent);

}  // namespace keldary::ui
