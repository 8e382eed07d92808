#pragma once
// What the stacking plan panel's files share: the answers its background
// reads and writes bring back, the panel's translation context and the small
// helpers every part of the tab writes its texts and controls with.
#include "domain/fileops/manifest.h"
// Declares the manifest's meta type, which the runs' answers carry: seen
// before any file of the panel reads one out of an answer.
#include "domain/fileops/move_engine.h"
#include "domain/stacking/stacking.h"
#include "domain/stacking/stacking_output.h"

#include <QMetaType>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace keldary::log {
class Logger;
}

namespace keldary::ui {

namespace fs = std::filesystem;
namespace so = stacking_output;

// What a read of the tab brings back: the selection's preview and the stored
// plans when the tab is loaded, and the recorded outputs always.
struct StackingReading {
    int64_t project = 0;
    bool keep_choice = false;
    std::optional<QString> choose;
    std::optional<stacking::StackingPreview> preview;
    std::vector<stacking::StoredPlan> plans;
    std::vector<file_ops::Manifest> outputs;
};

// The dry run of a plan's file output, or why it could not be made.
struct OutputCheck {
    uint64_t asked = 0;  // which request it answers: a newer one drops it
    std::optional<so::OutputPlan> plan;
    std::string message;
};

// A plan saved or deleted, and the project's plans after it; a refusal keeps
// its kind so the tab says what the user can do about it.
struct PlanWrite {
    enum class Refusal { NONE, DUPLICATE_NAME, INVALID, FAILED };
    int64_t project = 0;
    bool deleted = false;
    std::optional<stacking::StoredPlan> saved;
    std::vector<stacking::StoredPlan> plans;
    Refusal refusal = Refusal::NONE;
    std::string message;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(std::shared_ptr<const keldary::ui::StackingReading>)
Q_DECLARE_METATYPE(std::shared_ptr<const keldary::ui::PlanWrite>)
Q_DECLARE_METATYPE(std::shared_ptr<const keldary::ui::OutputCheck>)

namespace keldary::ui::stacking_plan_detail {

// Looked up under the panel's own name, as the German catalogue lists it.
QString tr_stacking(const char* text);
// A counted text: the number written as the language writes it, the noun in
// the language's singular or plural ("%Ln" in the text).
QString tr_stacking_counted(const char* text, int64_t n);
QString q(const std::string& s);
// Counts as the language writes them ("5,603" / "5.603").
QString num(int64_t n);
QString fill(QString text, const char* name, const QString& value);
const log::Logger& panel_log();
QPushButton* primary_button(const QString& text);
QLabel* hint_label(const QString& text);

struct GroupRow {
    QString night, filter, line, profile;
    qint64 ready = 0, excluded = 0, pending = 0;
    double seconds = 0;
    bool operator==(const GroupRow&) const = default;
};

}  // namespace keldary::ui::stacking_plan_detail

namespace keldary::ui {

using stacking_plan_detail::fill;
using stacking_plan_detail::GroupRow;
using stacking_plan_detail::hint_label;
using stacking_plan_detail::num;
using stacking_plan_detail::panel_log;
using stacking_plan_detail::primary_button;
using stacking_plan_detail::q;
using stacking_plan_detail::tr_stacking;
using stacking_plan_detail::tr_stacking_counted;

}  // namespace keldary::ui
