#pragma once
// Small layout pieces the planner's two tabs share.
class QLabel;
class QString;
class QWidget;

namespace keldary::ui {

// A label carrying one of the style sheet's text roles ("label", "lead", "caption", ...).
QLabel* planner_role_label(const QString& text, const char* role, QWidget* parent = nullptr);
// A small column: the label in capitals over its control, with an optional
// second control beside it.
QWidget* planner_field(const QString& label, QWidget* control, QWidget* extra = nullptr);

}  // namespace keldary::ui
