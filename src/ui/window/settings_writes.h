#pragma once
// Settings a click changes (the design, the rail's width, the language) reach
// the disk off the window's thread. Qt rewrites the whole settings file on
// each sync (a lock file, a new file, two fdatasyncs, a rename): a quarter to
// half a second on a busy disk, which a plain setValue() would spend on the
// window's thread at the next turn of its loop.
//
// Every settings object in the process shares the file's contents in memory
// and holds one lock while any of them syncs, so even a read on the window's
// thread waits while the writing thread syncs. Read what was handed over here
// through settings_writes::value(), which answers from memory until the value
// is on disk.
#include <QString>
#include <QVariant>

class QObject;
class QSettings;

namespace keldary::ui::settings_writes {

// The program's settings file, for a page or task to keep from its making
// on and read through value() when a click needs a setting: making a settings
// object waits while the writing thread writes the file, a kept one answers
// a value handed over a moment ago from memory. Owned by `owner`.
QSettings* kept_settings(QObject* owner);

// Hands key = value for the file behind `settings` (the key is taken within
// its current group) to the writing thread and returns at once; values handed
// over before are written first. `settings` itself is not changed. Pass an
// object the caller keeps where it can: making one reads the file, and waits
// while the writing thread writes it.
void put(const QSettings& settings, const QString& key, const QVariant& value);

// The value last handed to put() for this key of `settings`' file while it is
// not on disk yet; otherwise settings.value(key, fallback).
QVariant value(const QSettings& settings, const QString& key, const QVariant& fallback = {});

// Waits until every value handed to put() so far is on disk. Closing the
// window calls it, so a choice made just before is never lost.
void flush();

}  // namespace keldary::ui::settings_writes
