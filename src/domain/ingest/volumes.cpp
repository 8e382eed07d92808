/*
 * Turns paths as the system gives them into a volume identity plus a path relative to that volume,
 * and keeps one catalogue row per volume. A path is first made absolute with its links followed,
 * then matched against the root of the mount or drive holding it, and what lies below that root is
 * normalised to the canonical "/"-separated form. The comparison and normalising functions work on
 * text alone, while the volume queries ask Qt and, on Windows, the system API. No state is kept
 * between calls. A caller describes a volume first and then passes that description on to find or
 * create its storage location.
 */
#include "domain/ingest/volumes.h"

#include "base/errors.h"
#include "base/logs.h"
#include "base/text.h"
#include "base/timeutil.h"
#include "db/models.h"

#include <QStorageInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace keldary::volumes {

namespace fs = std::filesystem;

namespace {

// Folds A to Z only, byte by byte, so UTF-8 sequences stay intact and the length never changes.
// relative_to_anchor relies on that: an offset found in the lowered text is valid in the original.
std::string ascii_lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool starts_with(const std::string& s, const std::string& prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Splits at "/" (and at "\" for the Windows flavour) and drops empty and "."
// components; reports whether a ".." component was seen.
std::vector<std::string> components(const std::string& value, Flavour separators, bool& parent_seen)
{
    const bool backslash_separates = separators == Flavour::Windows;
    std::vector<std::string> parts;
    std::string current;
    parent_seen = false;
    // Ends the current component. "a//./b\c" gives a, b, c for the Windows flavour and a, "b\c"
    // for the POSIX one. A ".." is flagged but still kept, never resolved against the name before
    // it.
    auto close = [&] {
        if (current.empty() || current == ".") {
        } else {
            if (current == "..") parent_seen = true;
            parts.push_back(current);
        }
        current.clear();
    };
    for (char c : value) {
        if (c == '/' || (c == '\\' && backslash_separates))
            close();
        else
            current.push_back(c);
    }
    // The last component has no separator after it to close it.
    close();
    return parts;
}

std::string join(const std::vector<std::string>& parts)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out.push_back('/');
        out += parts[i];
    }
    return out;
}

std::string strip_trailing_slashes(std::string s)
{
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Never reports a failure: if links cannot be followed it falls back to the absolute path tidied
// as text, and if even that path cannot be formed, to the input. A path that does not exist still
// resolves, since weakly_canonical follows links only in the part that exists; callers needing a
// real path must check for it.
std::string resolve(const std::string& path)
{
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(path), ec);
    if (ec) return path;
    fs::path resolved = fs::weakly_canonical(abs, ec);
    if (ec) return abs.lexically_normal().string();
    return resolved.string();
}

std::string native_anchor(const std::string& resolved)
{
#ifdef _WIN32
    std::string a = windows_anchor(resolved);
    return a.empty() ? resolved : a;
#else
    QStorageInfo info(QString::fromStdString(resolved));
    if (!info.isValid()) return "/";
    return strip_trailing_slashes(info.rootPath().toStdString());
#endif
}

#ifndef _WIN32
// The name of the /dev/disk/by-uuid entry that leads to the device, if any.
std::optional<std::string> uuid_of_device(const std::string& device)
{
    // Sources such as "tmpfs" or "server:/export" are not device paths and so have no UUID entry.
    if (device.empty() || device[0] != '/') return std::nullopt;
    std::error_code ec;
    fs::path dev = fs::canonical(device, ec);
    if (ec) return std::nullopt;
    // The entries are links to device nodes, and the device itself may be a link, so both sides
    // are made canonical before comparing. A missing folder sets ec and the loop never runs; a
    // single broken entry sets only ec2 and is passed over.
    fs::directory_iterator it("/dev/disk/by-uuid", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        fs::path target = fs::canonical(it->path(), ec2);
        if (!ec2 && target == dev) return it->path().filename().string();
    }
    return std::nullopt;
}
#endif

}  // namespace

bool is_canonical_relative_path(const std::string& value, Flavour separators)
{
    const bool backslash_separates = separators == Flavour::Windows;
    // The index runs one past the end so that the last component is checked as if a "/" followed.
    // For "a/" the component a passes at 1, then at 2 the length is 0 and the path is refused. The
    // loop is skipped for the empty path, which is canonical.
    size_t start = 0;
    for (size_t i = 0; i <= value.size() && !value.empty(); ++i) {
        if (i < value.size() && value[i] != '/') {
            if (value[i] == '\\' && backslash_separates) return false;
            continue;
        }
        const size_t length = i - start;
        if (length == 0) return false;
        // Only the exact names "." and ".." are refused; ".cache" and "..." are ordinary names.
        if (value[start] == '.' && (length == 1 || (length == 2 && value[start + 1] == '.'))) return false;
        start = i + 1;
    }
    return true;
}

std::optional<std::string> try_canonical_relative_path(const std::string& value, Flavour separators)
{
    // Nearly every path handed in is canonical already: no need to take it apart.
    if (is_canonical_relative_path(value, separators)) return value;
    bool parent = false;
    auto parts = components(value, separators, parent);
    // Any ".." is refused, even in "a/../b", which would stay inside the volume.
    if (parent) return std::nullopt;
    return join(parts);
}

std::string canonical_relative_path(const std::string& value, Flavour separators)
{
    auto canon = try_canonical_relative_path(value, separators);
    if (!canon) throw ValueError("path leads outside its volume: " + value);
    return *canon;
}

// An absent path is read as the volume root.
std::string canonical_relative_path(const std::optional<std::string>& value)
{
    return canonical_relative_path(value.value_or(std::string()));
}

bool path_in_tree(const std::string& value, const std::string& root)
{
    auto v = try_canonical_relative_path(value);
    auto r = try_canonical_relative_path(root);
    if (!v || !r) return false;
    std::string fv = casefold(*v);
    std::string fr = casefold(*r);
    if (fr.empty() || fv == fr) return true;
    // Lengths are taken from the folded texts, since folding can change them. The "/" test keeps
    // siblings apart: root "astro" covers "Astro/m31" but not "astro2/m31".
    return fv.size() > fr.size() && starts_with(fv, fr) && fv[fr.size()] == '/';
}

bool same_path(const std::string& a, const std::string& b)
{
    auto ca = try_canonical_relative_path(a);
    auto cb = try_canonical_relative_path(b);
    if (!ca || !cb) return false;
    return casefold(*ca) == casefold(*cb);
}

// ---- pure algebra

std::string format_windows_volume_id(uint32_t serial)
{
    // Needs 13 bytes: four for "vol-", eight digits and the terminator. Serial 0x1A2B gives
    // "vol-00001A2B".
    char buf[16];
    std::snprintf(buf, sizeof buf, "vol-%08X", serial);
    return buf;
}

std::string windows_anchor(const std::string& path)
{
    std::string p = path;
    for (char& c : p)
        if (c == '/') c = '\\';
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) return p.substr(0, 2) + "\\";
    if (starts_with(p, "\\\\")) {
        // For "\\nas\astro\m31" the server ends at 5 and the share at 11, giving "\\nas\astro\". A
        // missing server or share name means there is no anchor.
        size_t server_end = p.find('\\', 2);
        if (server_end == std::string::npos || server_end == 2) return {};
        size_t share_end = p.find('\\', server_end + 1);
        std::string share =
            p.substr(server_end + 1, share_end == std::string::npos ? std::string::npos : share_end - server_end - 1);
        if (share.empty()) return {};
        return p.substr(0, server_end + 1) + share + "\\";
    }
    return {};
}

std::string mount_root_for(const std::string& path, const std::vector<std::string>& mounts)
{
    std::string best = "/";
    for (const auto& raw : mounts) {
        std::string m = strip_trailing_slashes(raw);
        if (m.empty()) continue;
        bool covers =
            m == "/" || path == m || (starts_with(path, m) && path.size() > m.size() && path[m.size()] == '/');
        // Longest wins, whatever the order of the list: with "/mnt" and "/mnt/a", the path
        // "/mnt/a/x" belongs to "/mnt/a", while "/mnt/ab/x" belongs to "/mnt".
        if (covers && m.size() > best.size()) best = m;
    }
    return best;
}

// The Windows comparison ignores ASCII case, the kind of slash and trailing separators, so "E:/"
// equals "e:\"; an empty anchor matches nothing. The POSIX one is case-sensitive and ignores only
// trailing slashes.
bool is_anchor(const std::string& resolved, const std::string& anchor, Flavour flavour)
{
    if (flavour == Flavour::Windows) {
        auto norm = [](std::string s) {
            for (char& c : s)
                if (c == '/') c = '\\';
            s = ascii_lower(s);
            while (!s.empty() && s.back() == '\\') s.pop_back();
            return s;
        };
        return !anchor.empty() && norm(resolved) == norm(anchor);
    }
    return strip_trailing_slashes(resolved) == strip_trailing_slashes(anchor);
}

std::string relative_to_anchor(const std::string& resolved, const std::string& anchor, Flavour flavour)
{
    if (flavour == Flavour::Windows) {
        std::string r = resolved, a = anchor;
        for (char& c : r)
            if (c == '/') c = '\\';
        for (char& c : a)
            if (c == '/') c = '\\';
        if (!a.empty() && a.back() != '\\') a.push_back('\\');
        std::string rl = ascii_lower(r), al = ascii_lower(a);
        // The second test accepts the root written without its trailing separator, as "E:" against
        // "E:\"; it is shorter than the anchor, so the result is the empty path. The lowered
        // copies serve only the comparison. The cut is made in r to keep the spelling:
        // "E:\Astro\M31" loses three characters and becomes "Astro/M31".
        if (!a.empty() && (starts_with(rl, al) || rl + "\\" == al)) {
            return canonical_relative_path(r.size() > a.size() ? r.substr(a.size()) : std::string());
        }
        return canonical_relative_path(r);
    }
    // The names of a POSIX path are the file system's own: a backslash in one
    // is part of the name.
    std::string a = strip_trailing_slashes(anchor);
    if (a == "/") return canonical_relative_path(resolved, Flavour::Posix);
    if (resolved == a) return {};
    // The slash added to the prefix keeps "/mnt/usb2/a" from counting as below "/mnt/usb".
    if (starts_with(resolved, a + "/")) return canonical_relative_path(resolved.substr(a.size() + 1), Flavour::Posix);
    // Off the anchor the whole path is kept, less its leading slash: "/data/x" becomes "data/x".
    return canonical_relative_path(resolved, Flavour::Posix);
}

std::string posix_volume_id(const std::optional<std::string>& uuid, const std::string& subvolume,
                            const std::string& mount_root)
{
    // Without a UUID the identity is tied to the mount point, so the same file system mounted
    // elsewhere counts as another volume.
    if (!uuid || uuid->empty()) return mount_root;
    std::string id = "vol-" + *uuid;
    // A file system that mounts several subvolumes has one UUID for all of
    // them; each subvolume is its own tree of relative paths.
    if (!subvolume.empty() && subvolume != "/") id += ":" + subvolume;
    return id;
}

// ---- system

bool is_volume_root(const std::string& path)
{
    // Any standard exception while resolving or comparing counts as not being a volume root, so
    // the caller gets an answer rather than an error.
    try {
        std::string resolved = resolve(path);
        return is_anchor(resolved, native_anchor(resolved), NATIVE);
    } catch (const std::exception&) {
        return false;
    }
}

std::string relative_path(const std::string& path, const std::string& anchor)
{
    // Only the path is resolved here; the anchor must already be in resolved form, as
    // last_known_mount from volume_info is.
    return relative_to_anchor(resolve(path), anchor, NATIVE);
}

std::pair<std::optional<std::string>, std::optional<std::string>> windows_volume_id(const std::string& anchor)
{
#ifdef _WIN32
    try {
        std::wstring root = fs::path(anchor).wstring();
        wchar_t volume_name[261] = {0};
        wchar_t fs_name[261] = {0};
        DWORD serial = 0, max_component = 0, flags = 0;
        if (!GetVolumeInformationW(root.c_str(), volume_name, 261, &serial, &max_component, &flags, fs_name, 261))
            return {std::nullopt, std::nullopt};
        // A volume without a name still has an identity: the serial is returned with the label
        // absent.
        std::optional<std::string> label;
        std::string name = QString::fromWCharArray(volume_name).toStdString();
        if (!name.empty()) label = name;
        return {format_windows_volume_id(uint32_t(serial)), label};
    } catch (...) {
        return {std::nullopt, std::nullopt};
    }
#else
    (void)anchor;
    return {std::nullopt, std::nullopt};
#endif
}

VolumeInfo volume_info(const std::string& root)
{
    std::string resolved = resolve(root);
    std::error_code ec;
    // Checked explicitly because resolve accepts paths that do not exist.
    if (!fs::exists(fs::path(resolved), ec))
        throw OSError(std::string("[Errno ") + std::to_string(ENOENT) + "] " + std::strerror(ENOENT) + ": '" + root +
                      "'");
    VolumeInfo info;
    QStorageInfo storage(QString::fromStdString(resolved));
    if (!storage.isValid()) throw OSError("cannot query the file system of '" + root + "'");
    storage.refresh();
    info.total_bytes = storage.bytesTotal();
    info.free_bytes = storage.bytesAvailable();
#ifdef _WIN32
    std::string anchor = native_anchor(resolved);
    auto [id, label] = windows_volume_id(anchor);
    // Without a serial the anchor serves as both identity and label, so a label is never paired
    // with a fallback identity.
    info.volume_id = id ? *id : anchor;
    info.label = (id && label && !label->empty()) ? *label : anchor;
    info.last_known_mount = anchor;
#else
    std::string anchor = strip_trailing_slashes(storage.rootPath().toStdString());
    if (anchor.empty()) anchor = "/";
    auto uuid = uuid_of_device(storage.device().toStdString());
    info.volume_id = posix_volume_id(uuid, storage.subvolume().toStdString(), anchor);
    std::string label = storage.name().toStdString();
    info.label = label.empty() ? anchor : label;
    info.last_known_mount = anchor;
#endif
    // Qt reports sizes it cannot obtain as -1. Throwing here keeps such values from reaching the
    // storage location row.
    if (info.total_bytes < 0 || info.free_bytes < 0) throw OSError("cannot query the file system of '" + root + "'");
    return info;
}

db::StorageLocation get_or_create_storage_location(db::Session& db, const VolumeInfo& info)
{
    auto location = db::select_one<db::StorageLocation>(db, "WHERE volume_id = ?", info.volume_id);
    // Noted before location is filled in, because afterwards it holds a value in both cases and
    // could no longer tell an insert from an update.
    bool created = !location;
    if (created) {
        location = db::StorageLocation{};
        location->label = info.label;
        location->volume_id = info.volume_id;
    }
    location->last_known_mount = info.last_known_mount;
    location->total_bytes = info.total_bytes;
    location->free_bytes = info.free_bytes;
    location->last_seen_at = now_iso();
    if (created)
        db::insert(db, *location);
    else
        db::update(db, *location);
    db.flush();
    return *location;
}

}  // namespace keldary::volumes
