// The file-name source of the archive search answers through the trigram
// index: its results must be exactly those of the plain LIKE over every frame,
// on catalogues whose names hold wildcards, separators, quotes, non-ASCII
// letters and case variants, for few hits, many hits and two-character texts.
#include "base/text.h"
#include "domain/figures/stats.h"
#include "support/stats_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace keldary;

namespace {

// A type of its own gives these tests their own suite name in GoogleTest; the helpers come from
// the base.
struct SearchIndex : keldary::test::StatsCatalogue {};

// The Part's statement over all frames, without any index help.
std::vector<std::string> plain_like(const std::string& text, int limit)
{
    // Produces the reference result. The escape character passed to escape_like must be the one in
    // the ESCAPE clause, so that typed wildcards are literal: "1%" becomes the pattern "%1/%%", in
    // which the middle percent sign has to occur in the name.
    return db::session_scope([&](db::Session& s) {
        auto& st = s.prepare("SELECT file_name FROM frame WHERE file_name LIKE ? ESCAPE '/'"
                             " ORDER BY captured_at DESC LIMIT ?");
        st.bind_all("%" + escape_like(trim(text), '/') + "%", int64_t(limit));
        std::vector<std::string> out;
        while (st.step()) out.push_back(st.get_opt_text(0).value_or(""));
        st.reset();
        return out;
    });
}

// Keeps the titles in hit order, so comparing with plain_like checks order and repetition as well
// as membership. This relies on a file hit carrying the file name as its title.
std::vector<std::string> searched(const std::string& text, int limit)
{
    auto hits = db::session_scope([&](db::Session& s) { return stats::search_archive(s, text, limit); });
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h.title);
    return out;
}

// Frames only (no projects, blocks, equipment or filters), so every hit is a
// file hit; capture times are distinct so "newest first" is one order.
void add_frames(const std::vector<std::string>& names, int first_second = 0)
{
    db::session_scope([&](db::Session& s) {
        auto& st = s.prepare("INSERT INTO frame (storage_location_id, relative_path, file_name, captured_at,"
                             " analysis_status, analysis_status_source, created_at)"
                             " VALUES (1, ?, ?, ?, 'pending', 'auto', '2026-01-01T00:00:00+00:00')");
        // n numbers both the path and the capture second, so two calls on one catalogue need
        // ranges that do not overlap. Times rise with n, which makes later names newer: 100000
        // becomes 2025-01-02T03:46:40. They stay distinct below 2419200, which is 28 days, where
        // the day number wraps.
        int n = first_second;
        for (const auto& name : names) {
            char when[32];
            std::snprintf(when, sizeof when, "2025-%02d-%02dT%02d:%02d:%02d", 1 + n / 2678400 % 12, 1 + n / 86400 % 28,
                          n / 3600 % 24, n / 60 % 60, n % 60);
            st.bind_all("p/" + std::to_string(n) + ".fits", name, std::string(when));
            st.run();
            st.reset();
            ++n;
        }
    });
}

// Joined at random, these pieces produce the awkward names: wildcards, the escape character '/',
// quotes, a space at either end, and letters whose case variants lie inside and outside ASCII.
const std::vector<std::string> kPieces = {
    "Light", "LIGHT", "light", "Ha", "OIII", "_",      "%",       "/", "\"", "'", "-", " ",
    "M31",   "m31",   "2024",  "é",  "É",    "Straße", "STRASSE", "Σ", "σ",  "ς", "x", "fits",
};

std::string random_name(std::mt19937& rng)
{
    // A name has one to six pieces and the extension. A seed repeats the same names on one
    // standard library; another library's distributions may draw differently from the same
    // generator.
    std::uniform_int_distribution<size_t> piece(0, kPieces.size() - 1);
    std::uniform_int_distribution<int> count(1, 6);
    std::string name;
    for (int i = count(rng); i > 0; --i) name += kPieces[piece(rng)];
    return name + ".fits";
}

// A substring of a name (whole code points), its ASCII letters' case flipped at random.
std::string random_needle(std::mt19937& rng, const std::string& name)
{
    // Byte offsets at which code points begin, found by skipping UTF-8 continuation bytes
    // (10xxxxxx), with the end of the name added last. "é.fits" has 7 bytes and gives 0, 2, 3, 4,
    // 5, 6 and 7, so cutting between two offsets cannot split the é.
    std::vector<size_t> starts;
    for (size_t i = 0; i < name.size(); ++i)
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(name.size());
    std::uniform_int_distribution<size_t> a(0, starts.size() - 2);
    size_t from = a(rng);
    std::uniform_int_distribution<size_t> len(2, std::min<size_t>(8, starts.size() - 1 - from));
    size_t to = std::min(starts.size() - 1, from + (starts.size() - 1 - from >= 2 ? len(rng) : 1));
    std::string out = name.substr(starts[from], starts[to] - starts[from]);
    std::bernoulli_distribution flip(0.4);
    // The cast to unsigned char matters because isalpha is undefined for negative values, which
    // the bytes of é can be as plain char.
    for (char& c : out)
        if (std::isalpha(static_cast<unsigned char>(c)) && flip(rng))
            c = std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : char(std::toupper(c));
    return out;
}

}  // namespace

TEST_F(SearchIndex, RandomCataloguesGiveExactlyThePlainLikeResults)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The previous seed's rows go first, because add_frames starts again at p/0.fits and at
        // the same capture times.
        db::session_scope([](db::Session& s) { s.exec("DELETE FROM frame"); });
        std::mt19937 rng(seed);
        std::vector<std::string> names;
        for (int i = 0; i < 600; ++i) names.push_back(random_name(rng));
        add_frames(names);
        // Fixed texts beside the random ones: bare wildcards, the escape character, quotes,
        // accented letters in both cases, and "zzz", which no piece can form.
        std::vector<std::string> needles = {"%",  "_",   "%_",  "/",       "//",     "\"\"", "\"light", "é",
                                            "É",  "Éé",  "ß",   "STRASSE", "straße", "σς",   "Σσ",      "light%",
                                            "ha", "HA_", "zzz", "m31_",    " Light", "a\"b", "fits",    ".FITS"};
        std::uniform_int_distribution<size_t> pick(0, names.size() - 1);
        for (int i = 0; i < 150; ++i) needles.push_back(random_needle(rng, names[pick(rng)]));
        for (const auto& needle : needles) {
            // The search answers nothing for texts below two characters, whereas the plain LIKE
            // would still match them. A needle such as " L" shrinks to one character once trimmed,
            // so the count is taken after trimming.
            if (code_point_count(trim(needle)) < 2) continue;
            SCOPED_TRACE("needle [" + needle + "]");
            // Limit 8 checks which hits survive the cut, and 1000 exceeds the 600 names, so the
            // full result is compared too.
            for (int limit : {8, 1000}) EXPECT_EQ(searched(needle, limit), plain_like(needle, limit));
        }
    }
}

TEST_F(SearchIndex, ManyCandidatesAndCaseRulesStayExact)
{
    // More candidates than the index path sorts: the dense walk answers.
    std::vector<std::string> names;
    // The remainder picks the prefix: 1667 names start with "LIGHT_Ha_", 1667 with "light_OIII_"
    // and 1666 with "Flat_Ha_". A text like "light_" therefore has 3334 matches.
    for (int i = 0; i < 5000; ++i)
        names.push_back((i % 3 == 0       ? "LIGHT_Ha_"
                             : i % 3 == 1 ? "light_OIII_"
                                          : "Flat_Ha_") +
                        std::to_string(i) + ".fits");
    add_frames(names);
    // Non-ASCII letters match only as typed; the index folds them, the search must not.
    add_frames({"Été_M31.fits", "été_m31.fits", "ÉTÉ_M31.fits", "Straße.fits", "STRASSE.fits"}, 100000);
    // The texts range from ".fits", which all 5005 names contain, to "_4999", which one does.
    for (const char* needle : {"light_", "LIGHT_HA", "_ha_", "ha", "Été", "été", "ÉTÉ", "été_M31", "straße", "STRASSE",
                               "strasse", "Flat_Ha_49", ".fits", "_4999"}) {
        SCOPED_TRACE(needle);
        for (int limit : {8, 20}) EXPECT_EQ(searched(needle, limit), plain_like(needle, limit));
    }
    // A literal expectation beside the comparison: the other two spellings differ from this one in
    // the case of accented letters and must stay out.
    EXPECT_EQ(searched("ÉTÉ", 8), std::vector<std::string>{"ÉTÉ_M31.fits"});
    // Names with this text have a number divisible by 3 that begins with 4, so the newest three
    // are 4998, 4995 and 4992.
    EXPECT_EQ(searched("light_ha_4", 3), plain_like("light_ha_4", 3));
}

TEST_F(SearchIndex, TwoCharacterTextsFindEveryPlaceIncludingTheNamesEnd)
{
    // Names without a common ending, some just two characters long: a text at
    // a name's very end or making up the whole name must be found as well.
    std::mt19937 rng(7);
    // Short names put a match at the start, at the end or across the whole name, with wildcards, a
    // control character and two-byte letters among them.
    std::vector<std::string> names = {"ab", "AB", "xAb", "é", "Éé", "zσ", "ς", "q\x01", "1%", "_/"};
    for (int i = 0; i < 400; ++i) {
        std::string n = random_name(rng);
        names.push_back(n.substr(0, n.size() - 5));  // without ".fits"
    }
    add_frames(names);
    // Case variants, pairs with no match such as "zq", and "e\xcc", which ends in the lead byte of
    // an unfinished UTF-8 sequence.
    std::vector<std::string> needles = {"ab", "aB",    "Ab", "xa", "éé", "Éé", "ÉÉ", "zσ",   "Zσ",
                                        "zΣ", "q\x01", "1%", "_/", "%l", "ts", "zq", "\"\"", "e\xcc"};
    for (const auto& name : names) {
        const auto chars = name;  // every pair of adjacent characters of every name
        std::vector<size_t> starts;
        for (size_t i = 0; i < chars.size(); ++i)
            if ((static_cast<unsigned char>(chars[i]) & 0xC0) != 0x80) starts.push_back(i);
        starts.push_back(chars.size());
        // Slides a window of two code points over the name: "xAb" has the offsets 0, 1, 2, 3 and
        // gives "xA" and "Ab". A name of one character gives nothing.
        for (size_t i = 0; i + 2 < starts.size(); ++i)
            needles.push_back(chars.substr(starts[i], starts[i + 2] - starts[i]));
    }
    // unique removes neighbours alone, so the needles are sorted first; many names share the same
    // pairs.
    std::sort(needles.begin(), needles.end());
    needles.erase(std::unique(needles.begin(), needles.end()), needles.end());
    for (const auto& needle : needles) {
        // Pairs that contain a space at an end are shorter once trimmed and fall outside this
        // test.
        if (code_point_count(trim(needle)) != 2) continue;
        SCOPED_TRACE("needle [" + needle + "]");
        for (int limit : {8, 1000}) EXPECT_EQ(searched(needle, limit), plain_like(needle, limit));
    }
    // "ab", "AB" and "xAb" match; no piece contains the letter b, so the random names add none.
    EXPECT_EQ(searched("AB", 8).size(), 3u);
    EXPECT_TRUE(searched("zq", 8).empty());
}

TEST_F(SearchIndex, RenamedAndRemovedFramesLeaveTheSearch)
{
    add_frames({"old_name_M42.fits", "keep_M42.fits"});
    EXPECT_EQ(searched("M42", 8).size(), 2u);
    // The changes are made in a session of their own, and the searches that follow must see the
    // new name and neither of the old ones.
    db::session_scope([](db::Session& s) {
        s.exec("UPDATE frame SET file_name = 'new_name_M43.fits' WHERE file_name = 'old_name_M42.fits'");
        s.exec("DELETE FROM frame WHERE file_name = 'keep_M42.fits'");
    });
    EXPECT_TRUE(searched("M42", 8).empty());
    EXPECT_EQ(searched("name_m43", 8), std::vector<std::string>{"new_name_M43.fits"});
}

TEST_F(SearchIndex, CameraAndTelescopeSourcesListEachDistinctMatchOnce)
{
    db::session_scope([](db::Session& s) {
        auto& st = s.prepare("INSERT INTO frame (storage_location_id, relative_path, instrument, telescope,"
                             " analysis_status, analysis_status_source, created_at)"
                             " VALUES (1, ?, ?, ?, 'pending', 'auto', 'x')");
        // Both lists have eight entries, so the 40 rows below repeat the same eight camera and
        // telescope pairs five times. Repeats, case variants and missing values all have to be
        // handled by the search.
        const std::vector<std::optional<std::string>> cameras = {
            "ZWO ASI2600MM", "zwo asi2600mm", std::nullopt, "", "Canon 50%", "ZWO ASI2600MM", "Ärger Cam", "QHY268M"};
        const std::vector<std::optional<std::string>> scopes = {"RedCat 51", std::nullopt, "Esprit 100", "redcat 51",
                                                                "",          "RedCat 51",  "Esprit 100", "Zeta 50%"};
        for (size_t i = 0; i < 40; ++i) {
            st.bind_all("f/" + std::to_string(i), cameras[i % cameras.size()], scopes[i % scopes.size()]);
            st.run();
            st.reset();
        }
    });
    // Computes the expected names straight from the column. A column name cannot be bound as a
    // parameter, so it is joined into the statement; the text is still bound. Rows with a null do
    // not match LIKE and drop out.
    auto distinct = [](const char* column, const std::string& text, int limit) {
        return db::session_scope([&](db::Session& s) {
            auto& st = s.prepare(std::string("SELECT DISTINCT ") + column + " FROM frame WHERE " + column +
                                 " LIKE ? ESCAPE '/' ORDER BY " + column + " LIMIT ?");
            st.bind_all("%" + escape_like(text, '/') + "%", int64_t(limit));
            std::vector<std::string> out;
            while (st.step()) out.push_back(st.get_text(0));
            st.reset();
            return out;
        });
    };
    for (const char* text : {"zwo", "asi", "50%", "redcat", "ESPRIT", "Är", "är", "cam", "m"}) {
        // Skips "m", for which the search gives nothing while the statement above would find
        // names.
        if (code_point_count(text) < 2) continue;
        SCOPED_TRACE(text);
        auto hits = db::session_scope([&](db::Session& s) { return stats::search_archive(s, text, 50); });
        std::vector<std::string> cameras, scopes;
        // Camera and telescope hits come back in one list, so they are separated by their detail.
        // Their order is kept and compared as well.
        for (const auto& h : hits) {
            if (h.detail == "camera") cameras.push_back(h.title);
            if (h.detail == "telescope") scopes.push_back(h.title);
        }
        EXPECT_EQ(cameras, distinct("instrument", text, 50));
        EXPECT_EQ(scopes, distinct("telescope", text, 50));
    }
}
