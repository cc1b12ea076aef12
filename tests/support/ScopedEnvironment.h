// An environment variable of the test process set (or removed) for the life of an object,
// and put back as it was when the object goes.
#pragma once

#include <optional>
#include <string>

#include <stdlib.h>

namespace Galdrimon::Test
{

class CScopedEnvironment
{
public:
    // Keeps the variable as it is, to be put back however the test changes it (Set).
    explicit CScopedEnvironment(const char* name) : m_name(name)
    {
        if (const char* old = getenv(name))
            m_old = old;
    }
    // Sets the variable to value (null: removes it).
    CScopedEnvironment(const char* name, const char* value) : CScopedEnvironment(name) { Set(value); }
    ~CScopedEnvironment() { Set(m_old ? m_old->c_str() : nullptr); }
    CScopedEnvironment(const CScopedEnvironment&) = delete;
    CScopedEnvironment& operator=(const CScopedEnvironment&) = delete;

    // Sets the variable anew (null: removes it); the value from before still comes back.
    void Set(const char* value)
    {
        if (value)
            setenv(m_name.c_str(), value, 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace Galdrimon::Test
