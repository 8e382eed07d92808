#include "ui/window/catalogue_changes.h"

#include "base/logs.h"

#include <QMetaObject>
#include <QTimer>

namespace keldary::ui {

CatalogueChanges& CatalogueChanges::instance()
{
    // Never destroyed: a commit on a worker thread may still be telling it
    // while the program ends.
    static CatalogueChanges* relay = new CatalogueChanges();
    return *relay;
}

CatalogueChanges::CatalogueChanges()
{
    qRegisterMetaType<db::ChangeNotice>();
    listening_ = db::listen_for_changes([this](const db::ChangeNotice& notice) {
        std::lock_guard lock(mutex_);
        pending_.merge(notice);
        if (posted_) return;
        posted_ = true;
        QMetaObject::invokeMethod(
            this, [this] { relay(); }, Qt::QueuedConnection);
    });
}

CatalogueChanges::~CatalogueChanges() { listening_.reset(); }

void CatalogueChanges::relay()
{
    // A scan or an assessment commits batch after batch: pages read again at
    // most once a second meanwhile, and once more after the last batch.
    if (since_last_.isValid() && since_last_.elapsed() < kQuietMs) {
        if (!waiting_) {
            waiting_ = true;
            QTimer::singleShot(int(kQuietMs - since_last_.elapsed()), this, [this] {
                waiting_ = false;
                relay();
            });
        }
        return;
    }
    db::ChangeNotice notice;
    {
        std::lock_guard lock(mutex_);
        notice = std::move(pending_);
        pending_ = {};
        posted_ = false;
    }
    if (notice.empty()) return;
    since_last_.start();
    ++relayed_;
    log::guard([&] { emit changed(notice); });
}

}  // namespace keldary::ui
