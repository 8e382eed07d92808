// The projects section in the main window, in German, in both designs, at
// 1600 x 1000 and at 1000 px wide: over the looking-at fixture (the newest
// project, the mosaic, the assessed dual-band project) and over an empty
// catalogue. Every picture is checked for text a user could not read: a label
// or button narrower than its text, a wrapped caption squeezed below the
// height its lines need, two texts on top of each other, a page wider than
// its view, a rail name cut to a few letters. With KELDARY_SHOTS set to a
// folder the pictures are saved there for a look by eye.
#include "base/paths.h"
#include "db/engine.h"
#include "support/projects_fixture.h"
#include "support/test_support.h"
#include "ui/kit/components.h"
#include "ui/kit/theme.h"
#include "ui/projects/dossier_wait.h"
#include "ui/projects/project_browser.h"
#include "ui/projects/project_detail.h"
#include "ui/projects/project_page.h"
#include "ui/window/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QThread>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace keldary;

namespace {

// A rail name keeps at least this many characters, or all of its own.
constexpr int RAIL_NAME_FLOOR = 12;

bool snapshot_wait_until(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
    return done();
}

void settle_layouts()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

QString describe(const QWidget* w, const QString& text)
{
    QString name = w->objectName();
    for (const QWidget* up = w->parentWidget(); name.isEmpty() && up; up = up->parentWidget())
        if (!up->objectName().isEmpty()) name = QStringLiteral("in ") + up->objectName();
    return QStringLiteral("%1 [%2] \"%3\"").arg(QString::fromLatin1(w->metaObject()->className()), name, text);
}

// Where a widget shows itself in the window, clipped by the views above it.
QRect shown_rect(const QWidget* w, const QWidget* window)
{
    const QRect visible = w->visibleRegion().boundingRect();
    if (visible.isEmpty()) return {};
    return visible.translated(w->mapTo(window, QPoint(0, 0)));
}

bool related(const QWidget* a, const QWidget* b) { return a->isAncestorOf(b) || b->isAncestorOf(a); }

// Everything on the shown page a user could not read; empty when all reads.
QStringList unreadable_text(QWidget* window, QWidget* section)
{
    QStringList faults;
    std::vector<std::pair<const QWidget*, QRect>> texts;
    for (QLabel* label : section->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || label->text().isEmpty()) continue;
        const QRect shown = shown_rect(label, window);
        if (shown.isEmpty()) continue;
        texts.emplace_back(label, shown);
        const QRect room = label->contentsRect();
        const QFontMetrics metrics = label->fontMetrics();
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (label->height() + 1 < needed)
                faults << describe(label, label->text()) +
                        QStringLiteral(" squeezed to %1 of %2 px").arg(label->height()).arg(needed);
            continue;
        }
        if (auto* elided = qobject_cast<ui::ElidedLabel*>(label)) {
            if (label->objectName() == QLatin1String("projectBrowserName")) {
                const QString full = elided->full_text();
                const int kept = int(label->text().size()) - (label->text() == full ? 0 : 1);
                if (kept < std::min<int>(int(full.size()), RAIL_NAME_FLOOR))
                    faults << describe(label, full) + QStringLiteral(" cut to \"%1\"").arg(label->text());
            }
            continue;
        }
        if (label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
            continue;
        const QSize needed =
            metrics.boundingRect(QRect(0, 0, 100000, 100000), int(label->alignment()), label->text()).size();
        if (room.width() + 1 < needed.width() || room.height() + 2 < metrics.height())
            faults << describe(label, label->text()) +
                    QStringLiteral(" has %1 x %2 px for %3 x %4")
                        .arg(room.width())
                        .arg(room.height())
                        .arg(needed.width())
                        .arg(needed.height());
    }
    for (QAbstractButton* button : section->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(window) || button->text().isEmpty()) continue;
        const QRect shown = shown_rect(button, window);
        if (shown.isEmpty()) continue;
        texts.emplace_back(button, shown);
        QString text = button->text();
        text.remove(QLatin1Char('&'));
        const int needed = button->fontMetrics().horizontalAdvance(text);
        if (button->width() < needed)
            faults << describe(button, text) + QStringLiteral(" is %1 px for %2").arg(button->width()).arg(needed);
    }
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j) {
            const auto& [a, ra] = texts[i];
            const auto& [b, rb] = texts[j];
            if (related(a, b)) continue;
            const QRect both = ra.intersected(rb);
            if (both.width() > 2 && both.height() > 2)
                faults << describe(a, QString()) + QStringLiteral(" overlaps ") + describe(b, QString());
        }
    for (QAbstractScrollArea* area : section->findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisibleTo(window)) continue;
        if (area->horizontalScrollBar()->isVisible())
            faults << describe(area, QString()) + QStringLiteral(" scrolls sideways");
        auto* scroll = qobject_cast<QScrollArea*>(area);
        if (scroll && scroll->widget() && scroll->widgetResizable() &&
            scroll->widget()->minimumSizeHint().width() > scroll->viewport()->width())
            faults << describe(area, QString()) +
                    QStringLiteral(" holds a page %1 px wide in %2 px")
                        .arg(scroll->widget()->minimumSizeHint().width())
                        .arg(scroll->viewport()->width());
    }
    return faults;
}

class ProjectsSectionSnapshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(german_.load(QString::fromStdString((share_dir() / "translations" / "keldary_de.qm").string())));
        QCoreApplication::installTranslator(&german_);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        if (const char* dir = std::getenv("KELDARY_SHOTS")) shots_ = QString::fromLocal8Bit(dir);
    }

    void TearDown() override
    {
        QCoreApplication::removeTranslator(&german_);
        QLocale::setDefault(previous_);
        ui::theme::apply(*qApp, QStringLiteral("dark"));
    }

    // Opens the section in a window of the size, then for each view (a name
    // and what brings it up) checks the picture and saves it when asked to.
    void look(const QString& mode, int width,
              const std::vector<std::pair<QString, std::function<void(ui::ProjectsSection&)>>>& views)
    {
        ui::theme::apply(*qApp, mode);
        ui::MainWindow window;
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(width, 1000);
        window._select_section(ui::Section::PROJECTS);
        window.show();
        auto* section = qobject_cast<ui::ProjectsSection*>(window.built_page(ui::Section::PROJECTS));
        ASSERT_NE(section, nullptr);
        ASSERT_TRUE(snapshot_wait_until([&] { return section->settled(); }));
        for (const auto& [name, bring_up] : views) {
            const QString shot = QStringLiteral("projects-%1-%2-%3").arg(name, mode).arg(width);
            SCOPED_TRACE(shot.toStdString());
            bring_up(*section);
            settle_layouts();
            QStringList faults = unreadable_text(&window, section);
            // A text that arrives while the picture is checked (the sky image's
            // answer, refused offline) is laid out on a later turn, as a user
            // sees it; a fault that outlives a few layout passes is real.
            for (int pass = 0; !faults.isEmpty() && pass < 5; ++pass) {
                snapshot_wait_until([] { return false; }, 100);
                settle_layouts();
                faults = unreadable_text(&window, section);
            }
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
            if (!shots_.isEmpty()) {
                QDir().mkpath(shots_);
                EXPECT_TRUE(window.grab().save(QDir(shots_).filePath(shot + QStringLiteral(".png"))));
            }
        }
        window.shutdown();
    }

    QTranslator german_;
    const QLocale previous_;
    QString shots_;
};

TEST_F(ProjectsSectionSnapshots, TheFixtureReadsInGermanInBothDesignsAndWidths)
{
    test::TempDataHome home;
    const test::ProjectsFixture fx = test::write_projects_fixture(2000, 30);
    auto open = [](int64_t id) {
        return [id](ui::ProjectsSection& section) {
            section.show_project(id);
            test::settle(*section.dossier());
            section.dossier()->show_tab(QStringLiteral("overview"));
        };
    };
    for (const QString mode : {QStringLiteral("dark"), QStringLiteral("light")})
        for (int width : {1600, 1000}) {
            SCOPED_TRACE((mode + QString::number(width)).toStdString());
            look(mode, width,
                 {{QStringLiteral("first"), [](ui::ProjectsSection&) {}},
                  {QStringLiteral("mosaic"),
                   [&](ui::ProjectsSection& section) {
                       section.show_project(fx.mosaic);
                       test::settle(*section.dossier());
                       section.dossier()->show_tab(QStringLiteral("panels"));
                   }},
                  {QStringLiteral("dual-band"), open(fx.dual_band)},
                  {QStringLiteral("large"), open(fx.large)}});
        }
}

TEST_F(ProjectsSectionSnapshots, AnEmptyCatalogueReadsInGermanInBothDesignsAndWidths)
{
    test::TempDataHome home;
    db::init();
    for (const QString mode : {QStringLiteral("dark"), QStringLiteral("light")})
        for (int width : {1600, 1000}) {
            SCOPED_TRACE((mode + QString::number(width)).toStdString());
            look(mode, width,
                 {{QStringLiteral("empty"), [](ui::ProjectsSection& section) { EXPECT_EQ(section.rail_count(), 0); }}});
        }
}

}  // namespace
