// Restores an environment variable when the test ends.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Remembers the variable's value when built and puts it back when destroyed; one that was unset
// becomes unset again, not empty. The name is kept as a pointer, so its text must outlive the
// scope.
class EnvScope {
public:
    explicit EnvScope(const char* name) : fName(name)
    {
        if (const char* value = getenv(name))
            fOld = value;
    }
    ~EnvScope()
    {
        if (fOld)
            setenv(fName, fOld->c_str(), 1);
        else
            unsetenv(fName);
    }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

    void Set(const std::optional<std::string>& value) const
    {
        if (value)
            setenv(fName, value->c_str(), 1);
        else
            unsetenv(fName);
    }

private:
    const char* fName;
    std::optional<std::string> fOld;
};
