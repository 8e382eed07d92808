#include "ui/figures/nights_page.h"

#include "base/logs.h"
#include "db/engine.h"
#include "domain/context/equipment.h"
#include "domain/context/sites.h"
#include "domain/ingest/purpose.h"
#include "ui/context/assignments_dialog.h"
#include "ui/figures/activity_heatmap.h"
#include "ui/ingest/target_dialog.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/window/background_job.h"
#include "ui/window/guide.h"
#include "ui/window/page_writes.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <set>

namespace keldary::ui {

// Made ready for the window off its thread: the window takes it over whole,
// with no pass over ten years of blocks and nights on its turn.
struct NightsReading {
    std::vector<stats::NightSummary> rows;
    HeatmapRecords calendar;
    Choices setup_choices;
    Choices site_choices;
    int64_t outstanding = 0;
    // The night the page is expected to show, with its blocks' dossiers, so
    // that its cards come with the page and not one read later.
    std::optional<std::string> night;
    std::map<int64_t, stats::SessionDossier> dossiers;
};

// One night's cards, read when the user picks a night.
struct NightCards {
    std::string night;
    std::vector<int64_t> ids;
    std::map<int64_t, stats::SessionDossier> dossiers;
};

// One night read again after a change on one of its blocks.
struct NightRefresh {
    std::vector<stats::NightSummary> rows;
    std::map<int64_t, stats::SessionDossier> dossiers;
    std::vector<stats::SessionActivity> activity;
    int64_t outstanding = 0;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(std::shared_ptr<keldary::ui::NightsReading>)
Q_DECLARE_METATYPE(std::shared_ptr<const keldary::ui::NightRefresh>)
Q_DECLARE_METATYPE(std::shared_ptr<const keldary::ui::NightCards>)
Q_DECLARE_METATYPE(keldary::assignments::AssignmentResult)

namespace keldary::ui {

namespace {

// Interface texts under the class name, without the C++ namespace.
QString nights_tr(const char* text) { return QCoreApplication::translate("NightsPage", text); }

using C = PageCapability;

// How long one turn of the event loop may spend making and styling cards, a
// few milliseconds apiece on a loaded machine; laying them out and painting
// them follows in the same turn.
constexpr qint64 CARD_TURN_NS = 6'000'000;

const log::Logger& pages_logger() { return log::get("keldary.ui.pages"); }

std::optional<std::string> open_target_dialog(const targets::SessionCandidate& candidate, QWidget* parent)
{
    TargetDialog dialog(candidate, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.selected_name();
}

std::optional<std::pair<assignments::SetupChoices, assignments::SiteChoices>> open_bulk_workspace(QWidget* parent)
{
    AssignmentsDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return std::make_pair(dialog.setup_choices(), dialog.site_choices());
}

bool incomplete(const stats::NightSummary& r)
{
    return !r.is_auxiliary() && (!r.project_name || r.project_name->empty() || !r.setup_id || !r.site_id);
}

// The night a read of these rows will show: the block asked for, the night on
// its way, the selected block's night, else the newest.
std::optional<std::string> night_to_show(const std::vector<stats::NightSummary>& rows, std::optional<int64_t> asked,
                                         const std::optional<std::string>& wanted, std::optional<int64_t> selected)
{
    auto night_of = [&rows](std::optional<int64_t> id) -> std::optional<std::string> {
        if (id)
            for (const auto& r : rows)
                if (r.session_id == *id) return r.night;
        return std::nullopt;
    };
    if (auto night = night_of(asked)) return night;
    if (wanted)
        for (const auto& r : rows)
            if (r.night == *wanted) return wanted;
    if (auto night = night_of(selected)) return night;
    if (!rows.empty()) return rows.front().night;
    return std::nullopt;
}

std::vector<int64_t> block_ids(const std::vector<stats::NightSummary>& blocks)
{
    std::vector<int64_t> ids;
    ids.reserve(blocks.size());
    for (const auto& b : blocks) ids.push_back(b.session_id);
    return ids;
}

}  // namespace

NightsPage::NightsPage(QWidget* parent)
    : LoadingPage(parent,
                  C::Reload | C::Changed | C::Work | C::SetOrbelEnabled | C::ShowSession | C::RailCount | C::Shutdown),
      work_(new WorkReporter(this)), read_job_(new BackgroundJob(QStringLiteral("nights-read"), this)),
      card_job_(new BackgroundJob(QStringLiteral("night-cards"), this)),
      writes_(new PageWrites(QStringLiteral("nights-write"), this)), choose_target_(open_target_dialog),
      choose_bulk_(open_bulk_workspace)
{
    // Reading every night of a large archive takes seconds: the window goes
    // on meanwhile, a reload asked for meanwhile follows the running read,
    // and closing the window ends the read at once.
    read_job_->set_stops_statements(true);
    connect(read_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            if (const auto r = v.value<std::shared_ptr<NightsReading>>()) apply(std::move(*r));
        });
    });
    connect(read_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        pages_logger().error("reading the sessions page failed: " + message.toStdString());
        error_ = message;
        emit failed(message);
    });
    // A night's cards are read when the user picks the night; a night picked
    // meanwhile replaces the read, and the night shown stays until they come.
    card_job_->set_stops_statements(true);
    connect(card_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            if (const auto r = v.value<std::shared_ptr<const NightCards>>()) cards_arrived(*r);
        });
    });
    connect(card_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        pages_logger().error("reading a night's capture blocks failed: " + message.toStdString());
        wanted_.reset();
    });
    // The pause before each turn of cards starts once what the last turn
    // changed has painted (the turn after it), so the window is idle for a
    // frame in between however long the painting took.
    card_pause_ = new QTimer(this);
    card_pause_->setSingleShot(true);
    card_pause_->setInterval(0);
    card_turn_ = new QTimer(this);
    card_turn_->setSingleShot(true);
    card_turn_->setInterval(FRAME_MS);
    connect(card_pause_, &QTimer::timeout, card_turn_, qOverload<>(&QTimer::start));
    connect(card_turn_, &QTimer::timeout, this, [this] { log::guard([this] { make_some_cards(); }); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 24);
    layout->setSpacing(16);
    header_ =
        new PageHeader(nights_tr("Sessions"),
                       nights_tr("Choose an observing night from the year. Target and auxiliary capture blocks stay "
                                 "visible separately below."),
                       this, nights_tr("Observing archive"));
    layout->addWidget(header_);

    auto* offer = new QHBoxLayout;
    offer->setSpacing(8);
    outstanding_ = new QLabel(this);
    outstanding_->setProperty("role", QStringLiteral("caption"));
    outstanding_->setWordWrap(true);
    offer->addWidget(outstanding_, 1);
    bulk_ = new QPushButton(nights_tr("Assign setups and sites…"), this);
    bulk_->setToolTip(nights_tr("One choice per rig and per place, applied to every capture block that carries it."));
    bulk_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bulk_->setProperty(guide::ANCHOR_PROPERTY, QStringLiteral("nights.assign"));
    offer->addWidget(bulk_);
    layout->addLayout(offer);
    connect(bulk_, &QPushButton::clicked, this, [this] { log::guard([this] { assign_in_bulk(); }); });

    heatmap_ =
        new YearHeatmap(nights_tr("Observing nights"),
                        nights_tr("Green nights have target, setup and site assigned for every capture block. Red "
                                  "marks an incomplete night."),
                        this, true);
    layout->addWidget(heatmap_);
    connect(heatmap_, &YearHeatmap::day_activated, this,
            [this](const QString& date, const stats::SessionActivity& record) {
                log::guard([&] { activate_day(date, record); });
            });

    scroll_ = new QScrollArea(this);
    scroll_->setProperty("component", QStringLiteral("session-detail-scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    // Every part is made in the parent it is shown in: a part made without one
    // and put in place after is styled twice, the second time with all it
    // holds. The area takes its content while it is still empty, so nothing
    // is measured before the area has its width.
    auto* content = new QWidget(scroll_->viewport());
    scroll_->setWidget(content);
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(content);
    night_frame_ = frame;
    frame->setObjectName(QStringLiteral("sessionSelection"));
    auto* night = new QVBoxLayout(frame);
    night->setContentsMargins(16, 16, 16, 16);
    night->setSpacing(12);
    auto* eyebrow = new QLabel(nights_tr("SELECTED NIGHT"), frame);
    eyebrow->setProperty("role", QStringLiteral("eyebrow"));
    eyebrow->setProperty("tone", QStringLiteral("accent"));
    night_title_ = new QLabel(frame);
    night_title_->setObjectName(QStringLiteral("sessionSelectionTitle"));
    night_summary_ = new QLabel(frame);
    night_summary_->setProperty("role", QStringLiteral("secondary"));
    auto* timeline_heading = new QLabel(nights_tr("Capture timeline"), frame);
    timeline_heading->setProperty("role", QStringLiteral("strong"));
    auto* hint =
        new QLabel(nights_tr("Times use the assigned site's local time. Capture blocks without a site, or whose site "
                             "has no time zone, remain in UTC."),
                   frame);
    hint->setProperty("tone", QStringLiteral("muted"));
    hint->setWordWrap(true);
    timeline_ = new NightCaptureTimeline(frame);
    cards_layout_ = new QVBoxLayout;
    cards_layout_->setSpacing(8);
    night->addWidget(eyebrow);
    night->addWidget(night_title_);
    night->addWidget(night_summary_);
    night->addWidget(timeline_heading);
    night->addWidget(hint);
    night->addWidget(timeline_);
    night->addLayout(cards_layout_);
    night->addStretch(1);
    content_layout->addWidget(frame);
    layout->addWidget(scroll_, 1);

    show_offer(0);
    show_empty_selection();
}

// ------------------------------------------------------------------ reload

void NightsPage::reload()
{
    // The window answers this page's own `changed` by reloading it; the page
    // has shown the change already.
    if (emitting_changed_) return;
    // The window's answer to the page's own write in progress comes with the
    // write's end; only a commit made elsewhere meanwhile still needs it.
    if (writes_->hold_reload([this] { load(); })) return;
    load();
}

void NightsPage::shutdown()
{
    read_job_->stop();
    card_job_->stop();
    card_pause_->stop();
    card_turn_->stop();
    writes_->stop();
    pending_show_.reset();
    wanted_.reset();
}

bool NightsPage::loading() const { return read_job_->loading() || writes_->busy() || wanted_.has_value(); }

void NightsPage::load()
{
    ++full_reloads_;
    const std::optional<std::string> wanted = wanted_ ? std::optional<std::string>(wanted_->night) : std::nullopt;
    read_job_->request([asked = pending_show_, wanted, selected = selected_](JobContext&) {
        auto reading = db::session_scope([&](db::Session& s) {
            NightsReading r;
            r.rows = stats::night_summaries(s);
            r.calendar = HeatmapRecords::from(stats::session_activity(s));
            for (const auto& u : equipment::setups(s))
                r.setup_choices.emplace_back(u.setup_id, QString::fromStdString(u.name));
            for (const auto& u : sites::inventory(s))
                r.site_choices.emplace_back(u.site_id, QString::fromStdString(u.name));
            r.outstanding = assignments::outstanding_blocks(s);
            r.night = night_to_show(r.rows, asked, wanted, selected);
            if (r.night) {
                std::vector<stats::NightSummary> blocks;
                for (const auto& row : r.rows)
                    if (row.night == *r.night) blocks.push_back(row);
                r.dossiers = stats::session_dossiers(s, block_ids(blocks));
            }
            return r;
        });
        return QVariant::fromValue(std::make_shared<NightsReading>(std::move(reading)));
    });
}

void NightsPage::apply(NightsReading&& r)
{
    has_report_ = true;
    error_.clear();
    rows_ = std::move(r.rows);
    setup_choices_ = std::move(r.setup_choices);
    site_choices_ = std::move(r.site_choices);
    dossiers_ = std::move(r.dossiers);
    dossiers_night_ = std::move(r.night);
    show_offer(r.outstanding);
    heatmap_->set_sorted_records(std::move(r.calendar));

    const std::optional<int64_t> asked = std::exchange(pending_show_, std::nullopt);
    if (asked && listed(*asked)) {
        show_session(*asked);
        emit loaded();
        return;
    }
    // A night the user picked whose cards are still on their way.
    if (wanted_ && !night_rows(wanted_->night).empty()) {
        const Wanted w = *wanted_;
        show_night(w.night, w.preferred, w.scroll);
        emit loaded();
        return;
    }
    std::optional<int64_t> chosen;
    if (selected_ && listed(*selected_)) chosen = selected_;
    if (!chosen && !rows_.empty()) chosen = rows_.front().session_id;
    if (!chosen) {
        selected_.reset();
        show_empty_selection();
        emit loaded();
        return;
    }
    show_night(listed(*chosen)->night, chosen);
    emit loaded();
}

void NightsPage::show_offer(int64_t outstanding)
{
    const bool populated = !rows_.empty();
    bulk_->setVisible(populated);
    outstanding_->setText(nights_tr("Capture blocks still without a project, a setup or a site: {count}")
                              .replace(QStringLiteral("{count}"), count_text(outstanding)));
    outstanding_->setVisible(populated && outstanding > 0);
}

const stats::NightSummary* NightsPage::listed(int64_t session_id) const
{
    for (const auto& r : rows_)
        if (r.session_id == session_id) return &r;
    return nullptr;
}

std::vector<stats::NightSummary> NightsPage::night_rows(const std::string& night) const
{
    std::vector<stats::NightSummary> out;
    for (const auto& r : rows_)
        if (r.night == night) out.push_back(r);
    return out;
}

// ------------------------------------------------------------------- night

void NightsPage::clear_cards()
{
    card_pause_->stop();
    card_turn_->stop();
    pending_cards_.clear();
    for (auto& [id, card] : cards_) {
        cards_layout_->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    cards_.clear();
}

void NightsPage::show_empty_selection()
{
    if (wanted_) card_job_->cancel();
    wanted_.reset();
    clear_cards();
    shown_night_.reset();
    night_title_->setText(nights_tr("No session selected"));
    night_summary_->clear();
    timeline_->set_records({}, {});
}

void NightsPage::set_heading(const std::string& night)
{
    const QDate date = QDate::fromString(QString::fromStdString(night), Qt::ISODate);
    night_title_->setText(date.isValid() ? QLocale().toString(date, QLocale::LongFormat)
                                         : QString::fromStdString(night));
    const auto blocks = night_rows(night);
    std::set<std::string> targets;
    int64_t auxiliary = 0;
    for (const auto& b : blocks) {
        if (!b.is_auxiliary() && b.project_name && !b.project_name->empty()) targets.insert(*b.project_name);
        auxiliary += b.auxiliary_lights;
    }
    auto counted = [](int64_t n, const QString& one, const QString& many) {
        return n == 1 ? one : QString(many).replace(QStringLiteral("{count}"), count_text(n));
    };
    night_summary_->setText(
        QStringList{counted(int64_t(targets.size()), nights_tr("1 target"), nights_tr("{count} targets")),
                    counted(int64_t(blocks.size()), nights_tr("1 capture block"), nights_tr("{count} capture blocks")),
                    counted(auxiliary, nights_tr("1 auxiliary exposure"), nights_tr("{count} auxiliary exposures"))}
            .join(QStringLiteral(" \u00b7 ")));
}

void NightsPage::show_night(const std::string& night, std::optional<int64_t> preferred, bool scroll)
{
    const auto blocks = night_rows(night);
    const std::vector<int64_t> ids = block_ids(blocks);
    // Read with the rows on show, in the same unit of work.
    const bool at_hand = dossiers_night_ == night;
    if (blocks.empty() || at_hand) {
        // Whatever was on its way is for a night no longer asked for; its
        // answer, should it still come, is dropped.
        if (wanted_) card_job_->cancel();
        wanted_.reset();
        build_night(night, preferred, scroll);
        return;
    }
    wanted_ = Wanted{night, preferred, scroll};
    card_job_->restart([night, ids](JobContext&) {
        auto r = std::make_shared<NightCards>();
        r->night = night;
        r->ids = ids;
        r->dossiers = db::session_scope([&](db::Session& s) { return stats::session_dossiers(s, ids); });
        return QVariant::fromValue(std::shared_ptr<const NightCards>(std::move(r)));
    });
}

void NightsPage::cards_arrived(const NightCards& r)
{
    // A late answer for a night the user has left meanwhile.
    if (!wanted_ || wanted_->night != r.night) return;
    const Wanted w = *wanted_;
    wanted_.reset();
    // The page was read again meanwhile and the night's blocks are others.
    if (block_ids(night_rows(r.night)) != r.ids) {
        show_night(w.night, w.preferred, w.scroll);
        return;
    }
    dossiers_ = r.dossiers;
    dossiers_night_ = r.night;
    build_night(w.night, w.preferred, w.scroll);
}

void NightsPage::build_night(const std::string& night, std::optional<int64_t> preferred, bool scroll)
{
    clear_cards();
    const auto blocks = night_rows(night);
    if (blocks.empty()) {
        show_empty_selection();
        return;
    }
    shown_night_ = night;
    set_heading(night);
    timeline_->set_records(blocks, dossiers_);
    int number = 0;
    for (const auto& b : blocks) {
        ++number;
        auto it = dossiers_.find(b.session_id);
        if (it == dossiers_.end()) continue;  // keeps its number
        pending_cards_.push_back({number, b, it->second, orbel_});
    }
    const bool here = preferred &&
        std::any_of(blocks.begin(), blocks.end(), [&](const auto& b) { return b.session_id == *preferred; });
    const int64_t chosen = here ? *preferred : blocks.front().session_id;
    select_block(chosen);
    if (!scroll) {
        // Made with the night they held the window for tens of milliseconds
        // before it painted, and they sit below the calendar and timeline.
        card_pause_->start();
        return;
    }
    finish_cards();
    // The card is laid out on the next turn of the event loop.
    QTimer::singleShot(0, this, [this, chosen] {
        auto it = cards_.find(chosen);
        if (it != cards_.end()) scroll_->ensureWidgetVisible(it->second);
    });
}

void NightsPage::make_card(const PendingCard& pending)
{
    // Made in the frame that shows it: a card made without a parent and put
    // there after is styled a second time, and each drop-down on it then makes
    // and styles its list's pop-up window at once.
    auto* card = new SessionBlock(pending.number, pending.row, pending.dossier, setup_choices_, site_choices_,
                                  night_frame_, pending.orbel);
    const int64_t id = pending.row.session_id;
    card->set_selected(selected_ == id);
    connect(card, &SessionBlock::activated, this, [this, id] { log::guard([&] { select_block(id); }); });
    connect(card, &SessionBlock::target_requested, this, [this, id] { log::guard([&] { assign_target(id); }); });
    connect(card, &SessionBlock::purpose_requested, this, [this, id] { log::guard([&] { toggle_purpose(id); }); });
    connect(card, &SessionBlock::setup_changed, this, [this, id](qint64, std::optional<qint64> value) {
        log::guard([&] { assign_setup(id, value ? std::optional<int64_t>(*value) : std::nullopt); });
    });
    connect(card, &SessionBlock::site_changed, this, [this, id](qint64, std::optional<qint64> value) {
        log::guard([&] { assign_site(id, value ? std::optional<int64_t>(*value) : std::nullopt); });
    });
    // Styled now rather than when first shown, so that the time a turn spends
    // on cards is known while it makes them.
    card->ensurePolished();
    cards_layout_->addWidget(card);
    cards_[id] = card;
}

void NightsPage::make_some_cards()
{
    QElapsedTimer turn;
    turn.start();
    size_t n = 0;
    // At least one card a turn, so the night is always finished.
    while (n < pending_cards_.size() && (n == 0 || turn.nsecsElapsed() < CARD_TURN_NS)) make_card(pending_cards_[n++]);
    pending_cards_.erase(pending_cards_.begin(), pending_cards_.begin() + std::ptrdiff_t(n));
    if (!pending_cards_.empty()) card_pause_->start();
}

void NightsPage::finish_cards()
{
    card_pause_->stop();
    card_turn_->stop();
    const auto pending = std::exchange(pending_cards_, {});
    for (const auto& c : pending) make_card(c);
}

const std::map<int64_t, SessionBlock*>& NightsPage::cards()
{
    finish_cards();
    return cards_;
}

void NightsPage::select_block(int64_t session_id)
{
    const auto* row = listed(session_id);
    if (!row) return;
    selected_ = session_id;
    heatmap_->select_date(QString::fromStdString(row->night));
    for (auto& [id, card] : cards_) card->set_selected(id == session_id);
}

void NightsPage::activate_day(const QString& date, const stats::SessionActivity& record)
{
    const std::string night = date.toStdString();
    std::optional<int64_t> preferred;
    for (const auto& b : night_rows(night)) {
        if (incomplete(b)) {
            preferred = b.session_id;
            break;
        }
    }
    if (!preferred && !record.session_ids.empty()) preferred = record.session_ids.front();
    show_night(night, preferred);
}

void NightsPage::show_session(qint64 session_id)
{
    const auto* row = listed(session_id);
    if (!row) {
        // Not read yet: the read on its way shows it.
        if (loading()) pending_show_ = session_id;
        return;
    }
    show_night(row->night, session_id, true);
}

// ---------------------------------------------------------------- changes

void NightsPage::change_block(int64_t session_id, Write write)
{
    selected_ = session_id;
    const auto* row = listed(session_id);
    const std::optional<std::string> night = row ? std::optional<std::string>(row->night) : std::nullopt;
    PageWrites::Body read;
    if (night)
        read = [days = std::vector<std::string>{*night}](db::Session& s) {
            auto r = std::make_shared<NightRefresh>();
            r->rows = stats::night_summaries(s, days);
            std::vector<int64_t> ids;
            for (const auto& b : r->rows) ids.push_back(b.session_id);
            r->dossiers = stats::session_dossiers(s, ids);
            r->activity = stats::session_activity(s, days);
            r->outstanding = assignments::outstanding_blocks(s);
            return QVariant::fromValue(std::shared_ptr<const NightRefresh>(std::move(r)));
        };
    writes_->submit_then_read(
        [write = std::move(write)](db::Session& s) {
            write(s);
            return QVariant();
        },
        std::move(read),
        [this, night](const QVariant& v) {
            const auto r = v.value<std::shared_ptr<const NightRefresh>>();
            if (!night || !r) {
                load();
                emit_changed();
                return;
            }
            after_change(*night, *r);
        },
        [this, session_id](const QString& message) {
            // The block may have gone meanwhile, or the write was refused:
            // nothing was saved, the page shows the catalogue as it is, and no
            // other page has anything new to show.
            pages_logger().error("a change on capture block " + std::to_string(session_id) +
                                 " was not saved: " + message.toStdString());
            emit work_->failed(nights_tr("The change was not saved"), message);
            load();
        });
}

void NightsPage::toggle_purpose(int64_t session_id)
{
    const auto* row = listed(session_id);
    if (!row) return;
    const std::string purpose = row->is_auxiliary() ? capture_purpose::SCIENCE : capture_purpose::AUXILIARY;
    change_block(session_id, [session_id, purpose](db::Session& s) {
        capture_purpose::set_session_purpose(s, session_id, purpose);
    });
}

void NightsPage::assign_target(int64_t session_id)
{
    // The block's candidates are read in the page's queue of units of work,
    // off the window's thread and after the page's writes asked for before;
    // the target is asked for once they are there.
    writes_->submit(
        [session_id](db::Session& s) {
            const auto candidates = targets::unattributed_sessions(s, std::vector<int64_t>{session_id});
            if (candidates.empty()) return QVariant();
            return QVariant::fromValue(candidates.front());
        },
        [this, session_id](const QVariant& answer) {
            if (!answer.isValid()) return;
            const auto name = choose_target_(answer.value<targets::SessionCandidate>(), this);
            if (!name || name->empty()) return;
            change_block(session_id,
                         [session_id, name = *name](db::Session& s) { targets::assign_session(s, session_id, name); });
        },
        [session_id](const QString& message) {
            pages_logger().error("reading the target candidates of block " + std::to_string(session_id) +
                                 " failed: " + message.toStdString());
        });
}

void NightsPage::assign_setup(int64_t session_id, std::optional<int64_t> setup_id)
{
    change_block(session_id,
                 [session_id, setup_id](db::Session& s) { equipment::assign_setup(s, session_id, setup_id); });
}

void NightsPage::assign_site(int64_t session_id, std::optional<int64_t> site_id)
{
    change_block(session_id, [session_id, site_id](db::Session& s) { sites::assign_site(s, session_id, site_id); });
}

void NightsPage::after_change(const std::string& night, const NightRefresh& r)
{
    // The night's cards are refreshed in place, the ones still to be made too.
    finish_cards();
    std::set<int64_t> before, after;
    for (const auto& b : night_rows(night)) before.insert(b.session_id);
    for (const auto& b : r.rows) after.insert(b.session_id);
    std::set<int64_t> carded;
    for (const auto& [id, card] : cards_) carded.insert(id);
    std::set<int64_t> with_dossier;
    for (const auto& [id, d] : r.dossiers) with_dossier.insert(id);
    const bool same_shape = before == after && shown_night_ == night && carded == with_dossier;
    if (!same_shape || r.activity.size() != 1 || !heatmap_->update_day(r.activity.front())) {
        load();
        emit_changed();
        return;
    }
    // The night's rows replace the old ones where they stood; the night keeps its place.
    std::vector<stats::NightSummary> merged;
    merged.reserve(rows_.size());
    bool placed = false;
    for (const auto& old : rows_) {
        if (old.night != night) {
            merged.push_back(old);
        } else if (!placed) {
            merged.insert(merged.end(), r.rows.begin(), r.rows.end());
            placed = true;
        }
    }
    rows_ = std::move(merged);
    dossiers_ = r.dossiers;
    dossiers_night_ = night;
    set_heading(night);
    timeline_->set_records(r.rows, dossiers_);
    for (const auto& b : r.rows) cards_.at(b.session_id)->refresh(b, dossiers_.at(b.session_id));
    show_offer(r.outstanding);
    emit_changed();
}

void NightsPage::emit_changed()
{
    const QScopedValueRollback announcing(emitting_changed_, true);
    emit changed();
}

void NightsPage::assign_in_bulk()
{
    const auto choices = choose_bulk_(this);
    if (!choices) return;
    writes_->submit(
        [choices = *choices](db::Session& s) {
            return QVariant::fromValue(assignments::apply(s, choices.first, choices.second));
        },
        [this](const QVariant& v) {
            const auto result = v.value<assignments::AssignmentResult>();
            load();
            emit_changed();
            emit work_->finished(nights_tr("Setups assigned: {setups} · Sites assigned: {sites}")
                                     .replace(QStringLiteral("{setups}"), count_text(result.setup_blocks))
                                     .replace(QStringLiteral("{sites}"), count_text(result.site_blocks)));
        },
        [this](const QString& message) {
            pages_logger().error("assigning setups and sites in bulk failed: " + message.toStdString());
            emit work_->failed(nights_tr("The assignment was not carried out"),
                               nights_tr("Nothing was changed. The details are in the log.") + QStringLiteral("\n\n") +
                                   message);
        });
}

}  // namespace keldary::ui
