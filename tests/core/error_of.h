#pragma once
#include "core/util/error.h"

#include <functional>
#include <string>

namespace kivra::test {

// The text of the kivra::Error that `f` throws, or "(no error)".
inline std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace kivra::test
