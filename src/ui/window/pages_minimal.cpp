#include "ui/window/pages_minimal.h"

#include "base/logs.h"
#include "base/threads.h"
#include "db/engine.h"
#include "db/features.h"
#include "domain/figures/stats.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace keldary::ui {

namespace {

using C = PageCapability;

QString number(int64_t n) { return QString::number(n); }

}  // namespace

MinimalPage::MinimalPage(QWidget* parent, PageCapabilities capabilities, const char* context, const char* title,
                         const char* description, const char* context_line)
    : Page(parent, capabilities), context_(context)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);
    if (context_line) {
        auto* ctx = new QLabel(tr_page(context_line).toUpper());
        ctx->setProperty("role", QStringLiteral("caption"));
        layout->addWidget(ctx);
    }
    auto* heading = new QLabel(tr_page(title));
    heading->setObjectName(QStringLiteral("pageTitle"));
    heading->setProperty("role", QStringLiteral("title"));
    QFont font = heading->font();
    font.setPixelSize(22);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    auto* desc = new QLabel(tr_page(description));
    desc->setWordWrap(true);
    desc->setProperty("role", QStringLiteral("muted"));
    desc->setEnabled(false);
    layout->addWidget(desc);
    layout->addSpacing(16);
    body_ = new QVBoxLayout;
    body_->setSpacing(12);
    layout->addLayout(body_);
    note_ = new QLabel;
    note_->setWordWrap(true);
    note_->setProperty("role", QStringLiteral("muted"));
    note_->hide();
    body_->addWidget(note_);
    layout->addStretch(1);
}

QString MinimalPage::tr_page(const char* text) const { return QCoreApplication::translate(context_, text); }

// ----------------------------------------------------------------- projects

ProjectsSection::ProjectsSection(QWidget* parent)
    : MinimalPage(
          parent,
          C::Reload | C::Changed | C::BreadcrumbChanged | C::SetOrbelEnabled | C::Shutdown | C::ShowProject |
              C::RailCount,
          "ProjectsSection", QT_TRANSLATE_NOOP("ProjectsSection", "Projects"),
          QT_TRANSLATE_NOOP("ProjectsSection", "Every imaging target with its nights, exposure and calibration."))
{}

void ProjectsSection::reload()
{
    const auto rows =
        db::session_scope([](db::Session& s) { return stats::project_summaries(s, std::nullopt, false); });
    rows_ = int(rows.size());
    note()->setText(tr_page(QT_TRANSLATE_NOOP("ProjectsSection", "{count} projects in the archive."))
                        .replace("{count}", number(rows_)));
    note()->show();
}

void ProjectsSection::show_project(qint64 project_id)
{
    const auto name = db::session_scope(
        [&](db::Session& s) { return s.scalar_text("SELECT name FROM project WHERE id = ?", int64_t(project_id)); });
    emit breadcrumb_changed(name ? QString::fromStdString(*name) : QString());
}

// -------------------------------------------------------------- data safety

namespace {

// Reads on the "safety-overview" thread in a unit of work of its own.
class SafetyReader : public QObject {
    Q_OBJECT
public:
    explicit SafetyReader(std::shared_ptr<std::atomic<bool>> stop) : stop_(std::move(stop)) {}

    void run()
    {
        set_thread_name("safety-overview");
        try {
            const auto projects = db::session_scope(
                [](db::Session& s) { return s.scalar_int("SELECT COUNT(*) FROM project").value_or(0); });
            if (*stop_) return;
            emit finished(int(projects));
        } catch (const std::exception& e) {
            log::get("keldary.ui.safety").exception("the safety overview could not be read", e);
            if (!*stop_) emit failed(QString::fromStdString(e.what()));
        }
    }

signals:
    void finished(int projects);
    void failed(const QString& message);

private:
    std::shared_ptr<std::atomic<bool>> stop_;
};

}  // namespace

namespace {
constexpr int kSafetyAnswerDelayMs = 200;
}  // namespace

SafetyPage::SafetyPage(QWidget* parent) : SafetyPageBase(parent, C::Reload | C::Shutdown | C::RailCount)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    auto* heading = new QLabel(QCoreApplication::translate("SafetyPage", "Data safety"));
    heading->setProperty("role", QStringLiteral("title"));
    QFont font = heading->font();
    font.setPixelSize(22);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    auto* desc = new QLabel(
        QCoreApplication::translate("SafetyPage", "Whether every raw frame of every project is stored twice."));
    desc->setWordWrap(true);
    desc->setEnabled(false);
    layout->addWidget(desc);
    layout->addSpacing(16);
    summary_ = new QLabel(QCoreApplication::translate("SafetyPage", "Reading the safety overview…"));
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    layout->addStretch(1);
}

SafetyPage::~SafetyPage() { shutdown(); }

void SafetyPage::reload()
{
    if (busy_) {
        repeat_ = true;
        return;
    }
    busy_ = true;
    stop_ = std::make_shared<std::atomic<bool>>(false);
    auto* thread = new QThread(this);
    thread->setObjectName(QStringLiteral("safety-overview"));
    auto* reader = new SafetyReader(stop_);
    reader->moveToThread(thread);
    connect(thread, &QThread::finished, reader, &QObject::deleteLater);
    // The answer is held back a moment, so the read stays in flight across the
    // window's first event pass as the full overview's many queries do; the
    // off-screen render waits for it and must be seen to.
    const auto stop = stop_;
    connect(reader, &SafetyReader::finished, this, [this, stop](int projects) {
        QTimer::singleShot(kSafetyAnswerDelayMs, this, [this, stop, projects] {
            if (!*stop) log::guard([&] { apply(projects); });
        });
    });
    connect(reader, &SafetyReader::failed, this, [this, stop](const QString& message) {
        QTimer::singleShot(kSafetyAnswerDelayMs, this, [this, stop, message] {
            if (!*stop) log::guard([&] { fail(message); });
        });
    });
    thread_ = thread;
    thread->start();
    QMetaObject::invokeMethod(
        reader, [reader] { reader->run(); }, Qt::QueuedConnection);
}

void SafetyPage::apply(int projects)
{
    project_count_ = projects;
    has_report_ = true;
    error_.clear();
    summary_->setText(QCoreApplication::translate("SafetyPage", "{count} projects are covered by the safety overview.")
                          .replace("{count}", number(projects)));
    finish_read();
    emit loaded();
}

void SafetyPage::fail(const QString& message)
{
    error_ = message;
    summary_->setText(QCoreApplication::translate("SafetyPage", "The safety overview could not be read: {error}")
                          .replace("{error}", message));
    finish_read();
    emit failed(message);
}

void SafetyPage::finish_read()
{
    busy_ = false;
    QThread* thread = thread_;
    thread_ = nullptr;
    stop_thread(thread);
    if (thread) thread->deleteLater();
    if (repeat_) {
        repeat_ = false;
        reload();
    }
}

void SafetyPage::shutdown()
{
    repeat_ = false;
    if (stop_) *stop_ = true;
    QThread* thread = thread_;
    thread_ = nullptr;
    stop_thread(thread);
    busy_ = false;
}

// ------------------------------------------------------- capture planning

QuarantinePage::QuarantinePage(QWidget* parent)
    : MinimalPage(
          parent, C::Reload | C::Changed | C::Shutdown | C::ShowFrame | C::RailCount, "QuarantinePage",
          QT_TRANSLATE_NOOP("QuarantinePage", "Quarantine"),
          QT_TRANSLATE_NOOP("QuarantinePage", "Frames the assessment ruled out, moved aside and returned on request."))
{}

}  // namespace keldary::ui

#include "pages_minimal.moc"
