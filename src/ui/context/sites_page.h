#pragma once
// "Sites" (section key "sites", class SitesPage): every described observing site as a card, with adding,
// editing and deleting through the site dialog. Each read and write is its own short unit of work, off the
// window's thread; the page shows what it showed until a read's answer arrives.
#include "domain/context/sites.h"
#include "ui/window/page.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace keldary::db {
class Session;
}

namespace keldary::ui {

class BackgroundJob;
class PageWrites;

class SitesPage : public LoadingPage {
    Q_OBJECT
public:
    explicit SitesPage(QWidget* parent = nullptr);
    // Reads in the background and emits loaded() once the cards show the
    // answer; asked again while a read runs, it reads once more after it.
    void reload() override;
    void shutdown() override;
    // A read or a write is on its way.
    bool loading() const;
    bool busy() const override { return loading(); }
    bool has_report() const override { return has_report_; }
    QString error() const override { return error_; }

    QPushButton* add_button() const { return add_; }
    const std::vector<sites::SiteUsage>& sites() const { return sites_; }
    // The card of each site, in the order of `sites()`.
    const std::vector<QWidget*>& cards() const { return cards_; }

    // "new/48.25,11.65": the dialog for a new site at that position, opened
    // once the window has shown the page. Anything else only shows the page.
    void show_category(const QString& category) override;

    // A new site starts at `position` (latitude, longitude) when one is given.
    void edit_site(const std::optional<sites::SiteUsage>& site,
                   const std::optional<std::pair<double, double>>& position = std::nullopt);
    void delete_site(const sites::SiteUsage& site);

private:
    // Reads again for the page itself (after its own write), never held back.
    void read_again();
    void apply(std::vector<sites::SiteUsage> sites);
    QWidget* make_card(const sites::SiteUsage& site);
    // One write in its own unit of work, off the window's thread; once it is
    // stored the page reloads and tells the window. A failure is shown,
    // nothing is stored and the page reloads.
    void write(const std::function<void(db::Session&)>& body);

    QPushButton* add_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::vector<sites::SiteUsage> sites_;
    // The ORBEL switch as the last read found it (the site dialog follows it).
    bool orbel_ = false;
    std::vector<QWidget*> cards_;
    BackgroundJob* read_job_ = nullptr;
    PageWrites* writes_ = nullptr;
    bool has_report_ = false;
    QString error_;
    bool emitting_changed_ = false;
};

}  // namespace keldary::ui
