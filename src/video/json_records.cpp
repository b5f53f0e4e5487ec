/*
 * Reads one JSON object into a tree of nodes laid out by a RecordShape, and turns a failure into a
 * message with its line and column. read_record runs nlohmann's SAX parser over iterators that
 * report how far it has read; RecordReader turns its events into slots, using a stack of open
 * containers. A key event picks the slot, and the value event after it fills that slot, opens a
 * new frame or is skipped. Syntax errors come from the library and are reworded, while wrong
 * types, ranges, duplicates and missing fields are found by the reader itself. After a success the
 * take functions fetch values by field index.
 */
#include "video/json_records.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace orvane::video::json_records {

namespace {

// ---------------------------------------------------------------------------------------------
// Texts of the messages.
// They reach the page word for word behind "JSON parse error: ", so they are this reader's own, not the JSON library's.

std::string debug_quoted(std::string_view text) {
    // Printable bytes and multi-byte characters pass through unchanged; quotes, backslashes and
    // control characters are escaped so that a message stays on one line.
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
                    // C1 control characters (U+0080 to U+009F)
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
                    ++i;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += "\"";
    return out;
}

const char* expectation(const FieldShape& field) {
    switch (field.kind) {
        case FieldKind::Text: return "a string";
        case FieldKind::U32: return "u32";
        case FieldKind::I32: return "i32";
        case FieldKind::F64: return "f64";
        case FieldKind::List:
        case FieldKind::OptionalList: return "a sequence";
        // A record's expectation names its shape, so store_field calls record_expectation for it
        // and never gets this empty text.
        case FieldKind::Record: break;
    }
    return "";
}

std::string record_expectation(const RecordShape& record) { return fmt::format("struct {}", record.name); }

// ---------------------------------------------------------------------------------------------
// Where the reader stands: nlohmann's lexer reads through an iterator that records the furthest
// byte it was handed.

struct CountingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at = nullptr;
    // Points at one variable shared by all copies. The library takes the iterators by value, so a
    // count kept inside the iterator itself would be lost to the caller.
    const char** furthest = nullptr;

    reference operator*() const { return *at; }
    CountingIterator& operator++() {
        ++at;
        // Moves forward only, so a copy that lags behind cannot lower the mark.
        if (at > *furthest) *furthest = at;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at == other.at; }
    bool operator!=(const CountingIterator& other) const { return at != other.at; }
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

JsonReadError error_at(std::string description, std::string_view text, std::size_t offset) {
    // Keeps the loop below within the text when the parser stopped past its end.
    if (offset > text.size()) offset = text.size();
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return JsonReadError{std::move(description), line, offset - line_start};
}

// ---------------------------------------------------------------------------------------------
// Mapping the library's syntax errors onto the reader's message texts.

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The last byte before `end` that is not white space, or 0.
char previous_significant(std::string_view text, std::size_t end) {
    while (end > 0) {
        --end;
        if (!is_json_space(text[end])) return text[end];
    }
    return 0;
}

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Recognises the library's message by its opening words, since it goes on with details such as the
// text last read. These prefixes must match the wording of the nlohmann version in use; a message
// that matches none becomes "invalid escape", or the EOF text when the input has ended.
std::string string_error(std::string_view lexer_message, std::string_view text, std::size_t offset, bool at_eof) {
    if (starts_with(lexer_message, "invalid string: missing closing quote")) return "EOF while parsing a string";
    if (starts_with(lexer_message, "invalid string: control character"))
        return "control character (\\u0000-\\u001F) found while parsing a string";
    if (at_eof) return "EOF while parsing a string";
    if (starts_with(lexer_message, "invalid string: surrogate U+DC00..U+DFFF")) return "lone leading surrogate in hex escape";
    if (starts_with(lexer_message, "invalid string: surrogate U+D800..U+DBFF")) {
        // A second escape that decoded but is no trail surrogate, or no second escape at all.
        const bool second_escape = offset >= 6 && text[offset - 6] == '\\' && text[offset - 5] == 'u' &&
                                   is_hex(text[offset - 4]) && is_hex(text[offset - 3]) && is_hex(text[offset - 2]) &&
                                   is_hex(text[offset - 1]);
        return second_escape ? "lone leading surrogate in hex escape" : "unexpected end of hex escape";
    }
    if (starts_with(lexer_message, "invalid string: ill-formed UTF-8 byte")) {
        // Without a later quote the string could not have ended anyway, so the missing end is
        // reported instead of the bad byte.
        if (text.find('"', offset) == std::string_view::npos) return "EOF while parsing a string";
        return "invalid unicode code point";
    }
    return "invalid escape";  // a bad character after a backslash, or a short \u escape
}

struct SyntaxFault {
    std::string context;         // "value", "object key", "object separator", "object", "array"
    bool expected_end = false;   // the value was complete and more text followed
    bool lexer_fault = false;
    std::string lexer_message;   // when lexer_fault
    std::string unexpected;      // the token's name otherwise ("end of input", "']'")
};

// Takes the library's sentence apart. "syntax error while parsing object separator - unexpected
// ','; expected ':'" gives the context "object separator" and the unexpected token "','". A text
// after the dash that does not begin with "unexpected " is the lexer's own complaint.
SyntaxFault read_fault(std::string_view what) {
    SyntaxFault fault;
    constexpr std::string_view kWhile = "syntax error while parsing ";
    auto at = what.find(kWhile);
    // A sentence of another form leaves the context empty, and syntax_message then falls through
    // to "expected value".
    if (at == std::string_view::npos) return fault;
    std::string_view rest = what.substr(at + kWhile.size());
    auto dash = rest.find(" - ");
    if (dash == std::string_view::npos) return fault;
    fault.context = std::string(rest.substr(0, dash));
    rest = rest.substr(dash + 3);
    constexpr std::string_view kExpectedEnd = "; expected end of input";
    // Tested before the rest is split, so that it holds for a valid token and for an unreadable
    // one after the finished value alike.
    if (rest.size() >= kExpectedEnd.size() && rest.substr(rest.size() - kExpectedEnd.size()) == kExpectedEnd)
        fault.expected_end = true;
    constexpr std::string_view kUnexpected = "unexpected ";
    if (starts_with(rest, kUnexpected)) {
        rest = rest.substr(kUnexpected.size());
        fault.unexpected = std::string(rest.substr(0, rest.find("; expected")));
    } else {
        fault.lexer_fault = true;
        fault.lexer_message = std::string(rest);
    }
    return fault;
}

// `first` is the first byte of the token that failed (0 at the end of the text).
std::string syntax_message(const SyntaxFault& fault, char first, std::string_view text, std::size_t offset,
                           bool at_eof) {
    // The token's name decides here, not `at_eof`: the lexer can also run out of text in the
    // middle of a token, which is a lexer fault.
    const bool eof_token = !fault.lexer_fault && fault.unexpected == "end of input";
    if (fault.context == "value" && fault.expected_end) return "trailing characters";
    if (fault.context == "object key") {
        if (fault.lexer_fault && first == '"')
            return string_error(fault.lexer_message, text, offset, at_eof);
        // "{" alone ends inside the object, whereas "{"a":1," ends after a comma and is reported
        // as a missing value.
        if (eof_token)
            return previous_significant(text, text.size()) == '{' ? "EOF while parsing an object"
                                                                  : "EOF while parsing a value";
        // A closing brace right after the opening one is a valid empty object, so a brace refused
        // as a key must follow a comma.
        if (!fault.lexer_fault && fault.unexpected == "'}'") return "trailing comma";
        return "key must be a string";
    }
    if (fault.context == "object separator") return eof_token ? "EOF while parsing an object" : "expected `:`";
    if (fault.context == "object") return eof_token ? "EOF while parsing an object" : "expected `,` or `}`";
    if (fault.context == "array") return eof_token ? "EOF while parsing a list" : "expected `,` or `]`";

    // A value was expected.
    if (fault.lexer_fault) {
        const std::string_view message = fault.lexer_message;
        if (starts_with(message, "invalid string")) return string_error(message, text, offset, at_eof);
        if (starts_with(message, "invalid number")) return at_eof ? "EOF while parsing a value" : "invalid number";
        // The first byte tells a misspelt literal from other text: "trux" gives "expected ident",
        // while "xyz" gives "expected value".
        if (starts_with(message, "invalid literal") && (first == 't' || first == 'f' || first == 'n'))
            return at_eof ? "EOF while parsing a value" : "expected ident";
        return "expected value";
    }
    if (eof_token) {
        return previous_significant(text, text.size()) == '[' ? "EOF while parsing a list" : "EOF while parsing a value";
    }
    // The bracket is the last byte read, so the search starts before it. In "[1,]" the offset is
    // 4, the bracket is at index 3, and the comma before it makes this a trailing comma.
    if (fault.unexpected == "']'" && offset > 0 && previous_significant(text, offset - 1) == ',') return "trailing comma";
    return "expected value";
}

// ---------------------------------------------------------------------------------------------
// The event handler: a stack of open objects, lists and skipped values; no recursion, so unknown
// values may nest to any depth.

class RecordReader {
public:
    using json = nlohmann::json;

    // `furthest` must be the variable that the iterators given to the parser update, and it must
    // point into `text`, or each position would be wrong.
    RecordReader(const RecordShape& root, std::string_view text, const char** furthest)
        : root_shape_(root), text_(text), furthest_(furthest) {}

    // nlohmann SAX interface
    bool null() {
        position_ = consumed();
        return value(Event{EventType::Null});
    }
    bool boolean(bool v) {
        position_ = consumed();
        return value(Event{EventType::Bool, v});
    }
    bool number_integer(json::number_integer_t v) { return number(Event{EventType::Int, false, v}); }
    bool number_unsigned(json::number_unsigned_t v) { return number(Event{EventType::UInt, false, 0, v}); }
    bool number_float(json::number_float_t v, const json::string_t&) {
        return number(Event{EventType::Float, false, 0, 0, v});
    }
    bool string(json::string_t& v) {
        // For strings, literals and brackets the lexer stops on the token's last byte, so the
        // bytes consumed are exactly the event's end. Numbers need their own search.
        position_ = consumed();
        Event event{EventType::String};
        // Points at the parser's string, which store_field may move from; it is only used during
        // this callback.
        event.text = &v;
        return value(event);
    }
    // The SAX interface asks for this handler, but JSON text has no binary values.
    bool binary(json::binary_t&) { return fail("expected value"); }
    bool start_object(std::size_t) {
        position_ = consumed();
        return value(Event{EventType::BeginObject});
    }
    bool start_array(std::size_t) {
        position_ = consumed();
        return value(Event{EventType::BeginArray});
    }
    bool key(json::string_t& k) {
        position_ = consumed();
        Frame& top = stack_.back();
        // Keys inside a skipped value mean nothing, even when they equal a known field's name.
        if (top.kind == FrameKind::Skip) return true;
        const auto& fields = top.node->shape->fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key != k) continue;
            Slot& slot = top.node->slots[i];
            // Only known fields are checked; an unknown key may repeat.
            if (slot.seen) return fail(fmt::format("duplicate field `{}`", fields[i].key));
            slot.seen = true;
            top.pending = static_cast<int>(i);
            return true;
        }
        // Not an error: value() drops the value that comes next, whatever its type.
        top.pending = kUnknown;
        return true;
    }
    bool end_object() {
        position_ = consumed();
        Frame& top = stack_.back();
        if (top.kind == FrameKind::Skip) return leave_skipped();
        const auto& fields = top.node->shape->fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Goes by whether the key was seen, not by what was stored, so a null that store_field
            // accepted still counts as present.
            if (fields[i].required() && !top.node->slots[i].seen)
                return fail(fmt::format("missing field `{}`", fields[i].key));
        }
        stack_.pop_back();
        return true;
    }
    bool end_array() {
        position_ = consumed();
        if (stack_.back().kind == FrameKind::Skip) return leave_skipped();
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        // The library counts the end of the input as one more character read, so a position beyond
        // the text means that the text ran out.
        const bool at_eof = position > text_.size();
        const std::size_t offset = std::min(position, text_.size());
        std::string message;
        // The library's id for a number too large for a double, such as 1e999. It has no "while
        // parsing" part to take apart.
        if (ex.id == 406) {
            message = "number out of range";
        } else {
            // The failing token begins after the last event and the separators that followed it.
            std::size_t start = position_;
            while (start < text_.size() && (is_json_space(text_[start]) || text_[start] == ',' || text_[start] == ':'))
                ++start;
            const char first = start < text_.size() ? text_[start] : '\0';
            message = syntax_message(read_fault(ex.what()), first, text_, offset, at_eof);
        }
        error_ = error_at(std::move(message), text_, offset);
        return false;
    }

    const std::optional<JsonReadError>& error() const { return error_; }
    Node& root() { return *root_; }

private:
    enum class EventType { Null, Bool, Int, UInt, Float, String, BeginObject, BeginArray };
    // Only the member that belongs to `type` carries a value; the others keep their defaults. The
    // callbacks fill it by position, so the order of the members matters.
    struct Event {
        EventType type;
        bool boolean = false;
        std::int64_t integer = 0;
        std::uint64_t unsigned_integer = 0;
        double floating = 0;
        json::string_t* text = nullptr;
    };
    enum class FrameKind { Object, List, Skip };
    static constexpr int kNone = -1;
    static constexpr int kUnknown = -2;
    struct Frame {
        FrameKind kind;
        Node* node = nullptr;                 // Object
        int pending = kNone;                  // Object: the field whose value comes next
        std::vector<Node>* list = nullptr;    // List
        const RecordShape* element = nullptr;  // List
        // How many skipped objects and lists are still open, the outermost included.
        std::size_t depth = 0;                // Skip
    };

    // Bytes handed to the lexer so far, which after a number is one more than the number's own end
    // if any text follows it.
    std::size_t consumed() const { return static_cast<std::size_t>(*furthest_ - text_.data()); }

    // Returning false stops the parser at once, without a call to parse_error, so the error stored
    // here is the one reported.
    bool fail(std::string message) {
        error_ = error_at(std::move(message), text_, position_);
        return false;
    }

    std::string found(const Event& event) const {
        switch (event.type) {
            case EventType::Null: return "null";
            case EventType::Bool: return fmt::format("boolean `{}`", event.boolean);
            case EventType::Int: return fmt::format("integer `{}`", event.integer);
            case EventType::UInt: return fmt::format("integer `{}`", event.unsigned_integer);
            case EventType::Float: return fmt::format("floating point `{}`", shortest_float_text(event.floating));
            case EventType::String: return "string " + debug_quoted(*event.text);
            case EventType::BeginArray: return "sequence";
            case EventType::BeginObject: return "map";
        }
        return "";
    }

    // For a value of the wrong JSON type; invalid_value is for an integer that has the right type
    // but does not fit. A boolean for a u32 field gives "invalid type: boolean `true`, expected
    // u32".
    bool invalid_type(const Event& event, std::string_view expected) {
        return fail(fmt::format("invalid type: {}, expected {}", found(event), expected));
    }
    bool invalid_value(const Event& event, std::string_view expected) {
        return fail(fmt::format("invalid value: {}, expected {}", found(event), expected));
    }

    // The lexer has read one byte past a number; find the number's own end, and refuse a leading
    // zero followed by more digits, which the lexer would read as two numbers.
    bool number(Event event) {
        // `position_` is still the end of the previous event, so skipping separators leads to the
        // number. In {"a": 12} the key ended at 4, the number starts at 6 and ends at 8, although
        // the lexer has already taken the brace and stands at 9.
        std::size_t start = position_;
        while (start < text_.size() && (is_json_space(text_[start]) || text_[start] == ',' || text_[start] == ':'))
            ++start;
        std::size_t end = start;
        if (end < text_.size() && text_[end] == '-') ++end;
        const std::size_t integer_start = end;
        while (end < text_.size() && is_digit(text_[end])) ++end;
        if (end - integer_start > 1 && text_[integer_start] == '0') {
            // Places the error just after the second digit: for 012 the fault is found once the 1
            // has been read. This happens before the value is matched to a field, so it holds for
            // skipped numbers too.
            position_ = integer_start + 2;
            return fail("invalid number");
        }
        if (end < text_.size() && text_[end] == '.') {
            ++end;
            while (end < text_.size() && is_digit(text_[end])) ++end;
        }
        if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
            ++end;
            if (end < text_.size() && (text_[end] == '+' || text_[end] == '-')) ++end;
            while (end < text_.size() && is_digit(text_[end])) ++end;
        }
        position_ = end;
        // "-0" is a float in this reader's number model, not the integer 0.
        if (event.type == EventType::Int && event.integer == 0 && text_[start] == '-') {
            // For an integer field -0 is therefore refused as "floating point `-0.0`", while an
            // F64 field keeps the negative zero.
            event.type = EventType::Float;
            event.floating = -0.0;
        }
        return value(event);
    }

    bool leave_skipped() {
        Frame& top = stack_.back();
        // The parser has already checked that brackets pair up, so one counter serves objects and
        // lists. For an unknown [{},1] the depth goes 1, 2, 1, 0, and at 0 the frame goes.
        if (--top.depth == 0) stack_.pop_back();
        return true;
    }

    bool open_object(Node* node) {
        Frame frame{FrameKind::Object};
        frame.node = node;
        stack_.push_back(frame);
        return true;
    }

    bool value(const Event& event) {
        const bool compound = event.type == EventType::BeginObject || event.type == EventType::BeginArray;
        // Only the root meets an empty stack: once the root has closed, strict parsing reports
        // further text as a syntax error and sends no event.
        if (stack_.empty()) {
            if (event.type != EventType::BeginObject) return invalid_type(event, record_expectation(root_shape_));
            root_ = std::make_unique<Node>(&root_shape_);
            return open_object(root_.get());
        }
        Frame& top = stack_.back();
        if (top.kind == FrameKind::Skip) {
            if (compound) ++top.depth;
            return true;
        }
        if (top.kind == FrameKind::List) {
            if (event.type != EventType::BeginObject) return invalid_type(event, record_expectation(*top.element));
            // Growing the list may move its nodes. That is sound because the list is the top frame
            // here: its earlier elements are closed, and no frame on the stack points at them or
            // into them.
            top.list->emplace_back(top.element);
            return open_object(&top.list->back());
        }

        // The parser gives a key before each value in an object, so this is a field index or
        // kUnknown. kNone would turn into a huge index below.
        const int pending = top.pending;
        top.pending = kNone;
        if (pending == kUnknown) {
            // An unknown scalar is over with this event; only an object or list needs a frame to
            // swallow its contents.
            if (compound) {
                Frame skip{FrameKind::Skip};
                skip.depth = 1;
                stack_.push_back(skip);
            }
            return true;
        }
        Node* node = top.node;
        // May push a frame, which can move the stack's storage, so `top` must not be used after
        // this call.
        return store_field(event, node->shape->fields[static_cast<std::size_t>(pending)],
                           node->slots[static_cast<std::size_t>(pending)]);
    }

    // A value for a known field: stored in its slot, or refused as of the wrong type or range.
    bool store_field(const Event& event, const FieldShape& field, Slot& slot) {
        const bool is_null = event.type == EventType::Null;
        switch (field.kind) {
            case FieldKind::Text:
                // Null leaves the slot empty, so to the take functions it looks the same as an
                // absent field.
                if (is_null) return true;
                if (event.type != EventType::String) return invalid_type(event, expectation(field));
                slot.text = std::move(*event.text);
                return true;
            case FieldKind::U32:
            case FieldKind::I32: {
                if (is_null) return true;
                const bool is_unsigned = field.kind == FieldKind::U32;
                // Both integer kinds fit in 64 signed bits, so one slot member and one pair of
                // bounds serve them.
                const std::int64_t low = is_unsigned ? 0 : std::numeric_limits<std::int32_t>::min();
                const std::int64_t high = is_unsigned ? std::numeric_limits<std::uint32_t>::max()
                                                      : std::numeric_limits<std::int32_t>::max();
                if (event.type == EventType::UInt) {
                    // Compared as unsigned: a value above the signed 64-bit range would turn
                    // negative if it were cast first and could slip under the limit. For u32,
                    // 4294967295 passes and 4294967296 is refused.
                    if (event.unsigned_integer > static_cast<std::uint64_t>(high))
                        return invalid_value(event, expectation(field));
                    slot.integer = static_cast<std::int64_t>(event.unsigned_integer);
                    return true;
                }
                // The parser sends non-negative integers as unsigned, so this branch sees negative
                // ones: -1 is refused for u32 and stored for i32.
                if (event.type == EventType::Int) {
                    if (event.integer < low || event.integer > high) return invalid_value(event, expectation(field));
                    slot.integer = event.integer;
                    return true;
                }
                // A number written with a fraction or exponent ends here even when it is whole, so
                // 1.0 is no u32.
                return invalid_type(event, expectation(field));
            }
            case FieldKind::F64:
                if (is_null) return true;
                // Integers are accepted for a floating field; above 2^53 the conversion may round.
                if (event.type == EventType::UInt) slot.number = static_cast<double>(event.unsigned_integer);
                else if (event.type == EventType::Int) slot.number = static_cast<double>(event.integer);
                else if (event.type == EventType::Float) slot.number = event.floating;
                else return invalid_type(event, expectation(field));
                return true;
            case FieldKind::List:
            case FieldKind::OptionalList: {
                // Null is the same as absence only for the optional kind; a plain list refuses it
                // as "invalid type: null, expected a sequence".
                if (is_null && field.kind == FieldKind::OptionalList) return true;
                if (event.type != EventType::BeginArray) return invalid_type(event, expectation(field));
                // Made before any element arrives, so an empty array is a present list with no
                // entries, distinct from an absent one.
                slot.list.emplace();
                Frame frame{FrameKind::List};
                frame.list = &*slot.list;
                frame.element = field.record;
                stack_.push_back(frame);
                return true;
            }
            case FieldKind::Record:
                // Null gets no exception here, unlike for the scalar kinds.
                if (event.type != EventType::BeginObject) return invalid_type(event, record_expectation(*field.record));
                slot.record = std::make_unique<Node>(field.record);
                return open_object(slot.record.get());
        }
        return true;
    }

    const RecordShape& root_shape_;
    std::string_view text_;
    const char** furthest_;
    std::size_t position_ = 0;  // end of the last event read
    std::vector<Frame> stack_;
    std::unique_ptr<Node> root_;
    std::optional<JsonReadError> error_;
};

}  // namespace

std::expected<std::unique_ptr<Node>, JsonReadError> read_record(const RecordShape& shape, std::string_view text) {
    // The library would skip a byte order mark; ffprobe never writes one and this reader refuses it.
    if (!text.empty() && static_cast<unsigned char>(text.front()) == 0xEF)
        return std::unexpected(error_at("expected value", text, 1));
    const char* furthest = text.data();
    RecordReader reader(shape, text, &furthest);
    CountingIterator first{text.data(), &furthest};
    CountingIterator last{text.data() + text.size(), &furthest};
    // `true` makes text after the root object an error, and `false` makes comments one.
    const bool ok = nlohmann::json::sax_parse(first, last, &reader, nlohmann::json::input_format_t::json, true, false);
    if (!ok) {
        if (reader.error()) return std::unexpected(*reader.error());
        // fail and parse_error both store an error before returning false, so this is only a
        // fallback.
        return std::unexpected(error_at("expected value", text, 0));
    }
    return std::make_unique<Node>(std::move(reader.root()));
}

// Moves the text out of the node, so each slot should be taken once. `i` is the field's place in
// the shape, as it is for the other take functions.
std::optional<std::string> take_text(Node& node, std::size_t i) { return std::move(node.slots[i].text); }
std::optional<std::uint32_t> take_u32(Node& node, std::size_t i) {
    if (!node.slots[i].integer) return std::nullopt;
    // Loses nothing for a U32 field, whose range store_field has checked. Used on an I32 slot
    // holding -1 it would give 4294967295.
    return static_cast<std::uint32_t>(*node.slots[i].integer);
}
std::optional<std::int32_t> take_i32(Node& node, std::size_t i) {
    if (!node.slots[i].integer) return std::nullopt;
    return static_cast<std::int32_t>(*node.slots[i].integer);
}

std::optional<double> take_f64(Node& node, std::size_t i) { return node.slots[i].number; }

}  // namespace orvane::video::json_records

namespace orvane::video {

// Writes the fewest digits that read back as the same double, with a point or an exponent so that
// the text never looks like an integer. Plain notation is used from 0.00001 up to below 1e16, and
// an exponent outside that range.
std::string shortest_float_text(double value) {
    // Negative zero compares equal to 0, so its sign has to be read from the sign bit.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc()) return "NaN";
    std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));  // "-1.234e+33"
    std::string sign;
    if (scientific.front() == '-') {
        sign = "-";
        scientific.remove_prefix(1);
    }
    if (scientific == "inf") return sign + "inf";
    if (scientific == "nan") return "NaN";
    const auto e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    // from_chars accepts a minus sign but no plus sign, so a "+" is stepped over.
    std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+' ? 1 : 0),
                    scientific.data() + scientific.size(), exponent);
    const int length = static_cast<int>(digits.size());
    // For 1500 the text is "1.5e+03": digits "15", exponent 3, length 2, hence k = 2 and kk = 4,
    // the number of digits before the point.
    const int k = exponent - (length - 1);  // value = digits * 10^k
    const int kk = length + k;              // 10^(kk-1) <= value < 10^kk
    std::string out = sign;
    if (k >= 0 && kk <= 16) {
        out += digits;
        // A whole number: "15" gains k = 2 zeros and ".0" and becomes "1500.0".
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        // The point falls inside the digits: 12.5 has digits "125" and kk = 2, which gives "12"
        // and "5".
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        // 0.00125 has digits "125" and kk = -2, so two zeros follow the point.
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else if (length == 1) {
        out += digits;
        // A single digit takes no point: 1e16 has kk = 17 and becomes "1e16". With more digits one
        // goes before the point, as in "1.25e20".
        out += fmt::format("e{}", kk - 1);
    } else {
        out += digits.substr(0, 1);
        out += '.';
        out += digits.substr(1);
        out += fmt::format("e{}", kk - 1);
    }
    return out;
}

}  // namespace orvane::video
