/*
 * Asks for the target of a session by offering nearby catalogue objects in a list beside a field
 * for a typed name. The constructor fills the list and selects its first row. Each change of text
 * or selection goes through _update_ok(), which enables OK only while selected_name() has an
 * answer. The caller reads that same method for the result, so the button and the result follow
 * one rule.
 */
#include "ui/ingest/target_dialog.h"

#include "base/text.h"
#include "ui/kit/numbers.h"
#include "ui/sky/object_types.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace keldary::ui {

namespace {

QString tr_(const char* text) { return QCoreApplication::translate("TargetDialog", text); }

}  // namespace

TargetDialog::TargetDialog(const targets::SessionCandidate& candidate, QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setObjectName("targetDialog");
    setWindowTitle(tr_("Target of %1").arg(candidate.night ? to_q(*candidate.night) : QStringLiteral("?")));
    setMinimumWidth(480);

    auto* layout = new QVBoxLayout(this);

    auto* summary = new QLabel(tr_("%1 lights, no target in the header.").arg(candidate.lights), this);
    // Disabled only for the paler text colour; the label takes no input.
    summary->setEnabled(false);
    layout->addWidget(summary);

    // A coordinate that is absent, NaN or infinite makes the whole position unknown.
    const bool placed =
        candidate.ra_deg && candidate.dec_deg && std::isfinite(*candidate.ra_deg) && std::isfinite(*candidate.dec_deg);
    auto* position = new QLabel(
        placed ? decimals_in_language(targets::format_position(candidate.ra_deg, candidate.dec_deg)) : tr_("unknown"),
        this);
    position->setObjectName("targetPosition");
    position->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(position);

    if (candidate.matches.empty()) {
        auto* none = new QLabel(tr_("No catalogue object near this position."), this);
        none->setObjectName("targetNoMatches");
        layout->addWidget(none);
    }

    matches_ = new QListWidget(this);
    matches_->setObjectName("targetMatches");
    matches_->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const auto& m : candidate.matches) {
        QString type = m.obj.type.empty() ? QStringLiteral("?") : object_type_text(m.obj.type);
        auto* item =
            new QListWidgetItem(tr_("%1 - %2\u2032 from centre, %3")
                                    .arg(to_q(m.obj.label()), to_q(format_fixed(m.separation_arcmin(), 0)), type));
        // The row's text is for reading only; selected_name() returns this stored name.
        item->setData(Qt::UserRole, to_q(m.obj.name));
        matches_->addItem(item);
    }
    // With the first match selected, OK can be pressed without a further click.
    if (matches_->count() > 0) {
        matches_->setCurrentRow(0);
        matches_->item(0)->setSelected(true);
    }
    matches_->setVisible(!candidate.matches.empty());
    layout->addWidget(matches_);

    name_ = new QLineEdit(this);
    name_->setObjectName("targetName");
    name_->setPlaceholderText(tr_("or type a name"));
    layout->addWidget(name_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons_);

    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(name_, &QLineEdit::textChanged, this, &TargetDialog::_on_text_changed);
    connect(matches_, &QListWidget::currentRowChanged, this, [this](int) { _update_ok(); });
    // Clicking the current item again selects it without changing the row.
    connect(matches_, &QListWidget::itemSelectionChanged, this, [this] { _update_ok(); });
    // The first row was selected before the signals were connected, so the button's opening state
    // has to be set here.
    _update_ok();
}

std::optional<std::string> TargetDialog::selected_name() const
{
    std::string typed = trim(name_->text().toStdString());
    // Typed text wins over the list, even if a row is clicked after typing.
    if (!typed.empty()) return typed;
    QListWidgetItem* item = matches_->currentItem();
    // clearSelection() leaves the current item in place, so currentItem() alone could still give a
    // match the user has typed over.
    if (item && item->isSelected()) return item->data(Qt::UserRole).toString().toStdString();
    return std::nullopt;
}

void TargetDialog::_on_text_changed(const QString& text)
{
    // Emptying the field does not bring the selection back; OK then stays disabled until a row is
    // selected again.
    if (!is_blank(text)) matches_->clearSelection();
    _update_ok();
}

void TargetDialog::_update_ok() { buttons_->button(QDialogButtonBox::Ok)->setEnabled(selected_name().has_value()); }

}  // namespace keldary::ui
