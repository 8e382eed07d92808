/*
 * Builds the common frame of a simple page: an optional caption, a title, a description and an
 * initially empty body that subclasses fill through body() and note().
 */
#include "ui/window/pages_minimal.h"

#include "base/logs.h"
#include "db/engine.h"
#include "db/features.h"
#include "domain/figures/stats.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace keldary::ui {

namespace {

using C = PageCapability;

}  // namespace

// Only the context pointer is stored, not a copy, so it must outlive the page, as a string literal
// does. It is set before the constructor body because tr_page() reads it there.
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
    // Hidden explicitly so it stays out of sight when the page is shown, until a subclass shows
    // it.
    note_ = new QLabel;
    note_->setWordWrap(true);
    note_->setProperty("role", QStringLiteral("muted"));
    note_->hide();
    body_->addWidget(note_);
    // The stretch sits in the outer layout, below the body, so widgets added to the body later
    // still stay packed at the top.
    layout->addStretch(1);
}

QString MinimalPage::tr_page(const char* text) const { return QCoreApplication::translate(context_, text); }

}  // namespace keldary::ui
