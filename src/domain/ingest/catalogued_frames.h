#pragma once
// The catalogued-frame index: what the catalogue holds below a scan's root,
// read once and held compactly, found by a walked file's exact path first
// and by its folded form otherwise.
#include "base/errors.h"
#include "base/text.h"
#include "db/engine.h"
#include "domain/ingest/volumes.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace keldary::scanner::detail {

// Stored paths written with Windows separators still name the same file.
std::string catalogued_key(const std::string& stored);

// A catalogued frame as the read loop compares it, without a text of its
// own: its path lies in the catalogue's shared path text, its stored
// modification time is kept as the number it spells.
struct KnownFrame {
    int64_t id = 0;
    int64_t file_size_bytes = 0;
    int64_t file_mtime = 0;
    int64_t scan_root_id = 0;
    uint32_t path_at = 0;
    uint32_t path_length = 0;
    uint16_t frame_type = 0;  // index into the frame types met; 0: none
    bool has_size = false;
    // False also when the stored text is not the decimal the scan writes: such
    // a row never equals a file and is read again, as a text comparison did.
    bool has_mtime = false;
    bool has_scan_root = false;
    bool has_purpose_source = false;
    bool claimed = false;  // a walked file of this scan is this row's
};

// What is catalogued below the root, found by exact stored path first and by
// the folded form otherwise, so that a file is never matched to (and renamed
// onto) another row while a row of its own exact path exists. Held compactly:
// an unchanged rescan of a million frames compares against it without a heap
// text per row, and the folded look-up is only built once a path is missed.
class KnownFrames {
public:
    void add(int64_t id, std::string_view path, std::optional<int64_t> size, std::optional<std::string_view> mtime,
             std::optional<int64_t> scan_root_id, std::optional<std::string_view> frame_type, bool has_purpose_source)
    {
        KnownFrame row;
        row.id = id;
        row.path_at = uint32_t(paths_.size());
        row.path_length = uint32_t(path.size());
        paths_.append(path);
        if (paths_.size() > UINT32_MAX) throw RuntimeError("too many catalogued paths below one scan root");
        row.has_size = size.has_value();
        row.file_size_bytes = size.value_or(0);
        if (mtime) row.has_mtime = parse_mtime(*mtime, row.file_mtime);
        row.has_scan_root = scan_root_id.has_value();
        row.scan_root_id = scan_root_id.value_or(0);
        if (frame_type) row.frame_type = type_index(*frame_type);
        row.has_purpose_source = has_purpose_source;
        rows_.push_back(row);
    }
    // In path order (as the path index gives them), rows read last winning a tie.
    void sort_by_path()
    {
        auto by_path = [&](const KnownFrame& a, const KnownFrame& b) { return path(a) < path(b); };
        if (!std::is_sorted(rows_.begin(), rows_.end(), by_path)) std::stable_sort(rows_.begin(), rows_.end(), by_path);
    }
    // The exact look-up, built once the rows no longer move.
    void index()
    {
        size_t size = 16;
        while (size < rows_.size() * 2) size *= 2;
        slots_.assign(size, 0);
        for (size_t i = 0; i < rows_.size(); ++i) {
            size_t at = std::hash<std::string_view>()(path(rows_[i])) & (size - 1);
            for (;; at = (at + 1) & (size - 1)) {
                uint32_t& slot = slots_[at];
                if (slot == 0 || path(rows_[slot - 1]) == path(rows_[i])) {
                    slot = uint32_t(i + 1);  // of two rows of one path, the one read last
                    break;
                }
            }
        }
    }

    KnownFrame* exact(const std::string& relative_path) { return find_exact(relative_path); }
    // A row that no walked file names exactly and whose path folds like this
    // one's: on a volume that folds letter case any such row; on one that
    // keeps case apart only a row whose own file is gone (the file was renamed
    // in letter case), since a row whose file is there is that other file's.
    // A row written with Windows separators was written where case folds.
    KnownFrame* folded(const std::string& relative_path, bool volume_folds_case,
                       const std::function<bool(std::string_view)>& gone)
    {
        if (rows_.empty()) return nullptr;
        if (!folded_built_) build_folded();
        const std::string key = casefold(relative_path);
        // The row read last first, as an exact look-up takes it.
        if (auto it = by_folded_.find(key); it != by_folded_.end())
            for (auto at = it->second.rbegin(); at != it->second.rend(); ++at) {
                KnownFrame& row = rows_[*at];
                if (!row.claimed && (volume_folds_case || gone(path(row)))) return &row;
            }
        if (auto it = by_separators_.find(key); it != by_separators_.end())
            for (auto at = it->second.rbegin(); at != it->second.rend(); ++at)
                if (!rows_[*at].claimed) return &rows_[*at];
        return nullptr;
    }

    std::string_view path(const KnownFrame& row) const { return {paths_.data() + row.path_at, row.path_length}; }
    const std::optional<std::string>& frame_type(const KnownFrame& row) const { return frame_types_[row.frame_type]; }

private:
    KnownFrame* find_exact(std::string_view relative_path)
    {
        if (slots_.empty()) return nullptr;
        const size_t mask = slots_.size() - 1;
        for (size_t at = std::hash<std::string_view>()(relative_path) & mask;; at = (at + 1) & mask) {
            const uint32_t slot = slots_[at];
            if (slot == 0) return nullptr;
            if (path(rows_[slot - 1]) == relative_path) return &rows_[slot - 1];
        }
    }
    void build_folded()
    {
        folded_built_ = true;
        by_folded_.reserve(rows_.size());
        // A stored backslash may be part of a name (as the walk lists it) or
        // a Windows separator (a row to repair): the name is tried first.
        for (size_t i = 0; i < rows_.size(); ++i) {
            const std::string stored(path(rows_[i]));
            const auto native = volumes::try_canonical_relative_path(stored, volumes::NATIVE);
            const std::string own = casefold(native ? *native : stored);
            by_folded_[own].push_back(uint32_t(i));
            std::string windows = catalogued_key(stored);
            if (windows != own) by_separators_[std::move(windows)].push_back(uint32_t(i));
        }
    }
    uint16_t type_index(std::string_view type)
    {
        for (size_t i = 1; i < frame_types_.size(); ++i)
            if (*frame_types_[i] == type) return uint16_t(i);
        if (frame_types_.size() >= UINT16_MAX) throw RuntimeError("too many frame types");
        frame_types_.emplace_back(std::string(type));
        return uint16_t(frame_types_.size() - 1);
    }
    // The decimal text the scan writes (optional "-", digits, no leading zero).
    static bool parse_mtime(std::string_view text, int64_t& out)
    {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
        if (error != std::errc() || end != text.data() + text.size()) return false;
        const size_t first_digit = text[0] == '-' ? 1 : 0;
        return text[first_digit] != '0' || text == "0";
    }

    std::vector<KnownFrame> rows_;
    std::string paths_;
    std::vector<uint32_t> slots_;                                        // 1 + row index, 0: empty
    std::vector<std::optional<std::string>> frame_types_{std::nullopt};  // [0]: none
    bool folded_built_ = false;
    std::unordered_map<std::string, std::vector<uint32_t>> by_folded_;  // in the order read
    std::unordered_map<std::string, std::vector<uint32_t>> by_separators_;
};

// What is catalogued at the location below the root.
KnownFrames known_frames(db::Session& db, int64_t location_id, const std::string& root_relative);

}  // namespace keldary::scanner::detail
