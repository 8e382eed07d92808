/*
 * Builds the modal form that asks two yes/no questions before a scan, each as a check box with an
 * explanatory note below it. The constructor presets the boxes from the caller's values and wires
 * OK and Cancel to the dialog's result. The answers live in the boxes alone and the two getters
 * read them from there, so the dialog must still exist when the caller asks.
 */
#include "ui/window/scan_options_dialog.h"

#include "ui/kit/theme.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace keldary::ui {

namespace {

// The class lives in a namespace, so tr() would look under the qualified
// name; its texts are kept under the plain class name.
QString text(const char* source) { return QCoreApplication::translate("ScanOptionsDialog", source); }

// Takes text that is already translated: the parameter hides the text() helper in here, so callers
// translate first.
QLabel* muted_note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Without wrapping, each paragraph would be one long line and stretch the dialog to its width.
    label->setWordWrap(true);
    label->setProperty("role", QStringLiteral("muted"));
    return label;
}

}  // namespace

ScanOptionsDialog::ScanOptionsDialog(bool remembered, bool remembered_skip_xisf, QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setWindowTitle(text("Scan options"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(theme::SPACE_MD);

    hashes_ = new QCheckBox(text("Compute checksums (SHA-256)"), this);
    hashes_->setChecked(remembered);
    layout->addWidget(hashes_);
    layout->addWidget(muted_note(
        text("Checksums are what lets KELDARY evidence a copy on the \"Data safety\" page - without one, two files can "
             "never be recognised as the same raw frame. New and changed files are then read in full instead of just "
             "their header, so the scan takes noticeably longer. Checksums missing from an earlier scan can also be "
             "computed afterwards from \"Data safety\"."),
        this));

    skip_xisf_ = new QCheckBox(text("Skip XISF files (do not open them)"), this);
    skip_xisf_->setChecked(remembered_skip_xisf);
    layout->addWidget(skip_xisf_);
    layout->addWidget(muted_note(
        text(
            "KELDARY needs to know what was made from your frames so it can free up space on the archive drive later - "
            "and that includes opening XISF files, which on a machine with an on-access virus scanner takes seconds "
            "per file. Skipped files are still recorded with name and size, but not opened. A later scan without "
            "this option reads them in."),
        this));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Both buttons close the dialog, but Cancel does not put the boxes back: a caller has to look
    // at the dialog's result before it uses the answers.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool ScanOptionsDialog::compute_hashes() const { return hashes_->isChecked(); }

bool ScanOptionsDialog::skip_xisf() const { return skip_xisf_->isChecked(); }

}  // namespace keldary::ui
