#include "ui/projects/project_nights.h"

#include "base/text.h"
#include "domain/figures/stats.h"
#include "domain/ingest/observing.h"
#include "domain/projects/fixed_profiles.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/theme.h"
#include "ui/night/profile_names.h"
#include "ui/projects/fixed_profile_selector.h"
#include "ui/projects/project_controls.h"
#include "ui/projects/shown_together.h"

#include <QColor>
#include <QCoreApplication>
#include <QDate>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <utility>

namespace keldary::ui {

namespace {

// The classes sit in a namespace, so tr() would look under the qualified name.
QString card_tr(const char* text, int n = -1)
{
    return QCoreApplication::translate("ProjectNightCard", text, nullptr, n);
}
QString timeline_tr(const char* text) { return QCoreApplication::translate("ProjectNightTimeline", text); }

QString nights_duration(double seconds) { return decimals_in_language(stats::format_duration(seconds)); }

QString nights_optional_text(const std::optional<std::string>& value)
{
    return value ? QString::fromStdString(*value) : QString();
}

// A button's text shows "&" literally instead of taking it as a shortcut mark.
QString nights_button_text(const QString& text)
{
    QString out = text;
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Setup name, else the camera.
QString nights_rig_text(const projects::ProjectNight& night)
{
    const QString setup = nights_optional_text(night.setup_name);
    return setup.isEmpty() ? nights_optional_text(night.instrument) : setup;
}

QString nights_joined_context(const QStringList& parts, const QString& fallback)
{
    QStringList kept;
    for (const QString& part : parts)
        if (!part.isEmpty()) kept << part;
    return kept.isEmpty() ? fallback : kept.join(QStringLiteral(" · "));
}

QLabel* nights_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A colour from the catalogue, only when it is one; the design's accent else.
QColor nights_colour(const projects::ProjectNight& night)
{
    for (const auto& stored : {night.setup_color, night.site_color}) {
        if (!stored || stored->empty()) continue;
        const QColor colour = QColor::fromString(QString::fromStdString(*stored));
        if (colour.isValid()) return colour;
    }
    return theme::colour_token(QStringLiteral("ACCENT"), QColor(QStringLiteral("#4f8fda")));
}

}  // namespace

QString night_date_text(const std::optional<std::string>& night)
{
    if (!night || night->empty()) return QStringLiteral("-");
    const QString stored = QString::fromStdString(*night);
    const QDate date = QDate::fromString(stored, Qt::ISODate);
    // Only a plain "YYYY-MM-DD" is a night date; anything else is shown as stored.
    if (!date.isValid() || stored.size() != 10) return stored;
    return QLocale().toString(date, QStringLiteral("dd MMM yyyy"));
}

QString capture_period_text(const projects::ProjectNight& night)
{
    if (!night.first_captured_at) return card_tr("No capture times");
    const std::optional<std::string>& last = night.ended_at ? night.ended_at : night.last_captured_at;
    const QString start = QString::fromStdString(observing::clock_text(night.first_captured_at, night.timezone));
    const QString end = QString::fromStdString(observing::clock_text(last, night.timezone));
    const bool zoned = night.timezone && !night.timezone->empty();
    return (zoned ? card_tr("{start}–{end} local time") : card_tr("{start}–{end} UTC"))
        .replace(QStringLiteral("{start}"), start)
        .replace(QStringLiteral("{end}"), end);
}

// ------------------------------------------------------------------ card

ProjectNightCard::Shape ProjectNightCard::next_shape(Shape current, int width, int wide_minimum)
{
    if (current == Shape::Compact) return width < wide_minimum + SHAPE_HYSTERESIS ? Shape::Compact : Shape::Wide;
    return width < wide_minimum ? Shape::Compact : Shape::Wide;
}

ProjectNightCard::ProjectNightCard(const projects::ProjectNight& night, double largest,
                                   const std::map<std::string, std::string>& filter_techniques, bool orbel,
                                   QWidget* parent)
    : QFrame(parent), record(night), grid_(new QGridLayout(this))
{
    setProperty("component", QStringLiteral("night-card"));
    setProperty("selected", false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    grid_->setContentsMargins(16, 12, 16, 12);
    grid_->setHorizontalSpacing(16);

    title_ = nights_label(QString(), this);
    title_->setProperty("role", QStringLiteral("lead"));
    context_ = nights_label(QString(), this);
    context_->setProperty("tone", QStringLiteral("muted"));

    filters_ = new QWidget(this);
    auto* filter_row = new QHBoxLayout(filters_);
    filter_row->setContentsMargins(0, 0, 0, 0);
    filter_row->setSpacing(4);
    filter_row->addStretch(1);

    bar_ = new ExposureBar(this);
    counts_ = nights_label(QString(), this);
    counts_->setProperty("tone", QStringLiteral("muted"));
    integration_ = nights_label(QString(), this);
    integration_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    profile_ = new QToolButton(this);
    profile_->setProperty("component", QStringLiteral("profile-label"));
    profile_->setToolTip(card_tr("Choose analysis profile"));
    profile_->setCursor(Qt::PointingHandCursor);
    profile_->setPopupMode(QToolButton::InstantPopup);
    profile_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    profile_->setMenu(new QMenu(profile_));

    // Every part is filled below, so the first measure sees them all.
    refresh(night, largest, filter_techniques, orbel);
}

namespace {

// The night's filter names, blanks trimmed and empty ones skipped, each with
// its technique key when it has one.
std::vector<std::pair<QString, QString>>
nights_filter_parts(const std::string& filters, const std::map<std::string, std::string>& filter_techniques)
{
    std::vector<std::pair<QString, QString>> out;
    for (const QString& part : QString::fromStdString(filters).split(QLatin1Char(','))) {
        const QString name = trim(part);
        if (name.isEmpty()) continue;
        const auto technique = filter_techniques.find(name.toStdString());
        out.emplace_back(name,
                         technique != filter_techniques.end() ? QString::fromStdString(technique->second) : QString());
    }
    return out;
}

QString nights_filter_signature(const std::vector<std::pair<QString, QString>>& parts)
{
    QString out;
    for (const auto& [name, technique] : parts) out += name + QChar(0x1f) + technique + QChar(0x1e);
    return out;
}

QString nights_context_text(const projects::ProjectNight& night)
{
    return nights_joined_context({nights_optional_text(night.panel_name), capture_period_text(night),
                                  nights_optional_text(night.site_name), nights_rig_text(night)},
                                 card_tr("Capture session"));
}

QString nights_counts_text(const projects::ProjectNight& night, bool orbel)
{
    const int lights = int(night.lights);
    return orbel ? card_tr("%Ln light(s) · {kept} kept · {excluded} excluded", lights)
                       .replace(QStringLiteral("{kept}"), count_text(night.usable_lights))
                       .replace(QStringLiteral("{excluded}"), count_text(night.excluded_lights))
                 : card_tr("%Ln light(s)", lights);
}

QString nights_integration_text(const projects::ProjectNight& night, bool orbel)
{
    return orbel ? card_tr("{usable} usable / {total} captured")
                       .replace(QStringLiteral("{usable}"), nights_duration(night.seconds_usable))
                       .replace(QStringLiteral("{total}"), nights_duration(night.seconds_total))
                 : nights_duration(night.seconds_total);
}

}  // namespace

bool ProjectNightCard::shows(const projects::ProjectNight& night, double largest,
                             const std::map<std::string, std::string>& filter_techniques, bool orbel) const
{
    return night == record && largest == largest_ && orbel == orbel_ &&
        nights_filter_signature(nights_filter_parts(night.filters, filter_techniques)) == filter_signature_;
}

void ProjectNightCard::refresh(const projects::ProjectNight& night, double largest,
                               const std::map<std::string, std::string>& filter_techniques, bool orbel)
{
    const bool was_measured = wide_minimum_ > 0;
    const bool orbel_changed = orbel != orbel_ || !was_measured;
    record = night;
    largest_ = largest;
    orbel_ = orbel;
    bool reshaped = !was_measured;

    // Texts are set only where they differ, so an unchanged card does not
    // lay itself out again.
    auto put = [&reshaped](QLabel* label, const QString& text) {
        if (label->text() == text) return;
        label->setText(text);
        reshaped = true;
    };
    put(title_, night_date_text(night.night));
    const QString context = nights_context_text(night);
    if (context_->text() != context) context_->setToolTip(plain_tooltip(context));
    put(context_, context);

    const auto parts = nights_filter_parts(night.filters, filter_techniques);
    const QString signature = nights_filter_signature(parts);
    if (signature != filter_signature_ || !was_measured) {
        fill_filters(signature, parts);
        reshaped = true;
    }

    bar_->set_values(night.seconds_total, orbel ? night.seconds_usable : night.seconds_total, largest);
    put(counts_, nights_counts_text(night, orbel));
    put(integration_, nights_integration_text(night, orbel));

    const QString profile = nights_button_text(night.analysis_profile ? profile_display_name(*night.analysis_profile)
                                                                      : card_tr("Not configured"));
    if (profile_->text() != profile) {
        profile_->setText(profile);
        reshaped = true;
    }
    if (!menu_lines_ || *menu_lines_ != night.analysis_lines) fill_menu(night.analysis_lines);
    if (orbel_changed) {
        profile_->setVisible(orbel);
        reshaped = true;
    }
    if (!reshaped) return;
    // Out of view (another tab), a new filter part would not be measured as
    // it will look: a card measured before measures itself when it comes into
    // view, keeping the shape it has, and not twice.
    if (was_measured && !isVisible()) {
        measure_when_shown_ = true;
        return;
    }
    measure();
}

void ProjectNightCard::recycle(const projects::ProjectNight& night, double largest,
                               const std::map<std::string, std::string>& filter_techniques, bool orbel)
{
    set_selected(false);
    fresh_shape_ = true;
    refresh(night, largest, filter_techniques, orbel);
    // Out of view, it is measured and its shape picked afresh when it comes
    // into view.
    if (!isVisible()) {
        fresh_when_shown_ = measure_when_shown_ = true;
        return;
    }
    fresh_when_shown_ = measure_when_shown_ = false;
    // The same texts as before measure nothing in refresh; the shape is still
    // to be picked afresh.
    if (fresh_shape_) measure();
}

void ProjectNightCard::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    if (!std::exchange(measure_when_shown_, false)) return;
    fresh_shape_ = std::exchange(fresh_when_shown_, false);
    measure();
}

void ProjectNightCard::fill_filters(const QString& signature, const std::vector<std::pair<QString, QString>>& parts)
{
    filter_signature_ = signature;
    auto* row = static_cast<QHBoxLayout*>(filters_->layout());
    // The parts there are now, everything but the trailing stretch, are given
    // the new names where they can: a name label takes any name, a pill only
    // its own technique. A card that shows another project's night then
    // builds and styles next to nothing.
    std::vector<QLabel*> labels;
    std::vector<TechniquePill*> pills;
    while (row->count() > 1) {
        QLayoutItem* item = row->takeAt(0);
        if (QWidget* widget = item->widget()) {
            if (auto* pill = qobject_cast<TechniquePill*>(widget))
                pills.push_back(pill);
            else if (auto* label = qobject_cast<QLabel*>(widget))
                labels.push_back(label);
        }
        delete item;
    }
    // On a card on screen the new parts take their style and show now rather
    // than with the next event round, so the card measures them as they will
    // look (out of view it measures itself when it comes into view).
    const bool styled = wide_minimum_ > 0 && filters_->isVisible();
    int at = 0;
    auto place = [&](QWidget* part) {
        if (styled) part->ensurePolished();
        row->insertWidget(at++, part);
        if (filters_->isVisible()) part->show();
    };
    size_t next_label = 0;
    for (const auto& [name, technique] : parts) {
        if (!technique.isEmpty()) {
            const auto same = std::find_if(pills.begin(), pills.end(),
                                           [&](TechniquePill* p) { return p && p->technique() == technique; });
            if (same != pills.end()) {
                row->insertWidget(at++, *same);
                *same = nullptr;
            } else {
                place(new TechniquePill(technique, filters_));
            }
        }
        if (next_label < labels.size()) {
            QLabel* label = labels[next_label++];
            label->setText(name);
            row->insertWidget(at++, label);
            continue;
        }
        auto* label = nights_label(name, filters_);
        label->setProperty("tone", QStringLiteral("muted"));
        place(label);
    }
    std::vector<QWidget*> unused(labels.begin() + std::ptrdiff_t(next_label), labels.end());
    for (TechniquePill* pill : pills)
        if (pill) unused.push_back(pill);
    for (QWidget* widget : unused) {
        widget->hide();
        widget->deleteLater();
    }
}

void ProjectNightCard::fill_menu(const std::vector<std::string>& lines)
{
    menu_lines_ = lines;
    QMenu* menu = profile_->menu();
    menu->clear();
    for (const std::string& key : fixed_profiles::fixed_analysis_profile_keys(lines)) {
        const QString profile_key = QString::fromStdString(key);
        QAction* action = menu->addAction(nights_button_text(FixedAnalysisProfileSelector::label(profile_key)));
        action->setData(profile_key);
        // The night is read when the entry is chosen: a refreshed card may
        // show another capture block than the one it was built for.
        connect(action, &QAction::triggered, this,
                [this, profile_key] { emit profile_requested(record.session_id, profile_key); });
    }
}

void ProjectNightCard::measure()
{
    // The wide minimum is measured in the look the card will have on screen,
    // and in the wide arrangement; a card that was arranged before then takes
    // the shape its present width calls for.
    ensurePolished();
    // The filter row's parts changed in this turn: its layout would take their
    // sizes only when its request arrives, after this measure.
    filters_->layout()->activate();
    // A kept card is decided as a new one is on its first resize: from wide.
    const Shape was = fresh_shape_ && shape_ != Shape::Unarranged ? Shape::Wide : shape_;
    fresh_shape_ = false;
    arrange(Shape::Wide);
    wide_minimum_ = grid_->totalMinimumSize().width();
    // A card never given a size yet has no width to go by; its first resize decides.
    if (was != Shape::Unarranged && testAttribute(Qt::WA_Resized)) arrange(next_shape(was, width(), wide_minimum_));
}

void ProjectNightCard::arrange(Shape shape)
{
    if (shape == shape_) return;
    shape_ = shape;
    for (QWidget* part :
         {static_cast<QWidget*>(title_), static_cast<QWidget*>(profile_), static_cast<QWidget*>(context_), filters_,
          static_cast<QWidget*>(bar_), static_cast<QWidget*>(counts_), static_cast<QWidget*>(integration_)})
        grid_->removeWidget(part);
    for (int column = 0; column < 4; ++column) grid_->setColumnStretch(column, 0);
    if (shape == Shape::Wide) {
        grid_->addWidget(title_, 0, 0);
        grid_->addWidget(profile_, 0, 3, 2, 1);
        grid_->addWidget(context_, 1, 0);
        grid_->addWidget(filters_, 0, 1);
        grid_->addWidget(bar_, 1, 1);
        grid_->addWidget(counts_, 0, 2);
        grid_->addWidget(integration_, 1, 2);
        grid_->setColumnStretch(1, 1);
        grid_->setVerticalSpacing(2);
    } else {
        grid_->addWidget(title_, 0, 0);
        grid_->addWidget(profile_, 0, 1, Qt::AlignRight);
        grid_->addWidget(context_, 1, 0, 1, 2);
        grid_->addWidget(filters_, 2, 0, 1, 2);
        grid_->addWidget(bar_, 3, 0, 1, 2);
        grid_->addWidget(counts_, 4, 0);
        grid_->addWidget(integration_, 4, 1);
        grid_->setColumnStretch(0, 1);
        grid_->setVerticalSpacing(4);
    }
    updateGeometry();
}

void ProjectNightCard::set_selected(bool selected) { theme::set_style_property(this, "selected", selected); }

bool ProjectNightCard::selected() const { return property("selected").toBool(); }

QSize ProjectNightCard::minimumSizeHint() const
{
    const QSize needed = grid_->totalMinimumSize();
    return {std::min(needed.width(), MINIMUM_WIDTH_CAP), needed.height()};
}

void ProjectNightCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    arrange(next_shape(shape_, event->size().width(), wide_minimum_));
}

void ProjectNightCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) emit activated(record.session_id);
    QFrame::mousePressEvent(event);
}

void ProjectNightCard::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit activated(record.session_id);
        event->accept();
        return;
    default: QFrame::keyPressEvent(event);
    }
}

// ------------------------------------------------------------------ card column

NightCardColumn::NightCardColumn(QVBoxLayout* column)
    : QObject(column->parentWidget()), column_(column), batch_(new QTimer(this)), hold_(new QTimer(this))
{
    batch_->setSingleShot(true);
    batch_->setInterval(0);
    connect(batch_, &QTimer::timeout, this,
            [this] { build_waiting(BATCH_CARDS, in_view() ? size_t(-1) : size_t(FIRST_CARDS)); });
    hold_->setSingleShot(true);
    connect(hold_, &QTimer::timeout, this, [this] { schedule(); });
    // The cards below the first screen wait for the column to be shown.
    if (QWidget* host = column_->parentWidget()) host->installEventFilter(this);
}

bool NightCardColumn::in_view() const
{
    const QWidget* host = column_->parentWidget();
    return host && host->isVisible();
}

bool NightCardColumn::batch_due() const
{
    const size_t within = in_view() ? slots_.size() : std::min(slots_.size(), size_t(FIRST_CARDS));
    for (size_t i = 0; i < within; ++i)
        if (!slots_[i] || (i < stale_.size() && stale_[i])) return true;
    return false;
}

void NightCardColumn::schedule()
{
    if (batch_due() && !held())
        batch_->start();
    else
        batch_->stop();
}

bool NightCardColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched == column_->parentWidget()) schedule();
    return QObject::eventFilter(watched, event);
}

void NightCardColumn::hold(int ms)
{
    batch_->stop();
    hold_->start(ms);
}

void NightCardColumn::resume_after_frame()
{
    // About one frame: the answer's paint comes first.
    constexpr int frame_ms = 16;
    if (hold_->isActive()) hold_->start(frame_ms);
}

bool NightCardColumn::held() const { return hold_->isActive(); }

void NightCardColumn::set_nights(const std::vector<projects::ProjectNight>& nights,
                                 const std::map<std::string, std::string>& filter_techniques, bool orbel, int at_once)
{
    double largest = 0.0;
    for (const auto& night : nights) largest = std::max(largest, night.seconds_total);
    nights_ = nights;
    techniques_ = filter_techniques;
    largest_ = largest;
    orbel_ = orbel;

    std::map<int64_t, ProjectNightCard*> by_block;
    std::vector<QWidget*> leaving;
    for (ProjectNightCard* card : slots_) {
        if (!card) continue;
        if (!by_block.emplace(card->record.session_id, card).second) leaving.push_back(card);
    }
    // A kept card of one of the nights goes back to it: a project shown again
    // finds the cards it had, with nothing to refill when nothing changed.
    std::set<int64_t> wanted;
    for (const auto& night : nights) wanted.insert(night.session_id);
    for (auto spare = spares_.begin(); spare != spares_.end();) {
        const int64_t block = (*spare)->record.session_id;
        if (wanted.count(block) && !by_block.count(block)) {
            ProjectNightCard* card = *spare;
            spare = spares_.erase(spare);
            by_block.emplace(block, card);
            // It was kept hidden; it shows again in its place.
            card->show();
            if (reused) reused(card);
        } else {
            ++spare;
        }
    }
    std::vector<ProjectNightCard*> placed(nights.size(), nullptr);
    std::vector<bool> stale(nights.size(), false);
    for (size_t i = 0; i < nights.size(); ++i) {
        const auto found = by_block.find(nights[i].session_id);
        if (found == by_block.end()) continue;
        ProjectNightCard* card = found->second;
        by_block.erase(found);
        stale[i] = !card->shows(nights[i], largest, filter_techniques, orbel);
        placed[i] = card;
    }
    for (const auto& [id, card] : by_block) leaving.push_back(card);
    // In the nights' order, so the cards kept are those of the first nights.
    for (ProjectNightCard* card : slots_)
        if (card && std::find(leaving.begin(), leaving.end(), card) != leaving.end()) {
            column_->removeWidget(card);
            card->hide();
            if (spares_.size() < size_t(SPARE_CARDS))
                spares_.push_back(card);
            else
                card->deleteLater();
        }
    slots_ = std::move(placed);
    stale_ = std::move(stale);
    // At once only what waits on the first screen: cards taken back there
    // leave nothing to do, and the cards below wait for their batches.
    build_waiting(std::max(0, at_once), size_t(std::max(0, at_once)));
}

std::vector<ProjectNightCard*> NightCardColumn::cards() const
{
    std::vector<ProjectNightCard*> out;
    for (ProjectNightCard* card : slots_)
        if (card) out.push_back(card);
    return out;
}

bool NightCardColumn::pending() const
{
    return std::find(slots_.begin(), slots_.end(), nullptr) != slots_.end() ||
        std::find(stale_.begin(), stale_.end(), true) != stale_.end();
}

void NightCardColumn::finish() { build_waiting(int(slots_.size())); }

void NightCardColumn::finish_first(int count) { build_waiting(count, size_t(std::max(0, count))); }

void NightCardColumn::build_waiting(int count, size_t within)
{
    // In the nights' order, so the first screen is done first.
    for (size_t i = 0; i < slots_.size() && i < within && count > 0; ++i) {
        if (slots_[i] && i < stale_.size() && stale_[i]) {
            slots_[i]->refresh(nights_[i], largest_, techniques_, orbel_);
            stale_[i] = false;
            --count;
            continue;
        }
        if (slots_[i]) continue;
        if (!spares_.empty()) {
            ProjectNightCard* card = spares_.back();
            spares_.pop_back();
            // Shown before it is filled, as a card refreshed in its place is:
            // a hidden card's new parts would be left out of its measure.
            // Nothing paints before the turn is over.
            card->show();
            card->recycle(nights_[i], largest_, techniques_, orbel_);
            if (reused) reused(card);
            slots_[i] = card;
            --count;
            continue;
        }
        // Born under the column's widget: a card styled without its parents
        // would be styled a second time when the column takes it.
        auto* card = new ProjectNightCard(nights_[i], largest_, techniques_, orbel_, column_->parentWidget());
        if (prepare) prepare(card);
        slots_[i] = card;
        --count;
    }
    place();
    schedule();
}

void NightCardColumn::place()
{
    // Cards already in their place stay there; only moved and new ones are
    // (re)inserted.
    int at = 0;
    for (ProjectNightCard* card : slots_) {
        if (!card) continue;
        QLayoutItem* item = column_->itemAt(at);
        if (!item || item->widget() != card) {
            column_->removeWidget(card);
            column_->insertWidget(at, card);
        }
        ++at;
    }
}

// ------------------------------------------------------------------ timeline

ProjectNightTimeline::ProjectNightTimeline(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("projectNightTimeline"));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(4);
    empty_ = new QLabel(timeline_tr("No observing nights yet."), this);
    empty_->setProperty("role", QStringLiteral("muted"));
    layout_->addWidget(empty_);
    layout_->addStretch(1);
}

void ProjectNightTimeline::set_orbel_enabled(bool flag) { orbel_ = flag; }

void ProjectNightTimeline::set_records(const std::vector<projects::ProjectNight>& nights)
{
    double largest = 0.0;
    for (const auto& night : nights) largest = std::max(largest, night.seconds_total);
    const size_t shown = std::min<size_t>(nights.size(), SHOWN_NIGHTS);
    bool shows_rows = made_.size() < shown;
    for (size_t i = 0; i < std::min(shown, made_.size()); ++i) shows_rows = shows_rows || made_[i].frame->isHidden();
    const ShownTogether together(this, shows_rows || empty_->isHidden() != nights.empty());
    empty_->setVisible(nights.empty());
    rows_.clear();
    for (size_t i = 0; i < shown; ++i) {
        if (i == made_.size()) made_.push_back(make_row(i));
        Row& row = made_[i];
        fill_row(row, nights[nights.size() - 1 - i], largest);
        // A row the last list hid shows again.
        row.frame->show();
        rows_.push_back(row.frame);
    }
    for (size_t i = shown; i < made_.size(); ++i) made_[i].frame->hide();
}

ProjectNightTimeline::Row ProjectNightTimeline::make_row(size_t index)
{
    Row row;
    row.frame = new QFrame(this);
    row.frame->setObjectName(QStringLiteral("projectTimelineRow"));
    auto* grid = new QGridLayout(row.frame);
    grid->setContentsMargins(12, 8, 12, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);

    row.date = new QPushButton(row.frame);
    row.date->setObjectName(QStringLiteral("projectTimelineDate"));
    row.date->setCursor(Qt::PointingHandCursor);
    // The row may show another night by the time it is clicked.
    connect(row.date, &QPushButton::clicked, this, [this, index] { emit session_activated(made_[index].session_id); });
    grid->addWidget(row.date, 0, 0, 2, 1);

    row.dot = new QLabel(QStringLiteral("●"), row.frame);
    row.dot->setObjectName(QStringLiteral("projectTimelineColour"));
    grid->addWidget(row.dot, 0, 1, 2, 1);

    row.context = new ElidedLabel(QString(), row.frame);
    row.context->setTextFormat(Qt::PlainText);
    row.context->setProperty("role", QStringLiteral("muted"));
    grid->addWidget(row.context, 0, 2, 1, 2);

    row.bar = new ExposureBar(row.frame);
    grid->addWidget(row.bar, 1, 2);

    row.figures = nights_label(QString(), row.frame);
    row.figures->setProperty("role", QStringLiteral("muted"));
    row.figures->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(row.figures, 1, 3);
    grid->setColumnStretch(2, 1);
    // Before the closing stretch.
    layout_->insertWidget(layout_->count() - 1, row.frame);
    return row;
}

void ProjectNightTimeline::fill_row(Row& row, const projects::ProjectNight& night, double largest)
{
    row.session_id = night.session_id;
    row.date->setText(nights_button_text(night_date_text(night.night)));

    // The one colour the data decides; the style sheet cannot know it. A
    // widget's own style sheet is costly to set, so only a new colour is.
    const QString colour = QStringLiteral("color: %1").arg(nights_colour(night).name());
    if (row.dot->styleSheet() != colour) row.dot->setStyleSheet(colour);
    const QString setup = nights_optional_text(night.setup_name);
    row.dot->setToolTip(plain_tooltip(setup.isEmpty() ? nights_optional_text(night.site_name) : setup));

    const QString context = nights_joined_context({nights_optional_text(night.panel_name), capture_period_text(night),
                                                   nights_optional_text(night.site_name), nights_rig_text(night),
                                                   QString::fromStdString(night.filters)},
                                                  timeline_tr("Capture session"));
    if (row.context->full_text() != context) row.context->setText(context);
    row.context->setToolTip(plain_tooltip(context));

    row.bar->set_values(night.seconds_total, orbel_ ? night.seconds_usable : night.seconds_total, largest);
    const QString total = nights_duration(night.seconds_total);
    const QString usable = nights_duration(night.seconds_usable);
    row.bar->setToolTip(orbel_ ? timeline_tr("{usable} usable of {total}")
                                     .replace(QStringLiteral("{usable}"), usable)
                                     .replace(QStringLiteral("{total}"), total)
                               : total);
    row.figures->setText(orbel_ ? QStringLiteral("%1 / %2").arg(usable, total) : total);
}

}  // namespace keldary::ui
