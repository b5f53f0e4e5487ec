// The strict reader of JSON texts into typed records, the way every ffprobe answer is read: a
// record is a table of fields; unknown keys are skipped at any depth, known keys are typed
// exactly, and a key given twice, a missing required field and every syntax fault is a
// JsonReadError with line and column, in the reader's own message texts ("invalid type: integer
// `1`, expected struct FrameItem"). The reader fills generic nodes, which the caller moves into
// its typed records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "video/video_error.h"

namespace orvane::video::json_records {

enum class FieldKind { Text, U32, I32, F64, List, OptionalList, Record };

struct RecordShape;

struct FieldShape {
    std::string_view key;
    FieldKind kind;
    const RecordShape* record = nullptr;  // element of a list, or the nested record
    bool required() const { return kind == FieldKind::List || kind == FieldKind::Record; }
};

// `name` is the record's name in the messages ("struct {name}").
struct RecordShape {
    std::string_view name;
    std::vector<FieldShape> fields;
};

struct Node;

// What a record's field held: one slot per field of its shape, in the shape's order.
struct Slot {
    bool seen = false;
    std::optional<std::string> text;
    std::optional<std::int64_t> integer;
    std::optional<double> number;
    std::optional<std::vector<Node>> list;
    std::unique_ptr<Node> record;
};

struct Node {
    explicit Node(const RecordShape* record_shape) : shape(record_shape), slots(record_shape->fields.size()) {}
    const RecordShape* shape;
    std::vector<Slot> slots;
};

// Reads the whole of `text` as one JSON object of the record `shape`.
std::expected<std::unique_ptr<Node>, JsonReadError> read_record(const RecordShape& shape, std::string_view text);

// The value of field `i` of `node` (none where it was absent or null), moved out of the node.
std::optional<std::string> take_text(Node& node, std::size_t i);
std::optional<std::uint32_t> take_u32(Node& node, std::size_t i);
std::optional<std::int32_t> take_i32(Node& node, std::size_t i);
std::optional<double> take_f64(Node& node, std::size_t i);

// The list of field `i`, each element made into a T by `convert(Node&)`.
template <class T, class Convert>
std::optional<std::vector<T>> take_list(Node& node, std::size_t i, Convert convert) {
    if (!node.slots[i].list) return std::nullopt;
    std::vector<T> items;
    items.reserve(node.slots[i].list->size());
    for (Node& element : *node.slots[i].list) items.push_back(convert(element));
    return items;
}

}  // namespace orvane::video::json_records

namespace orvane::video {

// The shortest decimal text that reads back as `value`, in the style of the reader's messages
// ("1920.0", "12.5", "1e20", "1.5e-7").
std::string shortest_float_text(double value);

}  // namespace orvane::video
