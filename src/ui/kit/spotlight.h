#pragma once
// The overlay a guided tour draws over the window it explains: the window dimmed
// and softened, the controls a step talks about cut back out at full sharpness,
// and a panel with the explanation beside them. It knows nothing about tours.
#include "ui/kit/spotlight_geometry.h"

#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QThread;
class QTimer;

namespace keldary::ui {

class SpotlightOverlay : public QWidget {
    Q_OBJECT
public:
    explicit SpotlightOverlay(QWidget* parent);
    ~SpotlightOverlay() override;

    void show_step(const QString& eyebrow, const QString& title, const QString& body, const std::vector<QRect>& targets,
                   bool done = false, bool first = false, bool last = false);
    // Asks for a new photograph of the window beneath the overlay. Until it
    // is softened the overlay dims the live window: the window is photographed
    // on a later turn of the event loop, once what the caller changed is laid
    // out (requests meanwhile make one photograph), and softened off the
    // window's thread; `backdrop_ready` tells when it shows.
    void capture_backdrop();
    // A photograph was asked for and its softened copy is not shown yet.
    bool backdrop_pending() const { return awaiting_; }
    const std::vector<QRect>& targets() const { return targets_; }

    // Exposed for tests and the controller.
    QWidget* panel() const;
    QPushButton* back_button() const { return back_; }
    QPushButton* next_button() const { return next_; }
    QPushButton* end_button() const { return end_; }
    QLabel* done_chip() const { return chip_; }
    QLabel* eyebrow_label() const { return eyebrow_; }
    QLabel* title_label() const { return title_; }
    QLabel* body_label() const { return body_; }
    const QPixmap& sharp_snapshot() const { return sharp_; }
    const QPixmap& blurred_snapshot() const { return blurred_; }
    int capture_count() const { return captures_; }

signals:
    // The softened backdrop of the latest photograph is shown (or none could be taken).
    void backdrop_ready();
    void advanced();
    void retreated();
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    bool handle_key(QKeyEvent* event);
    void fit_panel();
    void place_panel();
    void take_snapshot();
    void soften(const QPixmap& sharp);
    void show_softened(quint64 serial, const QImage& softened);
    void drop_backdrop();

    QPixmap sharp_;
    QPixmap blurred_;
    bool capturing_ = false;
    bool awaiting_ = false;
    int captures_ = 0;
    // Bumped by each request: a softened copy of an older photograph is dropped.
    quint64 serial_ = 0;
    QTimer* capture_timer_ = nullptr;
    QThread* blur_thread_ = nullptr;
    QObject* blur_worker_ = nullptr;
    bool last_ = false;
    std::vector<QRect> targets_;
    QFrame* panel_ = nullptr;
    QLabel* eyebrow_ = nullptr;
    QLabel* chip_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* body_ = nullptr;
    QPushButton* end_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
};

}  // namespace keldary::ui
