#include "app/output_authorization.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/files/atomic_file.h"
#include "platform/files/exclusive_file.h"
#include "platform/files/file_contents.h"
#include "platform/files/path_status.h"
#include "platform/files/path_rules.h"
#include "platform/process/process_lock.h"
#include "platform/text/unicode_trim.h"
#include "platform/text/utf8_text.h"

namespace orvane {
namespace {

constexpr std::string_view kStoreFileName = "output_authorization.json";
// Beside the store; whoever holds its lock may read and replace the store.
constexpr std::string_view kStoreLockName = "output_authorization.json.lock";
// A store lists a handful of folders; 1 MiB holds 256 paths of the longest kind (4096 bytes) or
// about ten thousand usual ones, and reads and parses in milliseconds on a slow machine, so a
// larger file is no store the program wrote and is refused before it is read.
// Followed on the page by its log's prefix; {0} the store's path, {1} why it is no store.
// {2} the name the file will be kept under.
constexpr const char* kUnreadableStoreText =
    "{0} 不是有效的授权配置（{1}），其中的目录均未读取；该文件原样保留，下次授权时改名为 {2} 保留";
constexpr std::uint64_t kMaxStoreBytes = 1ull << 20;
constexpr std::string_view kUnreadableSuffix = ".unreadable";
constexpr int kMaxKeptStores = 100;
constexpr std::string_view kNotAuthorized = "输出目录未授权。请在设置中通过“浏览”重新选择该目录。";

// Serialises every load-normalise-save and every authorization within the program, so that a
// render's load never rewrites the file over an authorization made in the meantime.
std::mutex store_mutex;

// The same between instances of the program on one home: each read-modify-write of the store
// holds the lock file's lock. The lock is taken after the program's own mutex, so threads of one
// program queue on the mutex and only one of them waits for another program.
std::expected<platform::ProcessLock, std::string> lock_store(const AppHandle& app) {
    auto folder = app.config_dir();
    if (!folder) return std::unexpected(fmt::format("获取配置目录失败: {}", folder.error()));
    if (auto made = platform::create_folders(folder->string()); !made)
        return std::unexpected(fmt::format("创建配置目录失败: {}", made.error().text()));
    auto lock = platform::ProcessLock::acquire((*folder / kStoreLockName).string());
    if (!lock) return std::unexpected(fmt::format("锁定授权配置失败: {}", lock.error().text()));
    return std::move(*lock);
}

// The canonical text of an existing folder. A folder whose canonical path is not valid UTF-8
// has no faithful text (the replaced text would name another folder), so it has none either.
std::optional<std::string> canonical_folder_text(const std::string& path) {
    auto canonical = platform::real_path(path);
    if (!canonical) return std::nullopt;
    auto kind = platform::path_kind(*canonical);
    if (!kind || *kind != platform::PathKind::folder) return std::nullopt;
    if (!platform::is_valid_utf8(*canonical)) return std::nullopt;
    return *canonical;
}

// Whether canonical path `inner` is `outer` or lies below it, compared name by name.
bool lies_within(std::string_view inner, std::string_view outer) {
    auto next_name = [](std::string_view& rest) {
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        const auto end = rest.find('/');
        std::string_view name = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        return name;
    };
    for (;;) {
        const std::string_view outer_name = next_name(outer);
        if (outer_name.empty()) return true;
        if (next_name(inner) != outer_name) return false;
    }
}

// The stored file's keys: earlier versions' stores are read back with them, so they never change.
Json store_json(const OutputAuthStore& store) {
    Json json = Json::object();
    json["authorized_directories"] = Json::array();
    for (const auto& folder : store.authorized_directories) json["authorized_directories"].push_back(folder);
    json["last_selected_directory"] =
        store.last_selected_directory ? Json(*store.last_selected_directory) : Json(nullptr);
    return json;
}

std::string compact_text(const OutputAuthStore& store) {
    try {
        return platform::compact_json(store_json(store));
    } catch (const std::exception&) {
        return {};
    }
}

// The store in `text`, or why the text is not exactly one store object: a byte-order mark,
// comments, a key of the store object given twice, a wrong type, trailing text or nesting deeper
// than any JSON text the program reads all disqualify it. The value of a key the store does not
// know is skipped whatever it holds.
std::expected<OutputAuthStore, std::string> parse_store(const std::string& text) {
    if (text.starts_with("\xEF\xBB\xBF"))  // the JSON reader would skip it
        return std::unexpected(std::string("the text starts with a byte-order mark"));
    const auto read = platform::read_json(text, {.refuse_repeated_root_keys = true});
    if (!read || !read->is_object()) return std::unexpected(std::string("the text is not one JSON object"));
    const Json& json = *read;

    OutputAuthStore store;
    const auto folders = json.find("authorized_directories");
    if (folders == json.end()) return std::unexpected(std::string("\"authorized_directories\" is missing"));
    const auto not_a_list = [] { return std::unexpected(std::string("\"authorized_directories\" is not a list of texts")); };
    if (!folders->is_array()) return not_a_list();
    for (const auto& folder : *folders) {
        if (!folder.is_string()) return not_a_list();
        store.authorized_directories.push_back(folder.get<std::string>());
    }
    if (const auto last = json.find("last_selected_directory"); last != json.end()) {
        if (last->is_string())
            store.last_selected_directory = last->get<std::string>();
        else if (!last->is_null())
            return std::unexpected(std::string("\"last_selected_directory\" is neither a text nor null"));
    }
    return store;
}

OutputAuthStore normalised(const OutputAuthStore& parsed) {
    OutputAuthStore store;
    std::unordered_set<std::string> listed;  // a long list stays linear
    for (const auto& entry : parsed.authorized_directories) {
        auto folder = canonical_folder_text(entry);
        if (folder && listed.insert(*folder).second) store.authorized_directories.push_back(std::move(*folder));
    }
    if (parsed.last_selected_directory) {
        if (auto folder = canonical_folder_text(*parsed.last_selected_directory)) {
            if (listed.insert(*folder).second) store.authorized_directories.push_back(*folder);
            store.last_selected_directory = std::move(*folder);
        }
    }
    return store;
}

std::expected<void, std::string> save_locked(const AppHandle& app, const OutputAuthStore& store) {
    auto path = auth_store_path(app);
    if (!path) return std::unexpected(std::move(path.error()));
    std::string text;
    try {
        text = store_file_text(store);
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("序列化授权配置失败: {}", e.what()));
    }
    if (auto written = platform::write_file_atomically(*path, text); !written)
        return std::unexpected(fmt::format("写入授权配置失败: {}", written.error().text()));
    return {};
}

// The store as loaded, and when the file was not a store, why (it then reads as empty).
struct LoadedStore {
    OutputAuthStore store;
    std::optional<std::string> unreadable;
};

std::expected<LoadedStore, std::string> load_locked(const AppHandle& app) {
    auto path = auth_store_path(app);
    if (!path) return std::unexpected(std::move(path.error()));
    if (!platform::path_kind(*path)) return LoadedStore{};  // no file yet: nothing is written
    // Read on the thread that delivers the page's call: a FIFO or a huge file put there must be
    // refused at once rather than waited on.
    auto bytes = platform::read_small_regular_file(*path, kMaxStoreBytes);
    if (!bytes) return std::unexpected(fmt::format("读取授权配置失败: {}", bytes.error().text()));
    if (!platform::is_valid_utf8(*bytes)) return std::unexpected(std::string("读取授权配置失败: the file is not valid UTF-8 text"));

    // A file that is not a store counts as empty and stays as it is until the next authorization
    // moves it aside: the empty store normalises to itself, so nothing below rewrites it.
    auto parsed = parse_store(*bytes);
    if (!parsed) return LoadedStore{OutputAuthStore{}, std::move(parsed.error())};
    const std::string parsed_text = compact_text(*parsed);
    OutputAuthStore store = normalised(*parsed);
    if (compact_text(store) != parsed_text) (void)save_locked(app, store);  // a failed rewrite keeps the old file
    return LoadedStore{std::move(store), std::nullopt};
}

// The names a file that was not a store is kept under: "{store}.unreadable", then
// "{store}.2.unreadable" and so on, each ending in what says why it is there.
std::string aside_name(const std::string& store_path, int number) {
    return number == 1 ? fmt::format("{}{}", store_path, kUnreadableSuffix)
                       : fmt::format("{}.{}{}", store_path, number, kUnreadableSuffix);
}

std::string first_free_aside_name(const std::string& store_path) {
    int number = 1;
    while (number < kMaxKeptStores && platform::path_kind(aside_name(store_path, number))) ++number;
    return aside_name(store_path, number);
}

// Moves a file that was not a store to the first free of those names, never over an earlier
// one, so that what the user had is still there once a new store is written.
std::expected<void, std::string> keep_unreadable_store(const AppHandle& app) {
    auto path = auth_store_path(app);
    if (!path) return std::unexpected(std::move(path.error()));
    for (int number = 1; number <= kMaxKeptStores; ++number) {
        const auto moved = platform::rename_without_replacing(*path, aside_name(*path, number));
        if (moved) return {};
        if (moved.error().code != EEXIST)
            return std::unexpected(fmt::format("写入授权配置失败: {}", moved.error().text()));
    }
    return std::unexpected(fmt::format("写入授权配置失败: {} files named {}*{} are kept already", kMaxKeptStores,
                                       *path, kUnreadableSuffix));
}

}  // namespace

std::expected<std::string, std::string> auth_store_path(const AppHandle& app) {
    auto folder = app.config_dir();
    if (!folder) return std::unexpected(fmt::format("获取配置目录失败: {}", folder.error()));
    if (auto made = platform::create_folders(folder->string()); !made)
        return std::unexpected(fmt::format("创建配置目录失败: {}", made.error().text()));
    return (*folder / kStoreFileName).string();
}

std::expected<OutputAuthStore, std::string> load_output_auth_store(const AppHandle& app) {
    std::lock_guard lock(store_mutex);
    const auto locked = lock_store(app);
    if (!locked) return std::unexpected(locked.error());
    auto loaded = load_locked(app);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return std::move(loaded->store);
}

std::expected<void, std::string> save_output_auth_store(const AppHandle& app, const OutputAuthStore& store) {
    std::lock_guard lock(store_mutex);
    const auto locked = lock_store(app);
    if (!locked) return std::unexpected(locked.error());
    return save_locked(app, store);
}

std::string store_file_text(const OutputAuthStore& store) {
    return store_json(store).dump(2, ' ', false, Json::error_handler_t::replace);
}

std::expected<platform::FileIdentity, std::string> ensure_output_authorized(const AppHandle& app,
                                                                            std::string_view video_path,
                                                                            std::string_view output_path) {
    const auto video_parent = platform::path_parent(video_path);
    if (!video_parent) return std::unexpected(std::string("视频路径缺少父目录"));
    const auto video_folder = platform::real_path(*video_parent);
    if (!video_folder) return std::unexpected(fmt::format("视频父目录不可访问: {}", video_folder.error().text()));

    const auto output_parent = platform::path_parent(output_path);
    if (!output_parent) return std::unexpected(std::string("输出路径缺少父目录"));
    if (!platform::path_kind(*output_parent)) return std::unexpected(std::string("输出目录不存在，请先选择已存在目录"));
    // The folder is opened once and judged by where the opened folder stands, so the identity
    // handed on is that of the very folder judged, even if a name on its path is swapped meanwhile.
    const auto inaccessible = [](const platform::OsError& error) {
        return std::unexpected(fmt::format("输出目录不可访问: {}", error.text()));
    };
    const auto opened = platform::FolderHandle::open(*output_parent);
    if (!opened) return inaccessible(opened.error());
    const auto output_folder = opened->canonical_path();
    if (!output_folder) return inaccessible(output_folder.error());
    const auto identity = opened->identity();
    if (!identity) return inaccessible(identity.error());

    if (lies_within(*output_folder, *video_folder)) return *identity;

    auto store = load_output_auth_store(app);
    if (!store) return std::unexpected(std::move(store.error()));
    for (const auto& folder : store->authorized_directories) {
        const auto canonical = platform::real_path(folder);
        if (canonical && lies_within(*output_folder, *canonical)) return *identity;
    }
    return std::unexpected(std::string(kNotAuthorized));
}

OutputAuthorizationInfo get_output_authorization(const AppHandle& app) {
    std::lock_guard lock(store_mutex);
    const auto locked = lock_store(app);
    if (!locked) return OutputAuthorizationInfo{false, locked.error(), {}, std::nullopt};
    auto loaded = load_locked(app);
    if (!loaded) return OutputAuthorizationInfo{false, std::move(loaded.error()), {}, std::nullopt};
    OutputAuthorizationInfo info{true, "ok", std::move(loaded->store.authorized_directories),
                                 std::move(loaded->store.last_selected_directory)};
    // The page learns at start-up from this that the folders the user had authorized are gone.
    if (loaded->unreadable) {
        const auto path = auth_store_path(app);
        const std::string store_path = path ? *path : std::string(kStoreFileName);
        info.store_warning = fmt::format(kUnreadableStoreText, store_path, *loaded->unreadable,
                                         first_free_aside_name(store_path));
    }
    return info;
}

AuthorizeDirectoryResult authorize_output_directory(const AppHandle& app, std::string_view path) {
    auto failure = [](std::string message) { return AuthorizeDirectoryResult{false, std::move(message), std::nullopt}; };
    const std::string trimmed(platform::trim_unicode_white_space(path));
    if (trimmed.empty()) return failure("目录为空");
    const auto canonical = platform::real_path(trimmed);
    if (!canonical) return failure(fmt::format("目录不存在或不可访问: {}", canonical.error().text()));
    const auto kind = platform::path_kind(*canonical);
    if (!kind || *kind != platform::PathKind::folder) return failure("目标不是目录");
    // Stored text must name this folder again when read back; a replaced byte would not.
    if (!platform::is_valid_utf8(*canonical)) return failure("目录路径不是有效的 UTF-8 文本，无法授权");
    const std::string& folder = *canonical;

    std::lock_guard lock(store_mutex);
    const auto locked = lock_store(app);
    if (!locked) return failure(locked.error());
    auto loaded = load_locked(app);
    if (!loaded) return failure(std::move(loaded.error()));
    if (loaded->unreadable) {
        if (auto kept = keep_unreadable_store(app); !kept) return failure(std::move(kept.error()));
    }
    OutputAuthStore* store = &loaded->store;
    bool listed = false;
    for (const auto& known : store->authorized_directories) listed = listed || known == folder;
    if (!listed) store->authorized_directories.push_back(folder);
    store->last_selected_directory = folder;
    if (auto saved = save_locked(app, *store); !saved) return failure(std::move(saved.error()));
    return AuthorizeDirectoryResult{true, "目录已授权并持久化", folder};
}

}  // namespace orvane
