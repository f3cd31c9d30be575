#pragma once
#include <stdexcept>
#include <string>

namespace kivra {

// The one error type of the core. Its message is meant for the user: it names
// the file and the problem in plain words, never a raw library dump.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace kivra
