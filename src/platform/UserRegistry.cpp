#include "platform/UserRegistry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QString>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/Paths.h"

namespace tessaly {

namespace {

// The file's layout:
//   { "format": "tessaly-registry-1",
//     "keys": [ { "path": "Software\\...", "values": [ { "name": ..., "type": ..., ... } ] } ] }
// Arrays, not objects, keep keys and values in the order they were first written. A DWORD is
// { "type": "dword", "data": n }; a string { "type": "string", "data": "text" }, or, when its
// bytes are not valid UTF-8 (file names need not be), { "type": "string", "base64": "..." } so
// that no byte is lost; bytes are { "type": "bytes", "base64": "..." }.
constexpr const char* kFormat = "tessaly-registry-1";

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Key paths and value names compare without regard to ASCII case, as the registry does.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

bool startsWithName(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && sameName(text.substr(0, prefix.size()), prefix);
}

// "a\\\\b\\" -> "a\\b": empty components and surrounding separators are dropped.
std::string normalizeKey(std::string_view key) {
    std::string out;
    size_t i = 0;
    while (i < key.size()) {
        size_t j = key.find('\\', i);
        if (j == std::string_view::npos)
            j = key.size();
        if (j > i) {
            if (!out.empty())
                out += '\\';
            out.append(key.substr(i, j - i));
        }
        i = j + 1;
    }
    return out;
}

// Whether the bytes come back unchanged from a JSON string: valid UTF-8 that Qt decodes and
// encodes to the same bytes. A decoder's error flag is not enough: a lead byte at the very end
// is held as the start of a character still to come, not reported, and then lost.
bool validUtf8(const std::string& s) {
    QByteArray bytes(s.data(), qsizetype(s.size()));
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

}  // namespace

struct UserRegistry::Value {
    std::string name;
    ValueType type = ValueType::Dword;
    uint32_t dword = 0;
    std::string text;            // String
    std::vector<uint8_t> bytes;  // Bytes
};

struct UserRegistry::Data {
    using Value = UserRegistry::Value;
    struct Key {
        std::string path;
        std::vector<Value> values;
    };
    std::vector<Key> keys;

    Key* findKey(std::string_view path) {
        for (auto& k : keys)
            if (sameName(k.path, path))
                return &k;
        return nullptr;
    }
    const Key* findKey(std::string_view path) const {
        return const_cast<Data*>(this)->findKey(path);
    }
    const Value* findValue(std::string_view key, std::string_view name) const {
        const Key* k = findKey(normalizeKey(key));
        if (!k)
            return nullptr;
        for (const auto& v : k->values)
            if (sameName(v.name, name))
                return &v;
        return nullptr;
    }
    // Creates the key and every missing parent; returns the key.
    Key& ensureKey(const std::string& path) {
        size_t pos = 0;
        while (true) {
            size_t j = path.find('\\', pos);
            std::string prefix = j == std::string::npos ? path : path.substr(0, j);
            if (!findKey(prefix))
                keys.push_back(Key{prefix, {}});
            if (j == std::string::npos)
                break;
            pos = j + 1;
        }
        return *findKey(path);
    }
    Value& ensureValue(const std::string& key, std::string_view name) {
        Key& k = ensureKey(key);
        for (auto& v : k.values)
            if (sameName(v.name, name))
                return v;
        k.values.push_back(Value{std::string(name)});
        return k.values.back();
    }

    // What a file's text held: everything, some values (skipped counts the rest), or nothing
    // usable (reason says why; the data is then left empty).
    struct LoadResult {
        bool usable = true;
        size_t skipped = 0;
        std::string reason;
    };
    LoadResult loadJson(const QByteArray& json);
    QByteArray toJson() const;
};

namespace {

std::optional<QByteArray> strictBase64(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// One stored value, or nothing when its entry is not one this program writes.
std::optional<UserRegistry::ValueType> readValue(const QJsonObject& o, std::string& text,
                                                 uint32_t& dword, std::vector<uint8_t>& bytes) {
    const QString type = o.value("type").toString();
    if (type == "dword") {
        const QJsonValue data = o.value("data");
        if (!data.isDouble())
            return std::nullopt;
        double d = data.toDouble();
        if (!(d >= 0 && d <= 4294967295.0) || d != double(uint32_t(d)))
            return std::nullopt;
        dword = uint32_t(d);
        return UserRegistry::ValueType::Dword;
    }
    if (type == "string") {
        if (o.contains("base64")) {
            auto raw = strictBase64(o.value("base64"));
            if (!raw)
                return std::nullopt;
            text.assign(raw->constData(), size_t(raw->size()));
        } else {
            const QJsonValue data = o.value("data");
            if (!data.isString())
                return std::nullopt;
            text = data.toString().toStdString();
        }
        return UserRegistry::ValueType::String;
    }
    if (type == "bytes") {
        auto raw = strictBase64(o.value("base64"));
        if (!raw)
            return std::nullopt;
        bytes.assign(raw->begin(), raw->end());
        return UserRegistry::ValueType::Bytes;
    }
    return std::nullopt;
}

}  // namespace

UserRegistry::Data::LoadResult UserRegistry::Data::loadJson(const QByteArray& json) {
    LoadResult result;
    auto unusable = [&](std::string reason) {
        keys.clear();
        result.usable = false;
        result.reason = std::move(reason);
        return result;
    };
    if (json.trimmed().isEmpty())
        return unusable("the file is empty");
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return unusable("not valid JSON: " + error.errorString().toStdString() + " at byte " +
                        std::to_string(error.offset));
    if (!doc.isObject() || doc.object().value("format").toString() != kFormat ||
        !doc.object().value("keys").isArray())
        return unusable("not a Tessaly settings file");

    const QJsonArray jsonKeys = doc.object().value("keys").toArray();
    for (const auto& jk : jsonKeys) {
        QJsonObject keyObject = jk.toObject();
        std::string path = normalizeKey(keyObject.value("path").toString().toStdString());
        if (!jk.isObject() || path.empty() || !keyObject.value("values").isArray()) {
            ++result.skipped;
            continue;
        }
        Key& key = ensureKey(path);
        const QJsonArray jsonValues = keyObject.value("values").toArray();
        for (const auto& jv : jsonValues) {
            QJsonObject o = jv.toObject();
            Value v;
            std::optional<ValueType> type;
            if (jv.isObject() && o.value("name").isString())
                type = readValue(o, v.text, v.dword, v.bytes);
            if (!type) {
                ++result.skipped;
                continue;
            }
            v.name = o.value("name").toString().toStdString();
            v.type = *type;
            auto same = std::find_if(key.values.begin(), key.values.end(),
                                     [&](const Value& e) { return sameName(e.name, v.name); });
            if (same != key.values.end())
                *same = std::move(v);
            else
                key.values.push_back(std::move(v));
        }
    }
    if (result.skipped > 0)
        result.reason = std::to_string(result.skipped) + " of its entries could not be read";
    return result;
}

QByteArray UserRegistry::Data::toJson() const {
    QJsonArray jsonKeys;
    for (const auto& k : keys) {
        QJsonArray jsonValues;
        for (const auto& v : k.values) {
            QJsonObject o;
            o.insert("name", QString::fromStdString(v.name));
            switch (v.type) {
                case ValueType::Dword:
                    o.insert("type", "dword");
                    o.insert("data", double(v.dword));
                    break;
                case ValueType::String:
                    o.insert("type", "string");
                    if (validUtf8(v.text))
                        o.insert("data", QString::fromStdString(v.text));
                    else
                        o.insert(
                            "base64",
                            QString::fromLatin1(
                                QByteArray(v.text.data(), qsizetype(v.text.size())).toBase64()));
                    break;
                case ValueType::Bytes:
                    o.insert("type", "bytes");
                    o.insert("base64", QString::fromLatin1(
                                           QByteArray(reinterpret_cast<const char*>(v.bytes.data()),
                                                      qsizetype(v.bytes.size()))
                                               .toBase64()));
                    break;
            }
            jsonValues.append(o);
        }
        QJsonObject keyObject;
        keyObject.insert("path", QString::fromStdString(k.path));
        keyObject.insert("values", jsonValues);
        jsonKeys.append(keyObject);
    }
    QJsonObject root;
    root.insert("format", kFormat);
    root.insert("keys", jsonKeys);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// ---- UserRegistry ----

namespace {

std::mutex gHandlerMutex;
std::function<void(const StoreRecovery&)> gRecoveryHandler;

}  // namespace

void UserRegistry::setRecoveryHandler(std::function<void(const StoreRecovery&)> handler) {
    std::lock_guard lock(gHandlerMutex);
    gRecoveryHandler = std::move(handler);
}

UserRegistry::UserRegistry(std::string filePath)
    : path_(std::move(filePath)), data_(std::make_unique<Data>()) {
    openFile();
    if (recovery_) {
        std::function<void(const StoreRecovery&)> handler;
        {
            std::lock_guard lock(gHandlerMutex);
            handler = gRecoveryHandler;
        }
        if (handler)
            handler(*recovery_);
    }
}

void UserRegistry::openFile() {
    StoreRecovery r;
    r.storePath = path_;
    struct stat before {};
    if (::lstat(path_.c_str(), &before) != 0) {
        if (errno == ENOENT)
            return;  // no store yet: the first write creates it
        r.reason = std::strerror(errno);
        r.action = StoreRecovery::Action::LeftAlone;
        writable_ = false;
        recovery_ = r;
        return;
    }

    QByteArray bytes;
    Data::LoadResult loaded;
    if (S_ISDIR(before.st_mode)) {
        loaded = {false, 0, "a folder is in its place"};
    } else if (!S_ISREG(before.st_mode)) {
        // A FIFO or a device would block or never end; it is no store.
        loaded = {false, 0, "it is not a regular file"};
    } else {
        QFile file(QString::fromStdString(path_));
        if (!file.open(QIODevice::ReadOnly)) {
            r.reason = file.errorString().toStdString();
            r.action = StoreRecovery::Action::LeftAlone;
            writable_ = false;
            recovery_ = r;
            return;
        }
        bytes = file.readAll();
        loaded = data_->loadJson(bytes);
    }
    if (loaded.usable && loaded.skipped == 0)
        return;

    r.reason = loaded.reason;
    if (loaded.usable) {
        r.keptAs = copyAside(path_, bytes, "damaged");
        r.action = StoreRecovery::Action::CopiedAside;
        if (r.keptAs.empty()) {
            // Without a copy the skipped values would be lost by the next write.
            r.action = StoreRecovery::Action::LeftAlone;
            writable_ = false;
        }
    } else {
        // Move it only when the path still names the file that was read: another instance may
        // have moved it and written a good store meanwhile.
        struct stat now {};
        if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == before.st_dev &&
            now.st_ino == before.st_ino)
            r.keptAs = moveAside(path_, "unreadable");
        r.action =
            r.keptAs.empty() ? StoreRecovery::Action::LeftAlone : StoreRecovery::Action::MovedAside;
        if (r.keptAs.empty())
            writable_ = false;
    }
    recovery_ = r;
}

UserRegistry::~UserRegistry() {
    std::lock_guard lock(mutex_);
    if (dirty_)
        saveLocked();
}

std::string UserRegistry::defaultPath() {
    return configFolder() + "/registry.json";
}

UserRegistry& UserRegistry::instance() {
    static UserRegistry registry(defaultPath());
    return registry;
}

bool UserRegistry::keyExists(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return data_->findKey(normalizeKey(key)) != nullptr;
}

std::optional<UserRegistry::ValueType> UserRegistry::valueType(std::string_view key,
                                                               std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto* v = data_->findValue(key, name);
    if (!v)
        return std::nullopt;
    return v->type;
}

std::optional<uint32_t> UserRegistry::readDword(std::string_view key, std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto* v = data_->findValue(key, name);
    if (!v || v->type != ValueType::Dword)
        return std::nullopt;
    return v->dword;
}

std::optional<std::string> UserRegistry::readString(std::string_view key,
                                                    std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto* v = data_->findValue(key, name);
    if (!v || v->type != ValueType::String)
        return std::nullopt;
    return v->text;
}

std::optional<std::vector<uint8_t>> UserRegistry::readBytes(std::string_view key,
                                                            std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto* v = data_->findValue(key, name);
    if (!v || v->type != ValueType::Bytes)
        return std::nullopt;
    return v->bytes;
}

std::vector<std::string> UserRegistry::valueNames(std::string_view key) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    if (const auto* k = data_->findKey(normalizeKey(key)))
        for (const auto& v : k->values)
            names.push_back(v.name);
    return names;
}

std::vector<std::string> UserRegistry::subkeys(std::string_view key) const {
    std::lock_guard lock(mutex_);
    std::string parent = normalizeKey(key);
    std::vector<std::string> names;
    for (const auto& k : data_->keys) {
        std::string_view rest;
        if (parent.empty()) {
            rest = k.path;
        } else {
            if (k.path.size() <= parent.size() + 1 || !startsWithName(k.path, parent) ||
                k.path[parent.size()] != '\\')
                continue;
            rest = std::string_view(k.path).substr(parent.size() + 1);
        }
        if (rest.find('\\') == std::string_view::npos)
            names.emplace_back(rest);
    }
    return names;
}

bool UserRegistry::createKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    std::string path = normalizeKey(key);
    if (path.empty())
        return false;
    if (data_->findKey(path))
        return true;
    data_->ensureKey(path);
    dirty_ = true;
    return saveLocked();
}

bool UserRegistry::putValue(std::string_view key, Value&& value) {
    std::lock_guard lock(mutex_);
    std::string path = normalizeKey(key);
    if (path.empty())
        return false;
    auto& v = data_->ensureValue(path, value.name);
    value.name = v.name;  // the name keeps the case it was first written with
    v = std::move(value);
    dirty_ = true;
    return saveLocked();
}

bool UserRegistry::writeDword(std::string_view key, std::string_view name, uint32_t value) {
    return putValue(key, Value{std::string(name), ValueType::Dword, value, {}, {}});
}

bool UserRegistry::writeString(std::string_view key, std::string_view name,
                               std::string_view value) {
    return putValue(key, Value{std::string(name), ValueType::String, 0, std::string(value), {}});
}

bool UserRegistry::writeBytes(std::string_view key, std::string_view name, const uint8_t* data,
                              size_t size) {
    if (!data && size > 0)
        return false;
    return putValue(key, Value{std::string(name), ValueType::Bytes, 0, {}, {data, data + size}});
}

bool UserRegistry::deleteValue(std::string_view key, std::string_view name) {
    std::lock_guard lock(mutex_);
    auto* k = data_->findKey(normalizeKey(key));
    if (!k)
        return false;
    auto it = std::find_if(k->values.begin(), k->values.end(),
                           [&](const Value& v) { return sameName(v.name, name); });
    if (it == k->values.end())
        return false;
    k->values.erase(it);
    dirty_ = true;
    return saveLocked();
}

bool UserRegistry::deleteKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    std::string path = normalizeKey(key);
    if (path.empty())
        return false;
    auto& keys = data_->keys;
    auto before = keys.size();
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [&](const Data::Key& k) {
                                  return sameName(k.path, path) || (k.path.size() > path.size() &&
                                                                    startsWithName(k.path, path) &&
                                                                    k.path[path.size()] == '\\');
                              }),
               keys.end());
    if (keys.size() == before)
        return false;
    dirty_ = true;
    return saveLocked();
}

bool UserRegistry::saveLocked() {
    if (batchDepth_ > 0)
        return true;
    if (!writable_)
        return false;
    QString file = QString::fromStdString(path_);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray json = data_->toJson();
    if (out.write(json) != json.size()) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit())
        return false;
    dirty_ = false;
    return true;
}

// ---- Batch ----

UserRegistry::Batch::Batch(UserRegistry& r) : r_(r) {
    std::lock_guard lock(r_.mutex_);
    ++r_.batchDepth_;
}

UserRegistry::Batch::~Batch() {
    commit();
}

bool UserRegistry::Batch::commit() {
    std::lock_guard lock(r_.mutex_);
    if (done_)
        return true;
    done_ = true;
    --r_.batchDepth_;
    if (r_.batchDepth_ > 0 || !r_.dirty_)
        return true;
    return r_.saveLocked();
}

// ---- ProfileSection ----

ProfileSection::ProfileSection(UserRegistry& registry, std::string company, std::string application,
                               std::string section)
    : registry_(registry), key_("Software\\" + company + "\\" + application + "\\" + section) {}

ProfileSection ProfileSection::tessalySettings(UserRegistry& registry) {
    return ProfileSection(registry, "Quillmar Systems", "Tessaly", "Settings");
}

uint32_t ProfileSection::getInt(std::string_view name, uint32_t fallback) const {
    return registry_.readDword(key_, name).value_or(fallback);
}

bool ProfileSection::writeInt(std::string_view name, uint32_t value) {
    return registry_.writeDword(key_, name, value);
}

std::string ProfileSection::getString(std::string_view name, std::string_view fallback) const {
    auto v = registry_.readString(key_, name);
    return v ? *v : std::string(fallback);
}

bool ProfileSection::writeString(std::string_view name, const std::optional<std::string>& value) {
    if (!value) {
        if (!registry_.valueType(key_, name))
            return true;
        return registry_.deleteValue(key_, name);
    }
    return registry_.writeString(key_, name, *value);
}

std::optional<std::vector<uint8_t>> ProfileSection::getBinary(std::string_view name) const {
    return registry_.readBytes(key_, name);
}

bool ProfileSection::writeBinary(std::string_view name, const uint8_t* data, size_t size) {
    return registry_.writeBytes(key_, name, data, size);
}

bool ProfileSection::deleteValue(std::string_view name) {
    return registry_.deleteValue(key_, name);
}

}  // namespace tessaly
