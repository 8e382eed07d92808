/*
 * Lower-cases UTF-8 text through ICU and scores how alike two strings are, from 0 to 1.
 * Lower-casing goes through UTF-16 and back, while scoring works on UTF-32 so that one index is
 * one code point. For a score, the matcher indexes the second string, finds the longest common
 * run, then repeats on what lies left and right of it; the matched total is set against both
 * lengths. Each call builds its own state, so nothing carries over between calls.
 */
#include "domain/context/equipment_text.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <unordered_map>
#include <vector>

namespace keldary::equipment {

namespace {

std::u16string to_u16(const std::string& utf8)
{
    if (utf8.empty()) return {};
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = 0;
    // Measuring pass: with no room to write, ICU reports the length and an overflow error, so the
    // error is reset before the real pass. Malformed bytes become U+FFFD.
    u_strFromUTF8WithSub(nullptr, 0, &len, utf8.data(), int32_t(utf8.size()), 0xFFFD, nullptr, &err);
    std::u16string out(size_t(len), u'\0');
    err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), len, nullptr, utf8.data(), int32_t(utf8.size()), 0xFFFD,
                         nullptr, &err);
    if (U_FAILURE(err)) return {};
    return out;
}

std::string from_u16(const UChar* data, int32_t len)
{
    if (len <= 0) return {};
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = 0;
    u_strToUTF8(nullptr, 0, &n, data, len, &err);
    std::string out(size_t(n), '\0');
    err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), n, nullptr, data, len, &err);
    return out;
}

}  // namespace

std::string lower(const std::string& utf8)
{
    const std::u16string src = to_u16(utf8);
    if (src.empty()) return {};
    const auto* s = reinterpret_cast<const UChar*>(src.data());
    std::vector<UChar> dst(src.size() * 3 + 4);
    UErrorCode err = U_ZERO_ERROR;
    // The empty locale is ICU's root locale, so the result does not depend on the machine's
    // language settings.
    int32_t n = u_strToLower(dst.data(), int32_t(dst.size()), s, int32_t(src.size()), "", &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        dst.resize(size_t(n) + 1);
        err = U_ZERO_ERROR;
        n = u_strToLower(dst.data(), int32_t(dst.size()), s, int32_t(src.size()), "", &err);
    }
    if (U_FAILURE(err)) return utf8;
    return from_u16(dst.data(), n);
}

std::u32string to_u32(const std::string& utf8)
{
    std::u32string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    int32_t i = 0;
    const int32_t len = int32_t(utf8.size());
    while (i < len) {
        UChar32 c;
        // U8_NEXT advances i itself and gives a negative value for an ill-formed sequence.
        U8_NEXT(p, i, len, c);
        out.push_back(c < 0 ? char32_t(0xFFFD) : char32_t(c));
    }
    return out;
}

std::string from_u32(const std::u32string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        uint8_t buf[4];
        int32_t n = 0;
        UBool error = false;
        U8_APPEND(buf, n, 4, UChar32(c), error);
        // Surrogates and values above 0x10FFFF have no UTF-8 form and are dropped.
        if (error) continue;
        out.append(reinterpret_cast<const char*>(buf), size_t(n));
    }
    return out;
}

namespace {

struct Match {
    int i = 0, j = 0, size = 0;
};

class SequenceMatcher {
public:
    SequenceMatcher(const std::u32string& a, const std::u32string& b) : a_(a), b_(b)
    {
        const int n = int(b_.size());
        // Positions are added in ascending order, which lets the search stop at the first one past
        // its range.
        for (int j = 0; j < n; ++j) b2j_[b_[size_t(j)]].push_back(j);
        // The autojunk heuristic: in long second sequences, elements that occur
        // in more than 1% of the positions are "popular" and no match may start
        // on them (they can still extend one).
        if (n >= 200) {
            // For 250 elements ntest is 3, so an element found at 4 positions is dropped from the
            // index.
            const size_t ntest = size_t(n / 100 + 1);
            for (auto it = b2j_.begin(); it != b2j_.end();) {
                if (it->second.size() > ntest)
                    it = b2j_.erase(it);
                else
                    ++it;
            }
        }
    }

    Match find_longest_match(int alo, int ahi, int blo, int bhi) const
    {
        int besti = alo, bestj = blo, bestsize = 0;
        // j2len[j] = length of the longest match ending with a[i-1] and b[j].
        std::unordered_map<int, int> j2len, newj2len;
        for (int i = alo; i < ahi; ++i) {
            newj2len.clear();
            auto found = b2j_.find(a_[size_t(i)]);
            if (found != b2j_.end()) {
                for (int j : found->second) {
                    if (j < blo) continue;
                    if (j >= bhi) break;
                    auto prev = j2len.find(j - 1);
                    // Extends the run that ended one step back in both strings. For "abc" in
                    // "xabc", k grows 1, 2, 3 and the start becomes i 0, j 1.
                    const int k = (prev == j2len.end() ? 0 : prev->second) + 1;
                    newj2len[j] = k;
                    // Strictly greater, so among equal lengths the first run found stays.
                    if (k > bestsize) {
                        besti = i - k + 1;
                        bestj = j - k + 1;
                        bestsize = k;
                    }
                }
            }
            std::swap(j2len, newj2len);
        }
        // No element is junk (there is no junk predicate), so a match is
        // extended over equal neighbours, popular ones included.
        while (besti > alo && bestj > blo && a_[size_t(besti - 1)] == b_[size_t(bestj - 1)]) {
            --besti;
            --bestj;
            ++bestsize;
        }
        // If no indexed element matched, this still starts at alo and blo, so popular elements can
        // match there.
        while (besti + bestsize < ahi && bestj + bestsize < bhi &&
               a_[size_t(besti + bestsize)] == b_[size_t(bestj + bestsize)])
            ++bestsize;
        return {besti, bestj, bestsize};
    }

    int matched_elements() const
    {
        struct Range {
            int alo, ahi, blo, bhi;
        };
        int total = 0;
        // Ranges are half-open. Their order on the stack does not affect the sum.
        std::vector<Range> queue{{0, int(a_.size()), 0, int(b_.size())}};
        while (!queue.empty()) {
            const Range r = queue.back();
            queue.pop_back();
            const Match m = find_longest_match(r.alo, r.ahi, r.blo, r.bhi);
            if (m.size == 0) continue;
            total += m.size;
            if (r.alo < m.i && r.blo < m.j) queue.push_back({r.alo, m.i, r.blo, m.j});
            if (m.i + m.size < r.ahi && m.j + m.size < r.bhi)
                queue.push_back({m.i + m.size, r.ahi, m.j + m.size, r.bhi});
        }
        return total;
    }

private:
    // References only: both strings must outlive the matcher.
    const std::u32string& a_;
    const std::u32string& b_;
    std::unordered_map<char32_t, std::vector<int>> b2j_;
};

}  // namespace

// Swapping the arguments can change the score, since only b is indexed and thinned. "abcd" against
// "bcde" shares "bcd": 2 * 3 / 8 = 0.75.
double similarity_ratio(const std::u32string& a, const std::u32string& b)
{
    const size_t length = a.size() + b.size();
    // Two empty strings count as equal, which also avoids dividing by zero.
    if (length == 0) return 1.0;
    const int matches = SequenceMatcher(a, b).matched_elements();
    return 2.0 * matches / double(length);
}

double similarity_ratio(const std::string& a, const std::string& b) { return similarity_ratio(to_u32(a), to_u32(b)); }

}  // namespace keldary::equipment
