#pragma once
// The catalogue's change notices on the window's thread. Every commit of this
// process (a page's write, a scan batch, an assessment, a file run) gives one
// notice on the committing thread; this relay gathers those of one turn of
// the event loop into one and hands it to the window, which has the page shown
// read again and marks the others to read when next shown, so a page showing
// what another page just changed reads again by itself.
#include "db/change_notice.h"

#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>

#include <memory>
#include <mutex>

namespace keldary::ui {

class CatalogueChanges : public QObject {
    Q_OBJECT
public:
    // The one relay, created on first use; call first on the window's thread.
    static CatalogueChanges& instance();
    ~CatalogueChanges() override;

    // Notices relayed so far (tests and benchmarks wait on it).
    quint64 relayed() const { return relayed_; }

signals:
    // On the window's thread, after the commits it names.
    void changed(const keldary::db::ChangeNotice& notice);

private:
    CatalogueChanges();
    void relay();

    std::shared_ptr<void> listening_;
    std::mutex mutex_;
    db::ChangeNotice pending_;
    bool posted_ = false;
    quint64 relayed_ = 0;
    static constexpr qint64 kQuietMs = 1000;
    QElapsedTimer since_last_;
    bool waiting_ = false;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::db::ChangeNotice)
