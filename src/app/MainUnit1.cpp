#include "MainUnit1.h"

#include "DroppedFiles.h"
#include "Path.h"

#include "ByteReader.h"
#include "FrameRules.h"
#include "Picture.h"

#include <shellapi.h>

#include <utility>

namespace lumivane {

using namespace win32;

namespace {
// Colour value 1: visually black, and the colour key of the see-through
// background, so no ordinary black picture pixel is keyed out.
constexpr COLORREF BackgroundColor = RGB(1, 0, 0);
} // namespace

const wchar_t* const TMainForm::AboutText = L"題　　　名：Lumivane\n\r"
                                            L"バージョン：2012.2.03 第１回改版\n\r"
                                            L"製　　　作：Lumivane の開発者";

TMainForm::TMainForm(TSettingsStore& settings, TFrameLauncher& launcher, TErrorDisplay& errors,
    const TWorkAreaSource& monitors)
    : TForm(errors)
    , Image1(*this, L"Image1")
    , MainImage(*this, L"MainImage")
    , LoadImage(*this, L"LoadImage")
    , Bevel1(*this, L"Bevel1")
    , FileListBox1(this, L"FileListBox1")
    , Timer1(this, L"Timer1")
    , OpenDialog1(this, L"OpenDialog1")
    , PopupMenu1(*this, L"PopupMenu1")
    , FSettingsStore(settings)
    , FFrameLauncher(launcher)
    , FWorkAreas(monitors)
{
    // How the components look and behave for the frame's whole life;
    // FormCreate then sets what a start may change.
    Image1.SetAutoSize(true);
    Image1.SetTransparent(true);
    Image1.SetPicture(TDibBitmap::FromResource(L"PLACEHOLDER"));
    LoadImage.SetVisible(false);
    Bevel1.SetAlignClient(true);
    Timer1.OnTimer = [this] { Timer1Timer(); };
    // The dialog matches patterns without regard to case (on Windows and
    // under Wine alike), so PHOTO.JPG and D.BMP are listed too.
    OpenDialog1.SetFilter(L"Bmp,Jpg|*.bmp;*.jpg");
    PopupMenu1.Load(
        LoadTextResource(L"POPUPMENU1"), [this](std::wstring_view name) { return Handler(name); });
    pmRandom = &MenuItem(L"pmRandom");
    pmLock = &MenuItem(L"pmLock");
    pmFrame = &MenuItem(L"pmFrame");
    SetPopupMenu(&PopupMenu1);
    SetTransparentColorValue(BackgroundColor);
    OnCloseQuery = [this](bool& canClose) { FormCloseQuery(canClose); };

    // CW_USEDEFAULT gives a pop-up window the top-left corner of the screen.
    CreateForm(L"TMainForm", Application().Title().c_str(), WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
        320, 320, Application().Handle());
    // Files dragged from Explorer onto the frame arrive as WM_DROPFILES.
    ::DragAcceptFiles(Handle(), TRUE);
    FormCreate();
}

TMainForm::~TMainForm()
{
    // While the components still exist, for the messages of the window's end.
    DestroyHandle();
}

TMenuItem& TMainForm::MenuItem(std::wstring_view name) const
{
    return Component<TMenuItem>(name);
}

TMenuItem::TClick TMainForm::Handler(std::wstring_view name)
{
    using THandler = void (TMainForm::*)(TMenuItem&);
    static const std::pair<std::wstring_view, THandler> handlers[] = {
        { L"pmOpenClick", &TMainForm::pmOpenClick },
        { L"pmSizeClick", &TMainForm::pmSizeClick },
        { L"pmTimerClick", &TMainForm::pmTimerClick },
        { L"pmFrameClick", &TMainForm::pmFrameClick },
        { L"pmLockClick", &TMainForm::pmLockClick },
        { L"pmBeforeClick", &TMainForm::pmBeforeClick },
        { L"pmNextClick", &TMainForm::pmNextClick },
        { L"pmShowClick", &TMainForm::pmShowClick },
        { L"pmAboutClick", &TMainForm::pmAboutClick },
        { L"pmExitClick", &TMainForm::pmExitClick },
        { L"pmDebugClick", &TMainForm::pmDebugClick },
    };
    for (const auto& entry : handlers)
        if (entry.first == name)
            return [this, handler = entry.second](TMenuItem& sender) { (this->*handler)(sender); };
    return {};
}

void TMainForm::FormCreate()
{
    SetColor(BackgroundColor);
    FBase = DefaultBase;
    SetSize(FBase, FBase);
    // Home is where it is created; the monitors are asked at the start-up.
    FPlacement.StartAt(Bounds(), {});
    FPicture.clear();
    // Seeded from the time of day, so frames started together differ.
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    FRandom.Seed(((now.wHour * 60u + now.wMinute) * 60u + now.wSecond) * 1000u + now.wMilliseconds);
    CentrePlaceholder();
}

void TMainForm::CentrePlaceholder()
{
    Image1.SetPosition(
        CentreOffset(Width(), Image1.Width()), CentreOffset(Height(), Image1.Height()));
}

void TMainForm::ShowPicture()
{
    CentrePlaceholder();
    // A missing file or an extension that is not a picture's changes
    // nothing and says nothing; so does a name that opens a device (NUL,
    // COM1, com1.jpg), which is never read from.
    if (!IsDiskFile(FPicture))
        return;
    if (PictureFormatOf(FPicture) == TPictureFormat::None)
        return;
    // The picture is resampled straight into a new DIB section, which the
    // view takes only once the load has succeeded: a failure leaves the view
    // as it was, and the error reaches the user. The working picture takes
    // the new size once the file has loaded, so a picture that then fails at
    // the draw (or in the fit) leaves it there.
    TDibBitmap shown;
    const TLoadedSize loaded = LoadZoomedPicture(
        FPicture,
        [this](int width, int height) {
            LoadImage.SetSize(width, height);
            return FitToSquare(FBase, width, height);
        },
        [&shown](TSize size) {
            shown = TDibBitmap(size.Width, size.Height);
            return shown.Span();
        },
        0, FDecodeMode);
    const int width = loaded.Size.Width;
    const int height = loaded.Size.Height;
    MainImage.SetBounds(
        CentreOffset(Width(), width), CentreOffset(Height(), height), width, height);
    MainImage.SetPicture(std::move(shown));
}

void TMainForm::StepPicture(int delta)
{
    // A step asked for while a box, the open dialog or the menu is open comes
    // through that loop, whichever way it was asked (a tick, a wheel notch, a
    // command posted or chosen in a menu over a box): a step that failed
    // there would open one more box inside it, and again at every notch or
    // tick while nobody answers. Such a step is not taken; stepping goes on
    // once the box or the menu has closed.
    if (Application().ModalLevel() > 0)
        return;
    std::optional<int> index
        = StepIndex(FileListBox1, ExtractFileName(FPicture), delta, pmRandom->Checked(), FRandom);
    if (!index)
        return;
    FileListBox1.SetItemIndex(*index);
    FPicture = FileListBox1.FileName();
    ShowPicture();
}

void TMainForm::Timer1Timer()
{
    // A tick while a box or the menu is open comes through that loop: a step
    // that failed there would open one more box inside it, and again at every
    // tick while nobody answers. The period goes on, and the first tick after
    // the box or the menu has closed steps.
    if (Application().ModalLevel() > 0)
        return;
    // Nobody waits for a tick's picture: it decodes within a CPU bound, while
    // every command keeps the fastest way.
    FDecodeMode = TDecodeMode::Thrifty;
    const struct TBack {
        TDecodeMode& Mode;
        ~TBack() { Mode = TDecodeMode::Fastest; }
    } back { FDecodeMode };
    StepPicture(+1);
}

void TMainForm::pmOpenClick(TMenuItem&)
{
    if (!OpenDialog1.Execute(Handle()))
        return;
    OpenPicture(OpenDialog1.FileName());
}

void TMainForm::OpenPicture(const std::wstring& path)
{
    FPicture = path;
    FileListBox1.SetDirectory(ExtractFileDir(FPicture));
    ShowPicture();
}

void TMainForm::OpenDropped(const std::wstring& path)
{
    // Anything that is not a folder goes the way of a chosen file, also a
    // path that is gone by now: Open would take it just the same.
    if (!DirectoryExists(path)) {
        OpenPicture(path);
        return;
    }
    // The folder is read without entering it, so a folder without pictures
    // leaves the folder list, the current directory and the steps as they were.
    const std::vector<std::wstring> names = ReadFolderEntries(path);
    if (std::optional<std::size_t> first = FirstPicture(names))
        OpenPicture(JoinPath(path, names[*first]));
}

void TMainForm::pmSizeClick(TMenuItem& sender)
{
    const TRect frame { Left(), Top(), Left() + Width(), Top() + Height() };
    SelectSizeItem(static_cast<int>(sender.Tag()));
    FBase = static_cast<int>(sender.Tag());
    // The user put the frame there, also when it was away from home.
    PutAt(ResizedAboutCentre(frame, FBase));
    ShowPicture();
    CentrePlaceholder();
}

void TMainForm::pmTimerClick(TMenuItem& sender)
{
    SelectIntervalItem(static_cast<int>(sender.Tag()));
}

std::vector<TMenuItem*> TMainForm::Family(std::wstring_view prefix) const
{
    // As many as the menu description has: prefix0, prefix1, ... up to the
    // first name that is missing.
    std::vector<TMenuItem*> items;
    for (int i = 0;; ++i) {
        auto* item
            = dynamic_cast<TMenuItem*>(FindComponent(std::wstring(prefix) + std::to_wstring(i)));
        if (!item)
            return items;
        items.push_back(item);
    }
}

void TMainForm::CheckItemForValue(std::wstring_view prefix, long long value)
{
    const std::vector<TMenuItem*> items = Family(prefix);
    std::vector<std::int64_t> tags;
    tags.reserve(items.size());
    for (const TMenuItem* item : items)
        tags.push_back(item->Tag());
    const std::optional<int> checked = ItemForValue(tags, value);
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i]->SetChecked(checked == static_cast<int>(i));
}

void TMainForm::SelectSizeItem(int value)
{
    CheckItemForValue(L"pmSize", value);
}

void TMainForm::SelectIntervalItem(int value)
{
    CheckItemForValue(L"pmTimer", value);
    Timer1.SetInterval(static_cast<UINT>(value));
    Timer1.SetEnabled(SlideshowRuns(value));
}

void TMainForm::pmFrameClick(TMenuItem&)
{
    Bevel1.SetVisible(!pmFrame->Checked());
    UpdateSeeThrough();
}

void TMainForm::pmLockClick(TMenuItem&)
{
    UpdateSeeThrough();
}

void TMainForm::UpdateSeeThrough()
{
    SetTransparentColor(pmFrame->Checked() && pmLock->Checked());
}

void TMainForm::pmBeforeClick(TMenuItem&)
{
    StepPicture(-1);
}

void TMainForm::pmNextClick(TMenuItem&)
{
    StepPicture(+1);
}

void TMainForm::pmShowClick(TMenuItem&)
{
    if (!IsDiskFile(FPicture))
        return;
    // Whatever program the file's type is associated with; a failure is silent.
    ::ShellExecuteW(Handle(), L"open", FPicture.c_str(), L"", L"", SW_SHOWDEFAULT);
}

void TMainForm::pmAboutClick(TMenuItem&)
{
    Application().ShowMessageDialog(AboutText);
}

void TMainForm::pmExitClick(TMenuItem&)
{
    Close();
}

LRESULT TMainForm::WMNCHitTest()
{
    // A press of the left button on an unlocked frame counts as one on a
    // caption, so the window system drags the frame; anything else, the
    // right button included, lands in the client area.
    bool leftButtonDown = (::GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
    return leftButtonDown && !pmLock->Checked() ? HTCAPTION : HTCLIENT;
}

LRESULT TMainForm::WMMouseWheel(WPARAM wParam)
{
    // Each whole notch is one step, as 次の画像 or 前の画像 would take it:
    // toward the user (a negative delta) is the next picture. Notches turned
    // while a box or the menu is open are not steps (StepPicture), nor do
    // they add up to one for later.
    if (Application().ModalLevel() > 0)
        return 0;
    int notches = FWheel.Add(GET_WHEEL_DELTA_WPARAM(wParam));
    for (; notches < 0; ++notches)
        StepPicture(+1);
    for (; notches > 0; --notches)
        StepPicture(-1);
    return 0;
}

LRESULT TMainForm::WMDropFiles(WPARAM wParam)
{
    // Only the first item counts. The drop is given back before a failure
    // reaches the message box.
    std::wstring first;
    {
        TDroppedFiles dropped(reinterpret_cast<HDROP>(wParam)); // NOLINT(performance-no-int-to-ptr)
        if (dropped.Count() > 0)
            first = dropped.FileName(0);
    }
    // A drop onto the frame while a box or the menu is open is given back
    // unopened, as a step would not be taken then (StepPicture).
    if (!first.empty() && Application().ModalLevel() == 0)
        OpenDropped(first);
    return 0;
}

LRESULT TMainForm::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCHITTEST:
        return WMNCHitTest();
    case WM_QUERYENDSESSION:
        return WMQueryEndSession();
    case WM_ENDSESSION:
        return WMEndSession(wParam);
    case WM_MOUSEWHEEL:
        return WMMouseWheel(wParam);
    case WM_DROPFILES:
        return WMDropFiles(wParam);
    case WM_EXITSIZEMOVE:
        return WMExitSizeMove();
    case WM_DISPLAYCHANGE:
        return WMDisplayChange();
    case WM_SETTINGCHANGE:
        return WMSettingChange(wParam, lParam);
    case WM_DPICHANGED:
        return WMDpiChanged();
    }
    return TForm::WndProc(message, wParam, lParam);
}

} // namespace lumivane
