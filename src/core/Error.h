#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace lumivane {

// Every failure the user may see travels as an EError whose what() is the
// message exactly as the message box shows it before the final-period rule,
// in UTF-8. Core code never shows UI; one place turns these into a box.
class EError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Division by zero in the picture arithmetic (a 0 target side, an empty picture).
class EZeroDivide : public EError {
public:
    EZeroDivide();
};

// The text a message box shows for a failure: "." is appended unless the
// message is empty or its last character is "." or sorts below it, so a
// Japanese message always ends in ".".
std::string MessageForDisplay(std::string_view message);

// The fixed message templates filled in: the argument takes the place of the
// first "%s" (or "%d") of the pattern, the only one each message has; a
// pattern without the marker comes back as it is.
std::string FormatText(std::string_view pattern, std::string_view argument);
std::string FormatText(std::string_view pattern, long long argument);

} // namespace lumivane
