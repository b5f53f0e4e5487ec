#include "platform/text/json_text.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace orvane::platform {

std::string compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

namespace {

// The place of each key among an object's members: open addressing over the members' indices,
// so one look-up costs one hash and, mostly, one comparison.
class KeyIndex {
public:
    static constexpr std::size_t added = static_cast<std::size_t>(-1);

    // The index of the member named `name`; or, when there is none, `added` after `name` has been
    // appended to `members` (with a null value).
    std::size_t find_or_add(std::string& name, std::vector<std::pair<std::string, Json>>& members) {
        if ((members.size() + 1) * 2 > slots_.size()) grow(members);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = std::hash<std::string_view>{}(name) & mask;; at = (at + 1) & mask) {
            const std::uint32_t slot = slots_[at];
            if (slot == 0) {
                members.emplace_back(std::move(name), Json());
                slots_[at] = static_cast<std::uint32_t>(members.size());
                return added;
            }
            if (members[slot - 1].first == name) return slot - 1;
        }
    }

private:
    void grow(const std::vector<std::pair<std::string, Json>>& members) {
        std::vector<std::uint32_t> slots(std::max<std::size_t>(16, slots_.size() * 2), 0);
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = 0; i < members.size(); ++i) {
            std::size_t at = std::hash<std::string_view>{}(members[i].first) & mask;
            while (slots[at] != 0) at = (at + 1) & mask;
            slots[at] = static_cast<std::uint32_t>(i + 1);
        }
        slots_ = std::move(slots);
    }

    std::vector<std::uint32_t> slots_;  // 0: empty; otherwise a member's index + 1
};

// Builds the value from the reader's events on a stack of its own. An object's members are
// gathered in a list with an index by key and become the object at its end in one step: the
// ordered object's own insertion searches every earlier key, and its growth copies each member.
class BoundedBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit BoundedBuilder(const JsonReadOptions& options) : options_(options) {}

    bool null() override { return add(Json(nullptr)); }
    bool boolean(bool value) override { return add(Json(value)); }
    bool number_integer(number_integer_t value) override { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
    bool string(string_t& value) override { return add(Json(std::move(value))); }
    bool binary(binary_t& value) override { return add(Json::binary(std::move(value))); }

    bool start_object(std::size_t) override {
        if (!open()) return false;
        stack_.push_back(Frame{true});
        return true;
    }
    bool key(string_t& name) override {
        Frame& top = stack_.back();
        const std::size_t known = top.index.find_or_add(name, top.members);
        if (known == KeyIndex::added) {
            top.pending = top.members.size() - 1;
        } else {
            if (options_.refuse_repeated_root_keys && stack_.size() == 1) {
                error_ = fmt::format("the key \"{}\" is given twice", name);
                return false;
            }
            top.pending = known;
        }
        return true;
    }
    bool end_object() override {
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        frame.index = {};
        Json object(Json::value_t::object);
        object.get_ref<Json::object_t&>() = Json::object_t(std::make_move_iterator(frame.members.begin()),
                                                           std::make_move_iterator(frame.members.end()));
        return add(std::move(object));
    }

    bool start_array(std::size_t) override {
        if (!open()) return false;
        stack_.push_back(Frame{false});
        return true;
    }
    bool end_array() override {
        Json array = std::move(stack_.back().array);
        stack_.pop_back();
        return add(std::move(array));
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        if (!error_) error_ = error.what();
        return false;
    }

    std::optional<Json>& result() { return result_; }
    const std::optional<std::string>& error() const { return error_; }

private:
    struct Frame {
        bool is_object = false;
        std::vector<std::pair<std::string, Json>> members;  // object: in first-given order
        KeyIndex index;                                      // object: place of each key
        std::size_t pending = 0;                              // object: member of the next value
        Json array = Json::array();                           // array
    };

    bool open() {
        if (stack_.size() < options_.depth_limit) return true;
        error_ = fmt::format("arrays and objects nested deeper than {} levels", options_.depth_limit);
        return false;
    }

    bool add(Json value) {
        if (stack_.empty()) {
            result_ = std::move(value);
            return true;
        }
        Frame& top = stack_.back();
        if (top.is_object)
            top.members[top.pending].second = std::move(value);
        else
            top.array.push_back(std::move(value));
        return true;
    }

    const JsonReadOptions& options_;
    // A deque: an open level never moves (a vector would copy the levels below it as it grows).
    std::deque<Frame> stack_;
    std::optional<Json> result_;
    std::optional<std::string> error_;
};

}  // namespace

std::expected<Json, std::string> read_json(std::string_view text, const JsonReadOptions& options) {
    BoundedBuilder builder(options);
    const bool ok = Json::sax_parse(text.data(), text.data() + text.size(), &builder, nlohmann::detail::input_format_t::json, /*strict=*/true,
                                    /*ignore_comments=*/false);
    if (!ok || !builder.result()) return std::unexpected(builder.error().value_or("unreadable JSON text"));
    return std::move(*builder.result());
}

}  // namespace orvane::platform
