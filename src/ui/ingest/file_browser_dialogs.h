#pragma once
// The file browser's dialogs: the stored-header window, and the one place
// through which the page asks the user something or reaches outside the
// program (message boxes, folder and text input, the file manager). The page
// holds a BrowserPrompts so a test can answer every question itself.
#include "base/json.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QPlainTextEdit;

namespace keldary::ui {

struct BrowserPrompts {
    // One message box: a question, an information or a warning.
    struct Box {
        QMessageBox::Icon icon = QMessageBox::Information;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    };
    // Shows the box modally and returns the button pressed.
    std::function<QMessageBox::StandardButton(QWidget* parent, const Box& box)> ask;
    // A folder the user picks; absent when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& start)> folder;
    // A line of text; absent when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label)> text;
    // Opens a local folder in the desktop's file manager.
    std::function<void(const QUrl& url)> open_url;
    // What lies at a local path now. Asked off the window's thread: a
    // sleeping drive may take seconds to answer. A page given none uses the
    // standard one.
    enum class PathKind { Missing, Folder, File };
    std::function<PathKind(const QString& path)> path_kind;

    // The real dialogs and the desktop's file manager.
    static BrowserPrompts standard();
};

// The stored header as text: keywords padded to the longest, " = ", the value.
QString format_stored_header(const Json& header);

// The header values the catalogue keeps for one frame. Not modal; deletes itself when closed.
class StoredHeaderDialog : public QDialog {
    Q_OBJECT
public:
    StoredHeaderDialog(const QString& name, const Json& header, QWidget* parent = nullptr);
    QPlainTextEdit* view() const { return view_; }

private:
    QPlainTextEdit* view_;
};

}  // namespace keldary::ui
