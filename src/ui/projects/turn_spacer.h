#pragma once
// The pieces of one section's work on the window's thread (its list's answer,
// a tab built, the dossier's answer, rows out of view) each in a stretch of
// its own. A piece waits until the window has painted what the piece before
// it did and then slept for a frame: a user feels the longest piece rather
// than their sum, and a click or a paint goes between them. Pieces run in the
// order they came.
#include <QObject>

#include <deque>
#include <functional>

class QTimer;

namespace keldary::ui {

class TurnSpacer : public QObject {
    Q_OBJECT
public:
    explicit TurnSpacer(QObject* parent = nullptr);

    // A piece ran in this turn (the section was built or shown, a tab was
    // built): the next one waits for its paint and a frame's rest.
    void ran();
    // Runs `piece` now when the window has rested since the last piece and
    // none waits; otherwise after those before it, each a frame apart.
    void run(std::function<void()> piece);
    // A piece ran a moment ago or waits: work that can wait (rows out of
    // view) steps back.
    bool busy() const { return recent_; }
    bool waiting() const { return !queue_.empty(); }
    // Forgets the pieces still waiting (the section shuts down).
    void clear() { queue_.clear(); }

private:
    void rested();

    QTimer* after_paint_;
    QTimer* rest_;
    std::deque<std::function<void()>> queue_;
    bool recent_ = false;
};

}  // namespace keldary::ui
