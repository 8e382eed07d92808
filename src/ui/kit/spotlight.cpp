#include "ui/kit/spotlight.h"

#include "base/logs.h"
#include "base/threads.h"
#include "ui/kit/components.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace keldary::ui {

namespace {

using theme::RADIUS_LG;
using theme::RADIUS_MD;
using theme::SPACE_LG;
using theme::SPACE_MD;
using theme::SPACE_SM;
using theme::SPACE_XS;

QString tr_overlay(const char* text) { return QCoreApplication::translate("SpotlightOverlay", text); }

void set_label_role(QLabel* label, const char* role)
{
    label->setProperty("role", role);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

}  // namespace

SpotlightOverlay::SpotlightOverlay(QWidget* parent) : QWidget(parent)
{
    setObjectName("spotlightOverlay");
    setFocusPolicy(Qt::StrongFocus);

    auto* card = new Card("true", this, SPACE_LG, SPACE_MD);
    panel_ = card;
    QVBoxLayout* body = card->body;
    panel_->setFixedWidth(spotlight::PANEL_WIDTH);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(SPACE_SM);
    eyebrow_ = new QLabel(panel_);
    eyebrow_->setProperty("role", "eyebrow");
    eyebrow_->setProperty("tone", "accent");
    chip_ = new StatusChip(QString(), "good", panel_);
    chip_->hide();
    top->addWidget(eyebrow_);
    top->addStretch(1);
    top->addWidget(chip_);
    body->addLayout(top);

    title_ = new QLabel(panel_);
    set_label_role(title_, "title");
    body_ = new QLabel(panel_);
    set_label_role(body_, "body");
    body->addWidget(title_);
    body->addWidget(body_);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, SPACE_XS, 0, 0);
    buttons->setSpacing(SPACE_SM);
    end_ = new QPushButton(panel_);
    end_->setProperty("component", "guide-dismiss");
    back_ = new QPushButton(panel_);
    next_ = new QPushButton(panel_);
    next_->setProperty("component", "primary-action");
    next_->setDefault(true);
    buttons->addWidget(end_);
    buttons->addStretch(1);
    buttons->addWidget(back_);
    buttons->addWidget(next_);
    body->addLayout(buttons);

    for (QPushButton* b : {end_, back_, next_}) b->installEventFilter(this);
    connect(end_, &QPushButton::clicked, this, &SpotlightOverlay::closed);
    connect(back_, &QPushButton::clicked, this, &SpotlightOverlay::retreated);
    connect(next_, &QPushButton::clicked, this, &SpotlightOverlay::advanced);
    retranslate();

    capture_timer_ = new QTimer(this);
    capture_timer_->setSingleShot(true);
    // A step is drawn with the work that brought it (a section shown, the
    // window rebuilt, laid out and painted): the photograph waits until that
    // is through, also on a slow machine, and the window has had a moment for
    // the user's input, so the two never make one freeze. Requests meanwhile
    // (a resize dragged on) push it further out.
    capture_timer_->setInterval(spotlight::CAPTURE_DELAY_MS);
    connect(capture_timer_, &QTimer::timeout, this, [this] { log::guard([&] { take_snapshot(); }); });

    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
}

SpotlightOverlay::~SpotlightOverlay()
{
    // A softening still running reports to this overlay: it ends first.
    if (blur_thread_) {
        stop_thread(blur_thread_);
        delete blur_worker_;
    }
}

QWidget* SpotlightOverlay::panel() const { return panel_; }

void SpotlightOverlay::retranslate()
{
    chip_->setText(tr_overlay("Already done"));
    end_->setText(tr_overlay("End guide"));
    back_->setText(tr_overlay("Back"));
    next_->setText(last_ ? tr_overlay("Finish") : tr_overlay("Next"));
}

void SpotlightOverlay::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

void SpotlightOverlay::show_step(const QString& eyebrow, const QString& title, const QString& body,
                                 const std::vector<QRect>& targets, bool done, bool first, bool last)
{
    eyebrow_->setText(eyebrow.toUpper());
    title_->setText(title);
    body_->setText(body);
    chip_->setVisible(done);
    back_->setEnabled(!first);
    last_ = last;
    retranslate();
    targets_.clear();
    for (const QRect& r : targets)
        if (r.isValid() && !r.isEmpty()) targets_.push_back(r);
    fit_panel();
    place_panel();
    next_->setFocus(Qt::OtherFocusReason);
    update();
}

void SpotlightOverlay::fit_panel()
{
    // Two passes: a wrapped label's size hint does not know the width it will be
    // laid out at, and the real label width only shows once the style sheet has
    // applied its padding and font.
    int measure = spotlight::PANEL_WIDTH - 2 * SPACE_LG;
    for (int pass = 0; pass < 2; ++pass) {
        for (QLabel* label : {title_, body_}) {
            label->ensurePolished();
            const QFontMetrics fm(label->font());
            const QRect bounds = fm.boundingRect(QRect(0, 0, std::max(1, measure), 100000),
                                                 Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, label->text());
            label->setFixedHeight(std::max(1, bounds.height()));
        }
        // The card keeps its minimum height at what its last content needed;
        // a shorter step must be allowed to shrink it.
        panel_->setMinimumHeight(0);
        panel_->resize(panel_->sizeHint());
        if (panel_->layout()) panel_->layout()->activate();
        measure = std::min(title_->width(), body_->width());
    }
}

void SpotlightOverlay::place_panel()
{
    panel_->move(spotlight::place_panel(rect(), panel_->size(), targets_));
    panel_->raise();
}

void SpotlightOverlay::capture_backdrop()
{
    // A request while the window is being photographed comes from the
    // photograph itself (a hide and show of the overlay can lay the window out
    // again and resize it): over a window still rebuilding itself that would
    // never end.
    if (!parentWidget() || capturing_) return;
    ++serial_;
    awaiting_ = true;
    // The old photograph no longer matches the window: the cut-outs would show
    // controls that moved or went.
    drop_backdrop();
    capture_timer_->start();
}

void SpotlightOverlay::drop_backdrop()
{
    if (sharp_.isNull() && blurred_.isNull()) return;
    sharp_ = QPixmap();
    blurred_ = QPixmap();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    update();
}

void SpotlightOverlay::take_snapshot()
{
    QWidget* window = parentWidget();
    if (!window || capturing_) return;
    capturing_ = true;
    ++captures_;
    QPixmap sharp;
    try {
        const bool was_visible = isVisible();
        // Hiding passes the keyboard focus on into the window; the step's
        // buttons keep it.
        QWidget* focused = QApplication::focusWidget();
        if (focused && focused != this && !isAncestorOf(focused)) focused = nullptr;
        if (was_visible) hide();
        sharp = window->grab();
        if (was_visible) show();
        if (focused && was_visible) focused->setFocus(Qt::OtherFocusReason);
    } catch (...) {
        capturing_ = false;
        throw;
    }
    capturing_ = false;
    sharp_ = sharp;
    soften(sharp);
}

void SpotlightOverlay::soften(const QPixmap& sharp)
{
    const quint64 serial = serial_;
    if (sharp.isNull()) {
        show_softened(serial, QImage());
        return;
    }
    if (!blur_thread_) {
        blur_thread_ = new QThread(this);
        blur_thread_->setObjectName(QStringLiteral("spotlight-blur"));
        blur_worker_ = new QObject;
        blur_worker_->moveToThread(blur_thread_);
        connect(blur_thread_, &QThread::started, blur_worker_, [] { set_thread_name("spotlight-blur"); });
        blur_thread_->start();
    }
    // A raster pixmap hands over its image without a copy; the two smooth
    // scalings of a full window are what must not hold the window's thread.
    const QImage image = sharp.toImage();
    QMetaObject::invokeMethod(
        blur_worker_,
        [this, serial, image] {
            QImage softened;
            log::guard([&] { softened = spotlight::blur_image(image); });
            // Queued to the overlay, which waits for this thread before it goes.
            QMetaObject::invokeMethod(
                this, [this, serial, softened] { show_softened(serial, softened); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void SpotlightOverlay::show_softened(quint64 serial, const QImage& softened)
{
    if (serial != serial_) return;  // an older photograph; the newer one follows
    blurred_ = softened.isNull() ? QPixmap() : QPixmap::fromImage(softened);
    if (!blurred_.isNull()) blurred_.setDevicePixelRatio(sharp_.devicePixelRatio());
    awaiting_ = false;
    // The softened photograph covers every pixel: the window beneath need not
    // be painted again for each repaint of the overlay.
    setAttribute(Qt::WA_OpaquePaintEvent, !blurred_.isNull() && blurred_.deviceIndependentSize().toSize() == size());
    update();
    emit backdrop_ready();
}

bool SpotlightOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // The panel's buttons hold the focus; their own arrow and Return handling
    // (moving focus, clicking whichever has it) would otherwise win.
    if (event->type() == QEvent::KeyPress && (watched == end_ || watched == back_ || watched == next_))
        return handle_key(static_cast<QKeyEvent*>(event));
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        capture_backdrop();
        place_panel();
    }
    return QWidget::eventFilter(watched, event);
}

void SpotlightOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Tokens are read now, so a design switch shows in the next frame.
    QColor scrim = theme::BACKGROUND;
    if (!blurred_.isNull()) {
        p.drawPixmap(0, 0, blurred_);
        scrim.setAlpha(spotlight::SCRIM_ALPHA);
    } else {
        scrim.setAlpha(spotlight::SCRIM_ALPHA_LIVE);
    }
    p.fillRect(rect(), scrim);

    const QRect bounds = rect().adjusted(1, 1, -1, -1);
    for (const QRect& target : targets_) {
        const QRect frame =
            target.adjusted(-spotlight::HALO, -spotlight::HALO, spotlight::HALO, spotlight::HALO).intersected(bounds);
        if (frame.isEmpty()) continue;
        QPainterPath path;
        path.addRoundedRect(QRectF(frame), RADIUS_MD, RADIUS_MD);
        if (!sharp_.isNull()) {
            const qreal dpr = sharp_.devicePixelRatio();
            const QRectF source(frame.x() * dpr, frame.y() * dpr, frame.width() * dpr, frame.height() * dpr);
            p.save();
            p.setClipPath(path);
            p.drawPixmap(QRectF(frame), sharp_, source);
            p.restore();
        }
        p.setPen(QPen(theme::ACCENT, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }

    // A soft shadow that deepens towards the card: the rings overlap.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 18));
    const QRect card = panel_->geometry();
    for (int ring = 6; ring >= 1; --ring) {
        const QRect r = card.adjusted(-3 * ring, -2 * ring, 3 * ring, 4 * ring);
        const qreal radius = RADIUS_LG + 2 * ring;
        p.drawRoundedRect(QRectF(r), radius, radius);
    }
}

bool SpotlightOverlay::handle_key(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape: emit closed(); return true;
    case Qt::Key_Right:
    case Qt::Key_Return:
    case Qt::Key_Enter: emit advanced(); return true;
    case Qt::Key_Left:
        if (back_->isEnabled()) emit retreated();
        return true;
    default: return false;
    }
}

void SpotlightOverlay::keyPressEvent(QKeyEvent* event)
{
    if (!handle_key(event)) QWidget::keyPressEvent(event);
}

void SpotlightOverlay::mousePressEvent(QMouseEvent* event)
{
    // Nothing underneath is reachable while a step is on screen.
    event->accept();
}

}  // namespace keldary::ui
