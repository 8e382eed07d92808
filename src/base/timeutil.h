#pragma once
// Record timestamps: UTC ISO-8601 with microseconds and "+00:00", the fraction
// left out when it is zero. Qt's QDateTime holds milliseconds only, so the
// stored form is built from std::chrono.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace keldary {

using SysMicros = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// The current time in the stored form (the "_now" default of record columns).
std::string now_iso();
std::string format_iso_utc(SysMicros t, bool with_fraction = true);
// Microseconds since the epoch from a stored or header ISO-8601 text; a text
// without offset is UTC. Absent when the text is not an ISO-8601 date-time.
std::optional<int64_t> parse_iso_micros(const std::string& text);
// UTC stamp for file names: YYYYMMDDTHHMMSS.
std::string utc_file_stamp(SysMicros t);

// True when the name is a zone of the IANA time-zone database installed on this
// system ("Europe/Berlin", "UTC", "Etc/GMT+5"). Every "is this zone known" test
// goes through here: QTimeZone also accepts its own offset ids ("UTC+05:00",
// even "UTC+15:00"), which would compute nights at a fixed offset.
bool is_known_time_zone(const std::string& name);

}  // namespace keldary
