/*
 * Shows the observing sites as cards and carries out adding, editing and deleting them. Reads go
 * through read_job_, and apply rebuilds the column from their result; changes go through writes_,
 * and whether one is stored or refused, the page reads again, so the cards follow the database and
 * not the user's input. The sites and the switch of the last read are also handed to the site
 * dialog, which then needs no read of its own. While the page announces its own change,
 * emitting_changed_ keeps that signal from asking for a second read.
 */
#include "ui/context/sites_page.h"

#include "base/logs.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/features.h"
#include "db/models.h"
#include "ui/context/site_dialog.h"
#include "ui/kit/components.h"
#include "ui/window/background_job.h"
#include "ui/window/guide.h"
#include "ui/window/page_writes.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <utility>

namespace keldary::ui {
namespace {
// The sites with what each holds, and the ORBEL switch the site dialog follows.
using SitesReading = std::pair<std::vector<sites::SiteUsage>, bool>;
}  // namespace
}  // namespace keldary::ui

namespace keldary::ui {

namespace {

QString tr_sites(const char* text) { return QCoreApplication::translate("SitesPage", text); }

// A measured SQM hides the Bortle class, the same precedence the dialog's hint describes: a site
// with SQM 21.35 and class 4 shows "SQM 21.35".
QString sky_text(const sites::SiteUsage& site)
{
    if (site.sqm) return tr_sites("SQM {value}").replace(QStringLiteral("{value}"), to_q(format_fixed(*site.sqm, 2)));
    if (site.bortle) return tr_sites("Bortle {value}").replace(QStringLiteral("{value}"), to_q(format_g(*site.bortle)));
    return tr_sites("Sky quality not set");
}

}  // namespace

SitesPage::SitesPage(QWidget* parent)
    : LoadingPage(parent,
                  PageCapability::Reload | PageCapability::Changed | PageCapability::Shutdown |
                      PageCapability::ShowCategory),
      read_job_(new BackgroundJob(QStringLiteral("sites-read"), this)),
      writes_(new PageWrites(QStringLiteral("sites-write"), this))
{
    // Counting each site's sessions waits for nothing on the window's thread,
    // and closing the window ends the read at once.
    read_job_->set_stops_statements(true);
    connect(read_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            const auto read = v.value<SitesReading>();
            // Stored before apply, which sets has_report_ and emits loaded; from then on edit_site
            // relies on the switch and the sites belonging together.
            orbel_ = read.second;
            apply(read.first);
        });
    });
    connect(read_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        log::get("keldary.ui.sites").error("reading the sites page failed: " + message.toStdString());
        // The cards and sites_ of the last good read stay as they are; the next successful read
        // clears the error in apply.
        error_ = message;
        emit failed(message);
    });
    setObjectName(QStringLiteral("sitesPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(new PageHeader(tr_sites("Sites"),
                                     tr_sites("Manage the observing locations used for night planning, sky-quality "
                                              "assessment and session context."),
                                     this, tr_sites("Capture planning")));
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    add_ = new QPushButton(tr_sites("Add site…"), this);
    add_->setProperty("component", QStringLiteral("primary-action"));
    add_->setProperty(guide::ANCHOR_PROPERTY, QStringLiteral("sites.add"));
    row->addWidget(add_);
    layout->addLayout(row);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("sitesColumn"));
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    connect(add_, &QPushButton::clicked, this, [this] { edit_site(std::nullopt); });
}

// Asks for a read unless the page is announcing its own change or hold_reload takes the read over
// through the callback. The handlers in write call read_again directly and pass neither test.
void SitesPage::reload()
{
    // The window answers this page's own `changed` by reloading it; the read
    // asked for with it is on its way already.
    if (emitting_changed_ || writes_->hold_reload([this] { read_again(); })) return;
    read_again();
}

void SitesPage::read_again()
{
    // The work captures nothing of the page, because it runs off the window's thread; its result
    // comes back through the finished handler set up in the constructor.
    read_job_->request([](JobContext&) {
        return QVariant::fromValue(db::session_scope([](db::Session& s) {
            return SitesReading{sites::inventory(s), features::orbel_enabled(s)};
        }));
    });
}

void SitesPage::shutdown()
{
    read_job_->stop();
    writes_->stop();
}

// A running write counts as loading too, since its end asks for a fresh read and the cards are out
// of date until then.
bool SitesPage::loading() const { return read_job_->loading() || writes_->busy(); }

void SitesPage::apply(std::vector<sites::SiteUsage> sites)
{
    has_report_ = true;
    error_.clear();
    sites_ = std::move(sites);
    // cards_ points at the widgets removed below, so it is emptied before they go.
    cards_.clear();
    // The Edit or Delete button that led here lives in a card: delete later.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // takeAt gives back the layout item but leaves the widget a child of the content.
            // Without hide, the old card would stay visible among the new ones until its deletion
            // is carried out.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (sites_.empty()) {
        auto* empty = new QLabel(tr_sites("No observing site yet. Add the first place you image from."));
        empty->setObjectName(QStringLiteral("sitesEmpty"));
        empty->setProperty("role", QStringLiteral("muted"));
        empty->setWordWrap(true);
        column_->addWidget(empty);
    }
    for (const auto& site : sites_) {
        QWidget* card = make_card(site);
        cards_.push_back(card);
        column_->addWidget(card);
    }
    // Keeps the cards at the top when they do not fill the height. On the next apply the loop
    // above removes this item as well; it has no widget, so only the item is deleted.
    column_->addStretch(1);
    emit loaded();
}

QWidget* SitesPage::make_card(const sites::SiteUsage& site)
{
    // Created without a parent; adding the card to column_ in apply gives it to the content
    // widget, which then owns it.
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("equipmentCard"));
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* strip = new QFrame(card);
    strip->setObjectName(QStringLiteral("siteColourStrip"));
    strip->setFixedWidth(7);
    strip->setStyleSheet(QStringLiteral("QFrame#siteColourStrip { background: %1; border: none; border-radius: 3px; }")
                             .arg(to_q(site.color)));
    layout->addWidget(strip);

    auto* text = new QVBoxLayout();
    auto* name = new QLabel(to_q(site.name), card);
    name->setProperty("role", QStringLiteral("strong"));
    text->addWidget(name);
    // Rounded for display only: 48.137154 reads 48.1372 here, while the dialog gets the full value
    // from the site itself.
    auto* detail = new QLabel(to_q(format_fixed(site.latitude, 4)) + QStringLiteral(", ") +
                                  to_q(format_fixed(site.longitude, 4)) + QStringLiteral("  \u00b7  ") + sky_text(site),
                              card);
    detail->setObjectName(QStringLiteral("equipmentCardDetail"));
    text->addWidget(detail);
    auto* sessions = new QLabel(
        tr_sites("{sessions} assigned sessions").replace(QStringLiteral("{sessions}"), QString::number(site.sessions)),
        card);
    sessions->setProperty("role", QStringLiteral("muted"));
    text->addWidget(sessions);
    // A site without a zone has every night time of its blocks in UTC, which
    // reads like local time unless it is said.
    if (!site.timezone || !sites::known_timezone(*site.timezone)) {
        // A name that is not empty but unknown is quoted so the user can find the typing error; a
        // missing or empty zone gets the plain sentence.
        auto* zone = new QLabel(site.timezone && !site.timezone->empty()
                                    ? tr_sites("Time zone “{zone}” is unknown: night times are shown in UTC.")
                                          .replace(QStringLiteral("{zone}"), to_q(*site.timezone))
                                    : tr_sites("No time zone: night times are shown in UTC."),
                                card);
        zone->setObjectName(QStringLiteral("siteTimezoneWarning"));
        zone->setProperty("tone", QStringLiteral("warning"));
        zone->setWordWrap(true);
        text->addWidget(zone);
    }
    layout->addLayout(text, 1);

    auto* edit = new QPushButton(tr_sites("Edit"), card);
    auto* remove = new QPushButton(tr_sites("Delete"), card);
    layout->addWidget(edit);
    layout->addWidget(remove);
    // The site is captured by value. apply replaces sites_ while the clicked card may still be
    // waiting for its deletion, and a reference into the list would dangle.
    connect(edit, &QPushButton::clicked, this, [this, site] { edit_site(site); });
    connect(remove, &QPushButton::clicked, this, [this, site] { delete_site(site); });
    return card;
}

void SitesPage::write(const std::function<void(db::Session&)>& body)
{
    // The body is copied into the job because it may run after this call has returned; what a
    // caller captures in it must therefore be held by value as well.
    writes_->submit(
        [body](db::Session& s) {
            body(s);
            return QVariant();
        },
        [this](const QVariant&) {
            read_again();
            // Holds the flag only while the signal is being emitted and puts it back even if a
            // slot throws. It works for a reload called from within the emit; a queued one would
            // find the flag down and read again.
            const QScopedValueRollback announcing(emitting_changed_, true);
            emit changed();
        },
        [this](const QString& reason) {
            log::get("keldary.ui.sites").warning("site change refused: " + reason.toStdString());
            QMessageBox::warning(this, tr_sites("Not saved"),
                                 tr_sites("Nothing was stored. {reason}").replace(QStringLiteral("{reason}"), reason));
            read_again();
        });
}

// Takes "new/latitude,longitude" and opens the dialog for a new site there: "new/48.1,11.6" gives
// 48.1 and 11.6. Another first part, a count other than two, text that is no number, or a value
// beyond 90 or 180 degrees is ignored without a message.
void SitesPage::show_category(const QString& category)
{
    if (category.section(QLatin1Char('/'), 0, 0) != QLatin1String("new")) return;
    const QStringList numbers = category.section(QLatin1Char('/'), 1).split(QLatin1Char(','));
    if (numbers.size() != 2) return;
    bool lat_ok = false, lon_ok = false;
    const double lat = numbers[0].toDouble(&lat_ok);
    const double lon = numbers[1].toDouble(&lon_ok);
    if (!lat_ok || !lon_ok || std::fabs(lat) > 90.0 || std::fabs(lon) > 180.0) return;
    // Queued: the page is shown under the dialog, and the click that asked
    // for it has returned before the dialog runs its own loop.
    QTimer::singleShot(0, this, [this, lat, lon] { log::guard([&] { edit_site(std::nullopt, {{lat, lon}}); }); });
}

void SitesPage::edit_site(const std::optional<sites::SiteUsage>& site,
                          const std::optional<std::pair<double, double>>& position)
{
    // Before the page's first read has arrived the dialog reads the other
    // sites itself, so a new name is still checked against every one.
    const auto dialog = has_report_ ? std::make_unique<SiteDialog>(site, sites_, orbel_, this)
                                    : std::make_unique<SiteDialog>(site, this);
    if (!site && position) dialog->set_position(position->first, position->second);
    if (dialog->exec() != QDialog::Accepted) return;
    // Copied out while the dialog still exists: the dialog is destroyed when this function
    // returns, and the write may run later with its own copy.
    const SiteResult result = dialog->result_values();
    write([result](db::Session& s) { sites::save_site(s, result.name, result.values); });
}

void SitesPage::delete_site(const sites::SiteUsage& site)
{
    // "No" is the default button, so a stray Enter deletes nothing.
    const auto answer = QMessageBox::question(
        this, tr_sites("Delete site?"),
        tr_sites("Delete {name}? Assigned sessions keep their coordinates but lose the named site and its sky quality.")
            .replace(QStringLiteral("{name}"), to_q(site.name)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    write([id = site.site_id](db::Session& s) { sites::delete_site(s, id); });
}

}  // namespace keldary::ui
