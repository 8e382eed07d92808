/*
 * Turns the XML header at the front of an image file into a map of keywords, then answers two
 * questions from it: the kind of frame and the name of the object. A file on disk and a byte
 * string in memory pass the same checks of signature, length and size, and both end in
 * parse_header_xml, which gives each value its type through parse_value. Failures come back as an
 * absent map, which frame_type_of and object_of accept, so calls can be chained without a check
 * between them.
 */
#include "domain/ingest/xisf.h"

#include "base/json.h"
#include "base/text.h"

#include <QFile>
#include <QXmlStreamReader>

#include <charconv>
#include <cmath>
#include <cstring>

namespace keldary::xisf {

namespace {

// Eight bytes of signature, four of length and four that are skipped unread; the XML starts right
// after them.
constexpr size_t kPrefixBytes = 16;

std::string ascii_lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool contains(const std::string& hay, const char* needle) { return hay.find(needle) != std::string::npos; }

// Reads through unsigned char because a plain char of 0x80 or more may be negative and would smear
// its sign over the higher bits. The hex bytes 10 01 00 00 give 272 on any host.
uint32_t read_le32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

bool has_suffix(const std::filesystem::path& path) { return ascii_lower(path.extension().string()) == SUFFIX; }

}  // namespace

KeywordValue parse_value(const std::string& raw)
{
    // Without the size check a lone quote would count as both ends. Quoted digits stay text: '12'
    // never becomes a number.
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') return strip_ascii(raw.substr(1, raw.size() - 2));
    std::string t = strip_ascii(raw);
    // from_chars refuses a leading plus, so it is stepped over here.
    const char* b = t.data() + (!t.empty() && t[0] == '+' ? 1 : 0);
    const char* e = t.data() + t.size();
    // A point or an exponent letter selects the real branch: 10 becomes a whole number, 1e1 the
    // real 10.0.
    if (t.find_first_of(".eE") != std::string::npos) {
        // Only decimal numerals: "nan", "inf" and hexadecimal stay text.
        bool numeral = b < e && (*b == '-' || *b == '.' || (*b >= '0' && *b <= '9'));
        for (const char* p = b; numeral && p < e; ++p)
            if (!std::strchr("0123456789.eE+-", *p)) numeral = false;
        double v = 0;
        if (numeral) {
            auto [p, ec] = std::from_chars(b, e, v);
            // The whole text has to be used up: 1.2.3 stops after 1.2 and stays text, and so does
            // 1e999, which overflows.
            if (ec == std::errc() && p == e && std::isfinite(v)) return v;
        }
        return t;
    }
    if (b < e && (*b == '+' || *b == '-') && b != t.data()) return t;  // "+-5"
    int64_t v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (b < e && ec == std::errc() && p == e) return v;
    // A whole number beyond 64 bits is kept as a rounded real: 9223372036854775808, one above the
    // limit, becomes about 9.22e18.
    if (ec == std::errc::result_out_of_range) {
        double d = 0;
        auto [p2, ec2] = std::from_chars(b, e, d);
        if (ec2 == std::errc() && p2 == e && std::isfinite(d)) return d;
    }
    return t;
}

std::string value_text(const KeywordValue& value)
{
    if (auto* s = std::get_if<std::string>(&value)) return *s;
    if (auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
    return json_float(std::get<double>(value));
}

std::optional<Keywords> parse_header_xml(const std::string& xml)
{
    // The reader works on the caller's bytes without a copy, so xml must stay alive and unchanged
    // until the loop is done.
    QXmlStreamReader reader(QByteArray::fromRawData(xml.data(), qsizetype(xml.size())));
    // Entities declared in a DTD are never expanded: a header with a DTD is
    // refused outright, and the expansion limit guards the rest.
    reader.setEntityExpansionLimit(0);
    reader.setNamespaceProcessing(true);
    Keywords keywords;
    // A parse error ends this loop too, which is why hasError is asked afterwards; keywords
    // gathered before the error are then dropped.
    while (!reader.atEnd()) {
        auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) return std::nullopt;
        if (token != QXmlStreamReader::StartElement) continue;
        if (!reader.name().endsWith(QLatin1String("FITSKeyword"))) continue;
        auto attrs = reader.attributes();
        if (!attrs.hasAttribute(QLatin1String("name")) || !attrs.hasAttribute(QLatin1String("value"))) continue;
        QString name = attrs.value(QLatin1String("name")).toString();
        if (name.isEmpty()) continue;
        // A repeated name overwrites the earlier entry, so the last one in the document counts.
        keywords[name.toStdString()] = parse_value(attrs.value(QLatin1String("value")).toString().toStdString());
    }
    if (reader.hasError()) return std::nullopt;
    return keywords;
}

std::optional<Keywords> parse_header_bytes(const std::string& bytes)
{
    // The size is tested first so that memcmp stays inside the string.
    if (bytes.size() < 8 || std::memcmp(bytes.data(), SIGNATURE, 8) != 0) return std::nullopt;
    if (bytes.size() < 12) return std::nullopt;
    uint32_t length = read_le32(bytes.data() + 8);
    if (length < 1 || length > MAX_HEADER_BYTES) return std::nullopt;
    if (bytes.size() < kPrefixBytes + length) return std::nullopt;
    return parse_header_xml(bytes.substr(kPrefixBytes, length));
}

std::optional<Keywords> read_keywords(const std::filesystem::path& path)
{
    if (!has_suffix(path)) return std::nullopt;
    try {
        QFile file(QString::fromStdString(path.string()));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        char prefix[kPrefixBytes];
        if (file.read(prefix, 8) != 8 || std::memcmp(prefix, SIGNATURE, 8) != 0) return std::nullopt;
        if (file.read(prefix + 8, 4) != 4) return std::nullopt;
        uint32_t length = read_le32(prefix + 8);
        if (length < 1 || length > MAX_HEADER_BYTES) return std::nullopt;
        // A length that claims more than the file holds is refused before
        // anything is allocated for it.
        if (file.size() < qint64(kPrefixBytes) + qint64(length)) return std::nullopt;
        // Only 12 bytes have been read so far; the seek passes over the last four of the prefix.
        if (!file.seek(qint64(kPrefixBytes))) return std::nullopt;
        std::string xml(length, '\0');
        if (file.read(xml.data(), qint64(length)) != qint64(length)) return std::nullopt;
        return parse_header_xml(xml);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> frame_type_of(const std::optional<Keywords>& keywords)
{
    if (!keywords || keywords->empty()) return std::nullopt;
    auto it = keywords->find("IMAGETYP");
    if (it == keywords->end()) return std::nullopt;
    const auto& v = it->second;
    // A numeric zero counts as no frame type, whether it was stored as a whole number or a real.
    if (auto* i = std::get_if<int64_t>(&v); i && *i == 0) return std::nullopt;
    if (auto* d = std::get_if<double>(&v); d && *d == 0) return std::nullopt;
    std::string t = ascii_lower(value_text(v));
    if (t.empty()) return std::nullopt;
    // The pair has to be tested before its parts: "Flat Dark" would otherwise end as plain dark.
    if (contains(t, "dark") && contains(t, "flat")) return "dark_flat";
    if (contains(t, "bias") || contains(t, "zero")) return "bias";
    if (contains(t, "dark")) return "dark";
    if (contains(t, "flat")) return "flat";
    if (contains(t, "light")) return "light";
    return std::nullopt;
}

std::optional<std::string> object_of(const std::optional<Keywords>& keywords)
{
    if (!keywords || keywords->empty()) return std::nullopt;
    auto it = keywords->find("OBJECT");
    if (it == keywords->end()) return std::nullopt;
    // A numeric name works as well: an unquoted 31 comes back as the text 31.
    std::string t = strip_ascii(value_text(it->second));
    if (t.empty()) return std::nullopt;
    return t;
}

}  // namespace keldary::xisf
