/*
 * An in-memory registry in which each key maps value names to values tagged with their kind.
 * OpenKey sets the current path, and every read, write and delete then works on that key only.
 * CloseKey clears the path, so after it reads give nothing and writes and deletes return false
 * until a key is opened again. Successful writes are recorded by name in order, so tests can check
 * both what was written and the order of writing.
 */
#pragma once
// An in-memory registry accessor: values keyed by name, each with its kind, and switches to
// make opening or writing fail.

#include "app/registry_access.h"

#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace didud::test {

// Marks an expandable string as a kind of its own. ReadString returns both plain and expandable
// strings.
struct ExpandString {
    std::string text;
};
using RegistryValue =
    std::variant<std::uint32_t, std::string, ExpandString, std::vector<std::uint8_t>>;

class FakeRegistry : public RegistryAccess {
public:
    std::map<std::string, std::map<std::string, RegistryValue>> keys;
    std::set<std::string> failingWrites; // value names whose write fails
    bool openFails = false;
    std::vector<std::string> writes; // value names in the order written
    std::string path;

    // openFails wins over everything else. Without canCreate a missing key fails to open;
    // otherwise keys[key] creates an empty key if needed, and the path becomes current.
    bool OpenKey(const std::string& key, bool canCreate) override {
        if (openFails || (!canCreate && !keys.contains(key))) {
            return false;
        }
        keys[key];
        path = key;
        return true;
    }
    std::string CurrentPath() const override { return path; }
    void CloseKey() override { path.clear(); }
    // A value stored as another kind reads as nothing rather than being converted, so a string "1"
    // is not an integer.
    std::optional<std::uint32_t> ReadInteger(const std::string& name) override {
        if (const auto* v = Find(name)) {
            if (const auto* n = std::get_if<std::uint32_t>(v)) {
                return *n;
            }
        }
        return std::nullopt;
    }
    // Both string kinds are passed through RegistryStringFromBytes as raw bytes, so a plain and an
    // expandable value with the same text read alike.
    std::optional<std::string> ReadString(const std::string& name) override {
        if (const auto* v = Find(name)) {
            if (const auto* s = std::get_if<std::string>(v)) {
                return RegistryStringFromBytes(AsBytes(*s));
            }
            if (const auto* e = std::get_if<ExpandString>(v)) {
                return RegistryStringFromBytes(AsBytes(e->text));
            }
        }
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> ReadBinary(const std::string& name) override {
        if (const auto* v = Find(name)) {
            if (const auto* b = std::get_if<std::vector<std::uint8_t>>(v)) {
                return *b;
            }
        }
        return std::nullopt;
    }
    bool WriteInteger(const std::string& name, std::uint32_t value) override {
        return Write(name, value);
    }
    bool WriteBinary(const std::string& name, std::span<const std::uint8_t> value) override {
        return Write(name, std::vector<std::uint8_t>(value.begin(), value.end()));
    }
    bool WriteString(const std::string& name, const std::string& value) override {
        return Write(name, value);
    }
    // Returns false when no key is open or when the name is not present.
    bool DeleteValue(const std::string& name) override {
        return !path.empty() && keys[path].erase(name) > 0;
    }

private:
    // A byte view over the string's own storage, not a copy; it is valid only while the string
    // lives.
    static std::span<const std::uint8_t> AsBytes(const std::string& s) {
        return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
    }
    // keys.at(path) throws std::out_of_range if a test erased the open key from keys, since
    // OpenKey is the only place that creates entries.
    const RegistryValue* Find(const std::string& name) const {
        if (path.empty()) {
            return nullptr;
        }
        const auto& values = keys.at(path);
        const auto it = values.find(name);
        return it == values.end() ? nullptr : &it->second;
    }
    // A refused write is not recorded in writes. An accepted write replaces any earlier value of
    // that name, whatever its kind.
    bool Write(const std::string& name, RegistryValue value) {
        if (path.empty() || failingWrites.contains(name)) {
            return false;
        }
        writes.push_back(name);
        keys[path][name] = std::move(value);
        return true;
    }
};

} // namespace didud::test
