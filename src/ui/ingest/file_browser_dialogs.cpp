/*
 * Turns a stored header into aligned text for a read-only window, and supplies working callbacks
 * for questions, file dialogs and the desktop. The dialog's constructor hands its JSON to
 * format_stored_header, which gives each value to value_text, which sorts nested objects before
 * writing them out. The header text is made once, while the window is built. The callbacks from
 * BrowserPrompts::standard capture nothing, so they stay valid however long the caller keeps them.
 */
#include "ui/ingest/file_browser_dialogs.h"

#include "ui/kit/theme.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace keldary::ui {

namespace {

// Uses the dialog's class name as the translation context; under another name the lookup would
// find nothing and the source text would be shown.
QString tr_dialog(const char* text) { return QCoreApplication::translate("StoredHeaderDialog", text); }

// A copy of a JSON value with every object's members in key order (UTF-8
// byte order is code-point order).
Json sorted_keys(const Json& value)
{
    if (value.is_object()) {
        std::vector<std::string> keys;
        for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
        std::sort(keys.begin(), keys.end());
        Json out = Json::object();
        // Goes down into nested values: {"b":1,"a":{"d":2,"c":3}} becomes
        // {"a":{"c":3,"d":2},"b":1}.
        for (const auto& k : keys) out[k] = sorted_keys(value.at(k));
        return out;
    }
    if (value.is_array()) {
        // The position of an array's elements has meaning, so they keep it; objects inside them
        // are still sorted.
        Json out = Json::array();
        for (const auto& v : value) out.push_back(sorted_keys(v));
        return out;
    }
    return value;
}

QString value_text(const Json& value)
{
    if (value.is_object() || value.is_array())
        return QString::fromStdString(json_dumps(sorted_keys(value), JsonAscii::Keep));
    // A string at this level is shown without quotes, unlike the containers above, which are
    // written as JSON.
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    if (value.is_null()) return QStringLiteral("None");
    if (value.is_number_float()) {
        try {
            return QString::fromStdString(json_float(value.get<double>()));
        } catch (const std::exception&) {
            // A number json_float refuses still gets a text, with QString's default of six
            // significant digits, so one value can't stop the header from being shown.
            return QString::number(value.get<double>());
        }
    }
    return QString::fromStdString(value.dump());
}

}  // namespace

BrowserPrompts BrowserPrompts::standard()
{
    BrowserPrompts p;
    p.ask = [](QWidget* parent, const Box& box) {
        QMessageBox message(box.icon, box.title, box.text, box.buttons, parent);
        if (box.default_button != QMessageBox::NoButton) message.setDefaultButton(box.default_button);
        return QMessageBox::StandardButton(message.exec());
    };
    p.folder = [](QWidget* parent, const QString& title, const QString& start) -> std::optional<QString> {
        const QString chosen = QFileDialog::getExistingDirectory(parent, title, start);
        if (chosen.isEmpty()) return std::nullopt;
        return chosen;
    };
    p.text = [](QWidget* parent, const QString& title, const QString& label) -> std::optional<QString> {
        bool ok = false;
        const QString value = QInputDialog::getText(parent, title, label, QLineEdit::Normal, {}, &ok);
        // The flag tells a cancelled dialog from an accepted empty line: the latter comes back as
        // an empty string, not as absent.
        if (!ok) return std::nullopt;
        return value;
    };
    p.open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    p.path_kind = [](const QString& path) {
        const QFileInfo info(path);
        // QFileInfo follows symbolic links, so a link whose target is gone counts as Missing.
        if (!info.exists()) return PathKind::Missing;
        return info.isDir() ? PathKind::Folder : PathKind::File;
    };
    return p;
}

QString format_stored_header(const Json& header)
{
    if (!header.is_object() || header.empty()) return {};
    // A first pass finds the longest key, so the second can pad to it: with SIMPLE and GAIN the
    // width is 6, and GAIN gets two spaces before " = ".
    qsizetype width = 0;
    for (auto it = header.begin(); it != header.end(); ++it)
        width = std::max(width, QString::fromStdString(it.key()).size());
    QStringList lines;
    for (auto it = header.begin(); it != header.end(); ++it)
        lines << QString::fromStdString(it.key()).leftJustified(width, QLatin1Char(' ')) + QStringLiteral(" = ") +
                value_text(it.value());
    return lines.join(QLatin1Char('\n'));
}

StoredHeaderDialog::StoredHeaderDialog(const QString& name, const Json& header, QWidget* parent)
    : QDialog(parent), view_(new QPlainTextEdit(this))
{
    // The dialog must be created with new, and a pointer kept to it dangles once the window is
    // closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(tr_dialog("Stored FITS header — {name}").replace(QStringLiteral("{name}"), name));
    resize(720, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme::SPACE_LG, theme::SPACE_LG, theme::SPACE_LG, theme::SPACE_LG);
    layout->setSpacing(theme::SPACE_SM);
    auto* explanation = new QLabel(tr_dialog("These are the header values stored in the catalogue. Existing entries "
                                             "do not retain repeated cards, comments or the exact original card "
                                             "order."),
                                   this);
    explanation->setWordWrap(true);
    explanation->setProperty("tone", QStringLiteral("muted"));
    layout->addWidget(explanation);
    view_->setReadOnly(true);
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The columns line up only with a fixed-width font and unbroken lines; long values scroll
    // sideways.
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setPlainText(format_stored_header(header));
    layout->addWidget(view_, 1);
    auto* buttons = new QDialogButtonBox(this);
    // A click on a RejectRole button makes the box emit rejected, which closes the window and so
    // deletes it.
    buttons->addButton(tr_dialog("Close"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
}

}  // namespace keldary::ui
