#include <windows.h>

// After <windows.h>, which they need.
#include <oleauto.h>
#include <uiautomationcore.h>

#include <string>

#include "platform/desktop/notification.h"

namespace klas {

namespace {

using RaiseNotification = HRESULT(WINAPI*)(IRawElementProviderSimple*, NotificationKind,
                                           NotificationProcessing, BSTR, BSTR);
using HostProvider = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);

NotificationProcessing processing(NotificationOrder order) {
    switch (order) {
        case NotificationOrder::EachInTurn:
            return NotificationProcessing_All;
        case NotificationOrder::LatestOnly:
            return NotificationProcessing_MostRecent;
    }
    return NotificationProcessing_All;
}

}  // namespace

// True once raised: the window's screen readers hear it so (Wine's call delivers nothing, but
// answers as Windows' does).
bool systemNotification(void* window, const std::u16string& sentence, NotificationOrder order) {
    // Looked up, not linked: older Windows lacks it.
    static HMODULE core = ::LoadLibraryW(L"uiautomationcore.dll");
    if (core == nullptr) return false;
    static const auto raise = reinterpret_cast<RaiseNotification>(
        reinterpret_cast<void*>(::GetProcAddress(core, "UiaRaiseNotificationEvent")));
    static const auto host = reinterpret_cast<HostProvider>(
        reinterpret_cast<void*>(::GetProcAddress(core, "UiaHostProviderFromHwnd")));
    if (raise == nullptr || host == nullptr) return false;
    IRawElementProviderSimple* provider = nullptr;
    if (FAILED(host(static_cast<HWND>(window), &provider)) || provider == nullptr) return false;
    BSTR text = ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(sentence.data()),
                                    static_cast<UINT>(sentence.size()));
    BSTR activity = ::SysAllocString(L"klas318.command");
    const HRESULT raised =
        raise(provider, NotificationKind_ActionCompleted, processing(order), text, activity);
    ::SysFreeString(activity);
    ::SysFreeString(text);
    provider->Release();
    return SUCCEEDED(raised);
}

}  // namespace klas
