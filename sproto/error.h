#pragma once

#include <stdexcept>
#include <string>

namespace sproto {

/// Malformed wire data or a misuse of the run time (fields out of tag order, an unknown session).
class Error : public std::runtime_error {
public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace sproto
