#pragma once
// The window's section "sites": every described observing site as a card,
// with adding, editing and deleting through the site dialog. Each read and
// write is its own short unit of work.
#include "domain/context/sites.h"
#include "ui/window/page.h"

#include <functional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace keldary::db {
class Session;
}

namespace keldary::ui {

class SitesPage : public Page {
    Q_OBJECT
public:
    explicit SitesPage(QWidget* parent = nullptr);
    void reload() override;

    QPushButton* add_button() const { return add_; }
    const std::vector<sites::SiteUsage>& sites() const { return sites_; }
    // The card of each site, in the order of `sites()`.
    const std::vector<QWidget*>& cards() const { return cards_; }

    void edit_site(const std::optional<sites::SiteUsage>& site);
    void delete_site(const sites::SiteUsage& site);

private:
    QWidget* make_card(const sites::SiteUsage& site);
    // One write in its own unit of work; a failure is shown, nothing is
    // stored and the page reloads (false then).
    bool write(const std::function<void(db::Session&)>& body);

    QPushButton* add_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::vector<sites::SiteUsage> sites_;
    std::vector<QWidget*> cards_;
};

}  // namespace keldary::ui
