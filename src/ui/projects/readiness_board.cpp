/*
 * Turns a project's readiness record into rows of finished wording. Keys are looked up in small
 * tables, each computation becomes a RowFace, and the row's widgets are built from that face
 * alone. set_readiness() compares the new faces with those on show, place by place, and rebuilds
 * just the rows that differ. This relies on the two member vectors, widgets and faces, having the
 * same length and order. The button of an incomplete row sends the first missing key, with a
 * target after a slash where one is known.
 */
#include "ui/projects/readiness_board.h"

#include "ui/kit/components.h"
#include "ui/kit/theme.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace keldary::ui {

namespace {

// Every text of the board, its label functions included, shares one context.
QString board_tr(const char* text) { return QCoreApplication::translate("ComputationReadinessBoard", text); }

// Pairs a record key with its English source text. The text is stored untranslated and goes
// through board_tr() at each look-up.
struct ReadinessWord {
    const char* key;
    const char* text;
};

// Translates only the text that matched. `otherwise` comes back just as it was handed in, so a
// caller who wants it translated must do that first, as action_label() does.
QString readiness_word_for(const QString& key, std::initializer_list<ReadinessWord> table, const QString& otherwise)
{
    for (const auto& word : table)
        if (key == QLatin1String(word.key)) return board_tr(word.text);
    return otherwise;
}

}  // namespace

// A key without an entry is returned as it is, so its row still has a name instead of a blank.
QString computation_label(const QString& key)
{
    return readiness_word_for(key,
                              {{"assessment", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "Window assessment")},
                               {"planning", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "Planning the next night")},
                               {"calibration", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "Calibration matching")},
                               {"field", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "Field preview")}},
                              key);
}

QString parameter_label(const QString& key)
{
    return readiness_word_for(key,
                              {{"site", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "observing site")},
                               {"sky_brightness", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "sky brightness")},
                               {"position", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "target position")},
                               {"filter_bands", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "filter description")},
                               {"capture_goals", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "acquisition goals")},
                               {"goal_filters", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "a filter per goal")},
                               {"frame_exposure", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "exposure time")},
                               {"camera_settings", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "camera settings")},
                               {"centre", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "field centre")},
                               {"focal_length", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "focal length")},
                               {"pixel_size", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "pixel size")},
                               {"sensor", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "sensor dimensions")}},
                              key);
}

// parameter_summary() takes the empty fallback to mean that no bracket follows the value.
QString source_label(const QString& key)
{
    return readiness_word_for(key,
                              {{"project", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "confirmed")},
                               {"frames", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "from the frames")},
                               {"site", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "measured")},
                               {"bortle", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "from the Bortle class")}},
                              QString());
}

// The fallback serves each key without an entry: centre, pixel_size and sensor, for example, all
// lead to "Open target and field".
QString action_label(const QString& key)
{
    return readiness_word_for(key,
                              {{"capture_goals", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "Set goals")},
                               {"site", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "Open sites")},
                               {"sky_brightness", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "Open sites")},
                               {"filter_bands", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "Describe filters")},
                               {"goal_filters", QT_TRANSLATE_NOOP("ComputationReadinessBoard", "Describe filters")}},
                              board_tr("Open target and field"));
}

namespace {

// "48.250° N, 11.650° E" (with the decimal sign of the user's language), or
// that the block recorded no position.
QString place_text(const project_readiness::UnsitedPlace& place)
{
    // One coordinate alone counts as no position.
    if (!place.latitude || !place.longitude) return board_tr("no position recorded");
    // The letter carries the sign and the number loses it: a longitude of -11.65 becomes "11.650°
    // W". Zero takes the positive letter.
    auto coordinate = [](double value, const char* positive, const char* negative) {
        return QLocale().toString(std::fabs(value), 'f', 3) + QString::fromUtf8("\u00b0 ") +
            board_tr(value < 0 ? negative : positive);
    };
    // The letters are marked for translation here because the lambda hands them to board_tr() as
    // variables, where the extraction tool cannot see them.
    return coordinate(*place.latitude, QT_TRANSLATE_NOOP("ComputationReadinessBoard", "N"),
                      QT_TRANSLATE_NOOP("ComputationReadinessBoard", "S")) +
        QStringLiteral(", ") +
        coordinate(*place.longitude, QT_TRANSLATE_NOOP("ComputationReadinessBoard", "E"),
                   QT_TRANSLATE_NOOP("ComputationReadinessBoard", "W"));
}

// A site missing because blocks have none: how many, where they were taken,
// and which sites cover the others.
QString unsited_summary(const project_readiness::Parameter& parameter)
{
    // With five places, three are written out and "2 more place(s)" follows.
    constexpr size_t shown_places = 3;
    QStringList places;
    for (size_t i = 0; i < parameter.unsited.size() && i < shown_places; ++i)
        places << place_text(parameter.unsited[i]);
    if (parameter.unsited.size() > shown_places)
        places << QCoreApplication::translate("ComputationReadinessBoard", "%n more place(s)", nullptr,
                                              int(parameter.unsited.size() - shown_places));
    // The number counts blocks, not places. It is filled in by translate(), which also picks the
    // plural form; the places replace their marker only afterwards, so their text cannot be
    // mistaken for a plural marker.
    QString phrase = QCoreApplication::translate("ComputationReadinessBoard",
                                                 "%Ln capture block(s) without an observing site, taken at {places}",
                                                 nullptr, int(parameter.unsited_blocks()))
                         .replace(QStringLiteral("{places}"), places.join(QStringLiteral(" \u00b7 ")));
    if (!parameter.detail.empty())
        phrase += board_tr("; the others are at {sites}")
                      .replace(QStringLiteral("{sites}"), QString::fromStdString(parameter.detail));
    return phrase;
}

// "48.25,11.65": the first place the row names that recorded a position,
// written so that it reads back to the same numbers; empty when none did.
QString new_site_position(const project_readiness::Parameter& parameter)
{
    for (const auto& place : parameter.unsited) {
        if (!place.latitude || !place.longitude) continue;
        // QString::number() writes a decimal point in any language, unlike place_text(), so the
        // comma can only be the separator between latitude and longitude.
        return QString::number(*place.latitude, 'g', QLocale::FloatingPointShortest) + QLatin1Char(',') +
            QString::number(*place.longitude, 'g', QLocale::FloatingPointShortest);
    }
    return QString();
}

}  // namespace

// The order of the cases matters. A missing parameter with unsited places gets a sentence of its
// own, and one without detail is just its label. After that, the detail of a missing parameter
// goes into brackets, while that of a present one follows as its value and may be qualified by its
// source.
QString parameter_summary(const project_readiness::Parameter& parameter)
{
    if (!parameter.present && !parameter.unsited.empty()) return unsited_summary(parameter);
    QString phrase = parameter_label(QString::fromStdString(parameter.key));
    const QString detail = QString::fromStdString(parameter.detail);
    if (detail.isEmpty()) return phrase;
    if (!parameter.present) return phrase + QStringLiteral(" (") + detail + QLatin1Char(')');
    phrase += QLatin1Char(' ') + detail;
    const QString source = source_label(QString::fromStdString(parameter.source));
    if (!source.isEmpty()) phrase += QStringLiteral(" (") + source + QLatin1Char(')');
    return phrase;
}

// Builds the fixed parts once and leaves the container empty. Only rows go into rows_layout_, so a
// row's index there equals its index in rows_.
ComputationReadinessBoard::ComputationReadinessBoard(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("projectReadinessBoard"));
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(theme::SPACE_SM);

    auto* heading = new QHBoxLayout();
    heading->setContentsMargins(0, 0, 0, 0);
    heading->addWidget(new SectionHeader(board_tr("Computation parameters"), this), 1);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("projectAnalysisFilterIntegration"));
    heading->addWidget(summary_, 0, Qt::AlignBottom);
    body->addLayout(heading);

    auto* intro = new QLabel(board_tr("Which entered parameters each computation of this project rests on. A missing "
                                      "one is the reason a figure below is absent."),
                             this);
    intro->setProperty("role", "muted");
    intro->setWordWrap(true);
    body->addWidget(intro);

    auto* rows = new QWidget(this);
    rows_layout_ = new QVBoxLayout(rows);
    rows_layout_->setContentsMargins(0, 0, 0, 0);
    rows_layout_->setSpacing(theme::SPACE_SM);
    body->addWidget(rows);
}

// Works in three passes: word the new faces, keep or retire each old row, then build what is
// absent. A record without computations still shows the board, with no rows; only an absent record
// hides it.
void ComputationReadinessBoard::set_readiness(const std::optional<project_readiness::ProjectReadiness>& readiness)
{
    std::vector<RowFace> faces;
    if (readiness)
        for (const auto& computation : readiness->computations) faces.push_back(face_of(computation));
    // Later, not now: the row's own button may be the one that led here.
    std::vector<QWidget*> rows;
    // Each old index that still has a face adds exactly one entry, the kept widget or a null to be
    // built later, so rows[i] belongs to faces[i]. Going from four rows to two with the second one
    // changed gives {row 0, null}, and the old rows 1 to 3 are retired.
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (i < faces.size() && faces_[i] == faces[i]) {
            rows.push_back(rows_[i]);
            continue;
        }
        // Taken out of the layout and hidden at once, because deleteLater() leaves the widget
        // alive until control returns to the event loop.
        rows_layout_->removeWidget(rows_[i]);
        rows_[i]->hide();
        rows_[i]->deleteLater();
        if (i < faces.size()) rows.push_back(nullptr);
    }
    rows_.clear();
    faces_.clear();
    if (!readiness) {
        summary_->clear();
        hide();
        return;
    }
    show();
    summary_->setText(board_tr("%1 of %2 ready").arg(readiness->ready_count()).arg(readiness->total()));
    // Adds nulls for computations beyond the old number of rows; the loop above never leaves more
    // entries than there are faces.
    rows.resize(faces.size(), nullptr);
    for (size_t i = 0; i < faces.size(); ++i) {
        if (!rows[i]) {
            rows[i] = make_row(faces[i]);
            // Going upwards keeps the index right: when i is reached, places 0 to i-1 are already
            // filled, and kept rows further on move along by one.
            rows_layout_->insertWidget(int(i), rows[i]);
        }
    }
    rows_ = std::move(rows);
    faces_ = std::move(faces);
}

// Fixes all that varies between rows as plain values, so comparing two faces is enough to know
// whether a row would look or act differently.
ComputationReadinessBoard::RowFace ComputationReadinessBoard::face_of(const project_readiness::Computation& computation)
{
    RowFace face;
    face.name = computation_label(QString::fromStdString(computation.key));
    const auto missing = computation.missing();
    QStringList phrases;
    if (!missing.empty()) {
        for (const auto& parameter : missing) phrases << parameter_summary(*parameter);
        face.context = board_tr("Missing: %1").arg(phrases.join(QStringLiteral(" · ")));
        face.ready = false;
        // The context line names each missing parameter, but only the first decides where the
        // button leads. If that is the goal filter key with the detail "B · L", the target below
        // becomes "B", the part before the first separator.
        face.action_key = QString::fromStdString(missing.front()->key);
        // A goal without a described filter leads to that goal's filter, not
        // to whichever filter the Equipment page would choose on its own.
        if (missing.front()->key == project_readiness::NEEDS_GOAL_FILTERS && !missing.front()->detail.empty())
            face.action_target =
                QString::fromStdString(missing.front()->detail).section(QStringLiteral(" \u00b7 "), 0, 0);
        // Blocks without a site lead to a new site where most of them were
        // taken: the position is the part a new user cannot guess.
        if (missing.front()->key == project_readiness::NEEDS_SITE)
            face.action_target = new_site_position(*missing.front());
    } else {
        // Entered parameters without a detail are left out. When none has one, the list stays
        // empty and the general sentence takes its place.
        for (const auto& parameter : computation.entered())
            if (!parameter->detail.empty()) phrases << parameter_summary(*parameter);
        face.context =
            phrases.isEmpty() ? board_tr("Every parameter is entered.") : phrases.join(QStringLiteral(" · "));
    }
    return face;
}

// Must use nothing that varies besides the face: anything else shown here would go stale, since
// set_readiness() keeps a row whose face is unchanged.
QWidget* ComputationReadinessBoard::make_row(const RowFace& face)
{
    // Parented to the board only at first; inserting it into rows_layout_ moves it to the
    // container.
    auto* row = new QFrame(this);
    row->setObjectName(QStringLiteral("projectReadinessRow"));
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(theme::SPACE_MD, theme::SPACE_SM, theme::SPACE_MD, theme::SPACE_SM);
    grid->setHorizontalSpacing(theme::SPACE_MD);
    grid->setVerticalSpacing(theme::SPACE_HAIR);
    grid->setColumnStretch(0, 1);

    auto* name = new QLabel(face.name, row);
    name->setObjectName(QStringLiteral("projectCaptureGoalName"));
    // The name can be a raw key, and the detail below holds text from the record. As plain text,
    // neither is read as markup.
    name->setTextFormat(Qt::PlainText);
    grid->addWidget(name, 0, 0);

    auto* detail = new QLabel(face.context, row);
    detail->setObjectName(QStringLiteral("projectAnalysisFilterContext"));
    detail->setTextFormat(Qt::PlainText);
    detail->setWordWrap(true);
    grid->addWidget(detail, 1, 0);

    auto* side = new QVBoxLayout();
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(theme::SPACE_XS);
    auto* chip = face.ready ? new StatusChip(board_tr("Ready"), QStringLiteral("good"), row)
                            : new StatusChip(board_tr("Incomplete"), QStringLiteral("warning"), row);
    chip->setObjectName(QStringLiteral("projectReadinessChip"));
    side->addWidget(chip, 0, Qt::AlignRight);
    if (!face.ready) {
        const QString key = face.action_key;
        // Key and target are joined into a string that the click handler copies, so the button
        // does not need the face after this call.
        const QString asked = face.action_target.isEmpty() ? key : key + QLatin1Char('/') + face.action_target;
        auto* action = new QPushButton(action_label(key), row);
        action->setProperty("component", "quiet-action");
        action->setObjectName(QStringLiteral("projectReadinessAction"));
        side->addWidget(action, 0, Qt::AlignRight);
        connect(action, &QPushButton::clicked, this, [this, asked] { emit parameter_requested(asked); });
    }
    side->addStretch(1);
    // Spans both grid rows, which puts the chip beside the name and lets the button reach down
    // next to the context line.
    grid->addLayout(side, 0, 1, 2, 1, Qt::AlignRight | Qt::AlignTop);
    return row;
}

}  // namespace keldary::ui
