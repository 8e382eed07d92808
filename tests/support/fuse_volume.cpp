#include "support/fuse_volume.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <fstream>
#include <sys/types.h>
#include <unistd.h>

namespace keldary::test {

namespace fs = std::filesystem;

namespace {

struct Ran {
    int code = -1;
    std::string output;
};

// Runs a program to its end (bounded: a driver that hangs fails the mount).
Ran run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Ran out;
    if (!p.waitForStarted(30000)) {
        out.output = "could not start " + program.toStdString();
        return out;
    }
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        out.output = program.toStdString() + " did not finish";
        return out;
    }
    out.output = p.readAll().toStdString();
    out.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return out;
}

QString tool(const char* name)
{
    const QStringList extra{"/usr/sbin", "/sbin", "/usr/bin", "/bin"};
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty()) found = QStandardPaths::findExecutable(name, extra);
    return found;
}

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

bool is_mount_point(const fs::path& folder)
{
    const QString program = tool("mountpoint");
    if (program.isEmpty()) return false;
    return run(program, {"-q", q(folder)}).code == 0;
}

const char* FuseVolume::name(FuseKind kind)
{
    switch (kind) {
    case FuseKind::ExFat: return "exFAT";
    case FuseKind::Fat32: return "FAT32";
    case FuseKind::Ntfs: return "NTFS";
    }
    return "?";
}

FuseVolume::FuseVolume(FuseKind kind, int size_mib)
{
    if (!mount(kind, size_mib)) unmount();
}

FuseVolume::~FuseVolume() { unmount(); }

bool FuseVolume::mount(FuseKind kind, int size_mib)
{
    const std::string label = name(kind);
    if (::geteuid() != 0) {
        reason_ = label + " through FUSE needs root to mount a loop image";
        return false;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        reason_ = label + " through FUSE needs /dev/fuse";
        return false;
    }
    QString format, driver;
    switch (kind) {
    case FuseKind::ExFat:
        format = tool("mkfs.exfat");
        driver = tool("mount.exfat-fuse");
        break;
    case FuseKind::Fat32:
        format = tool("mkfs.vfat");
        driver = tool("fusefat");
        break;
    case FuseKind::Ntfs:
        format = tool("mkfs.ntfs");
        driver = tool("ntfs-3g");
        break;
    }
    const QString losetup = tool("losetup");
    const QString unmounter = tool("fusermount");
    if (format.isEmpty() || driver.isEmpty() || tool("mountpoint").isEmpty() || unmounter.isEmpty() ||
        (kind == FuseKind::ExFat && losetup.isEmpty())) {
        reason_ = label + " driver or its formatting tool is not installed (tools/debian-packages.txt)";
        return false;
    }
    dir_ = std::make_unique<QTemporaryDir>();
    if (!dir_->isValid()) {
        reason_ = "no temporary folder for the " + label + " image";
        return false;
    }
    const fs::path base = dir_->path().toStdString();
    image_ = base / "volume.img";
    mount_ = base / "mnt";
    fs::create_directory(mount_);
    {
        std::error_code ec;
        fs::resize_file(image_, 0, ec);
        if (FILE* f = std::fopen(image_.c_str(), "wb")) std::fclose(f);
        fs::resize_file(image_, std::uintmax_t(size_mib) << 20, ec);
        if (ec) {
            reason_ = "cannot make the " + label + " image: " + ec.message();
            return false;
        }
    }
    QStringList format_args;
    if (kind == FuseKind::Fat32)
        format_args << "-F"
                    << "32";
    if (kind == FuseKind::Ntfs)
        format_args << "-F"
                    << "-f"
                    << "-Q";
    format_args << q(image_);
    if (const Ran r = run(format, format_args); r.code != 0) {
        reason_ = "cannot format the " + label + " image: " + r.output;
        return false;
    }
    QString device = q(image_);
    if (kind == FuseKind::ExFat) {
        // The exFAT driver mounts block devices only.
        const Ran r = run(losetup, {"-f", "--show", q(image_)});
        if (r.code != 0) {
            reason_ = "no loop device for the " + label + " image: " + r.output;
            return false;
        }
        loop_device_ = QString::fromStdString(r.output).trimmed().toStdString();
        device = QString::fromStdString(loop_device_);
    }
    kind_ = kind;
    return start_driver();
}

namespace {

// The process whose arguments include the folder (a driver names its mount
// point): the driver this object started, found among the system's processes.
long driver_serving(const fs::path& folder)
{
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(it->path() / "cmdline", std::ios::binary);
        std::string arg;
        while (std::getline(in, arg, '\0'))
            if (arg == folder.string()) return std::stol(name);
    }
    return 0;
}

bool process_alive(long pid)
{
    if (pid <= 0) return false;
    // A process that ended but was not yet reaped by its parent counts as gone.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace

bool FuseVolume::start_driver()
{
    const std::string label = name(kind_);
    QString driver;
    switch (kind_) {
    case FuseKind::ExFat: driver = tool("mount.exfat-fuse"); break;
    case FuseKind::Fat32: driver = tool("fusefat"); break;
    case FuseKind::Ntfs: driver = tool("ntfs-3g"); break;
    }
    const QString device = loop_device_.empty() ? q(image_) : QString::fromStdString(loop_device_);
    QStringList args;
    if (kind_ == FuseKind::Fat32)
        args << "-o"
             << "rw+";
    args << device << q(mount_);
    const Ran r = run(driver, args);
    if (r.code != 0 || !is_mount_point(mount_)) {
        reason_ = "cannot mount the " + label + " image through FUSE: " + r.output;
        return false;
    }
    driver_pid_ = driver_serving(mount_);
    mounted_ = true;
    return true;
}

bool FuseVolume::wait_for_driver_exit()
{
    // The driver writes what it still holds and ends once nothing on the
    // detached mount is open; a second driver on the same image before that
    // would damage it. Bounded only against a driver that never ends.
    for (int attempt = 0; attempt < 600 && process_alive(driver_pid_); ++attempt) QThread::msleep(100);
    const bool ended = !process_alive(driver_pid_);
    if (ended) driver_pid_ = 0;
    return ended;
}

bool FuseVolume::unmount_lazily()
{
    if (!mounted_) return false;
    run(tool("umount"), {"-l", q(mount_)});
    mounted_ = false;
    return !is_mount_point(mount_);
}

bool FuseVolume::end_driver()
{
    if (!mounted_ || driver_pid_ <= 0) return false;
    ::kill(pid_t(driver_pid_), SIGKILL);
    wait_for_driver_exit();
    mounted_ = false;
    return true;
}

bool FuseVolume::mount_again()
{
    if (mounted_) return true;
    // A driver that ended leaves its mount behind, answering nothing.
    if (is_mount_point(mount_)) run(tool("umount"), {"-l", q(mount_)});
    if (!wait_for_driver_exit()) {
        reason_ = "the driver of the detached mount did not end";
        return false;
    }
    return start_driver();
}

bool FuseVolume::unmount()
{
    bool clear = true;
    // A mount this object detached or whose driver it ended: the driver ends
    // once nothing is open on it, before the loop device can go.
    if (!mounted_ && driver_pid_ > 0) wait_for_driver_exit();
    if (!mount_.empty() && is_mount_point(mount_)) {
        // A driver still busy with a closing file says so for a moment.
        for (int attempt = 0; attempt < 50 && is_mount_point(mount_); ++attempt) {
            if (run(tool("fusermount"), {"-u", q(mount_)}).code != 0) run(tool("umount"), {q(mount_)});
            if (is_mount_point(mount_)) QThread::msleep(100);
        }
        if (is_mount_point(mount_)) {
            run(tool("umount"), {"-l", q(mount_)});
            clear = !is_mount_point(mount_);
        }
    }
    mounted_ = false;
    if (!loop_device_.empty()) {
        // The driver lets go of the device a moment after the unmount.
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (run(tool("losetup"), {"-d", QString::fromStdString(loop_device_)}).code == 0) break;
            QThread::msleep(100);
        }
        loop_device_.clear();
    }
    return clear;
}

}  // namespace keldary::test
