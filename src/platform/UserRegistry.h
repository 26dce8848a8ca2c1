// UserRegistry: the per-user typed key/value store that takes the place of the registry.
//
// Keys are registry-style paths with backslashes ("Software\\Quillmar Systems\\Tessaly\\Settings");
// each key holds named values of one of three types, DWORD (32-bit unsigned), string (UTF-8) or
// bytes. Types are kept: a string never reads as a number. Absent and empty are different: a
// string value may be empty and still exist. The store is one JSON file, by default
// $XDG_CONFIG_HOME/tessaly/registry.json (~/.config/tessaly/registry.json), replaced atomically
// on every change (or once at the end of a Batch), so a crash leaves the previous contents.
//
// A file that cannot be read as a store (not JSON, truncated, empty, another program's file, a
// folder in its place) is never overwritten: it is moved aside under a name that says so
// ("registry.json.unreadable-20260314-101500"), the store starts empty, and recovery() tells what
// happened so that the front end can say so. When it cannot be moved aside (or cannot be read at
// all, e.g. no permission), the store runs on in memory and writes nothing to that path. A file
// that reads but holds some values that do not (a hand-edited value of an unknown type) keeps the
// readable values; an unchanged copy is kept beside it ("registry.json.damaged-...") before
// anything is written.
//
// Thread safety: every operation may be called from any thread; operations are serialised by an
// internal lock. The file is read when the store is opened; changes made by other processes after
// that are not seen (one program instance per user, as the single-instance lock ensures).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/StoreRecovery.h"

namespace tessaly {

class UserRegistry {
  public:
    enum class ValueType { Dword, String, Bytes };

    // Opens the store backed by `filePath` (created on first write, with its folder).
    explicit UserRegistry(std::string filePath);
    ~UserRegistry();

    // The process-wide store at the default location, opened on first use. Tests and tools
    // point it elsewhere with XDG_CONFIG_HOME.
    static UserRegistry& instance();
    static std::string defaultPath();

    const std::string& filePath() const { return path_; }

    // Set when the file found at opening could not be used as it was (see the top of this file).
    const std::optional<StoreRecovery>& recovery() const { return recovery_; }
    // A process-wide function called once for every store that opens with a recovery, right
    // after it has been dealt with (on the opening thread). Front ends install it first thing
    // in main() so that even the first use of instance() is reported. Empty: nothing is called.
    static void setRecoveryHandler(std::function<void(const StoreRecovery&)> handler);

    bool keyExists(std::string_view key) const;
    std::optional<ValueType> valueType(std::string_view key, std::string_view name) const;
    std::optional<uint32_t> readDword(std::string_view key, std::string_view name) const;
    std::optional<std::string> readString(std::string_view key, std::string_view name) const;
    std::optional<std::vector<uint8_t>> readBytes(std::string_view key,
                                                  std::string_view name) const;
    // Names of the values of a key, in the order they were first written.
    std::vector<std::string> valueNames(std::string_view key) const;
    // Names of the direct subkeys of a key.
    std::vector<std::string> subkeys(std::string_view key) const;

    // Writes create the key (and its parents) as needed. They return false when the file could
    // not be written; the in-memory value is changed in any case.
    bool createKey(std::string_view key);
    bool writeDword(std::string_view key, std::string_view name, uint32_t value);
    bool writeString(std::string_view key, std::string_view name, std::string_view value);
    bool writeBytes(std::string_view key, std::string_view name, const uint8_t* data, size_t size);
    bool deleteValue(std::string_view key, std::string_view name);
    bool deleteKey(std::string_view key);  // with its subkeys

    // Groups many writes into one file replacement: while a Batch is alive, writes change only
    // memory; its destructor writes the file once.
    class Batch {
      public:
        explicit Batch(UserRegistry& r);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        bool commit();  // writes now; the destructor then has nothing left to do

      private:
        UserRegistry& r_;
        bool done_ = false;
    };

  private:
    struct Value;
    struct Data;
    // Adds or replaces one value (its name inside), creating the key; then saves.
    bool putValue(std::string_view key, Value&& value);
    bool saveLocked();
    void openFile();
    std::string path_;
    std::optional<StoreRecovery> recovery_;
    bool writable_ = true;  // false: the file at path_ must not be replaced
    mutable std::recursive_mutex mutex_;
    std::unique_ptr<Data> data_;
    int batchDepth_ = 0;
    bool dirty_ = false;
};

// The six profile operations of the application's settings section: values of the section
// "Settings" under "Software\\<company>\\<application>".
class ProfileSection {
  public:
    ProfileSection(UserRegistry& registry, std::string company, std::string application,
                   std::string section);

    // Tessaly's own section: "Software\\Quillmar Systems\\Tessaly\\Settings".
    static ProfileSection tessalySettings(UserRegistry& registry);

    const std::string& keyPath() const { return key_; }
    UserRegistry& registry() const { return registry_; }

    // An integer value, or `fallback` when absent (or stored with another type).
    uint32_t getInt(std::string_view name, uint32_t fallback) const;
    bool writeInt(std::string_view name, uint32_t value);
    // A string value, or `fallback` when absent (or stored with another type).
    std::string getString(std::string_view name, std::string_view fallback) const;
    // Writes the string; an absent string (nullopt) deletes the value.
    bool writeString(std::string_view name, const std::optional<std::string>& value);
    // A byte-block value, or nothing when absent.
    std::optional<std::vector<uint8_t>> getBinary(std::string_view name) const;
    bool writeBinary(std::string_view name, const uint8_t* data, size_t size);
    bool deleteValue(std::string_view name);

  private:
    UserRegistry& registry_;
    std::string key_;
};

}  // namespace tessaly
