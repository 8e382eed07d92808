/*
 * Builds the About window and gathers the system facts it shows. runtime_details reads them afresh
 * on each call: once for the labels when the window is built, and again when they are copied,
 * where system_information turns them into plain text. Opening the data folder goes through the
 * replaceable open_url, and when that does not succeed the folder's path appears in a note
 * instead. A data folder that cannot be provided is caught on both paths, so the window still
 * opens and still names a location.
 */
#include "ui/window/about_dialog.h"

#include "base/paths.h"
#include "base/version.h"
#include "ui/kit/components.h"
#include "ui/kit/theme.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSysInfo>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#if defined(Q_OS_UNIX)
#include <sys/utsname.h>
#endif

namespace keldary::ui {

namespace {

// Names the context explicitly because the callers include free functions; it has to stay equal to
// the one the translations are filed under.
QString tr_about(const char* text) { return QCoreApplication::translate("AboutDialog", text); }

// On Unix this is the kernel's name and release, so macOS appears as Darwin. Other systems, and a
// failed uname, use Qt's product name and version.
QString operating_system()
{
#if defined(Q_OS_UNIX)
    struct utsname u {};
    if (uname(&u) == 0) return QString::fromLocal8Bit(u.sysname) + " " + QString::fromLocal8Bit(u.release);
#endif
    return QSysInfo::productType() + " " + QSysInfo::productVersion();
}

// Follows links to the real location: if /home/a/data links to /mnt/b, the result is /mnt/b.
// canonical() needs an existing path and reports a missing one through ec; the path is then only
// made absolute.
QString resolved(const std::filesystem::path& p)
{
    std::error_code ec;
    const auto canonical = std::filesystem::canonical(p, ec);
    return QString::fromStdString((ec ? std::filesystem::absolute(p) : canonical).string());
}

QString data_folder_resolved()
{
    try {
        return resolved(data_dir());
    } catch (const std::exception&) {
        // data_dir() failed, so the plain location is given unresolved; the caller gets a path to
        // show either way.
        return QString::fromStdString(data_dir_location().string());
    }
}

}  // namespace

// Clang is tested first because it defines __GNUC__ as well. runtime_details tests in the same
// order, which keeps this name and its version number a pair.
QString runtime_name()
{
    // A compiled program runs on no separate language runtime; the toolchain
    // that built it is what a support question needs instead.
#if defined(__clang__)
    return QStringLiteral("Clang");
#elif defined(__GNUC__)
    return QStringLiteral("GCC");
#elif defined(_MSC_VER)
    return QStringLiteral("MSVC");
#else
    return QStringLiteral("C++");
#endif
}

RuntimeDetails runtime_details()
{
    RuntimeDetails d;
    d.version = QString::fromUtf8(VERSION);
    d.operating_system = operating_system();
#if defined(__clang__)
    d.runtime = QStringLiteral("%1.%2.%3").arg(__clang_major__).arg(__clang_minor__).arg(__clang_patchlevel__);
#elif defined(__GNUC__)
    d.runtime = QStringLiteral("%1.%2.%3").arg(__GNUC__).arg(__GNUC_MINOR__).arg(__GNUC_PATCHLEVEL__);
#elif defined(_MSC_VER)
    d.runtime = QString::number(_MSC_FULL_VER);
#else
    d.runtime = QString::number(__cplusplus);
#endif
    // qVersion() reports the Qt library loaded at run time, which can differ from the one the
    // program was built against.
    d.qt = QString::fromUtf8(qVersion());
    const QString program = QCoreApplication::applicationFilePath();
    // Empty if the file no longer exists, for instance when it was replaced while the program ran;
    // the absolute path is used then.
    const QString canonical = QFileInfo(program).canonicalFilePath();
    d.program = canonical.isEmpty() ? QFileInfo(program).absoluteFilePath() : canonical;
    d.data = data_folder_resolved();
    return d;
}

// The labels are left untranslated, so the copied text has the same form in every interface
// language.
QString system_information(const RuntimeDetails& d)
{
    return QStringList{
        "KELDARY " + d.version, "OS: " + d.operating_system, runtime_name() + ": " + d.runtime,
        "Qt: " + d.qt,          "Program: " + d.program,     "Data: " + d.data,
    }
        .join('\n');
}

std::function<bool(const QUrl&)> AboutDialog::open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr_about("About KELDARY"));
    setMinimumSize(680, 560);
    // Inside the class the bare name would find the member function; ui:: picks the free one.
    const RuntimeDetails details = ui::runtime_details();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme::SPACE_XL, theme::SPACE_LG, theme::SPACE_XL, theme::SPACE_LG);
    layout->setSpacing(theme::SPACE_LG);

    auto* header = new PageHeader(
        "KELDARY", tr_about("a local desktop archive for organising, reviewing and assessing astrophotography data."),
        this, tr_about("Application information"));
    // The version is inserted after translation, so each language can place it where it belongs.
    chip_ = new StatusChip(tr_about("Version {version}").replace("{version}", details.version), "accent");
    header->add_title_widget(chip_);
    layout->addWidget(header);

    auto* privacy = new Card("true", this, theme::SPACE_LG);
    auto* lead = new QLabel(tr_about("Your archive stays on this computer"));
    lead->setProperty("role", "lead");
    auto* text = new QLabel(
        tr_about("The KELDARY catalogue, settings and generated working files are stored locally. KELDARY requires no "
                 "account and sends no telemetry. Your astrophotography files remain yours and are changed only by "
                 "actions you explicitly start."));
    text->setProperty("role", "muted");
    text->setWordWrap(true);
    privacy->add(lead);
    privacy->add(text);
    layout->addWidget(privacy);

    layout->addWidget(new SectionHeader(tr_about("Installation"), this));

    auto* facts = new Card("quiet", this, theme::SPACE_LG);
    auto* form = new FormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(theme::SPACE_SM);
    // The order counts: value_label(row) indexes the labels made from it, so value_label(3) is the
    // program file. The last field turns on wrapping, needed for paths, which can be longer than
    // the window is wide.
    const std::vector<std::tuple<const char*, QString, bool>> rows = {
        {"Installed version", details.version, false},
        {"Operating system", details.operating_system, false},
        {"Qt runtime", details.qt, false},
        {"Program file", details.program, true},
        {"Data folder", details.data, true},
    };
    for (const auto& [label, value, wraps] : rows) {
        auto* v = new QLabel(value);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        v->setWordWrap(wraps);
        values_.push_back(v);
        form->addRow(tr_about(label), v);
    }
    facts->body->addLayout(form);
    layout->addWidget(facts);
    // Where no file manager takes the folder, its path is the answer.
    folder_note_ = new QLabel(this);
    folder_note_->setObjectName(QStringLiteral("aboutFolderNote"));
    folder_note_->setTextFormat(Qt::PlainText);
    folder_note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folder_note_->setWordWrap(true);
    folder_note_->hide();
    layout->addWidget(folder_note_);
    layout->addStretch(1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Buttons with the action role do not close the dialog, so the note can appear and both
    // actions can be repeated.
    open_folder_ = buttons->addButton(tr_about("Open data folder"), QDialogButtonBox::ActionRole);
    copy_ = buttons->addButton(tr_about("Copy system information"), QDialogButtonBox::ActionRole);
    // The Close button has the reject role, so it arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(open_folder_, &QPushButton::clicked, this, &AboutDialog::open_data_folder);
    connect(copy_, &QPushButton::clicked, this, &AboutDialog::copy_system_information);
    layout->addWidget(buttons);
}

QLabel* AboutDialog::value_label(int row) const
{
    // The sign is tested before the cast, as -1 would turn into a huge size_t; any row outside the
    // list gives null.
    return row >= 0 && row < int(values_.size()) ? values_[size_t(row)] : nullptr;
}

void AboutDialog::open_data_folder()
{
    // The folder as configured: a link stays a link for the file manager.
    bool opened = false;
    try {
        // data_dir() may throw, and an empty open_url is passed over without being called; both
        // count as not opened.
        opened = open_url && open_url(QUrl::fromLocalFile(QString::fromStdString(data_dir().string())));
    } catch (const std::exception&) {
        opened = false;
    }
    // Without a file manager nothing would happen at all: the folder's path
    // is shown instead, to be copied.
    folder_note_->setText(opened ? QString()
                                 : tr_about("No file manager opened the data folder. It is here: {path}")
                                       .replace(QStringLiteral("{path}"), data_folder_resolved()));
    // A later success hides the note left by an earlier failure.
    folder_note_->setVisible(!opened);
}

void AboutDialog::copy_system_information()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(system_information(ui::runtime_details()));
}

}  // namespace keldary::ui
