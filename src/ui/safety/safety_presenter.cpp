/*
 * Turns one volume or project row into display text by plain formatting, keeping nothing between
 * calls. volume() and project() are the collecting points: they take the state word and tone from
 * a first-match ladder, then add the context line, the table cells and the sort values. Column
 * titles, cells and sort values are tied together by position alone, so a change to one order has
 * to be made in all three. The detail figures and the next step are worked out separately from the
 * same row counts.
 */
#include "ui/safety/safety_presenter.h"

#include "base/text.h"
#include "base/timeutil.h"
#include "domain/figures/stats.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace keldary::ui {

namespace {
// Looked up under the page's own name, as the German catalogue lists it.
QString tr_safety_presenter(const char* text) { return QCoreApplication::translate("SafetyPresenter", text); }
}  // namespace

using safety::ProjectSafety;
using safety::VolumeSafety;

// identity_matches and connected can each be true, false or unset. Comparing with false matches
// only a definite no, since an empty optional does not equal false; the plain negations further
// down then catch the unset case. A mismatch is tested first, so it is reported even when
// connected is false as well.
std::pair<QString, QString> SafetyPresenter::volume_state(const VolumeSafety& row) const
{
    if (row.identity_matches == false) return {tr_safety_presenter("Different volume at this mount"), "danger"};
    if (row.connected == false) return {tr_safety_presenter("Not connected"), "warning"};
    if (!row.connected) return {tr_safety_presenter("Availability unknown"), "neutral"};
    if (!row.identity_matches) return {tr_safety_presenter("Reachable · identity unconfirmed"), "warning"};
    return {tr_safety_presenter("Connected"), "neutral"};
}

// Reachability outranks copy evidence: a PROTECTED project still reads "No volume available" when
// online_volumes is 0. The file counts decide only what is neither CRITICAL nor PROTECTED: 0
// hashed files give "Not verified", 8 hashed with 3 verified "Partially evidenced", 8 hashed with
// 0 verified "No second copy evidenced".
std::pair<QString, QString> SafetyPresenter::project_state(const ProjectSafety& row) const
{
    if (row.online_volumes == 0) return {tr_safety_presenter("No volume available"), "danger"};
    if (row.safety == safety::CRITICAL) return {tr_safety_presenter("Single location"), "danger"};
    if (row.safety == safety::PROTECTED) return {tr_safety_presenter("Copies evidenced"), "good"};
    if (row.hashed_files == 0) return {tr_safety_presenter("Not verified"), "warning"};
    if (row.verified_files > 0) return {tr_safety_presenter("Partially evidenced"), "warning"};
    return {tr_safety_presenter("No second copy evidenced"), "warning"};
}

// Groups digits by the default locale, so 12345 reads "12,345" in US English. For display only;
// sort values take the raw number.
QString SafetyPresenter::number(qint64 value) const { return QLocale().toString(value); }

QString SafetyPresenter::last_scanned(const VolumeSafety& row) const
{
    if (!row.last_scanned_at || row.last_scanned_at->empty()) return tr_safety_presenter("Never");
    const auto micros = parse_iso_micros(*row.last_scanned_at);
    // A stamp that cannot be parsed is shown as stored, so it is not mistaken for a volume that
    // was never scanned.
    if (!micros) return QString::fromStdString(*row.last_scanned_at);
    // The parsed value is in microseconds and Qt takes milliseconds, hence the division: 1,500,000
    // becomes 1,500. It is read as UTC first and moved to local time only for display.
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(*micros / 1000, QTimeZone::utc());
    return QLocale().toString(utc.toLocalTime(), QLocale::ShortFormat);
}

QString SafetyPresenter::free_space(const VolumeSafety& row) const
{
    // Tests for presence, not for zero: a full volume with 0 free bytes still gets its figures.
    // One missing number is enough to make the pair unknown.
    if (!row.free_bytes || !row.total_bytes) return tr_safety_presenter("Unknown");
    return tr_safety_presenter("{free} of {total} free (stored)")
        .replace("{free}", QString::fromStdString(stats::format_bytes(*row.free_bytes)))
        .replace("{total}", QString::fromStdString(stats::format_bytes(*row.total_bytes)));
}

QStringList SafetyPresenter::volume_columns() const
{
    return {tr_safety_presenter("State"),
            tr_safety_presenter("Storage volume"),
            tr_safety_presenter("Last mount"),
            tr_safety_presenter("Frames"),
            tr_safety_presenter("Projects"),
            tr_safety_presenter("Catalogued"),
            tr_safety_presenter("Free space (stored)"),
            tr_safety_presenter("Last scanned")};
}

QStringList SafetyPresenter::project_columns() const
{
    return {tr_safety_presenter("Safety"),          tr_safety_presenter("Project"),
            tr_safety_presenter("Raw files"),       tr_safety_presenter("Data"),
            tr_safety_presenter("Storage volumes"), tr_safety_presenter("Copy evidence")};
}

SafetyItem SafetyPresenter::volume(const VolumeSafety& row) const
{
    SafetyItem item;
    item.record = row;
    item.key = row.location_id;
    item.name = QString::fromStdString(row.label);
    std::tie(item.state, item.tone) = volume_state(row);
    const QString mount = row.mount ? QString::fromStdString(*row.mount) : tr_safety_presenter("Unknown");
    const QString projects = row.projects == 1
        ? tr_safety_presenter("1 project")
        : tr_safety_presenter("{count} projects").replace("{count}", number(row.projects));
    // The mount goes in last, so braces inside a mount path are never taken for a placeholder.
    item.context = tr_safety_presenter("{projects} · last mount {mount}")
                       .replace("{projects}", projects)
                       .replace("{mount}", mount);
    const QString free = free_space(row);
    const QString scanned = last_scanned(row);
    item.cells = {item.state,
                  item.name,
                  mount,
                  number(row.frames),
                  number(row.projects),
                  QString::fromStdString(stats::format_bytes(row.bytes)),
                  free,
                  scanned};
    // One value per cell, in the same order. Counts and sizes stay numbers, because as text "10"
    // would sort before "9". Unknown free space becomes an invalid QVariant, while an unknown
    // mount becomes empty text instead of the word its cell shows.
    item.sort_values = {casefold(item.state),
                        casefold(item.name),
                        row.mount ? QString::fromStdString(*row.mount) : QString(),
                        QVariant::fromValue(qint64(row.frames)),
                        QVariant::fromValue(qint64(row.projects)),
                        QVariant::fromValue(qint64(row.bytes)),
                        row.free_bytes ? QVariant::fromValue(qint64(*row.free_bytes)) : QVariant(),
                        row.last_scanned_at ? QVariant(QString::fromStdString(*row.last_scanned_at)) : QVariant()};
    return item;
}

SafetyItem SafetyPresenter::project(const ProjectSafety& row) const
{
    SafetyItem item;
    // The record, not the key, tells a project from a volume: storing a ProjectSafety here is what
    // makes is_project() true and project() non-null.
    item.record = row;
    item.key = row.project_id;
    item.name = QString::fromStdString(row.name);
    std::tie(item.state, item.tone) = project_state(row);
    item.evidence = tr_safety_presenter("{verified} of {total} raw files with an identical copy")
                        .replace("{verified}", number(row.verified_files))
                        .replace("{total}", number(row.files));
    const QString locations = row.volume_count() == 1
        ? tr_safety_presenter("1 storage location")
        : tr_safety_presenter("{count} storage locations").replace("{count}", number(row.volume_count()));
    item.context = tr_safety_presenter("{locations} · {online} connected")
                       .replace("{locations}", locations)
                       .replace("{online}", number(row.online_volumes));
    QStringList names;
    for (const auto& label : row.volumes) names << QString::fromStdString(label);
    const QString volumes = tr_safety_presenter("{names} · {online} connected")
                                .replace("{names}", names.join(", "))
                                .replace("{online}", number(row.online_volumes));
    item.cells = {item.state, item.name,    number(row.files), QString::fromStdString(stats::format_bytes(row.bytes)),
                  volumes,    item.evidence};
    // The first column sorts by the rank of safety instead of the translated state word, so a row
    // reading "No volume available" still takes its place by its safety value. The evidence column
    // sorts by the number of verified files, not their share: 50 of 100 counts as more than 40 of
    // 40.
    item.sort_values = {
        safety::urgency_rank(row.safety),       casefold(item.name), QVariant::fromValue(qint64(row.files)),
        QVariant::fromValue(qint64(row.bytes)), casefold(volumes),   QVariant::fromValue(qint64(row.verified_files))};
    return item;
}

QString SafetyPresenter::evidence_explanation() const
{
    return tr_safety_presenter(
        "KELDARY evidences a copy only when the same known SHA-256 checksum occurs on different catalogued "
        "storage volumes. This is catalogue evidence, not a fresh check of the files on disk or a guarantee of "
        "recoverability.");
}

QString SafetyPresenter::counting_explanation() const
{
    return tr_safety_presenter(
        "Known matching checksums count as one raw file. Without a checksum, each catalogue entry counts "
        "separately. Several storage locations alone do not prove a complete copy.");
}

std::vector<std::pair<QString, QString>> SafetyPresenter::project_details(const SafetyItem& item) const
{
    const ProjectSafety* row = item.project();
    // An item that holds a volume gets an empty list.
    if (!row) return {};
    // With 10 files, 7 hashed and 4 verified this gives 7 known, 3 without a checksum and 3 known
    // but without a second copy. The differences stay at or above zero only while verified_files
    // <= hashed_files <= files.
    return {{tr_safety_presenter("Known checksums"), number(row->hashed_files)},
            {tr_safety_presenter("Without a checksum"), number(row->files - row->hashed_files)},
            {tr_safety_presenter("Checksum known, no second copy evidenced"),
             number(row->hashed_files - row->verified_files)},
            {tr_safety_presenter("Raw data"), QString::fromStdString(stats::format_bytes(row->bytes))}};
}

// The first two tests follow the order of project_state(), so advice and state word agree there.
// After that the counts alone decide, missing checksums first: 10 files with 7 hashed and 7
// verified get the checksum advice, 10 hashed with 8 verified the missing-copy text.
QString SafetyPresenter::next_step(const ProjectSafety& row) const
{
    if (row.online_volumes == 0) return tr_safety_presenter("Connect a known storage volume to access the files.");
    if (row.safety == safety::CRITICAL)
        return tr_safety_presenter("Create another copy separately and import its storage location.");
    if (row.hashed_files < row.files)
        return tr_safety_presenter(
            "Without known checksums, KELDARY cannot evidence every copy. \"Compute missing checksums…\" on "
            "this page can read the missing ones.");
    if (row.verified_files < row.files)
        return tr_safety_presenter("The catalogue does not evidence a second copy of every raw file.");
    return tr_safety_presenter("Copy evidence is present for all catalogued raw files in this project.");
}

}  // namespace keldary::ui
