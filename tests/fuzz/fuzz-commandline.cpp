// libFuzzer entry point for the command line: arbitrary bytes as the whole
// command line a frame is started with, through the splitter, the integer
// reader, the start-up decision and the positional reader. Each is checked
// against what must hold whatever the bytes (the splitter's arguments quoted
// again split the same; a number read back from its own text is the same number;
// settings handed on to a launched frame read back unchanged).

#include "CommandLine.h"
#include "FrameSettings.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void CheckInteger(const std::string& text)
{
    const std::optional<std::int32_t> value = lumivane::TryParseInteger(text);
    Check(lumivane::IntegerOrZero(text) == value.value_or(0));
    if (!value)
        return;
    Check(lumivane::TryParseInteger(std::to_string(*value)) == value);
    Check(lumivane::TryParseInteger(" +" + std::to_string(*value)) == value || *value < 0);
}

// Whether a path names an existing file: answered from the path itself, so the
// decision stays a function of the bytes alone.
bool IsExistingFile(const std::string& path)
{
    return !path.empty() && (static_cast<unsigned char>(path.back()) & 1) != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> arguments = lumivane::SplitCommandLine(line);

    std::string quoted;
    for (const std::string& argument : arguments) {
        Check(!argument.empty() && argument.find('"') == std::string::npos);
        quoted += " \"" + argument + '"';
        CheckInteger(argument);
    }
    Check(lumivane::SplitCommandLine(quoted) == arguments);

    const std::span<const std::string> after
        = arguments.empty() ? std::span<const std::string>() : std::span(arguments).subspan(1);
    const lumivane::TStartupPlan plan = lumivane::PlanStartup(after, IsExistingFile);
    if (after.empty()) {
        Check(plan.Kind == lumivane::TStartupKind::Plain);
        Check(plan.Settings == lumivane::TFrameSettings {});
    } else if (after.size() == 1 && after[0] == "auto") {
        Check(plan.Kind == lumivane::TStartupKind::Restore);
    } else if (after.size() == 1 && IsExistingFile(after[0])) {
        Check(plan.Kind == lumivane::TStartupKind::OpenPicture);
        Check(plan.Settings.Picture == after[0]);
    } else {
        Check(plan.Kind == lumivane::TStartupKind::Positional);
        Check(plan.Settings == lumivane::ReadPositionalSettings(after));
    }

    // What a frame reads positionally, handed on to the frame it launches,
    // arrives unchanged.
    const lumivane::TFrameSettings settings = lumivane::ReadPositionalSettings(after);
    Check(settings.Base > 0);
    const std::vector<std::string> launched = lumivane::SplitCommandLine(
        "\"Lumivane.exe\" " + lumivane::FormatPositionalParameters(settings));
    const std::span<const std::string> launchedAfter = std::span(launched).subspan(1);
    Check(lumivane::ReadPositionalSettings(launchedAfter) == settings);
    Check(lumivane::PlanStartup(launchedAfter, IsExistingFile).Kind
        == lumivane::TStartupKind::Positional);
    return 0;
}
