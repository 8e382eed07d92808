#include "ui/projects/turn_spacer.h"

#include "ui/kit/components.h"

#include <QTimer>

#include <utility>

namespace keldary::ui {

TurnSpacer::TurnSpacer(QObject* parent) : QObject(parent), after_paint_(new QTimer(this)), rest_(new QTimer(this))
{
    // The rest is counted from after the paint that follows a piece: counted
    // from the piece's end, it would be spent painting and the thread would
    // never sleep. A timer of a millisecond runs once the paint, queued
    // before it, is done.
    after_paint_->setSingleShot(true);
    after_paint_->setInterval(1);
    connect(after_paint_, &QTimer::timeout, rest_, qOverload<>(&QTimer::start));
    rest_->setSingleShot(true);
    rest_->setInterval(FRAME_MS);
    connect(rest_, &QTimer::timeout, this, &TurnSpacer::rested);
}

void TurnSpacer::ran()
{
    recent_ = true;
    rest_->stop();
    after_paint_->start();
}

void TurnSpacer::run(std::function<void()> piece)
{
    if (recent_ || !queue_.empty()) {
        queue_.push_back(std::move(piece));
        if (!after_paint_->isActive() && !rest_->isActive()) ran();
        return;
    }
    // A piece that asks for another meanwhile queues it behind itself.
    recent_ = true;
    piece();
    ran();
}

void TurnSpacer::rested()
{
    if (queue_.empty()) {
        recent_ = false;
        return;
    }
    std::function<void()> piece = std::move(queue_.front());
    queue_.pop_front();
    piece();
    ran();
}

}  // namespace keldary::ui
