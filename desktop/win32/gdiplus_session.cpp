#include "desktop/win32/gdiplus_session.h"

namespace didud {

namespace {

// The image codecs GDI+ loads on first use (with COM behind them) and leaves loaded.
constexpr const char* kCodecs = "windowscodecs.dll";

template <class F> F Find(HMODULE library, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

} // namespace

GdiplusSession::GdiplusSession()
    : codecsBefore_(GetModuleHandleA(kCodecs) != nullptr), library_(LoadLibraryA("gdiplus.dll")) {
    if (library_ == nullptr) {
        return;
    }
    const auto startup = Find<decltype(&::Gdiplus::GdiplusStartup)>(library_, "GdiplusStartup");
    shutdown_ = Find<decltype(shutdown_)>(library_, "GdiplusShutdown");
    bool all = startup != nullptr && shutdown_ != nullptr;
#define DIDUD_GDIPLUS_FIND(name) all = (name = Find<decltype(name)>(library_, #name)) && all;
    DIDUD_GDIPLUS_FUNCTIONS(DIDUD_GDIPLUS_FIND)
#undef DIDUD_GDIPLUS_FIND
    ::Gdiplus::GdiplusStartupInput input;
    if (!all || startup(&token_, &input, nullptr) != ::Gdiplus::Ok) {
        token_ = 0;
    }
}

GdiplusSession::~GdiplusSession() {
    if (token_ != 0) {
        shutdown_(token_);
    }
    if (library_ == nullptr) {
        return;
    }
    FreeLibrary(library_);
    // What GDI+ brought in goes with it, unless something else had it loaded before.
    if (HMODULE codecs = GetModuleHandleA(kCodecs);
        codecs != nullptr && !codecsBefore_ && GetModuleHandleA("gdiplus.dll") == nullptr) {
        FreeLibrary(codecs);
    }
}

} // namespace didud
