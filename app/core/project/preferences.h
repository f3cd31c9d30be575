#pragma once
#include <map>
#include <optional>
#include <string>

namespace kivra {

// A key-value store of strings: the user's preferences. QSettings in the app,
// in memory in tests.
class Preferences {
public:
    virtual ~Preferences() = default;
    virtual std::optional<std::string> get(const std::string& key) const = 0;
    virtual void set(const std::string& key, const std::string& value) = 0;
    virtual void remove(const std::string& key) = 0;
};

class MemoryPreferences : public Preferences {
public:
    std::optional<std::string> get(const std::string& key) const override
    {
        auto it = m_values.find(key);
        if (it == m_values.end())
            return std::nullopt;
        return it->second;
    }
    void set(const std::string& key, const std::string& value) override { m_values[key] = value; }
    void remove(const std::string& key) override { m_values.erase(key); }

private:
    std::map<std::string, std::string> m_values;
};

} // namespace kivra
