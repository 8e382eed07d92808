#pragma once
// What the settings page's files share: the page's translation context, its
// labels and cards, and the projects' table model the page makes when it is
// built and the Projects category shows.
#include "ui/settings/settings_page.h"

#include <QString>

class QObject;

namespace keldary::ui {

class Card;

namespace settings_detail {

QString settings_tr(const char* text);
QLabel* role_label(const QString& text, const char* role, bool wrap = false);
Card* settings_card();
// The projects' rows live in the page from its first read on; their table
// is built only when the category is first chosen.
RecordTableModel* make_project_model(QObject* parent);

}  // namespace settings_detail

using settings_detail::make_project_model;
using settings_detail::ReadableWrappedLabel;
using settings_detail::ResponsiveScrollArea;
using settings_detail::role_label;
using settings_detail::SelectionOnlyDelegate;
using settings_detail::settings_card;
using settings_detail::settings_tr;
using settings_detail::ThresholdField;

}  // namespace keldary::ui
