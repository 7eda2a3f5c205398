// lumivane-render: the picture pipeline from the command line. Loads a picture as a
// frame does, fits it into a square (or resamples it to a given size), writes the
// result as a 24-bit BMP and prints its size and its place in the square.

#include "BmpWriter.h"
#include "ByteReader.h"
#include "Error.h"
#include "Picture.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace lumivane;

constexpr const char* Usage
    = "usage: lumivane-render [--plain] PICTURE SIDE OUT.bmp\n"
      "       lumivane-render [--plain] --zoom PICTURE WIDTH HEIGHT OUT.bmp\n"
      "Prints \"W H X Y\": the fitted size and its offset in the SIDE square\n"
      "(with --zoom: \"W H\"), of the picture turned upright by its Exif\n"
      "orientation. --plain decodes the whole picture before resampling\n"
      "instead of decoding straight into the resampler.\n";

std::string Utf8(const std::filesystem::path& path)
{
    const auto text = path.u8string();
    return { text.begin(), text.end() };
}

void PrintError(const std::string& text)
{
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::optional<int> ParseSize(const std::filesystem::path& argument)
{
    const std::string text = Utf8(argument);
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

TZoomedPicture Load(
    const std::filesystem::path& picture, TSize zoom, std::optional<int> side, bool plain)
{
    if (!plain)
        return side ? LoadZoomedToSquare(picture, *side)
                    : LoadZoomedPicture(picture, zoom.Width, zoom.Height);
    const TBitmap24 full = LoadFullPicture(picture);
    const TSize size = side ? FitToSquare(*side, full.Width(), full.Height()) : zoom;
    return { ZoomGraphic(full.View(), size.Width, size.Height), full.Width(), full.Height() };
}

int Run(std::vector<std::filesystem::path> arguments)
{
    bool plain = false;
    bool zoom = false;
    while (!arguments.empty()
        && (Utf8(arguments.front()) == "--plain" || Utf8(arguments.front()) == "--zoom")) {
        (Utf8(arguments.front()) == "--plain" ? plain : zoom) = true;
        arguments.erase(arguments.begin());
    }
    if (arguments.size() != (zoom ? 4u : 3u)) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const std::filesystem::path& picture = arguments[0];
    const std::filesystem::path& output = arguments.back();
    const std::optional<int> first = ParseSize(arguments[1]);
    const std::optional<int> second = zoom ? ParseSize(arguments[2]) : std::optional<int>(0);
    if (!first || !second) {
        std::fputs(Usage, stderr);
        return 2;
    }

    // What a frame silently does not show: nothing there, a folder, or a
    // device (com1.jpg is the serial port on Windows, and is refused
    // everywhere, so both builds agree).
    if (!IsDiskFile(picture)) {
        PrintError("lumivane-render: no such file: " + Utf8(picture));
        return 1;
    }
    if (PictureFormatOf(picture) == TPictureFormat::None) {
        PrintError("lumivane-render: not a .jpg or .bmp file: " + Utf8(picture));
        return 1;
    }

    try {
        const TZoomedPicture result = zoom ? Load(picture, { *first, *second }, std::nullopt, plain)
                                           : Load(picture, {}, *first, plain);
        WriteBmp24(output, result.Picture.View());
        const int width = result.Picture.Width();
        const int height = result.Picture.Height();
        if (zoom)
            std::printf("%d %d\n", width, height);
        else
            std::printf("%d %d %d %d\n", width, height, CentreOffset(*first, width),
                CentreOffset(*first, height));
        return 0;
    } catch (const EError& failure) {
        // Exactly what the frame's message box would say.
        PrintError(MessageForDisplay(failure.what()));
        return 1;
    } catch (const std::exception& failure) {
        PrintError(std::string("lumivane-render: ") + failure.what());
        return 1;
    }
}

} // namespace

#ifdef _WIN32
// Wide arguments, so any file name reaches the loader intact; messages go out as UTF-8.
int wmain(int argc, wchar_t** argv)
{
    SetConsoleOutputCP(CP_UTF8);
    return Run({ argv + 1, argv + argc });
}
#else
int main(int argc, char** argv)
{
    return Run({ argv + 1, argv + argc });
}
#endif
