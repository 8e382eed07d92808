#pragma once
// A strict, allocation-free reader for the plain JSON the program writes
// itself: strings without escapes, numbers, literals, objects and arrays,
// little nesting. A full parser is slow on hundreds of thousands of small
// stored documents; this one reads the common form in one pass and stops on
// anything else, valid or not, so its callers hand those texts to a full
// parser and never answer differently from it.
//
// The caller walks the document: `object` and `array` call back for each
// member or element, which reads exactly one value (`read`, `skip`, or a
// nested `object`/`array`). Strings come as the text between their quotes,
// numbers as their text, so each caller keeps its own rule for which numbers
// it takes as they are. Objects are handed over as written: which of
// repeated members counts is the caller's choice.
#include <string_view>

namespace keldary {

struct PlainJsonRules {
    // Containers nested deeper than this make the reader stop.
    int max_depth = 32;
    // Whether strings may hold bytes beyond ASCII (taken as they are).
    bool non_ascii = false;
};

template <PlainJsonRules Rules>
class PlainJsonReader {
public:
    enum class Kind : unsigned char { Object, Array, String, Number, True, False, Null };

    explicit PlainJsonReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // The first byte of the next value, after white space; '\0' at the end of
    // the text (a NUL byte is never plain JSON, so the two need no telling apart).
    [[gnu::always_inline]] char peek()
    {
        space();
        return p_ == end_ ? '\0' : *p_;
    }

    // Whether nothing but white space is left.
    bool finish()
    {
        space();
        return p_ == end_;
    }

    // An object at the next value; `member(key)` reads the value of each
    // member in turn and says whether the reading goes on.
    template <class F>
    bool object(F&& member)
    {
        if (peek() != '{' || depth_ >= Rules.max_depth) return false;
        ++p_;
        ++depth_;
        char c = peek();
        if (c == '}') return close();
        for (;;) {
            std::string_view key;
            if (c != '"' || !string(key)) return false;
            if (peek() != ':') return false;
            ++p_;
            if (!member(key)) return false;
            c = peek();
            if (c == '}') return close();
            if (c != ',') return false;
            ++p_;
            c = peek();
        }
    }

    // An array at the next value; `element()` reads each element in turn.
    template <class F>
    bool array(F&& element)
    {
        if (peek() != '[' || depth_ >= Rules.max_depth) return false;
        ++p_;
        ++depth_;
        if (peek() == ']') return close();
        for (;;) {
            if (!element()) return false;
            const char c = peek();
            if (c == ']') return close();
            if (c != ',') return false;
            ++p_;
        }
    }

    // The next value with its kind; for a string or a number also its text.
    // Objects and arrays are read through and left out.
    [[gnu::always_inline]] bool read(Kind& kind, std::string_view& text)
    {
        switch (peek()) {
        case '{': kind = Kind::Object; return skip_container();
        case '[': kind = Kind::Array; return skip_container();
        case '"': kind = Kind::String; return string(text);
        case 't': kind = Kind::True; return word("true");
        case 'f': kind = Kind::False; return word("false");
        case 'n': kind = Kind::Null; return word("null");
        default: kind = Kind::Number; return number(text);
        }
    }

    // The next value, read through and left out.
    bool skip()
    {
        Kind kind;
        std::string_view text;
        return read(kind, text);
    }

private:
    // The steps below run once per token; left to the compiler some stay
    // out of line, and the calls then cost more than the steps themselves.
    [[gnu::always_inline]] void space()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool skip_container()
    {
        if (peek() == '{') return object([this](std::string_view) { return skip(); });
        return array([this] { return skip(); });
    }

    [[gnu::always_inline]] bool close()
    {
        ++p_;
        --depth_;
        return true;
    }

    [[gnu::always_inline]] bool word(std::string_view w)
    {
        if (size_t(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
        p_ += w.size();
        return true;
    }

    // p_ stands on the opening quote.
    [[gnu::always_inline]] bool string(std::string_view& text)
    {
        const char* begin = ++p_;
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                text = std::string_view(begin, size_t(p_ - begin));
                ++p_;
                return true;
            }
            if (c == '\\' || c < 0x20 || (!Rules.non_ascii && c >= 0x80)) return false;
            ++p_;
        }
        return false;
    }

    [[gnu::always_inline]] bool digits()
    {
        const char* begin = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ != begin;
    }

    [[gnu::always_inline]] bool number(std::string_view& text)
    {
        const char* begin = p_;
        if (p_ != end_ && *p_ == '-') ++p_;
        if (p_ == end_) return false;
        if (*p_ == '0') {
            ++p_;
        } else if (!digits()) {
            return false;
        }
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (!digits()) return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) return false;
        }
        text = std::string_view(begin, size_t(p_ - begin));
        return true;
    }

    const char* p_;
    const char* end_;
    int depth_ = 0;
};

}  // namespace keldary
