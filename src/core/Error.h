#pragma once

#include <cstdint>
#include <exception>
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

// The texts of failures that carry no message of ours: memory that could not
// be had, and anything else that is not an EError (a fault of the program).
inline constexpr const char* OutOfMemoryMessage = "メモリが不足しています";
inline constexpr const char* UnexpectedErrorMessage = "予期しないエラーが発生しました";

// The text the user is shown for a failure, before the final-period rule:
// an EError's own message, or one of the two above.
std::string DisplayedMessage(const std::exception& error);

// The message of an input/output failure, by the system's error code (the
// Win32 codes: 2 file not found, 3 path not found, 4 too many open files,
// 5 access denied; any other by its number).
std::string InOutErrorMessage(std::uint32_t code);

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
