#include "JpegErrorManager.h"

#include "Error.h"

namespace lumivane {

namespace {

[[noreturn]] void ErrorExit(j_common_ptr info)
{
    // Manager is the first member, so the error manager libjpeg holds is ours.
    auto* error = reinterpret_cast<TJpegErrorManager*>(info->err);
    error->Code = error->Manager.msg_code;
    std::longjmp(error->Jump, 1);
}

void EmitMessage(j_common_ptr, int)
{
}

void OutputMessage(j_common_ptr)
{
}

} // namespace

void InstallJpegErrorManager(jpeg_decompress_struct& info, TJpegErrorManager& error)
{
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = ErrorExit;
    error.Manager.emit_message = EmitMessage;
    error.Manager.output_message = OutputMessage;
}

std::string JpegErrorMessage(int code)
{
    return FormatText("JPEG エラー #%d", code - 1);
}

} // namespace lumivane
