#include "app/result_records.h"

namespace orvane {
namespace {

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

Json to_json(const RenderResult& record) {
    Json json = Json::object();
    json["success"] = record.success;
    json["message"] = record.message;
    json["output_path"] = optional_text(record.output_path);
    return json;
}

Json to_json(const AuthorizeDirectoryResult& record) {
    Json json = Json::object();
    json["success"] = record.success;
    json["message"] = record.message;
    json["authorized_path"] = optional_text(record.authorized_path);
    return json;
}

Json to_json(const ActionResult& record) {
    Json json = Json::object();
    json["success"] = record.success;
    json["message"] = record.message;
    return json;
}

Json to_json(const DependencyStatus& record) {
    Json json = Json::object();
    json["ffmpeg_available"] = record.ffmpeg_available;
    json["ffprobe_available"] = record.ffprobe_available;
    json["message"] = record.message;
    return json;
}

Json to_json(const RenameMediaFileResult& record) {
    Json json = Json::object();
    json["success"] = record.success;
    json["message"] = record.message;
    json["new_path"] = optional_text(record.new_path);
    json["new_name"] = optional_text(record.new_name);
    return json;
}

Json to_json(const OutputAuthorizationInfo& record) {
    Json json = Json::object();
    json["success"] = record.success;
    json["message"] = record.message;
    json["authorized_directories"] = Json::array();
    for (const auto& folder : record.authorized_directories) json["authorized_directories"].push_back(folder);
    json["last_selected_directory"] = optional_text(record.last_selected_directory);
    // Only when there is one: every other answer stays the four keys the page has always had.
    if (record.store_warning) json["store_warning"] = *record.store_warning;
    return json;
}

}  // namespace orvane
