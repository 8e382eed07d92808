#include "support/fuse_volume.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThread>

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
    QStringList args;
    if (kind == FuseKind::Fat32)
        args << "-o"
             << "rw+";
    args << device << q(mount_);
    const Ran r = run(driver, args);
    if (r.code != 0 || !is_mount_point(mount_)) {
        reason_ = "cannot mount the " + label + " image through FUSE: " + r.output;
        return false;
    }
    mounted_ = true;
    return true;
}

bool FuseVolume::unmount()
{
    bool clear = true;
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
