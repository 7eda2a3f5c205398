#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FrameSettings.h"

namespace lumivane {

// Splits a whole command line (UTF-8) into its arguments, the program path
// first. Runs of characters with codes 1 to 32 separate arguments; a stretch
// in double quotes keeps its blanks and loses its quote marks, also in the
// middle of an argument (a"b c"d is ab cd); an unclosed quote runs to the end.
// Backslashes are ordinary characters, so "C:\" stays C:\. An argument made
// of quote marks only ("") is no argument at all. Every byte of a multi-byte
// UTF-8 sequence is above 127, so no separator can fall inside a character.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
// The arguments that follow the program path, as start-up reads them.
std::vector<std::string> ProgramArguments(std::string_view commandLine);

// Reads an integer of a positional command line, also a hand-written one:
// leading spaces, an optional "+" or "-", then decimal digits, or hexadecimal
// digits after "$", "0x", "0X", "x" or "X". The whole text must be used and
// the signed value must fit in 32 bits (hexadecimal too: $FFFFFFFF is out of
// range, not -1); anything else gives nothing.
std::optional<std::int32_t> TryParseInteger(std::string_view text);

// TryParseInteger, with 0 for anything it does not accept.
std::int32_t IntegerOrZero(std::string_view text);

// How a process starts, decided from its arguments alone.
enum class TStartupKind {
    Plain, // no arguments: the frame keeps its creation state
    Restore, // the single argument "auto": drain the saved slots
    OpenPicture, // a single argument naming an existing file: show it in a plain frame
    Positional, // anything else: the settings handed on by a launching frame
};

struct TStartupPlan {
    TStartupKind Kind = TStartupKind::Plain;
    // What to apply, for OpenPicture (a plain frame with Picture set) and
    // Positional; the defaults otherwise.
    TFrameSettings Settings;
};

// arguments are those after the program path. isExistingFile answers whether
// a path names an existing file (not a folder); it is asked only about a
// single argument other than "auto", so the decision itself stays pure.
TStartupPlan PlanStartup(std::span<const std::string> arguments,
    const std::function<bool(const std::string&)>& isExistingFile);

} // namespace lumivane
